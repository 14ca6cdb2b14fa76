// VAR layout (see VarBlock.h).
#include "VarBlock.h"

#include "ConstantExpr.h"
#include "diagnostics.h"

#include <string>
#include <vector>

namespace {

const std::string kSeparator = "|" + std::string(75, '=') + "|";

void skipLine(PToken &t)
{
    while (t && !(t->kind & tkEndOfLine))
        t = t->next;
}

} // namespace

bool ReadArrayCount(PToken &t, std::int32_t limit, std::int32_t &count)
{
    count = 1;
    if (!t || !(t->kind & tkBracket))
        return true;
    PToken inner = t->child0;
    if (!inner) {
        ErrorAtToken(t, "Expected a valid expression");
        return false;
    }
    if (!EvaluateIntegerConstantExpression(inner, tkEndOfLine, count))
        return false;
    if (count < 0 || count > limit) {
        ErrorAtToken(t->child0, "Array size must be from 0 to " + std::to_string(limit));
        return false;
    }
    t = t->next;
    return true;
}

namespace {

// name [ "[" count "]" ] — defines one variable of `size`; false ends the layout.
bool varName(TPObject &obj, PToken &t, int size, std::vector<PToken> &vars)
{
    PToken name = t;
    std::int32_t count = 1;
    t = t->next;
    // The whole VAR space must stay addressable by the 15-bit offsets of the code.
    if (!ReadArrayCount(t, 0x8000, count))
        return false;
    PToken sym = nullptr;
    if (!DefineSymbol(sym, obj, name, tkDatSymbol))
        return false;
    sym->line = name->line;
    sym->column = name->column;
    sym->startColumn = name->startColumn;
    sym->block = name->block;
    sym->extra = kVarSymbolMark;
    sym->count = size;
    sym->info = count;
    vars.push_back(sym);
    return true;
}

// The variable lines of the declarations of one size word; false ends the layout.
bool varLine(TPObject &obj, PToken &t, std::vector<PToken> &vars)
{
    const int size = t->value;
    t = t->next;
    for (;;) {
        if (!ExpectToken(t, tkUniqueName, 0))
            return false;
        if (!varName(obj, t, size, vars))
            return false;
        if (!ExpectToken(t, tkComma | tkEndOfLine, 0))
            return false;
        if (t->kind & tkEndOfLine)
            return true;
        t = t->next;
    }
}

void listVariable(TPObject &obj, const TToken *v)
{
    const char *size = v->count == 4 ? " LONG Size " : v->count == 2 ? " WORD Size " : " BYTE Size ";
    obj.listing.push_back("VBASE : " + HexText(static_cast<std::uint32_t>(v->value), 4) + size +
                          HexText(static_cast<std::uint32_t>(v->count * v->info), 4) + " Variable " + std::string(v->text));
}

// Gives each variable its offset; returns the end of the variables.
std::int32_t assignOffsets(const std::vector<PToken> &vars, bool grouped, std::vector<PToken> &order)
{
    std::int32_t offset = 0;
    auto place = [&](PToken v) {
        v->value = offset;
        offset += v->count * v->info;
        order.push_back(v);
    };
    if (grouped) {
        for (int size : {4, 2, 1})
            for (PToken v : vars)
                if (v->count == size)
                    place(v);
    } else {
        for (PToken v : vars)
            place(v);
    }
    return offset;
}

} // namespace

void LayOutVarBlock(TPObject &obj)
{
    bool grouped = true;
    bool anyBlock = false;
    bool stopped = false;
    std::vector<PToken> vars;
    PToken t = obj.varList ? obj.varList->next : nullptr;
    while (t && !stopped) {
        if (t->kind & tkEndOfLine) {
            t = t->next;
            continue;
        }
        if (t->kind & tkMethod) {
            anyBlock = true;
            if (t->value != kBlockVar && t->value != kBlockVarX) {
                ErrorAtPosition(t->line, t->column, "Expected VAR Block");
                skipLine(t);
            } else if (t->column != 0) {
                ErrorAtPosition(t->line, t->column, "Block must start in column 0");
                skipLine(t);
            } else {
                grouped = t->value == kBlockVar;
                t = t->next;
            }
            continue;
        }
        if (!(t->kind & tkSize)) {
            ErrorAtPosition(t->line, t->startColumn, "Expected Long, Word or Byte");
            skipLine(t);
            continue;
        }
        stopped = !varLine(obj, t, vars);
    }

    std::vector<PToken> order;
    std::int32_t end = assignOffsets(vars, grouped, order);
    obj.varSize = (end + 3) & ~3;

    const bool listing = obj.hasListing && anyBlock && !HasErrors();
    if (listing)
        obj.listing.insert(obj.listing.end(), {kSeparator, "VBASE Global Variables", kSeparator});
    for (PToken v : order) {
        if (!grouped && v->count == 2 && (v->value & 1))
            ErrorAtToken(v, std::string(v->text) + " not Word aligned");
        if (!grouped && v->count == 4 && (v->value & 3))
            ErrorAtToken(v, std::string(v->text) + " not Long aligned");
        if (listing)
            listVariable(obj, v);
    }
    if (listing)
        obj.listing.push_back(kSeparator);
}
