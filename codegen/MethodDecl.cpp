// Method declarations, local layout and the object header (see MethodDecl.h).
#include "MethodDecl.h"

#include "ConstantExpr.h"
#include "ObjBlock.h"
#include "VarBlock.h"
#include "diagnostics.h"
#include "reserved_words.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Suffix shared by every duplicate-name error in this file, appended after "Symbol NAME".
const std::string kAlreadyDefined = " is already defined!";

// Leaves t on the end-of-line token, or null when the chain ends first; callers step past it
// themselves.
void skipLine(PToken &t)
{
    while (t && !(t->kind & tkEndOfLine))
        t = t->next;
}

// Builds a one-long local symbol (info = 1) at DBASE offset `offset`; it takes its line, column
// and block from `at`, so later reports and listings point at the declaring token.
PToken newLocal(const TToken *at, std::string_view name, std::int32_t offset)
{
    PToken local = NewToken();
    local->kind = tkDatSymbol;
    local->extra = kLocalSymbolMark;
    local->text = name;
    local->count = 4;
    local->info = 1;
    local->value = offset;
    local->line = at->line;
    local->definedLine = at->line;
    local->column = at->column;
    local->startColumn = at->startColumn;
    local->block = at->block;
    return local;
}

PToken lastLocal(PToken method)
{
    // Null while the method has no locals; otherwise the tail of the child1 chain.
    return method->child1 ? LastToken(method->child1) : nullptr;
}

void appendLocal(PToken method, PToken local)
{
    // The first local becomes the chain's head; each later one is linked behind the current tail.
    if (!method->child1)
        method->child1 = local;
    else
        AppendList(lastLocal(method), local);
}

bool isLocalName(PToken method, std::string_view name)
{
    // Linear scan of the method's local chain, comparing with SameName.
    for (PToken l = method->child1; l; l = l->next)
        if (SameName(l->text, name))
            return true;
    return false;
}

// Taken by an object symbol, a built-in constant or a local of this method.
bool nameInUse(TPObject &obj, PToken method, const TToken *name)
{
    return FindSymbol(obj, name->text) || isLocalName(method, name->text);
}

// "(" name { "," name } ")"
void parameters(TPObject &obj, PToken method, PToken group)
{
    // `group` is the parenthesised token and child0 its first inner token; an empty "()" is an
    // error at the group.
    PToken t = group->child0;
    if (!t || (t->kind & tkEndOfLine)) {
        ErrorAtToken(group, "Expected unique parameter name");
        return;
    }
    while (t && !(t->kind & tkEndOfLine)) {
        if (!ExpectToken(t, tkUniqueName, 0))
            return;
        if (nameInUse(obj, method, t)) {
            ErrorAtToken(t, "Symbol " + std::string(t->text) + kAlreadyDefined);
            return;
        }
        // info counts the parameters so far, so the n-th parameter lands at DBASE 4*n: for (a, b),
        // a is at 4 and b at 8, after Result at 0.
        ++method->info;
        appendLocal(method, newLocal(t, t->text, 4 * method->info));
        t = t->next;
        // After each name, a comma continues the list and an end-of-line ends it; anything else
        // stops with ExpectToken's error.
        if (!ExpectToken(t, tkComma | tkEndOfLine, 0))
            return;
        if (t->kind & tkComma)
            t = t->next;
    }
}

// The local declarations, each claimed with one long until LayOutLocals sizes them.
void provisionalLocals(PToken method, PToken t)
{
    // Provisional locals start after the parameters: with two parameters, the locals get offsets
    // 12, 16, 20 and so on.
    std::int32_t offset = 4 * (method->info + 1);
    for (; t && !(t->kind & tkEndOfLine); t = t->next) {
        // Commas, brackets and array counts are skipped, and a name already in the chain is not
        // added again; the real checks wait for LayOutLocals.
        if (!(t->kind & tkUniqueName) || isLocalName(method, t->text))
            continue;
        appendLocal(method, newLocal(t, t->text, offset));
        offset += 4;
    }
}

