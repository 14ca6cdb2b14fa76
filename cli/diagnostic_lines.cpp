// qonc's diagnostic lines; see diagnostic_lines.h.
#include "diagnostic_lines.h"

#include "source.h"

#include <fstream>
#include <cstdio>
#include <iterator>

namespace {

// Stands for a tab when a file is decoded with tabs kept as one character. Any
// single character would do: the column mapping compares both decodings and so
// tells a real one of these from a tab.
constexpr char kTabStandIn = '\x1F';

// Replaces each tab character of raw source bytes (after the byte-order mark at
// `start`) by kTabStandIn, in the units of the encoding.
void keepTabsAsOneCharacter(std::string &bytes, TSourceEncoding encoding, std::size_t start)
{
    if (encoding == TSourceEncoding::Utf8) {
        // In UTF-8 a byte 9 is never part of a longer character.
        for (std::size_t i = start; i < bytes.size(); ++i)
            if (bytes[i] == '\t')
                bytes[i] = kTabStandIn;
        return;
    }
    const std::size_t low = encoding == TSourceEncoding::Utf16LE ? 0 : 1;
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2)
        if (bytes[i + low] == '\t' && bytes[i + 1 - low] == '\0')
            bytes[i + low] = kTabStandIn;
}

const char *kindLabel(TDiagnosticKind kind)
{
    switch (kind) {
    case TDiagnosticKind::Error: return "error";
    case TDiagnosticKind::Warning: return "warning";
    case TDiagnosticKind::Note: return "note";
    }
    return "error";
}

} // namespace

int CharacterColumn(std::string_view expanded, std::string_view compact, int column)
{
    int at = 0; // column in the expanded line
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const auto position = static_cast<std::size_t>(at);
        const int width = position < expanded.size() && expanded[position] == compact[i] ? 1 : 8;
        if (column < at + width)
            return static_cast<int>(i);
        at += width;
    }
    return static_cast<int>(compact.size()) + (column - at);
}

const TSourceColumns::TDecodedFile &TSourceColumns::decoded(const std::string &path)
{
    auto found = m_files.find(path);
    if (found != m_files.end())
        return found->second;
    TDecodedFile &file = m_files[path];
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return file;
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::size_t start = 0;
    const TSourceEncoding encoding = DetectEncoding(bytes, start);
    file.expandedText = DecodeSource(bytes, encoding, start);
    keepTabsAsOneCharacter(bytes, encoding, start);
    file.compactText = DecodeSource(bytes, encoding, start);
    file.expanded = SplitSourceLines(file.expandedText);
    file.compact = SplitSourceLines(file.compactText);
    return file;
}

int TSourceColumns::characterColumn(const std::string &path, int line, int column)
{
    const TDecodedFile &file = decoded(path);
    const auto index = static_cast<std::size_t>(line);
    if (line < 0 || index >= file.expanded.size() || index >= file.compact.size())
        return column;
    return CharacterColumn(file.expanded[index], file.compact[index], column);
}

std::string EditorDiagnosticLine(const TError &diagnostic, TDiagnosticKind kind, TSourceColumns &columns)
{
    std::string line = diagnostic.sourcePath.empty() ? std::string("qonc") : diagnostic.sourcePath;
    if (diagnostic.line >= 0 && !diagnostic.sourcePath.empty()) {
        const int column = columns.characterColumn(diagnostic.sourcePath, diagnostic.line, diagnostic.column);
        line += ':' + std::to_string(diagnostic.line + 1) + ':' + std::to_string(column + 1);
    }
    return line + ": " + kindLabel(kind) + ": " + diagnostic.message;
}

void PrintLine(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void PrintDiagnostics(const std::vector<TError> &errors, const std::vector<TError> &warnings,
                      const std::vector<TError> &notes, bool classic)
{
    TSourceColumns columns;
    const auto print = [&](const std::vector<TError> &list, TDiagnosticKind kind) {
        for (const TError &e : list)
            PrintLine(classic ? e.text : EditorDiagnosticLine(e, kind, columns));
    };
    print(errors, TDiagnosticKind::Error);
    print(warnings, TDiagnosticKind::Warning);
    print(notes, TDiagnosticKind::Note);
}

void PrintDiagnostics(const TErrorList &errors, const TErrorList &warnings, const TErrorList &notes,
                      bool classic)
{
    const auto entries = [](const TErrorList &list) {
        return std::vector<TError>(list.items.begin(), list.items.begin() + list.count);
    };
    PrintDiagnostics(entries(errors), entries(warnings), entries(notes), classic);
}
