// OBJ blocks, the object table and references to child objects (see ObjBlock.h).
#include "ObjBlock.h"

#include "ConstantExpr.h"
#include "diagnostics.h"

#include <string>

namespace {

// Reported for any non-character token in the file name, and for an empty one.
const char *const kQuotedName = "Expected object name in quotes(\")";

// Object-table indices and instance counts travel in one byte of a call.
constexpr int kMaxObjectIndex = 255;

// Leaves t on the end-of-line token, or null when the chain ends first.
void skipLine(PToken &t)
{
    while (t && !(t->kind & tkEndOfLine))
        t = t->next;
}

// Copies position and block from `at`, so later reports on the symbol point at the entry's name.
void setPosition(PToken sym, const TToken *at)
{
    sym->line = at->line;
    sym->column = at->column;
    sym->startColumn = at->startColumn;
    sym->block = at->block;
}

// name [ "[" count "]" ] ":" "file"
// Defines the symbol at the end of the line; `t` is left on the line's end.
void objEntry(TPObject &obj, PToken &t)
{
    PToken name = t;
    // One instance unless a bracketed count follows the name.
    std::int32_t count = 1;
    t = t->next;
    // The bracket token holds its contents as child0; an empty "[]" is an error.
    if (t && (t->kind & tkBracket)) {
        PToken inner = t->child0;
        if (!inner) {
            ErrorAtToken(t, "Expected a valid expression");
            return skipLine(t);
        }
        // The count is evaluated as an integer constant expression; its range 1..255 matches the
        // one-byte instance count.
        if (!EvaluateIntegerConstantExpression(inner, tkEndOfLine, count))
            return skipLine(t);
        if (count < 1 || count > kMaxObjectIndex) {
            ErrorAtToken(t->child0, "Object count must be from 1 to 255");
            return skipLine(t);
        }
        t = t->next;
    }
    // Requires ":" and moves past it onto the file name.
    if (!ExpectToken(t, tkColon, kExpectAdvanceAfter))
        return skipLine(t);
    // A quoted string arrives as character constants separated by commas; a number is
    // taken as one more character code.
    std::string file;
    for (; t && !(t->kind & tkEndOfLine); t = t->next) {
        if (t->kind & tkComma)
            continue;
        if (!(t->kind & tkConstant) || (t->kind & tkFloatConstant)) {
            ErrorAtToken(t, kQuotedName);
            return skipLine(t);
        }
        // Only the low byte of each constant is kept: a value of 0x141 adds the character 0x41.
        file += static_cast<char>(t->value & 0xFF);
    }
    // Reported at the end-of-line token, or at the entry's name when the chain has already ended.
    if (file.empty()) {
        ErrorAtToken(t ? t : name, kQuotedName);
        return skipLine(t);
    }
    PToken sym = nullptr;
    // When DefineSymbol fails, the entry is dropped here; the caller's skipLine still moves on to
    // the line's end.
    if (!DefineSymbol(sym, obj, name, tkObject))
        return;
    setPosition(sym, name);
    // info holds the instance count, which the object table and index assignment step by.
    sym->info = count;
    sym->fileText = file;
}

bool hasMethodsLeft(const TPObject *child)
{
    // A child counts only when it is loaded, still included and has at least one method; any other
    // child takes no object-table entry.
    return child && child->included != 0 && child->pubCount + child->priCount > 0;
}

PToken firstSymbol(const TPObject &obj)
{
    // symbolList is a head node; the first real symbol follows it.
    return obj.symbolList ? obj.symbolList->next : nullptr;
}

// A code node carrying raw bytes for the call, placed at `at` for the listing and for reports.
PToken makeCodeNode(const TToken *at, std::string_view bytes)
{
    PToken node = NewToken();
    node->kind = tkObject;
    node->line = at->line;
    node->column = at->column;
    node->block = at->block;
    node->code = bytes;
    return node;
}

// Appends `list` behind `tail` (either may be null); returns the new last node.
PToken appendCode(PToken &first, PToken tail, PToken list)
{
    // A null list changes nothing; with no code yet, `list` becomes the whole code and its last
    // node the tail.
    if (!list)
        return tail;
    if (!first) {
        first = list;
        return LastToken(list);
    }
    return AppendList(tail, list);
}

// The arguments inside the group after a method name, each a value expression.
bool compileArguments(PToken group, PToken methodName, int parameters, TCompileValueHook compileValue,
                      PToken &first, PToken &tail)
{
    // compileValue advances t to the comma or the end-of-line after each argument; a call without
    // a group counts zero arguments.
    int given = 0;
    PToken t = group ? group->child0 : nullptr;
    while (t && !(t->kind & tkEndOfLine)) {
        PToken code = compileValue(t, tkComma | tkEndOfLine);
        if (!code)
            return false;
        tail = appendCode(first, tail, code);
        ++given;
        // Only a comma is stepped over; at the end-of-line the loop ends.
        if (t && (t->kind & tkComma))
            t = t->next;
    }
    // A method with 2 parameters called with 3 arguments reports "Wrong number of parameters, 2
    // expected".
    if (given != parameters) {
        ErrorAtToken(methodName, "Wrong number of parameters, " + std::to_string(parameters) +
                                     " expected");
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------

void ProcessObjBlock(TPObject &obj)
{
    // Walks the tokens of the OBJ sections after objList's head node.
    PToken t = obj.objList ? obj.objList->next : nullptr;
    while (t) {
        if (t->kind & tkEndOfLine) {
            t = t->next;
            continue;
        }
        // Of block keywords only OBJ is accepted here; after an error the rest of its line is
        // skipped.
        if (t->kind & tkMethod) {
            if (t->value != kBlockObj) {
                ErrorAtPosition(t->line, t->column, "Expected OBJ Block");
                skipLine(t);
            } else if (t->column != 0) {
                ErrorAtPosition(t->line, t->column, "Block must start in column 0");
                skipLine(t);
            } else
                t = t->next;
            continue;
        }
        // An entry must begin with a name; otherwise one token is dropped and the scan resumes.
        if (!(t->kind & tkUniqueName)) {
            ErrorAtPosition(t->line, t->startColumn, "Expected Object definition");
            t = t->next;
            continue;
        }
        // After objEntry, t may stand mid-line after an error, so skipLine brings the next
        // iteration to the line's end.
        objEntry(obj, t);
        skipLine(t);
    }
}

PToken FindChildEntry(const TPObject &obj, std::string_view fileName)
{
    PToken head = obj.objectsHead;
    // With no list of its own, the object falls back to the compilation's LoadedObjects.
    if (!head && HasCompilation())
        head = Compilation().LoadedObjects;
    // Skips the head node; the first entry with that file name wins.
    for (PToken e = head ? head->next : nullptr; e; e = e->next)
        if (SameName(e->text, fileName))
            return e;
    return nullptr;
}

TPObject *ChildObject(const TPObject &obj, PToken objectSymbol)
{
    PToken entry = FindChildEntry(obj, objectSymbol->fileText.str());
    return entry ? entry->object() : nullptr;
}

int ObjectTableEntryCount(const TPObject &obj)
{
    int entries = 0;
    // Symbols a[3] and b whose children have methods, plus c whose child has none, give 3 + 1 = 4
    // entries.
    for (PToken s = firstSymbol(obj); s; s = s->next)
        if ((s->kind & tkObject) && hasMethodsLeft(ChildObject(obj, s)))
            entries += s->info;
    return entries;
}

bool AssignObjectIndices(TPObject &obj)
{
    // Object indices follow the method indices: with 3 methods, the first object gets 4, a[3] then
    // holds 4..6 and the next symbol starts at 7.
    int index = obj.pubCount + obj.priCount + 1;
    for (PToken s = firstSymbol(obj); s; s = s->next) {
        if (!(s->kind & tkObject) || !hasMethodsLeft(ChildObject(obj, s)))
            continue;
        // The last instance's index must fit a byte: a[3] starting at 254 would reach 256 and
        // fails.
        if (index + s->info - 1 > kMaxObjectIndex) {
            ErrorAtToken(s, "Too many methods and objects (object index above 255)");
            return false;
        }
        s->value = index;
        index += s->info;
    }
    return true;
}

bool WriteObjectTable(TPObject &obj)
{
    for (PToken s = firstSymbol(obj); s; s = s->next) {
        if (!(s->kind & tkObject))
            continue;
        PToken entry = FindChildEntry(obj, s->fileText.str());
        // Here a child that cannot be found is an error, whereas ObjectTableEntryCount and
        // AssignObjectIndices skip it.
        if (!entry || !entry->object()) {
            ErrorNoPosition("Failed to find sub-object " + s->fileText);
            return false;
        }
        TPObject *child = entry->object();
        if (!hasMethodsLeft(child))
            continue;
        // Instances take consecutive longs from the symbol's first index.
        std::int32_t pos = 4 * s->value;
        for (int i = 0; i < s->info; ++i) {
            // Each instance gets the VAR offset where its copy starts: with own varSize 8 and a
            // child VAR of 16 bytes, two instances get 8 and 24, and varSize ends at 40.
            std::uint32_t word = (static_cast<std::uint32_t>(obj.varSize) << 16) | (0x55u << 8) |
                                 (static_cast<std::uint32_t>(entry->value) & 0xFF);
            EmitBytes(obj, 4, word, pos);
            obj.varSize += child->varSize;
        }
    }
    return true;
}

PToken FindSymbolInChild(std::string_view fileName, std::string_view symbolName, PToken errorToken)
{
    // Looks among the current object's children, or else scans LoadedObjects directly.
    TPObject *current = HasCompilation() ? Compilation().CurrentObject : nullptr;
    PToken entry = nullptr;
    if (current)
        entry = FindChildEntry(*current, fileName);
    else if (HasCompilation() && Compilation().LoadedObjects) {
        for (PToken e = Compilation().LoadedObjects->next; e && !entry; e = e->next)
            if (SameName(e->text, fileName))
                entry = e;
    }
    if (!entry || !entry->object()) {
        ErrorAtToken(errorToken, "Unable to locate object referenced! " + std::string(fileName) +
                                     " " + std::string(symbolName));
        return nullptr;
    }
    // The first symbol of the key in definition order that is still indexed. A key is
    // nearly always indexed once, and then the index alone answers.
    bool several = false;
    // FindOnlyIndexedSymbol answers at once when the name is indexed once; `several` asks for the
    // scan in definition order below.
    PToken found = FindOnlyIndexedSymbol(*entry->object(), symbolName, several);
    for (PToken s = several ? firstSymbol(*entry->object()) : nullptr; s && !found; s = s->next)
        if (SameName(s->text, symbolName) && IsIndexed(*entry->object(), s))
            found = s;
    if (found) {
        // Each successful lookup raises the symbol's useCount.
        ++found->useCount;
        return found;
    }
    ErrorAtToken(errorToken, "Unable to locate method/constant in Object");
    return nullptr;
}

bool ChildConstant(PToken &cursor, PToken objectSymbol, TConstantResult &result, PToken &nameToken)
{
    PToken t = cursor;
    // Moves over "#" and onto the name; cursor changes only on success.
    if (!ExpectToken(t, tkHash, kExpectAdvanceFirst) ||
        !ExpectToken(t, tkUniqueName, kExpectAdvanceFirst))
        return false;
    nameToken = t;
    PToken sym = FindSymbolInChild(objectSymbol->fileText.str(), t->text, t);
    if (!sym)
        return false;
    // Only integer or float constants can be read through "#".
    if (!(sym->kind & (tkConstant | tkFloatConstant))) {
        ErrorAtPosition(t->line, t->startColumn,
                        "Expected " + ExpectedKindsText(tkConstant | tkFloatConstant));
        return false;
    }
    result = TConstantResult{};
    result.isFloat = (sym->kind & tkFloatConstant) != 0;
    result.value = sym->value;
    // real is filled only for float constants; integers leave it 0.0.
    result.real = result.isFloat ? sym->real() : 0.0;
    cursor = t->next;
    return true;
}

bool CompileObjectReference(PToken &cursor, bool resultWanted, bool abortTrap, TCompileValueHook compileValue,
                            TObjectReference &out)
{
    PToken name = cursor;
    out = TObjectReference{};
    PToken sym = ResolveSymbol(name, false);
    if (!sym)
        return false;
    // Only object symbols can start a reference; name#CONST is then handed to ChildConstant from
    // the same cursor.
    if (!(sym->kind & tkObject)) {
        ErrorAtToken(name, "Expected object");
        return false;
    }
    PToken t = name->next;
    if (t && (t->kind & tkHash)) {
        out.isConstant = true;
        // cursor still stands on the object name, as ChildConstant expects.
        return ChildConstant(cursor, sym, out.constant, out.constantName);
    }
    PToken indexGroup = nullptr;
    if (t && (t->kind & tkBracket)) {
        indexGroup = t;
        t = t->next;
    }
    PToken methodName = t;
    // A dot must follow the name or its index; the message offers "#" only when no index was
    // given, since name[i]#X is not accepted.
    if (!methodName || !(methodName->kind & tkDot)) {
        const TToken *at = methodName ? methodName : name;
        ErrorAtPosition(at->line, at->startColumn,
                        indexGroup ? "Expected \".\"" : "Expected \"#\" or \".\"");
        return false;
    }
    if (!ExpectToken(methodName, tkUniqueName, kExpectAdvanceFirst))
        return false;
    PToken method = FindSymbolInChild(sym->fileText.str(), methodName->text, methodName);
    if (!method)
        return false;
    // Only PUB methods of the child can be called from outside.
    if (!(method->kind & tkMethod) || method->block != kBlockPub) {
        ErrorAtToken(methodName, std::string(method->text) + " is not a public symbol inside object " + std::string(name->text));
        return false;
    }
    PToken args = methodName->next && (methodName->next->kind & tkParen) ? methodName->next : nullptr;
    PToken first = nullptr;
    PToken tail = nullptr;
    // The preparation byte: 0 with a result and no trap, 1 without a result, 2 with a trap and a
    // result, 3 with both.
    int prepare = (resultWanted ? 0 : 1) + (abortTrap ? 2 : 0);
    tail = appendCode(first, tail, makeCodeNode(name, std::string(1, static_cast<char>(prepare))));
    if (!compileArguments(args, methodName, method->info, compileValue, first, tail))
        return false;
    if (indexGroup) {
        PToken inner = indexGroup->child0;
        if (!inner) {
            ErrorAtToken(indexGroup, "Expected a valid expression");
            return false;
        }
        PToken code = compileValue(inner, tkEndOfLine);
        if (!code)
            return false;
        tail = appendCode(first, tail, code);
    }
    std::string call;
    // $07 is the indexed form, whose index value is compiled just before it.
    call += static_cast<char>(indexGroup ? 0x07 : 0x06);
    // Low byte of the object-table index from AssignObjectIndices, then of the child's method
    // index.
    call += static_cast<char>(sym->value & 0xFF);
    call += static_cast<char>(method->value & 0xFF);
    tail = appendCode(first, tail, makeCodeNode(methodName, call));
    out.code = first;
    // The cursor ends after the argument group, or after the method name when no parentheses
    // follow.
    cursor = args ? args->next : methodName->next;
    return true;
}
