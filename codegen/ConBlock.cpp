// CON blocks (see ConBlock.h).
//
// Lines of the CON list, after commas have become line ends:
//   CON                         block keyword (column 0), may be followed by a line
//   #expression                 sets the enumeration counter
//   NAME = expression           integer or float constant
//   NAME                        the counter's value; the counter goes up by 1
//   NAME[expression]            the counter's value; the counter goes up by the count
// A line whose names are not all known yet is kept for the next pass; every other line
// is done with (defined, or reported) and leaves the list.
#include "ConBlock.h"

#include "ConstantExpr.h"
#include "diagnostics.h"
#include "reserved_words.h"

#include <cctype>
#include <utility>
#include <vector>

namespace {

enum class TLineOutcome { Done, Deferred, StopBlock };

struct TConPass {
    TPObject &obj;
    bool reporting;
    std::uint32_t counter = 0; // enumeration counter, wraps like the chip's longs
};

PToken endOfLine(PToken t)
{
    while (t->next && !(t->kind & tkEndOfLine))
        t = t->next;
    return t;
}

// Commas separate definitions like line ends do.
void splitAtCommas(PToken head)
{
    for (PToken t = head->next; t; t = t->next) {
        if (t->kind & tkComma) {
            t->kind = tkEndOfLine;
            t->text = "!EOL";
        }
    }
}

// A token spelled as a name: an identifier, or a reserved word written where a name
// would stand (so that "TRUE = 5" is reported as a reserved word).
bool isNameToken(const TToken *t)
{
    if (t->kind & tkUniqueName)
        return true;
    const std::string_view s = t->text;
    return !s.empty() && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_') &&
           IsIdentifier(s) && LookupReservedWord(s) >= 0;
}

void setPosition(PToken sym, const TToken *at)
{
    sym->line = at->line;
    sym->column = at->column;
    sym->startColumn = at->startColumn;
    sym->block = at->block;
}

// "#" expression
TLineOutcome enumerationStart(TConPass &pass, PToken hash)
{
    PToken t = hash->next;
    // A sign may lead the value too ("#-1, FOCUS"), as published objects write it.
    bool signedValue = t && (t->kind & (tkUnaryOperator | tkMathOperator)) &&
                       LookupOperator(t->text, true) >= 0;
    if (!signedValue && !ExpectToken(t, tkUniqueName | tkConstant | tkParen, 0))
        return TLineOutcome::Done;
    if (!CheckResolvable(t, pass.reporting))
        return TLineOutcome::Deferred;
    std::int32_t value = 0;
    if (EvaluateIntegerConstantExpression(t, tkEndOfLine, value))
        pass.counter = static_cast<std::uint32_t>(value);
    return TLineOutcome::Done;
}

// Enters NAME with its value. A name already present is a duplicate, except in the
// reporting pass when the existing constant has exactly this kind and value: then two
// lines that both had to wait (the same child constant named twice, as published
// objects do) define the same thing, and the repeat is accepted.
TLineOutcome defineConstant(TConPass &pass, PToken name, std::uint32_t kind, std::int32_t value,
                            double real)
{
    if (PToken existing = FindSymbol(pass.obj, name->text)) {
        if (pass.reporting && existing->kind == kind && existing->value == value)
            return TLineOutcome::Done;
        PToken unused = nullptr;
        DefineSymbol(unused, pass.obj, name, kind); // reports the duplicate
        return TLineOutcome::StopBlock;
    }
    PToken sym = AddDefinedSymbol(pass.obj, name, kind);
    setPosition(sym, name);
    sym->value = value;
    sym->setReal(real);
    return TLineOutcome::Done;
}

// NAME = expression
TLineOutcome valueDefinition(TConPass &pass, PToken name, PToken equals)
{
    PToken t = equals->next;
    if (!CheckResolvable(t, pass.reporting))
        return TLineOutcome::Deferred;
    TConstantResult r;
    if (!EvaluateConstantExpression(t, tkEndOfLine, r))
        return TLineOutcome::Done;
    return defineConstant(pass, name, r.isFloat ? tkFloatConstant : tkConstant, r.value, r.real);
}

// NAME[count]
TLineOutcome arrayDefinition(TConPass &pass, PToken name, PToken bracket)
{
    PToken t = bracket->child0;
    if (!t) {
        ErrorAtToken(bracket, "Expected a valid expression");
        return TLineOutcome::Done;
    }
    if (!CheckResolvable(t, pass.reporting))
        return TLineOutcome::Deferred;
    std::int32_t count = 0;
    if (!EvaluateIntegerConstantExpression(t, tkEndOfLine, count))
        return TLineOutcome::Done;
    PToken after = bracket->next;
    if (!ExpectToken(after, tkEndOfLine, 0))
        return TLineOutcome::Done;
    TLineOutcome outcome =
        defineConstant(pass, name, tkConstant, static_cast<std::int32_t>(pass.counter), 0.0);
    if (outcome == TLineOutcome::Done)
        pass.counter += static_cast<std::uint32_t>(count);
    return outcome;
}

bool isConstantSymbol(const TToken *sym)
{
    return (sym->kind & (tkConstant | tkFloatConstant)) != 0;
}

// A line that starts with a name. The name is entered only once its value is known, so
// that a definition never sees itself ("X = X + 1" stays unresolved instead of reading
// an unfinished X).
TLineOutcome definition(TConPass &pass, PToken name)
{
    if (LookupReservedWord(name->text) >= 0) {
        ErrorAtPosition(name->line, name->column, "Symbol " + std::string(name->text) + " is reserved word");
        return TLineOutcome::Done;
    }
    PToken existing = FindSymbol(pass.obj, name->text);
    if (existing && !(pass.reporting && isConstantSymbol(existing))) {
        PToken unused = nullptr;
        DefineSymbol(unused, pass.obj, name, tkConstant); // reports the duplicate
        return TLineOutcome::StopBlock;
    }
    PToken t = name->next;
    if (!ExpectToken(t, tkEquals | tkBracket | tkEndOfLine, 0))
        return TLineOutcome::Done;
    if (t->kind & tkEquals)
        return valueDefinition(pass, name, t);
    if (t->kind & tkBracket)
        return arrayDefinition(pass, name, t);
    TLineOutcome outcome =
        defineConstant(pass, name, tkConstant, static_cast<std::int32_t>(pass.counter), 0.0);
    if (outcome == TLineOutcome::Done)
        pass.counter += 1;
    return outcome;
}

TLineOutcome conLine(TConPass &pass, PToken first)
{
    if (first->kind & tkHash)
        return enumerationStart(pass, first);
    if (isNameToken(first))
        return definition(pass, first);
    ErrorAtToken(first, "Expected unique symbol name or #");
    return TLineOutcome::Done;
}

// Makes the list after `head` consist of the given lines, in order.
void relink(PToken head, const std::vector<std::pair<PToken, PToken>> &lines)
{
    PToken tail = head;
    for (const auto &[first, last] : lines) {
        tail->next = first;
        first->prev = tail;
        tail = last;
    }
    tail->next = nullptr;
}

} // namespace

