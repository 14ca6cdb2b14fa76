// The constant-expression evaluator (see ConstantExpr.h).
//
// Two stages. Conversion walks the tokens once, checks that operands and binary
// operators alternate, resolves every operand to a value right away (numbers, named
// constants, child constants, registers, $, DAT labels, @label, FLOAT/ROUND/TRUNC/
// CONSTANT) and orders operators by level into a postfix list; the mode of the whole
// expression is fixed by its first operand of known kind. Calc_Tree_Const then walks the
// postfix list with an integer and a float stack.
//
// Every bound is checked: the stacks and the nesting of groups and inner expressions
// stop at kConstantStackSize with a message, shift and rotate counts are reduced before
// use, and no operation loops over a count taken from the source.
#include "ConstantExpr.h"

#include "ObjBlock.h"
#include "diagnostics.h"
#include "reserved_words.h"

#include <array>
#include <bit>
#include <cmath>
#include <memory_resource>
#include <string>
#include <vector>

namespace {

enum class TMode { Undetermined, Integer, Float };

const char *const kTooComplex = "Expression is too complex";
const char *const kValidExpression = "Expected a valid expression";

// Spin instruction values of the four forms a constant expression may contain.
enum : std::int32_t { kFloatInstr = 4, kRoundInstr = 5, kTruncInstr = 6, kConstantInstr = 7 };

// One entry of the postfix list.
struct TPostfixEntry {
    enum class TKind { IntOperand, FloatOperand, Operator } kind = TKind::IntOperand;
    std::int32_t value = 0; // integer value, float bits, or operator code
    double real = 0.0;      // a float operand's value
    bool unary = false;
    int level = 0;
    PToken token = nullptr; // where a message about this entry points
};

// An operator waiting on the operator stack.
struct TPendingOperator {
    int code = 0;
    int level = 0;
    bool unary = false;
    PToken token = nullptr;
};

// The stacks of one evaluation. Nearly every expression is an operand or two, so its
// lists live in a buffer on the stack; only a long one takes memory from the heap.
template <typename T> using TStack = std::pmr::vector<T>;

// State of one expression (an inner FLOAT/ROUND/TRUNC/CONSTANT expression has its own).
struct TExpression {
    TExpression()
    {
        postfix.reserve(16);
        operators.reserve(16);
    }
    TExpression(const TExpression &) = delete;
    TExpression &operator=(const TExpression &) = delete;

    std::array<std::byte, 2048> buffer;
    std::pmr::monotonic_buffer_resource memory{buffer.data(), buffer.size()};
    TMode mode = TMode::Undetermined;
    TStack<TPostfixEntry> postfix{&memory};
    // The operators waiting in convert: a group's above those of the expression around it,
    // so a line of many groups takes no new stack, and no heap, for each.
    TStack<TPendingOperator> operators{&memory};
    int depth = 0; // nesting of groups and inner expressions
};

bool evaluateAt(PToken &cursor, std::uint32_t terminators, TConstantResult &result, int depth);

bool inDatBlock(const TToken *t) { return t->block == kBlockDat; }
bool inMethodBlock(const TToken *t) { return t->block == kBlockPub || t->block == kBlockPri; }

bool allowsAddresses(const TToken *t)
{
    return inMethodBlock(t) || inDatBlock(t);
}

void skipToTerminator(PToken &t, std::uint32_t terminators)
{
    while (t && !(t->kind & terminators))
        t = t->next;
}

// Step 1: every token up to the terminator must be able to appear in a constant
// expression; Spin instructions other than the four forms get their own message.
bool preScan(PToken t, std::uint32_t terminators)
{
    std::uint32_t allowed = tkMathOperator | tkUnaryOperator | tkUniqueName | tkConstant |
                            tkFloatConstant | tkParen | tkHash | tkHere | tkRegister |
                            tkSpinInstruction;
    for (; t && !(t->kind & terminators); t = t->next) {
        if (t->kind & tkSpinInstruction) {
            if (t->value < kFloatInstr || t->value > kConstantInstr) {
                ErrorAtToken(t, std::string(t->text) + " Not allowed in Constant Expression");
                return false;
            }
            continue;
        }
        std::uint32_t kinds = allowed | (allowsAddresses(t) ? tkAddress : 0u);
        if (!(t->kind & kinds)) {
            PToken at = t;
            ExpectToken(at, kinds, 0);
            return false;
        }
    }
    return true;
}

// Fixes the mode with an operand of kind isFloat, or reports the mismatch.
bool checkOperandMode(TExpression &e, bool isFloat, PToken at)
{
    TMode kind = isFloat ? TMode::Float : TMode::Integer;
    if (e.mode == TMode::Undetermined)
        e.mode = kind;
    else if (e.mode != kind) {
        ErrorAtToken(at, isFloat ? "Can not use Float in Integer Expression"
                                 : "Can not use Integer in Float Expression");
        return false;
    }
    return true;
}

void appendInt(TExpression &e, std::int32_t v, PToken at)
{
    TPostfixEntry entry;
    entry.kind = TPostfixEntry::TKind::IntOperand;
    entry.value = v;
    entry.token = at;
    e.postfix.push_back(entry);
}

void appendFloat(TExpression &e, std::uint32_t bits, double real, PToken at)
{
    TPostfixEntry entry;
    entry.kind = TPostfixEntry::TKind::FloatOperand;
    entry.value = static_cast<std::int32_t>(bits);
    entry.real = real;
    entry.token = at;
    e.postfix.push_back(entry);
}

void appendOperator(TExpression &e, const TPendingOperator &op)
{
    TPostfixEntry entry;
    entry.kind = TPostfixEntry::TKind::Operator;
    entry.value = op.code;
    entry.level = op.level;
    entry.unary = op.unary;
    entry.token = op.token;
    e.postfix.push_back(entry);
}

// A value of known kind, negated when it followed a folded unary minus.
bool appendValue(TExpression &e, TConstantResult v, bool negate, PToken at)
{
    if (negate) {
        if (v.isFloat) {
            v.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value) ^ 0x80000000u);
            v.real = -v.real;
        } else
            v.value = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v.value));
    }
    if (!checkOperandMode(e, v.isFloat, at))
        return false;
    if (v.isFloat)
        appendFloat(e, static_cast<std::uint32_t>(v.value), v.real, at);
    else
        appendInt(e, v.value, at);
    return true;
}

