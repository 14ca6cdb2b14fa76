// The compile report (see report.h).
#include "report.h"

#include <algorithm>
#include <cstdio>

namespace {
// Extra word of a global (VAR) variable symbol; DAT labels and locals carry others.
constexpr std::int32_t kVariableMark = 0x20000;

// Splits a chain line at each " -> " and always yields at least one item, so a line with no arrow,
// or an empty line, gives a single item.
std::vector<std::string> splitChain(const std::string &line)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t arrow = line.find(" -> ", start);
        items.push_back(line.substr(start, arrow == std::string::npos ? std::string::npos : arrow - start));
        if (arrow == std::string::npos)
            return items;
        // Steps past the four characters of " -> ", so the next item starts right after the arrow.
        start = arrow + 4;
    }
}

// Half the length, halves rounded to even (1 -> 0, 3 -> 2, 5 -> 2, 7 -> 4).
std::size_t halfRoundedToEven(std::size_t length)
{
    std::size_t half = length / 2;
    // Only an odd length whose plain half is odd is bumped. For example, length 7 gives half 3,
    // which becomes 4, while length 5 keeps half 2.
    if (length % 2 == 1 && half % 2 == 1)
        ++half;
    return half;
}

void padTo(std::string &row, std::size_t width, char fill)
{
    if (row.size() < width)
        row.append(width - row.size(), fill);
}

// Reads a cell and treats any row or column beyond the grid as a space. This lets the bar scan
// look below the last row or past a short row without a bounds error.
char at(const std::vector<std::string> &rows, std::size_t r, std::size_t c)
{
    return r < rows.size() && c < rows[r].size() ? rows[r][c] : ' ';
}

// A "|" run that does not end at a "+" joins nothing below: it is erased.
void eraseDanglingBars(std::vector<std::string> &rows)
{
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c] != '|')
                continue;
            // Finds the last row of this vertical run of bars, then checks the cell just under it.
            std::size_t end = r;
            while (at(rows, end + 1, c) == '|')
                ++end;
            if (at(rows, end + 1, c) == '+' )
                continue;
            for (std::size_t k = r; k <= end; ++k)
                rows[k][c] = ' ';
        }
    }
}

} // namespace

// Builds two rows per chain line, a connector row and an item row. Each item is placed at the sum
// of the earlier item lengths, not counting the arrows. Items that match the previous path become
// bars. For example, "Main" then "Main -> Display" gives "Main", "  |" and "  +-Display", with the
// bar at half of 4, column 2, and Display at column 4.
void DrawObjectTree(std::vector<std::string> &lines)
{
    std::vector<std::string> rows;
    std::vector<std::string> remembered;
    for (const std::string &line : lines) {
        const std::vector<std::string> items = splitChain(line);
        std::vector<std::size_t> start(items.size()), mid(items.size());
        std::size_t sum = 0;
        for (std::size_t d = 0; d < items.size(); ++d) {
            start[d] = sum;
            mid[d] = sum + halfRoundedToEven(items[d].size());
            sum += items[d].size();
        }
        // Cuts the remembered path to this line's depth, so deeper items from an earlier, longer
        // chain are never matched.
        if (remembered.size() > items.size())
            remembered.resize(items.size());
        auto same = [&](std::size_t d) { return d < remembered.size() && remembered[d] == items[d]; };
        std::string connector;
        // The connector row carries a bar for each shared ancestor, but never one for the line's
        // own last item.
        for (std::size_t d = 0; d + 1 < items.size(); ++d)
            if (same(d)) {
                padTo(connector, mid[d], ' ');
                connector += '|';
            }
        rows.push_back(connector);
        std::string row;
        // Stops at the first item that differs from the remembered path. That item is drawn after
        // '-' padding, and the remembered path is cut to end there. A line equal to the remembered
        // path draws only bars.
        for (std::size_t d = 0; d < items.size(); ++d) {
            if (same(d)) {
                padTo(row, mid[d], ' ');
                row += '|';
                continue;
            }
            remembered.resize(d + 1);
            remembered[d] = items[d];
            padTo(row, start[d], '-');
            row += items[d];
            break;
        }
        rows.push_back(row);
    }
    std::size_t longest = 0;
    for (std::string &row : rows) {
        // Turns a bar followed by a dash into a '+' junction, which is what eraseDanglingBars
        // keeps bars ending at.
        for (std::size_t c = 0; c + 1 < row.size(); ++c)
            if (row[c] == '|' && row[c + 1] == '-')
                row[c] = '+';
        longest = std::max(longest, row.size());
    }
    // A blank row as wide as the widest row is added for the bar scan and dropped again right
    // after it.
    rows.emplace_back(longest, ' ');
    eraseDanglingBars(rows);
    rows.pop_back();
    // Drops leading blank rows, such as the empty connector row of the first line.
    while (!rows.empty() && rows.front().find_first_not_of(' ') == std::string::npos)
        rows.erase(rows.begin());
    lines = std::move(rows);
}