// PUB|PRI name [ "(" params ")" ] [ ":" alias ] [ "|" locals ] EOL body
void declareMethod(TPObject &obj, PToken keyword, int index)
{
    // The column error is reported, but the declaration still goes on.
    if (keyword->column != 0)
        ErrorAtPosition(keyword->line, keyword->column, "Block must start in Column 0");
    PToken t = keyword;
    // kExpectAdvanceFirst moves t from PUB/PRI onto the method name before checking it.
    if (!ExpectToken(t, tkUniqueName, kExpectAdvanceFirst))
        return;
    PToken name = t;
    // A clash with an existing symbol ends this declaration, so no method symbol is added.
    if (FindSymbol(obj, name->text)) {
        ErrorAtPosition(name->line, name->startColumn, "Symbol " + std::string(name->text) + kAlreadyDefined);
        return;
    }
    PToken method = AddSymbol(obj, name, tkMethod);
    method->block = keyword->value;
    method->line = name->line;
    method->definedLine = name->line;
    method->column = name->column;
    method->startColumn = name->startColumn;
    // value is the method index; WriteMethodEntry writes the entry at byte 4*index.
    method->value = index;
    method->info = 0;
    // Result is always the chain's first local, at offset 0.
    appendLocal(method, newLocal(name, "Result", 0));
    t = name->next;
    if (t && (t->kind & tkParen)) {
        parameters(obj, method, t);
        t = t->next;
    }
    if (t && (t->kind & tkColon)) {
        if (!ExpectToken(t, tkUniqueName, kExpectAdvanceFirst))
            return;
        // An alias spelled RESULT adds nothing, since Result already sits at 0; any other alias
        // becomes a second local at offset 0.
        if (!SameName(t->text, "RESULT")) {
            if (nameInUse(obj, method, t))
                ErrorAtToken(t, "Symbol " + std::string(t->text) + kAlreadyDefined);
            else
                appendLocal(method, newLocal(t, t->text, 0));
        }
        t = t->next;
    }
    if (t && (t->kind & tkBar)) {
        // child2 keeps where the declarations after "|" start, so LayOutLocals can read them again
        // at each compilation.
        method->child2 = t->next;
        provisionalLocals(method, t->next);
        skipLine(t);
    }
    // When the line does not end here, the rest of it is skipped and t steps past its end, so the
    // body still starts on the next line.
    if (ExpectToken(t, tkEndOfLine, 0))
        t = t->next;
    else
        skipLine(t), t = t ? t->next : nullptr;
    // child0 is null when the next line starts another block or the tokens run out, which gives an
    // empty body.
    method->child0 = (t && !(t->kind & tkMethod)) ? t : nullptr;
    // count starts as the parameter count; LayOutLocals later adds the local longs.
    method->count = method->info;
}

std::vector<PToken> methodKeywords(const TPObject &obj, int block)
{
    std::vector<PToken> out;
    // Keeps source order among the keywords of one block kind.
    for (PToken keyword : obj.methodKeywords)
        if (keyword->value == block)
            out.push_back(keyword);
    return out;
}

} // namespace

void CountMethods(TPObject &obj)
{
    // A method keyword's value holds its block kind, so the PRI count is all keywords minus the
    // PUBs.
    const auto pubs = std::count_if(obj.methodKeywords.begin(), obj.methodKeywords.end(),
                                    [](PToken keyword) { return keyword->value == kBlockPub; });
    obj.pubCount = static_cast<std::int32_t>(pubs);
    obj.priCount = static_cast<std::int32_t>(obj.methodKeywords.size()) - obj.pubCount;
    if (obj.pubCount == 0) {
        ErrorNoPosition("Object requires at least one PUB block");
        return;
    }
    if (obj.pubCount + obj.priCount > kMaxMethods) {
        ErrorNoPosition("Object exceeds the limit of " + std::to_string(kMaxMethods) + " methods");
        return;
    }
    // imagePos skips long 0 (the header), one long per method and one per object-table entry: 3
    // methods and 2 entries give 4*(3+2+1) = 24.
    obj.imagePos = 4 * (obj.pubCount + obj.priCount + ObjectTableEntryCount(obj) + 1);
}

void DeclareMethods(TPObject &obj)
{
    int index = 1;
    // All PUBs take indices before any PRI: with 2 PUB and 1 PRI blocks, the PUBs get 1 and 2 and
    // the PRI gets 3.
    for (int block : {kBlockPub, kBlockPri})
        for (PToken keyword : methodKeywords(obj, block))
            declareMethod(obj, keyword, index++);
}