TConstantResult intValue(std::int32_t v)
{
    TConstantResult r;
    r.value = v;
    return r;
}

TConstantResult floatBitsValue(std::uint32_t bits)
{
    TConstantResult r;
    r.isFloat = true;
    r.value = static_cast<std::int32_t>(bits);
    r.real = BitsToFloat(bits);
    return r;
}

// FLOAT(...), ROUND(...), TRUNC(...) and CONSTANT(...): the group after the keyword is
// evaluated as an expression of its own.
bool conversionOperand(TExpression &e, PToken &t)
{
    PToken keyword = t;
    PToken group = t;
    if (!ExpectToken(group, tkParen, kExpectAdvanceFirst))
        return false;
    if (!group->child0) {
        ErrorAtToken(group, kValidExpression);
        return false;
    }
    PToken inner = group->child0;
    TConstantResult r;
    if (!evaluateAt(inner, tkEndOfLine, r, e.depth + 1))
        return false;
    t = group->next;
    switch (keyword->value) {
    case kConstantInstr:
        // Becomes one operand of its own kind and leaves the mode alone.
        if (r.isFloat)
            appendFloat(e, static_cast<std::uint32_t>(r.value), r.real, keyword);
        else
            appendInt(e, r.value, keyword);
        return true;
    case kFloatInstr: {
        if (r.isFloat) {
            ErrorAtToken(keyword, "Integer Expression Expected");
            return false;
        }
        if (e.mode == TMode::Integer) {
            ErrorAtToken(keyword, "FLOAT not allowed in Integer Expression");
            return false;
        }
        e.mode = TMode::Float;
        double real = static_cast<double>(static_cast<std::uint32_t>(r.value));
        appendFloat(e, FloatToBits(static_cast<float>(real)), real, keyword);
        return true;
    }
    default: {
        bool round = keyword->value == kRoundInstr;
        if (!r.isFloat) {
            ErrorAtToken(keyword, "Float Expression Expected");
            return false;
        }
        if (e.mode == TMode::Float) {
            ErrorAtToken(keyword, round ? "ROUND not allowed in Integer Expression"
                                        : "TRUNC not allowed in Integer Expression");
            return false;
        }
        e.mode = TMode::Integer;
        auto bits = FloatToBits(static_cast<float>(r.real));
        auto value = round ? RoundFloatBits(bits) : TruncFloatBits(bits);
        if (!value) {
            ErrorAtToken(keyword, "Constant exceeds 32 bits");
            return false;
        }
        appendInt(e, *value, keyword);
        return true;
    }
    }
}