void ProcessConBlock(TPObject &obj, bool reporting)
{
    PToken head = obj.conList;
    if (!head)
        return;
    splitAtCommas(head);
    TConPass pass{obj, reporting};
    std::vector<std::pair<PToken, PToken>> deferred;
    PToken t = head->next;
    while (t) {
        if (t->kind & tkEndOfLine) {
            t = t->next;
            continue;
        }
        if (t->kind & tkMethod) {
            // Definitions may follow the keyword on its own line.
            const char *problem = t->value != kBlockCon ? "Expected CON Block"
                                  : t->column != 0     ? "Block must start in column 0"
                                                       : nullptr;
            if (problem) {
                ErrorAtPosition(t->line, t->column, problem);
                t = endOfLine(t)->next;
            } else
                t = t->next;
            continue;
        }
        PToken last = endOfLine(t);
        TLineOutcome outcome = conLine(pass, t);
        if (outcome == TLineOutcome::StopBlock) {
            // The rest of the block waits for the next pass; what was deferred so far is
            // dropped (the duplicate has already failed the compile).
            PToken rest = last->next;
            head->next = rest;
            if (rest)
                rest->prev = head;
            return;
        }
        if (outcome == TLineOutcome::Deferred)
            deferred.emplace_back(t, last);
        t = last->next;
    }
    relink(head, deferred);
}