bool LayOutLocals(TPObject &obj, PToken method)
{
    // Drop the locals of an earlier compilation; Result, parameters and alias stay.
    const std::int32_t firstLocal = 4 * (method->info + 1);
    PToken keep = nullptr;
    // keep ends on the last local below the first local offset; cutting its link drops every local
    // after it, as they follow in the chain.
    for (PToken l = method->child1; l; l = l->next)
        if (l->value < firstLocal)
            keep = l;
    if (keep)
        keep->next = nullptr;
    // longs counts parameter longs plus the declared locals; each local starts at 4*(longs+1),
    // past Result.
    std::int32_t longs = method->info;
    for (PToken t = method->child2; t && !(t->kind & tkEndOfLine);) {
        if (!ExpectToken(t, tkUniqueName, 0))
            return false;
        PToken name = t;
        if (nameInUse(obj, method, name)) {
            ErrorAtToken(name, "Symbol " + std::string(name->text) + kAlreadyDefined);
            return false;
        }
        // A plain local takes one long; 0x2000 is the bound handed to ReadArrayCount.
        std::int32_t count = 1;
        t = t->next;
        if (!ReadArrayCount(t, 0x2000, count))
            return false;
        // With one parameter and locals x, buf[4], y: x is at 8, buf at 12 covering 4 longs, and y
        // at 28.
        PToken local = newLocal(name, name->text, 4 * (longs + 1));
        local->info = count;
        appendLocal(method, local);
        longs += count;
        if (!ExpectToken(t, tkComma | tkEndOfLine, 0))
            return false;
        if (t->kind & tkComma)
            t = t->next;
    }
    // The entry's high word holds the bytes of locals.
    if (4 * (longs - method->info) > 0xFFFF) {
        ErrorAtToken(method, "Local variables of " + std::string(method->text) + " exceed 65535 bytes");
        return false;
    }
    // count now covers parameters and locals; WriteMethodEntry takes the parameters back out.
    method->count = longs;
    return true;
}

std::vector<PToken> MethodSymbols(const TPObject &obj)
{
    std::vector<PToken> out;
    // Skips symbolList's head node and keeps only method symbols of PUB or PRI blocks.
    for (PToken s = obj.symbolList ? obj.symbolList->next : nullptr; s; s = s->next)
        if ((s->kind & tkMethod) && (s->block == kBlockPub || s->block == kBlockPri))
            out.push_back(s);
    // stable_sort by method index, so code and entries follow the order DeclareMethods gave.
    std::stable_sort(out.begin(), out.end(), [](PToken a, PToken b) { return a->value < b->value; });
    return out;
}

void WriteMethodEntry(TPObject &obj, PToken method, std::int32_t codeStart)
{
    // The entry of method n is long n of the image: method 2 sits at byte 8.
    std::int32_t pos = 4 * method->value;
    std::uint32_t localBytes = static_cast<std::uint32_t>(4 * (method->count - method->info));
    // High word the bytes of locals, low word the code start: 3 local longs with code at 0x40 give
    // 0x000C0040.
    EmitBytes(obj, 4, (localBytes << 16) | static_cast<std::uint32_t>(codeStart & 0xFFFF), pos);
    // imagePos has moved past this method's code, so extra becomes the code size.
    method->extra = obj.imagePos - codeStart;
}

void WriteObjectHeader(TPObject &obj)
{
    // Pads with zero bytes until imagePos is a multiple of 4.
    while (obj.imagePos & 3) {
        std::int32_t pos = obj.imagePos;
        EmitBytes(obj, 1, 0, pos);
        if (pos == obj.imagePos)
            break; // the image is full; EmitBytes has reported it
        obj.imagePos = pos;
    }
    const int methods = obj.pubCount + obj.priCount;
    const int entries = ObjectTableEntryCount(obj);
    std::int32_t pos = 0;
    // Header long: low word image size, byte 2 methods + 1, byte 3 object-table entries; size
    // 0x120 with 3 methods and 2 entries gives 0x02040120.
    EmitBytes(obj, 4,
              static_cast<std::uint32_t>(obj.imagePos & 0xFFFF) | static_cast<std::uint32_t>(methods + 1) << 16 |
                  static_cast<std::uint32_t>(entries) << 24,
              pos);
}