// @NAME (hub offset of a DAT label in the object) and @@@NAME (plus the object's hub
// address, which the linker leaves in the @@@ token's extra word).
bool addressOperand(TExpression &e, PToken &t)
{
    PToken at = t;
    PToken name = t;
    if (!ExpectToken(name, tkUniqueName, kExpectAdvanceFirst))
        return false;
    PToken sym = ResolveSymbol(name, true);
    if (!sym) {
        ErrorAtToken(name, "Can't take address of " + std::string(name->text));
        return false;
    }
    if (!(sym->kind & tkDatSymbol) || sym->extra != 0x10000) {
        ErrorAtToken(name, "Expected DAT Symbol");
        return false;
    }
    std::uint32_t address = static_cast<std::uint32_t>(sym->value);
    if (at->value == 3)
        address += static_cast<std::uint32_t>(at->extra);
    t = name->next;
    if (!checkOperandMode(e, false, at))
        return false;
    appendInt(e, static_cast<std::int32_t>(address), at);
    return true;
}

bool isDatLabel(const TToken *sym)
{
    return (sym->kind & tkDatSymbol) && (sym->extra == 0x10000 || sym->extra == 0x50000);
}

// The value of a resolved name that stands for one by itself: a constant of this object,
// or a DAT label. Inside DAT blocks a label stands for its cog long address; in method
// code (CONSTANT(), FLOAT() and the like) for its hub byte offset in the object, the
// value @label gives, which published programs use to size tables
// ("constant((TableEnd - TableStart) / 2)"). `isConstant` tells a constant from a label.
enum class TNameValue { Found, NotAValue, Failed };
TNameValue symbolValue(PToken name, PToken sym, TConstantResult &v, bool &isConstant)
{
    isConstant = (sym->kind & (tkConstant | tkFloatConstant)) != 0;
    if (isConstant) {
        v.isFloat = (sym->kind & tkFloatConstant) != 0;
        v.value = sym->value;
        v.real = v.isFloat ? sym->real() : 0.0;
        return TNameValue::Found;
    }
    if (isDatLabel(sym) && inDatBlock(name)) {
        if (sym->info % 4 != 0) {
            ErrorAtToken(name, "Not a Long Address");
            return TNameValue::Failed;
        }
        v = intValue(sym->info / 4);
        return TNameValue::Found;
    }
    if (isDatLabel(sym) && inMethodBlock(name)) {
        v = intValue(sym->value);
        return TNameValue::Found;
    }
    return TNameValue::NotAValue;
}

// name#CONSTANT: sets an open mode; a kind that differs is only a warning here, and
// evaluation then finds the operand on the wrong stack.
bool childConstantOperand(TExpression &e, PToken &t, PToken objectSymbol)
{
    TConstantResult v;
    PToken constantName = nullptr;
    if (!ChildConstant(t, objectSymbol, v, constantName))
        return false;
    TMode kind = v.isFloat ? TMode::Float : TMode::Integer;
    if (e.mode == TMode::Undetermined)
        e.mode = kind;
    else if (e.mode != kind)
        WarningAtToken(constantName, "SPIN expression contains raw Float");
    if (v.isFloat)
        appendFloat(e, static_cast<std::uint32_t>(v.value), v.real, constantName);
    else
        appendInt(e, v.value, constantName);
    return true;
}

// A resolved name: a child's constant (name#CONSTANT), or a name with a value of its own
// (see symbolValue); only a constant takes a folded sign.
bool symbolOperand(TExpression &e, PToken &t, PToken sym, bool negate, bool &folded)
{
    PToken name = t;
    if (!(sym->kind & (tkConstant | tkFloatConstant)) && (sym->kind & tkObject))
        return childConstantOperand(e, t, sym);
    TConstantResult v;
    bool isConstant = false;
    switch (symbolValue(name, sym, v, isConstant)) {
    case TNameValue::Failed: return false;
    case TNameValue::NotAValue: ErrorAtToken(name, "Expected constant"); return false;
    case TNameValue::Found: break;
    }
    t = name->next;
    folded = isConstant;
    return appendValue(e, v, negate && isConstant, name);
}

bool nameOperand(TExpression &e, PToken &t, bool negate, bool &folded)
{
    PToken sym = ResolveSymbol(t, false);
    return sym && symbolOperand(e, t, sym, negate, folded);
}

// One operand at t (the cursor moves past it). `negate` is set when a unary minus stood
// directly before it: numbers and named constants take the sign themselves, any other
// operand gets a negate operator after it (nothing binds tighter than a unary operator).
bool operand(TExpression &e, PToken &t, bool negate);

bool groupOperand(TExpression &e, PToken &t);

