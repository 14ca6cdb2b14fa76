// The code-help symbol index: a small text index of every loaded object's symbols that
// outlives the compile (not the compiler's own symbol table, TSymbolIndex in records.h,
// which it is built from and which dies with the compile), so the editor can describe the word under the caret (status bar)
// and list the public methods of an object named in the source (code help).
//
// It holds only text and is built from the compiler's records before they are released:
//
//     TCompileContext ctx; TCompilationScope scope(ctx);
//     if (CompileTopFile("Main")) table = BuildSymbolTable();   // before ReleaseCompilation
//     ...
//     table.SelectFile(tab.FileName);                           // exact spelling
//     std::string description = table.LookupPrefix(UpperCase(word) + ",");
//
// One TSymTableEntry per located source path. A symbol line is "NAME,description" with
// the name in upper case, so the prefix "NAME," finds exactly that symbol. The table is
// a plain value: it can be copied, moved and returned from the compile.
#pragma once

#include "records.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Names and lines are held to this many characters (longer ones are cut).
inline constexpr std::size_t kSymTableLineLimit = 255;

struct TSymTableEntry {
    TSymTableEntry() { firstIndex.fill(-1); }

    std::vector<std::string> symbolLines; // one per symbol; sorted by SortAndIndex
    // Position in symbolLines of the first line beginning with each byte value, -1 when
    // none; all -1 until SortAndIndex runs.
    std::array<std::int32_t, 256> firstIndex{};
    std::vector<std::string> exportLines; // the object's heading and PUB methods, in order
};

class TSymTable {
public:
    // The entry of `fileName` (appended when new); it becomes the current entry.
    TSymTableEntry &AddFile(std::string_view fileName);
    // Current := the entry of `fileName` (exact spelling), or none.
    void SelectFile(std::string_view fileName);
    // Append to the current entry's lists; nothing without a current entry.
    void AddSymbolLine(std::string_view text);
    void AddExportLine(std::string_view text);
    // Sorts the entry's symbol lines in byte order and rebuilds its first-byte index.
    static void SortAndIndex(TSymTableEntry &entry);
    // The rest, after `prefix`, of the current entry's first symbol line that begins
    // with `prefix`; empty when there is none or no entry is selected.
    std::string LookupPrefix(std::string_view prefix) const;
    // The export lines of the entry of `fileName`, or nullptr when the name is unknown.
    const std::vector<std::string> *GetExports(std::string_view fileName) const;

    // The selected entry, or nullptr.
    const TSymTableEntry *Current() const;
    TSymTableEntry *Current();
    // The file names in the order they were added.
    std::vector<std::string> FileNames() const;
    bool Empty() const { return m_files.empty(); }

private:
    // A deque keeps entry references stable while files are added; the current entry is
    // an index so copies of the table stay self-contained.
    std::deque<std::pair<std::string, TSymTableEntry>> m_files;
    std::ptrdiff_t m_current = -1;
};

// Adds the symbols of every loaded object of the current compile (LoadedObjects, in
// load order) to `table`. Call after a successful compile, before ReleaseCompilation.
void BuildSymbolTable(TSymTable &table);
// The same, into a fresh table.
TSymTable BuildSymbolTable();

// The description of one symbol as the index shows it, or empty when the symbol gets no
// line of that sort (exposed for tests): by block (PUB, PRI, DAT label) and by kind
// (CON integer or float, VAR variable).
std::string SymbolBlockDescription(const TToken &symbol);
std::string SymbolKindDescription(const TToken &symbol);
// "PUB name(parameters, locals)" of a PUB method symbol.
std::string MethodExportLine(const TToken &method);
// A float constant's value as the index shows it: 8 significant digits, fixed notation
// for ordinary magnitudes, exponent notation for very small or very large ones.
std::string FormatFloatGeneral(double value);