void NoteUnusedSymbols(TPObject &obj)
{
    TCompileContext &ctx = Compilation();
    // The object counts as the top object when it is the second entry of LoadedObjects.
    const bool isTop =
        ctx.LoadedObjects && ctx.LoadedObjects->next && ctx.LoadedObjects->next->object() == &obj;
    const bool eliminating = ctx.settings.Optimisations & kOptEliminateUnusedMethods;
    for (PToken s = obj.symbolList->next; s; s = s->next) {
        // A DAT symbol is a global variable only when its extra word is kVariableMark.
        const bool variable = (s->kind & tkDatSymbol) && s->extra == kVariableMark;
        const bool method = s->kind & tkMethod;
        if (s->useCount != 0 || !(variable || method))
            continue;
        // Keys on the current object name and symbol text, so each symbol is noted at most once
        // per object name.
        const std::string key = ctx.CurrentObjectName + "#=" + std::string(s->text);
        if (std::find(ctx.NotedSymbols.begin(), ctx.NotedSymbols.end(), key) != ctx.NotedSymbols.end())
            continue;
        // In the top object, methods and symbols with value 1 are never reported.
        if (isTop && (method || s->value == 1))
            continue;
        if (variable)
            NoteAtToken(s, "Global variable \"" + std::string(s->text) + "\" Unused");
        else if (!eliminating)
            NoteAtToken(s, std::string(s->block == kBlockPri ? "Private method \"" : "Public method \"") +
                               std::string(s->text) + "\" Unused");
        // The key is recorded even when no note was written, as for methods while elimination is
        // on.
        ctx.NotedSymbols.push_back(key);
    }
}

void EliminateUnusedMethods(TPObject &obj, bool keepFirst)
{
    for (PToken s = obj.symbolList->next; s;) {
        // Saves the successor before the symbol may be unlinked.
        PToken next = s->next;
        const bool removable = (s->kind & tkMethod) && s->useCount == 0 && !(keepFirst && s->value == 1);
        if (!removable) {
            // Kept symbols have their use count reset to 0.
            s->useCount = 0;
            s = next;
            continue;
        }
        if (s->block == kBlockPri)
            --obj.priCount;
        else
            --obj.pubCount;
        // Closes the gap in method numbering across the whole list. For example, removing method 2
        // of methods 1 to 3 turns method 3 into 2.
        for (PToken later = obj.symbolList->next; later; later = later->next)
            if (later != s && (later->kind & tkMethod) && later->value >= s->value)
                --later->value;
        RemoveSymbol(obj, s);
        UnlinkSymbol(s);
        s = next;
    }
    // Recomputed from the counts after the removals.
    obj.included = obj.pubCount + obj.priCount;
}

std::string ListingSeparator()
{
    // 77 characters in total: a bar, 75 '=' and a bar.
    return "|" + std::string(75, '=') + "|";
}

void StartListingPass()
{
    TCompileContext &ctx = Compilation();
    ctx.ListingSummary.clear();
    ctx.ListingDetail.clear();
    ctx.ListingSummary.push_back(ListingSeparator());
    ctx.ListingSummary.push_back("Objects : -");
    ctx.ListingSummary.insert(ctx.ListingSummary.end(), ctx.ObjectHierarchy.begin(), ctx.ObjectHierarchy.end());
    ctx.ListingSummary.emplace_back();
}

void WriteObjectListingHeader(TPObject &obj, const std::string &name)
{
    TCompileContext &ctx = Compilation();
    auto &out = obj.listing;
    out.clear();
    out.push_back(ListingSeparator());
    out.push_back("Object " + name);
    out.push_back("Object Base is " + HexText(static_cast<std::uint32_t>(obj.hubBase), 4));
    out.push_back(ListingSeparator());
    out.push_back("Object Constants");
    out.push_back(ListingSeparator());
    for (PToken s = obj.symbolList->next; s; s = s->next)
        if (s->kind & tkConstant)
            out.push_back("Constant " + std::string(s->text) + " = " + HexText(static_cast<std::uint32_t>(s->value), 8) + " (" +
                          std::to_string(s->value) + ")");
    // A second pass, so that all integer constants are listed before any float constant.
    for (PToken s = obj.symbolList->next; s; s = s->next)
        if (s->kind & tkFloatConstant) {
            char value[32];
            // Prints the float with up to 7 significant digits next to its raw bit pattern.
            std::snprintf(value, sizeof value, "%.7g", s->real());
            out.push_back("Float    " + std::string(s->text) + " Has Value " + HexText(static_cast<std::uint32_t>(s->value), 8) +
                          " (" + value + ")");
        }
    out.push_back(ListingSeparator());
    // Each object header also adds one address line to the shared summary.
    ctx.ListingSummary.push_back("Object Address : " + HexText(static_cast<std::uint32_t>(obj.hubBase), 4) +
                                 " : Object Name : " + name);
}

// Appends a blank line, the five addresses as 4-digit hex, and a closing separator to the summary.
void WriteMemoryMap(int pbase, int vbase, int dbase, int pcurr, int dcurr)
{
    auto &out = Compilation().ListingSummary;
    out.emplace_back();
    out.push_back("Binary Image Information :");
    out.push_back("PBASE : " + HexText(static_cast<std::uint32_t>(pbase), 4));
    out.push_back("VBASE : " + HexText(static_cast<std::uint32_t>(vbase), 4));
    out.push_back("DBASE : " + HexText(static_cast<std::uint32_t>(dbase), 4));
    out.push_back("PCURR : " + HexText(static_cast<std::uint32_t>(pcurr), 4));
    out.push_back("DCURR : " + HexText(static_cast<std::uint32_t>(dcurr), 4));
    out.push_back(ListingSeparator());
}