bool plainOperand(TExpression &e, PToken &t, bool negate, bool &folded)
{
    PToken at = t;
    folded = false;
    if (t->kind & tkParen)
        return groupOperand(e, t);
    if (t->kind & tkSpinInstruction)
        return conversionOperand(e, t);
    if (t->kind & tkAddress)
        return addressOperand(e, t);
    if (t->kind & tkUniqueName)
        return nameOperand(e, t, negate, folded);
    if (t->kind & tkFloatConstant) {
        folded = true;
        t = t->next;
        return appendValue(e, floatBitsValue(static_cast<std::uint32_t>(at->value)), negate, at);
    }
    if (t->kind & tkConstant) {
        folded = true;
        t = t->next;
        return appendValue(e, intValue(at->value), negate, at);
    }
    if (t->kind & tkRegister) {
        if (at->value < 0x1F0 || at->value > 0x1FF) {
            ErrorAtToken(at, "Register not allowed here");
            return false;
        }
        t = t->next;
        return appendValue(e, intValue(at->value), false, at);
    }
    if (t->kind & tkHere) {
        if (!inDatBlock(at)) {
            ErrorAtToken(at, "$ Not valid outside DAT Block");
            return false;
        }
        t = t->next;
        return appendValue(e, intValue(at->value), false, at);
    }
    ExpectToken(at, tkParen | tkUnaryOperator | tkConstant | tkFloatConstant | tkUniqueName |
                        tkSpinInstruction,
                0);
    return false;
}

bool operand(TExpression &e, PToken &t, bool negate)
{
    bool folded = false;
    PToken at = t;
    if (!plainOperand(e, t, negate, folded))
        return false;
    if (negate && !folded) {
        TPendingOperator neg{6, 1, true, at};
        appendOperator(e, neg);
    }
    return true;
}

bool convert(TExpression &e, PToken &t, std::uint32_t terminators);

// A parenthesised group is converted on its own and its entries appended, sharing the
// mode of the enclosing expression.
bool groupOperand(TExpression &e, PToken &t)
{
    PToken group = t;
    if (!group->child0) {
        ErrorAtToken(group, kValidExpression);
        return false;
    }
    if (e.depth + 1 >= kConstantStackSize) {
        ErrorAtToken(group, kTooComplex);
        return false;
    }
    PToken inner = group->child0;
    if (!preScan(inner, tkEndOfLine))
        return false;
    ++e.depth;
    bool ok = convert(e, inner, tkEndOfLine);
    --e.depth;
    t = group->next;
    return ok;
}

// The operator entry for a token: a binary operator that also has a unary form is taken
// as that unary operator where an operand is expected.
TPendingOperator operatorOf(PToken t, bool operandExpected)
{
    TPendingOperator op{t->value, t->info, (t->kind & tkUnaryOperator) != 0, t};
    if (operandExpected != op.unary) {
        int other = LookupOperator(t->text, operandExpected);
        if (other >= 0) {
            const TSymType &word = ReservedWord(other);
            op = TPendingOperator{word.value, word.info, operandExpected, t};
        }
    }
    return op;
}

// Pushes op above `floor`, where the operators of the expression being converted start.
bool pushOperator(TStack<TPendingOperator> &stack, std::size_t floor, const TPendingOperator &op)
{
    if (static_cast<int>(stack.size() - floor) >= kConstantStackSize) {
        ErrorAtToken(op.token, kTooComplex);
        return false;
    }
    stack.push_back(op);
    return true;
}

