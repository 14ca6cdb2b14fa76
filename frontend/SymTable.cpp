// The code-help symbol index (see SymTable.h).
#include "SymTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// Extra word of a global (VAR) variable symbol; DAT labels and method locals carry others.
constexpr std::int32_t kVariableMark = 0x20000;

std::string_view cut(std::string_view text)
{
    return text.substr(0, std::min(text.size(), kSymTableLineLimit));
}

// Trailing zeros of a fraction (and a bare point) carry no information in a description.
void stripFraction(std::string &digits)
{
    if (digits.find('.') == std::string::npos)
        return;
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (!digits.empty() && digits.back() == '.')
        digits.pop_back();
}

// The located path of the object an OBJ symbol names, or empty when none was loaded.
std::string objectPathOf(const TToken &symbol, PToken loadedObjects)
{
    for (PToken e = loadedObjects ? loadedObjects->next : nullptr; e; e = e->next)
        if (SameName(e->text, symbol.fileText.str()))
            return e->object() ? e->object()->path : std::string();
    return {};
}
} // namespace

// ---------------------------------------------------------------------------------------

TSymTableEntry &TSymTable::AddFile(std::string_view fileName)
{
    const std::string_view name = cut(fileName);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        if (m_files[i].first == name) {
            m_current = static_cast<std::ptrdiff_t>(i);
            return m_files[i].second;
        }
    }
    m_files.emplace_back(std::string(name), TSymTableEntry());
    m_current = static_cast<std::ptrdiff_t>(m_files.size()) - 1;
    return m_files.back().second;
}

void TSymTable::SelectFile(std::string_view fileName)
{
    const std::string_view name = cut(fileName);
    m_current = -1;
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        if (m_files[i].first == name) {
            m_current = static_cast<std::ptrdiff_t>(i);
            return;
        }
    }
}

void TSymTable::AddSymbolLine(std::string_view text)
{
    if (TSymTableEntry *entry = Current())
        entry->symbolLines.emplace_back(cut(text));
}

void TSymTable::AddExportLine(std::string_view text)
{
    if (TSymTableEntry *entry = Current())
        entry->exportLines.emplace_back(cut(text));
}

void TSymTable::SortAndIndex(TSymTableEntry &entry)
{
    // Ascending byte order, a proper prefix first, equal lines kept in the order added:
    // std::string compares bytes as unsigned values, and a stable sort gives exactly
    // the order repeated adjacent swaps would.
    std::stable_sort(entry.symbolLines.begin(), entry.symbolLines.end());
    entry.firstIndex.fill(-1);
    // Walk backwards so each slot ends on the first line with that byte. An empty line
    // (never produced by the build, but possible through AddSymbolLine) has no first
    // byte and is skipped rather than hiding the lines after it.
    for (std::size_t i = entry.symbolLines.size(); i-- > 0;) {
        const std::string &line = entry.symbolLines[i];
        if (!line.empty())
            entry.firstIndex[static_cast<unsigned char>(line[0])] = static_cast<std::int32_t>(i);
    }
}

std::string TSymTable::LookupPrefix(std::string_view prefix) const
{
    const TSymTableEntry *entry = Current();
    if (!entry || prefix.empty())
        return {};
    const unsigned char first = static_cast<unsigned char>(prefix[0]);
    std::int32_t i = entry->firstIndex[first];
    if (i < 0)
        return {};
    const auto count = static_cast<std::int32_t>(entry->symbolLines.size());
    for (; i < count; ++i) {
        const std::string &line = entry->symbolLines[static_cast<std::size_t>(i)];
        if (line.empty() || static_cast<unsigned char>(line[0]) != first)
            return {};
        if (line.size() >= prefix.size() && std::string_view(line).substr(0, prefix.size()) == prefix)
            return line.substr(prefix.size());
    }
    return {};
}

const std::vector<std::string> *TSymTable::GetExports(std::string_view fileName) const
{
    const std::string_view name = cut(fileName);
    for (const auto &[file, entry] : m_files)
        if (file == name)
            return &entry.exportLines;
    return nullptr;
}

const TSymTableEntry *TSymTable::Current() const
{
    return m_current < 0 ? nullptr : &m_files[static_cast<std::size_t>(m_current)].second;
}

TSymTableEntry *TSymTable::Current()
{
    return m_current < 0 ? nullptr : &m_files[static_cast<std::size_t>(m_current)].second;
}

std::vector<std::string> TSymTable::FileNames() const
{
    std::vector<std::string> names;
    for (const auto &file : m_files)
        names.push_back(file.first);
    return names;
}

// ---------------------------------------------------------------------------------------

