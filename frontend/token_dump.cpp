// Readable token listings (see token_dump.h).
#include "token_dump.h"

#include <cstdio>
#include <utility>

// Tests each bit in table order, so a token with several bits prints their names joined by "|" in
// that order; a kind with none of the listed bits prints "None".
std::string KindNames(std::uint32_t kind)
{
    // Columns: bit, name as printed.
    static const std::pair<std::uint32_t, const char *> kNames[] = {
        {tkMathOperator, "MathOperator"}, {tkUniqueName, "UniqueName"}, {tkConstant, "Constant"},
        {tkParen, "Paren"}, {tkAbortTrap, "AbortTrap"}, {tkDot, "Dot"}, {tkOperator, "Operator"},
        {tkUnaryOperator, "UnaryOperator"}, {tkMethod, "Method"}, {tkSize, "Size"},
        {tkRegister, "Register"}, {tkSpinInstruction, "SpinInstruction"},
        {tkFlowControl, "FlowControl"}, {tkEquals, "Equals"}, {tkAsmInstruction, "AsmInstruction"},
        {tkDatSymbol, "DatSymbol"}, {tkEndOfLine, "EndOfLine"}, {tkComma, "Comma"},
        {tkHash, "Hash"}, {tkRange, "Range"}, {tkBracket, "Bracket"}, {tkBar, "Bar"},
        {tkColon, "Colon"}, {tkFloatConstant, "FloatConstant"}, {tkObject, "Object"},
        {tkAsmCondition, "AsmCondition"}, {tkAsmEffect, "AsmEffect"}, {tkHere, "Here"},
        {tkAddress, "Address"}, {tkFixup, "Fixup"},
    };
    std::string names;
    for (const auto &[bit, name] : kNames) {
        if (!(kind & bit))
            continue;
        if (!names.empty())
            names += '|';
        names += name;
    }
    return names.empty() ? "None" : names;
}

namespace {
// The spelling with control and quote characters escaped, in double quotes.
std::string quoted(std::string_view text)
{
    std::string out(1, '"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char buffer[8];
            // Each such byte becomes four characters, e.g. a tab prints as \x09 and a quote as
            // \x22, so a listed spelling stays on one line and its closing quote is unambiguous;
            // the buffer holds those four and the NUL.
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}
} // namespace

std::string DescribeToken(const TToken &t)
{
    char position[32];
    // Line and column are held from zero and printed from one.
    std::snprintf(position, sizeof position, "%d:%d", t.line + 1, t.column + 1);
    std::string line = position;
    // Pads the position to nine columns with at least one space, so "3:5" gets six spaces and the
    // kinds line up; a longer position still gets one.
    line.resize(std::max<std::size_t>(line.size() + 1, 9), ' ');
    line += KindNames(t.kind);
    line += ' ';
    line += quoted(t.text);
    char value[96];
    // Float constants show their bits in hex and as a real; parens, brackets and line ends print
    // no value, and info appears only when it is not zero.
    if (t.kind & tkFloatConstant)
        std::snprintf(value, sizeof value, " value=$%08X (%.9g)", static_cast<unsigned>(t.value), t.real());
    else if (t.kind & (tkParen | tkBracket | tkEndOfLine))
        value[0] = '\0';
    else if (t.info != 0)
        std::snprintf(value, sizeof value, " value=%d info=%d", t.value, t.info);
    else
        std::snprintf(value, sizeof value, " value=%d", t.value);
    line += value;
    return line;
}

void DumpTokenList(std::ostream &out, PToken head, int indent)
{
    // The list starts with a head token whose own entry is not printed; a null head prints
    // nothing.
    for (PToken t = head ? head->next : nullptr; t; t = t->next) {
        out << std::string(static_cast<std::size_t>(indent), ' ') << DescribeToken(*t) << '\n';
        // A group's contents follow its token, two spaces further in, recursing for nested groups.
        if ((t->kind & (tkParen | tkBracket)) && t->child0) {
            // A group's list has no head: print from its first token.
            TToken anchor;
            // The local anchor plays the head, so the same loop starts at child0.
            anchor.next = t->child0;
            DumpTokenList(out, &anchor, indent + 2);
        }
    }
}

void DumpObjectTokens(std::ostream &out, const TPObject &obj)
{
    const std::pair<const char *, PToken> sections[] = {
        {"CON:", obj.conList}, {"VAR:", obj.varList}, {"OBJ:", obj.objList},
        {"PUB/PRI:", obj.methodList}, {"DAT:", obj.datList},
    };
    for (const auto &[title, list] : sections) {
        // A section whose list is absent or holds only its head is skipped, title included.
        if (!list || !list->next)
            continue;
        out << title << '\n';
        DumpTokenList(out, list, 2);
    }
}