// Step 2: operator precedence with one operand list and one operator stack. A binary
// operator first moves operators of a level not greater than its own to the list, so
// equal levels group from the left; unary operators are pushed without popping.
bool convert(TExpression &e, PToken &t, std::uint32_t terminators)
{
    TStack<TPendingOperator> &stack = e.operators;
    const std::size_t floor = stack.size();
    bool operandExpected = true;
    for (;;) {
        if (!t) {
            ErrorAtPosition(-1, 1, "Early EOL!");
            return false;
        }
        if (operandExpected) {
            if (t->kind & (tkMathOperator | tkUnaryOperator)) {
                TPendingOperator op = operatorOf(t, true);
                if (op.unary) {
                    PToken next = t->next;
                    bool foldable = op.code == opNegate && next &&
                                    (next->kind & (tkConstant | tkFloatConstant | tkUniqueName));
                    t = next;
                    if (foldable) {
                        if (!operand(e, t, true))
                            return false;
                        operandExpected = false;
                    } else if (!pushOperator(stack, floor, op))
                        return false;
                    continue;
                }
            }
            if (!operand(e, t, false))
                return false;
            operandExpected = false;
            continue;
        }
        if (t->kind & terminators)
            break;
        TPendingOperator op = (t->kind & (tkMathOperator | tkUnaryOperator))
                                  ? operatorOf(t, false)
                                  : TPendingOperator{};
        if (!op.token || op.unary) {
            PToken at = t;
            ExpectToken(at, tkMathOperator | terminators, 0);
            return false;
        }
        while (stack.size() > floor && stack.back().level <= op.level) {
            appendOperator(e, stack.back());
            stack.pop_back();
        }
        if (!pushOperator(stack, floor, op))
            return false;
        t = t->next;
        operandExpected = true;
    }
    while (stack.size() > floor) {
        appendOperator(e, stack.back());
        stack.pop_back();
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Calc_Tree_Const

bool floatOperatorAllowed(int code)
{
    // #> <# + - * / AND OR and the six comparisons.
    switch (code) {
    case opLimitMinimum:
    case opLimitMaximum:
    case opAdd:
    case opSubtract:
    case opMultiply:
    case opDivide:
    case opLogicalAnd:
    case opLogicalOr:
    case opLess:
    case opGreater:
    case opNotEqual:
    case opEqual:
    case opLessOrEqual:
    case opGreaterOrEqual: return true;
    default:
        return false;
    }
}

[[gnu::cold, gnu::noinline]] bool reportTooComplex(PToken at)
{
    ErrorAtToken(at, kTooComplex);
    return false;
}

// Inline, with the message out of line: every operand and result of an evaluation is
// pushed here.
template <typename T> bool pushValue(TStack<T> &stack, T v, PToken at)
{
    if (static_cast<int>(stack.size()) >= kConstantStackSize)
        return reportTooComplex(at);
    stack.push_back(v);
    return true;
}

template <typename T> bool popOperands(TStack<T> &stack, bool unary, T &left, T &right, PToken at)
{
    std::size_t needed = unary ? 1 : 2;
    if (stack.size() < needed) {
        ErrorAtToken(at, kValidExpression);
        return false;
    }
    right = stack.back();
    if (!unary)
        stack.pop_back();
    left = stack.back();
    stack.pop_back();
    if (unary)
        right = T{};
    return true;
}

void reportInvalidEntry(const TPostfixEntry &entry)
{
    const TToken *t = entry.token;
    ErrorAtPosition(t->line, t->column,
                    "Invalid token in Calc_Tree_Const " + HexText(t->kind, 8) + " " + std::string(t->text));
}

bool applyIntegerOperator(TStack<std::int32_t> &stack, const TPostfixEntry &op)
{
    std::int32_t left = 0, right = 0;
    if (!popOperands(stack, op.unary, left, right, op.token))
        return false;
    auto r = IntegerOperation(op.value, op.unary, left, right);
    if (!r) {
        reportInvalidEntry(op);
        return false;
    }
    return pushValue(stack, *r, op.token);
}

bool applyFloatOperator(TStack<double> &stack, const TPostfixEntry &op)
{
    if (!op.unary && !floatOperatorAllowed(op.value)) {
        ErrorAtToken(op.token, "Operator invalid in Float expression");
        return false;
    }
    double left = 0, right = 0;
    if (!popOperands(stack, op.unary, left, right, op.token))
        return false;
    float a = static_cast<float>(left), b = static_cast<float>(right);
    auto r = FloatOperation(op.value, op.unary, a, b);
    if (!r) {
        reportInvalidEntry(op);
        return false;
    }
    // Infinity and NaN have no meaning as a compile-time constant; only a division by
    // zero, an overflow or a square root of a negative number produce them.
    if (!std::isfinite(*r) && std::isfinite(a) && std::isfinite(b)) {
        ErrorAtToken(op.token, "Float operation out of range");
        return false;
    }
    return pushValue(stack, static_cast<double>(*r), op.token);
}

bool calcTreeConst(TExpression &e, TConstantResult &result, PToken first)
{
    TStack<std::int32_t> ints(&e.memory);
    TStack<double> floats(&e.memory);
    if (e.mode == TMode::Float)
        floats.reserve(16);
    else
        ints.reserve(16);
    for (const TPostfixEntry &entry : e.postfix) {
        switch (entry.kind) {
        case TPostfixEntry::TKind::IntOperand:
            if (e.mode != TMode::Integer) {
                ErrorAtToken(entry.token, "Integer expression expected");
                return false;
            }
            if (!pushValue(ints, entry.value, entry.token))
                return false;
            break;
        case TPostfixEntry::TKind::FloatOperand:
            if (e.mode != TMode::Float) {
                ErrorAtToken(entry.token, "Float expression expected");
                return false;
            }
            if (!pushValue(floats, entry.real, entry.token))
                return false;
            break;
        case TPostfixEntry::TKind::Operator:
            if (e.mode == TMode::Float ? !applyFloatOperator(floats, entry)
                                       : !applyIntegerOperator(ints, entry))
                return false;
            break;
        }
    }
    bool isFloat = e.mode == TMode::Float;
    if ((isFloat ? floats.size() : ints.size()) != 1) {
        ErrorAtToken(first, kValidExpression);
        return false;
    }
    result = TConstantResult{};
    result.isFloat = isFloat;
    if (isFloat) {
        result.real = floats.back();
        result.value = static_cast<std::int32_t>(FloatToBits(static_cast<float>(result.real)));
    } else
        result.value = ints.back();
    return true;
}

// Whether the expression at t is one number or name and nothing else. Those are most
// expressions, and they skip the postfix machinery (see loneOperand).
bool isLoneOperand(const TToken *t, std::uint32_t terminators)
{
    constexpr std::uint32_t kOtherForms = tkParen | tkSpinInstruction | tkAddress | tkMathOperator | tkUnaryOperator;
    return t && (t->kind & (tkConstant | tkFloatConstant | tkUniqueName)) && !(t->kind & (kOtherForms | terminators)) &&
           t->next && (t->next->kind & terminators) && !(t->next->kind & tkHash);
}

TConstantResult resultOf(const TConstantResult &operandValue)
{
    TConstantResult r;
    r.isFloat = operandValue.isFloat;
    if (r.isFloat) {
        r.real = operandValue.real;
        r.value = static_cast<std::int32_t>(FloatToBits(static_cast<float>(r.real)));
    } else
        r.value = operandValue.value;
    return r;
}

// The stacks of a full evaluation take some setting up, so the paths that need them stay
// out of line from the lone operands, which need none.

// A lone name that is a child object (without #CONSTANT) or has no value: the full path
// reports it.
[[gnu::noinline]] bool evaluateResolvedName(PToken &cursor, PToken sym, std::uint32_t terminators,
                                            TConstantResult &result, int depth)
{
    PToken name = cursor;
    TExpression e;
    e.depth = depth;
    bool folded = false;
    const bool ok = symbolOperand(e, cursor, sym, false, folded) && calcTreeConst(e, result, name);
    skipToTerminator(cursor, terminators);
    return ok;
}

[[gnu::noinline]] bool evaluateFully(PToken &cursor, std::uint32_t terminators, TConstantResult &result, int depth)
{
    PToken first = cursor;
    TExpression e;
    e.depth = depth;
    bool ok = first && preScan(first, terminators) && convert(e, cursor, terminators) &&
              calcTreeConst(e, result, first);
    if (!first)
        ErrorAtPosition(-1, 1, "Early EOL!");
    skipToTerminator(cursor, terminators);
    return ok;
}

// The value of a lone operand, with the results and reports the full conversion gives.
bool loneOperand(PToken &cursor, std::uint32_t terminators, TConstantResult &result, int depth)
{
    PToken t = cursor;
    cursor = t->next;
    if (!(t->kind & tkUniqueName)) {
        result = resultOf((t->kind & tkFloatConstant) ? floatBitsValue(static_cast<std::uint32_t>(t->value))
                                                      : intValue(t->value));
        return true;
    }
    PToken sym = ResolveSymbol(t, false);
    if (!sym)
        return false;
    if (!(sym->kind & tkObject)) {
        TConstantResult v;
        bool isConstant = false;
        switch (symbolValue(t, sym, v, isConstant)) {
        case TNameValue::Found: result = resultOf(v); return true;
        case TNameValue::Failed: return false;
        case TNameValue::NotAValue: break;
        }
    }
    cursor = t;
    return evaluateResolvedName(cursor, sym, terminators, result, depth);
}

bool evaluateAt(PToken &cursor, std::uint32_t terminators, TConstantResult &result, int depth)
{
    PToken first = cursor;
    if (depth >= kConstantStackSize) {
        if (first)
            ErrorAtToken(first, kTooComplex);
        skipToTerminator(cursor, terminators);
        return false;
    }
    if (isLoneOperand(first, terminators))
        return loneOperand(cursor, terminators, result, depth);
    return evaluateFully(cursor, terminators, result, depth);
}

// CheckResolvable over one list (a line, or the inside of a group).
bool resolvableList(PToken t, bool reporting, int depth)
{
    bool ok = true;
    for (; t && !(t->kind & tkEndOfLine); t = t->next) {
        if ((t->kind & (tkParen | tkBracket)) && t->child0) {
            if (depth + 1 >= kConstantStackSize) {
                ErrorAtToken(t, kTooComplex);
                return false;
            }
            ok = resolvableList(t->child0, reporting, depth + 1) && ok;
            continue;
        }
        if (t->kind & tkRegister) {
            ErrorAtToken(t, "Register not allowed here");
            ok = false;
            continue;
        }
        if (!(t->kind & tkUniqueName))
            continue;
        PToken sym = ResolveSymbol(t, !reporting);
        if (!sym) {
            ok = false;
            continue;
        }
        if (sym->kind & tkObject) {
            PToken name = t;
            if (!ExpectToken(name, tkHash, kExpectAdvanceFirst) ||
                !ExpectToken(name, tkUniqueName, kExpectAdvanceFirst))
                return false;
            t = name; // the child's constant is looked up when evaluating
        }
    }
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------------------

bool EvaluateConstantExpression(PToken &cursor, std::uint32_t terminators, TConstantResult &result)
{
    return evaluateAt(cursor, terminators, result, 0);
}

bool EvaluateIntegerConstantExpression(PToken &cursor, std::uint32_t terminators,
                                       std::int32_t &value, bool reportAtCursor)
{
    PToken first = cursor;
    TConstantResult r;
    if (!EvaluateConstantExpression(cursor, terminators, r))
        return false;
    if (r.isFloat) {
        PToken at = reportAtCursor && cursor ? cursor : first;
        ErrorAtToken(at, "Float not allowed in Integer Expression");
        return false;
    }
    value = r.value;
    return true;
}

bool CheckResolvable(PToken first, bool reporting)
{
    return resolvableList(first, reporting, 0);
}

std::optional<std::int32_t> IntegerOperation(int code, bool unary, std::int32_t left,
                                             std::int32_t right)
{
    const std::uint32_t a = static_cast<std::uint32_t>(left);
    const std::uint32_t b = static_cast<std::uint32_t>(right);
    auto s = [](std::uint32_t v) { return static_cast<std::int32_t>(v); };
    auto truth = [](bool v) { return v ? -1 : 0; };
    if (unary) {
        switch (code) {
        case opUnaryPlus: return left;
        case opLimitMinimum: return left > 0 ? left : 0; // |> : a #> 0
        case opLimitMaximum: return left < 0 ? left : 0; // <| : a <# 0
        case opNegate: return s(0u - a);
        case opBitNot: return s(~a);
        case opAbsolute: return left < 0 ? s(0u - a) : left; // || (NEGX stays NEGX)
        case opEncode: return a == 0 ? 0 : 32 - std::countl_zero(a);
        case opDecode: return s(1u << (a & 31));
        case opSquareRoot: {
            std::uint32_t r = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(a)));
            while (static_cast<std::uint64_t>(r) * r > a)
                --r;
            while (static_cast<std::uint64_t>(r + 1) * (r + 1) <= a)
                ++r;
            return s(r);
        }
        case opLogicalNot: return truth(a == 0);
        default: return std::nullopt;
        }
    }
    switch (code) {
    case opRotateRight: return s(std::rotr(a, static_cast<int>(b & 31)));
    case opRotateLeft: return s(std::rotl(a, static_cast<int>(b & 31)));
    case opShiftRight: return s(a >> (b & 31));
    case opShiftLeft: return s(a << (b & 31));
    case opLimitMinimum: return left > right ? left : right;
    case opLimitMaximum: return left < right ? left : right;
    case opBitAnd: return s(a & b);
    case opBitOr: return s(a | b);
    case opBitXor: return s(a ^ b);
    case opAdd: return s(a + b);
    case opSubtract: return s(a - b);
    case opShiftArithmetic: return left >> (b > 31 ? 31 : b);
    case opReverse: {
        // Bit i of the result is bit (b - 1 - i) of a, for i below b.
        std::uint32_t rev = 0;
        for (int i = 0; i < 32; ++i)
            if (a & (1u << i))
                rev |= 1u << (31 - i);
        if (b == 0 || b >= 64)
            return 0;
        if (b <= 32)
            return s(rev >> (32 - b));
        return s(rev << (b - 32));
    }
    case opLogicalAnd: return truth(a != 0 && b != 0);
    case opLogicalOr: return truth(a != 0 || b != 0);
    case opMultiply: return s(static_cast<std::uint32_t>(static_cast<std::int64_t>(left) * right));
    case opMultiplyHigh:
        return s(static_cast<std::uint32_t>(
            static_cast<std::uint64_t>(static_cast<std::int64_t>(left) * right) >> 32));
    case opDivide:
        if (right == 0 || (left == INT32_MIN && right == -1))
            return 0;
        return left / right;
    case opModulus:
        if (right == 0 || (left == INT32_MIN && right == -1))
            return 0;
        return left % right;
    case opLess: return truth(a < b);
    case opGreater: return truth(a > b);
    case opNotEqual: return truth(a != b);
    case opEqual: return truth(a == b);
    case opLessOrEqual: return truth(a <= b);
    case opGreaterOrEqual: return truth(a >= b);
    default: return std::nullopt;
    }
}

std::optional<float> FloatOperation(int code, bool unary, float a, float b)
{
    auto truth = [](bool v) { return v ? 1.0f : 0.0f; };
    if (unary) {
        switch (code) {
        case opUnaryPlus: return a;
        case opNegate: return -a;
        case opAbsolute: return std::fabs(a);
        case opSquareRoot: return std::sqrt(a);
        case opLogicalNot: return truth(a == 0.0f);
        case opLimitMinimum:
        case opLimitMaximum:
        case opBitNot:
        case opEncode:
        case opDecode: return 0.0f; // no float meaning; the chip's float code gives 0
        default: return std::nullopt;
        }
    }
    switch (code) {
    case opLimitMinimum: return a > b ? a : b;
    case opLimitMaximum: return a < b ? a : b;
    case opAdd: return a + b;
    case opSubtract: return a - b;
    case opMultiply: return a * b;
    case opDivide: return a / b;
    case opLogicalAnd: return truth(a != 0.0f && b != 0.0f);
    case opLogicalOr: return truth(a != 0.0f || b != 0.0f);
    case opLess: return truth(a < b);
    case opGreater: return truth(a > b);
    case opNotEqual: return truth(a != b);
    case opEqual: return truth(a == b);
    case opLessOrEqual: return truth(a <= b);
    case opGreaterOrEqual: return truth(a >= b);
    default: return std::nullopt;
    }
}

namespace {
// Sign, k = 157 - biased exponent, and the 30-bit mantissa with its implicit one at
// bit 29. Example: 2.5 is $40200000: e = 128, k = 29, m = $28000000.
struct TUnpackedFloat {
    bool negative;
    int k;
    std::uint32_t m;
};

TUnpackedFloat unpackFloat(std::uint32_t bits)
{
    int e = static_cast<int>((bits >> 23) & 0xFF);
    return {(bits & 0x80000000u) != 0, 157 - e, ((bits & 0x7FFFFFu) | 0x800000u) << 6};
}

std::int32_t applySign(bool negative, std::uint32_t magnitude)
{
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}
} // namespace

// A value of 2^30 or more (k <= 0) is an integer already; it is shifted up instead of
// wrapping the shift count, which would give 0 for any magnitude from 2^30 on.
static std::optional<std::int32_t> largeFloatBits(const TUnpackedFloat &f)
{
    if (f.k < -1)
        return std::nullopt;
    std::uint64_t magnitude = static_cast<std::uint64_t>(f.m) << (1 - f.k);
    if (magnitude > (f.negative ? 0x80000000ull : 0x7FFFFFFFull))
        return std::nullopt;
    return applySign(f.negative, static_cast<std::uint32_t>(magnitude));
}

std::optional<std::int32_t> TruncFloatBits(std::uint32_t bits)
{
    TUnpackedFloat f = unpackFloat(bits);
    if (f.k <= 0)
        return largeFloatBits(f);
    if (f.k > 30)
        return 0;
    return applySign(f.negative, f.m >> (f.k - 1));
}

std::optional<std::int32_t> RoundFloatBits(std::uint32_t bits)
{
    TUnpackedFloat f = unpackFloat(bits);
    if (f.k <= 0)
        return largeFloatBits(f);
    if (f.k == 1) // 2^29 to 2^30: integral, m is the value
        return applySign(f.negative, f.m);
    if (f.k > 31)
        return 0;
    return applySign(f.negative, ((f.m >> (f.k - 2)) + 1) >> 1);
}

std::uint32_t FloatToBits(float f) { return std::bit_cast<std::uint32_t>(f); }

float BitsToFloat(std::uint32_t bits) { return std::bit_cast<float>(bits); }
