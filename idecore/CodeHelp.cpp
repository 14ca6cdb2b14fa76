#include "CodeHelp.h"

std::string symbolDescription(const TSymTable &table, const std::string &word)
{
    if (word.empty())
        return {};
    return table.LookupPrefix(UpperCase(word) + ",");
}

std::optional<std::string> objectFileOf(const std::string &description)
{
    if (description.rfind("OBJ", 0) != 0)
        return std::nullopt;
    const std::size_t separator = description.find(" : ");
    if (separator == std::string::npos)
        return std::nullopt;
    return description.substr(separator + 3);
}

std::optional<std::vector<std::string>> codeHelpLines(const TSymTable &table, const std::string &word)
{
    const std::optional<std::string> file = objectFileOf(symbolDescription(table, word));
    if (!file)
        return std::nullopt;
    const std::vector<std::string> *lines = table.GetExports(*file);
    if (!lines || lines->empty())
        return std::nullopt;
    return *lines;
}