std::string FormatFloatGeneral(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0)
        return "0";
    // Round to 8 significant digits first, so the choice of notation sees the rounded
    // exponent (99999999.6 is 1E8, not 100000000).
    char text[64];
    std::snprintf(text, sizeof text, "%.7E", value);
    std::string mantissa(text);
    const std::size_t e = mantissa.find('E');
    const int exponent = std::atoi(mantissa.c_str() + e + 1);
    mantissa.resize(e);
    if (exponent >= -5 && exponent < 8) {
        std::snprintf(text, sizeof text, "%.*f", std::max(0, 7 - exponent), value);
        std::string fixed(text);
        stripFraction(fixed);
        return fixed;
    }
    stripFraction(mantissa);
    return mantissa + "E" + std::to_string(exponent);
}

std::string SymbolBlockDescription(const TToken &symbol)
{
    switch (symbol.block) {
    case kBlockPub:
        return "PUB : " + std::string(symbol.text) + " = " + std::to_string(symbol.extra) + " bytes";
    case kBlockPri:
        return "PRI : " + std::string(symbol.text) + " = " + std::to_string(symbol.extra) + " bytes";
    case kBlockDat:
        return "DAT : " + std::string(symbol.text) + " = OBJ[$" + HexText(static_cast<std::uint32_t>(symbol.value), 4) +
               "] COG[$" + HexText(static_cast<std::uint32_t>(symbol.info / 4), 3) + "]";
    default:
        return {};
    }
}

std::string SymbolKindDescription(const TToken &symbol)
{
    if (symbol.kind == tkConstant)
        return "CON " + std::string(symbol.text) + " = " + std::to_string(symbol.value) + " ($" +
               HexText(static_cast<std::uint32_t>(symbol.value), 8) + ")";
    if (symbol.kind == tkFloatConstant)
        return "CON " + std::string(symbol.text) + " = " + FormatFloatGeneral(symbol.real()) + " ($" +
               HexText(static_cast<std::uint32_t>(symbol.value), 8) + ") Floating Point";
    if (symbol.kind == tkDatSymbol && symbol.extra == kVariableMark) {
        const std::uint64_t bytes = static_cast<std::uint64_t>(static_cast<std::uint32_t>(symbol.count)) *
                                    static_cast<std::uint32_t>(symbol.info);
        return "VAR " + std::string(symbol.text) + " = ADDR[VBASE+$" + HexText(static_cast<std::uint32_t>(symbol.value), 4) +
               "] SIZE [" + std::to_string(static_cast<std::uint32_t>(bytes)) + "] bytes";
    }
    return {};
}

std::string MethodExportLine(const TToken &method)
{
    // The frame longs after the result, in frame order, for as long as each next long
    // starts a local: the parameters, then the declared locals up to the first array.
    std::string parameters;
    for (std::int32_t offset = 4;; offset += 4) {
        PToken found = nullptr;
        for (PToken local = method.child1; local && !found; local = local->next)
            if (local->value == offset)
                found = local;
        if (!found)
            break;
        if (!parameters.empty())
            parameters += ", ";
        parameters += found->text;
    }
    return "PUB " + std::string(method.text) + "(" + parameters + ")";
}

// ---------------------------------------------------------------------------------------

void BuildSymbolTable(TSymTable &table)
{
    const PToken loaded = Compilation().LoadedObjects;
    for (PToken e = loaded ? loaded->next : nullptr; e; e = e->next) {
        if (!e->object())
            continue;
        const TPObject &obj = *e->object();
        TSymTableEntry &entry = table.AddFile(obj.path);
        table.AddExportLine("Object " + obj.path);
        table.AddExportLine("------------");
        for (PToken s = obj.symbolList ? obj.symbolList->next : nullptr; s; s = s->next) {
            const std::string key = UpperCase(s->text) + ",";
            if (std::string text = SymbolBlockDescription(*s); !text.empty())
                table.AddSymbolLine(key + text);
            if (s->block == kBlockPub)
                table.AddExportLine(MethodExportLine(*s));
            if (std::string text = SymbolKindDescription(*s); !text.empty())
                table.AddSymbolLine(key + text);
            // Any loaded object may be named, also one loaded before this one (an
            // object shared by two parents), so the whole list is searched.
            if (s->kind == tkObject) {
                if (std::string path = objectPathOf(*s, loaded); !path.empty())
                    table.AddSymbolLine(key + "OBJ " + std::string(s->text) + " : " + path);
            }
        }
        TSymTable::SortAndIndex(entry);
    }
}

TSymTable BuildSymbolTable()
{
    TSymTable table;
    BuildSymbolTable(table);
    return table;
}
