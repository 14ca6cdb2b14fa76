// The expression compiler (see Expression.h).
#include "Expression.h"

#include "ConstantExpr.h"
#include "ObjBlock.h"
#include "diagnostics.h"
#include "reserved_words.h"

#include <string>
#include <vector>

namespace {

// Shared by two checks: a value-only operand (a constant, an object constant, a CONSTANT or FLOAT
// form) found at the start of a statement, and a statement-only instruction or a no-value
// descriptor instruction found inside a value.
const char *const kNotInExpression = "Expected Instruction, Method, Unary Operator or Variable";
// Reported by valueOnly in instruction() when an instruction that only yields a value starts a
// statement.
const char *const kNotAStatement = "Expected Variable, Constant or Register";
// Issued as a warning, not an error: constantOperand keeps the constant's raw bits and the compile
// goes on.
const char *const kRawFloat = "SPIN expression contains raw Float";

// Operator codes that a unary operator may apply in place to a variable as a statement
// (-x, !x, ||x, >|x, |<x, ^^x, NOT x).
bool isInPlaceUnary(int code)
{
    // Only these codes have an assignment form. unaryOperand tests this set both to accept a
    // statement such as "-x" and to choose which token an error is reported at.
    return code == opNegate || code == opBitNot || code == opAbsolute || code == opEncode ||
           code == opDecode || code == opSquareRoot || code == opLogicalNot;
}

// Read on every call, so EncodeConstantNow always follows the settings of the compile in progress.
std::uint32_t optimisations()
{
    return Compilation().settings.Optimisations;
}

TPObject &currentObject()
{
    // Throws instead of returning null, so constantSymbol and the other callers can use the
    // reference without a check.
    TPObject *obj = Compilation().CurrentObject;
    if (!obj)
        throw TCompilerFailure("No current object in the expression compiler");
    return *obj;
}

// A name that stands for a constant of this object, without counting a use.
PToken constantSymbol(PToken t)
{
    // A null token or any token that is not a unique name gives nullptr, so unaryOperand may pass
    // whatever token follows a minus sign.
    if (!t || !(t->kind & tkUniqueName))
        return nullptr;
    // FindSymbol only looks the name up. unaryOperand counts the use itself, through
    // ResolveSymbol, once it decides to fold the constant.
    PToken sym = FindSymbol(currentObject(), t->text);
    return sym && (sym->kind & (tkConstant | tkFloatConstant)) ? sym : nullptr;
}

// The unary reading of a token at an operand position: unary operators, and binary
// operators that also have a unary form (the tokeniser sees "-x" at the start of a
// line, or inside parentheses, as a binary minus).
bool unaryForm(const TToken *t, std::int32_t &code, std::int32_t &level)
{
    // The tokeniser has already marked the token unary, so its code and level are taken as they
    // stand.
    if (t->kind & tkUnaryOperator) {
        code = t->value;
        level = t->info;
        return true;
    }
    if (t->kind & tkMathOperator) {
        // Asks the reserved-word table for the unary entry with the same text. A negative index
        // means the text has no unary form, so the token cannot start an operand.
        int index = LookupOperator(t->text, true);
        if (index >= 0) {
            code = ReservedWord(index).value;
            level = ReservedWord(index).info;
            return true;
        }
    }
    return false;
}

// Instruction bytes use the default kind. Variable accesses pass tkDatSymbol.
void appendBytes(TCodeList &list, const TToken *at, std::string_view bytes, std::uint32_t kind = tkSpinInstruction)
{
    list.append(NewCodeNode(at, kind, bytes));
}

// Each int is cut to one char. This is used for the fixed multi-byte sequences below.
std::string byteString(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out += static_cast<char>(b);
    return out;
}

// ---------------------------------------------------------------------------------------
// One expression: the operator-precedence conversion in code mode.

// An operator that waits for its right-hand operand.
struct TPending {
    // Smaller levels bind tighter. run() emits a waiting operator when the next operator's level
    // is equal or greater, so equal levels group left to right.
    int level = 0;
    // For an assignment, this holds the index code followed by the write node. Both wait here so
    // that the right-hand side's code is emitted before them.
    TCodeList code; // the operator node, or an assignment's index code and operation
};

// The waiting operators of every expression being compiled. An expression nested in an
// operand (a group, an index, an argument) stacks its own above those of the expression
// around it and takes them off before it ends, so one vector that keeps its capacity
// serves them all, where a vector per expression would cost most expressions a heap block.
thread_local std::vector<TPending> tPending;

// Turns one expression into postfix code. Operands append straight to m_out. Operators wait on the
// shared tPending above m_pendingBase and leave by precedence. m_statement, m_done and
// m_needOperand decide which token may come next.
class TExpression {
public:
    // m_pendingBase is captured at construction. A nested expression built later gets a higher
    // base, so each expression only ever sees and pops its own entries.
    TExpression(std::uint32_t terminators, bool valueWanted, int &mode)
        : m_terms(terminators), m_statement(!valueWanted), m_mode(mode), m_pending(tPending),
          m_pendingBase(m_pending.size())
    {
    }
    // A copy would share m_pending and the same base, and both copies would erase the same entries
    // on destruction.
    TExpression(const TExpression &) = delete;
    TExpression &operator=(const TExpression &) = delete;
    // A run that fails returns with operators still waiting; they go with the expression.
    ~TExpression()
    {
        // After a successful run, popAll has already brought the vector back down to the base, so
        // only a failed run erases here. The erase trims only this expression's entries and leaves
        // the enclosing expression's intact.
        if (anyPending())
            m_pending.erase(m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingBase), m_pending.end());
    }

    bool run(PToken &t, TCodeList &out);

private:
    bool operand(PToken &t);
    bool unaryOperand(PToken &t, std::int32_t code, std::int32_t level, bool &consumed);
    bool preOperation(PToken &t);
    bool nameOperand(PToken &t);
    bool variableOperand(PToken &t, TVariableRef &ref);
    bool addressOperand(PToken &t);
    bool methodCall(PToken &t, PToken method, bool trap);
    bool objectReference(PToken &t, bool trap);
    bool abortTrap(PToken &t);
    bool constantOperand(const TToken *at, std::uint32_t value, bool isFloat);
    bool instruction(PToken &t);
    bool descriptorInstruction(PToken &t, std::int32_t descriptor);
    bool abortOrReturn(PToken &t, bool isAbort);
    bool compileTimeValue(PToken &t);
    bool constantGroup(PToken &t);
    bool lookup(PToken &t, int which);
    bool stringData(PToken &t);
    bool byteCode(PToken &t);
    bool startCog(PToken &t, bool isCogInit);
    bool simpleInstruction(PToken &t, std::string bytes, std::string statementBytes = {});

    void push(int level, TCodeList code) { m_pending.push_back({level, code}); }
    // Counting from the base keeps an inner expression from ever popping operators that belong to
    // the expression around it.
    bool anyPending() const { return m_pending.size() > m_pendingBase; }
    void popAll();

    // The token kinds that end this expression at its own level. Tokens inside a group are reached
    // through child0, not through this cursor.
    std::uint32_t m_terms;
    bool m_statement;     // the next operand starts a statement
    bool m_done = false;  // a complete statement form: only the terminator may follow
    bool m_needOperand = false; // an assignment waits: its right-hand side comes next
    // A reference: groups and nested operands pass the same int. This lets a float constant inside
    // "(...)" be checked against an integer constant outside it.
    int &m_mode;          // 0 undetermined, 1 integer, 2 float
    std::vector<TPending> &m_pending; // tPending, looked up once
    std::size_t m_pendingBase;        // this expression's waiting operators lie above it
    // This expression's postfix code. It reaches the caller's list only when run() succeeds, so a
    // failed expression adds nothing to the output.
    TCodeList m_out;
};

// A value expression of its own, sharing the mode.
bool subExpression(PToken &t, std::uint32_t terminators, int &mode, TCodeList &out)
{
    // valueWanted is true, so a nested expression never starts a statement and never sets the
    // statement-only forms.
    TExpression e(terminators, true, mode);
    return e.run(t, out);
}

// The value expressions of an argument group: exactly `count`, separated by commas.
bool argumentList(PToken group, const TToken *owner, int count, TCodeList &out)
{
    // A null group (a name with no parentheses) gives zero arguments. For example, a call "f" to a
    // method with 2 parameters reports "Wrong number of parameters, 2 expected".
    PToken t = group ? group->child0 : nullptr;
    int given = 0;
    while (t && !(t->kind & tkEndOfLine)) {
        // Each argument starts with mode 0, so every argument fixes its own integer or float mode.
        int argMode = 0;
        if (!subExpression(t, tkComma | tkEndOfLine, argMode, out))
            return false;
        ++given;
        // subExpression leaves t at the comma or at the end of the group. The comma is skipped,
        // and end of line stops the loop.
        if (t && (t->kind & tkComma))
            t = t->next;
    }
    // The count is checked only after all arguments compile. The error is reported at the owner
    // token, such as the method name.
    if (given != count) {
        ErrorAtToken(owner, "Wrong number of parameters, " + std::to_string(count) + " expected");
        return false;
    }
    return true;
}

// Alternates between an operand and an operator until a terminator is reached. Operand code is
// emitted at once, and operators are held until precedence releases them.
bool TExpression::run(PToken &t, TCodeList &out)
{
    for (;;) {
        if (!operand(t))
            return false;
        // Only the first operand can start a statement. Every later operand is read as a value.
        m_statement = false;
        // An assignment has pushed its write and needs its right-hand side with no operator in
        // between. For "x := y + 1", after x the loop reads y directly.
        if (m_needOperand) {
            m_needOperand = false;
            continue;
        }
        // The tokens ran out before any terminator. ExpectToken reports what was expected at that
        // point.
        if (!t) {
            ExpectToken(t, m_terms, 0);
            return false;
        }
        // The terminator is tested before m_done, so a finished statement form followed by its
        // terminator ends cleanly.
        if (t->kind & m_terms)
            break;
        // After a complete statement form only a terminator may follow. Otherwise the next token
        // must be a math operator.
        if (m_done || !(t->kind & tkMathOperator)) {
            ExpectToken(t, m_done ? m_terms : (tkMathOperator | m_terms), 0);
            return false;
        }
        // For "a - b - c" the first minus is emitted when the second arrives, because the levels
        // are equal. This gives "a b - c -". A tighter operator arriving after a looser one leaves
        // the looser one waiting.
        while (anyPending() && m_pending.back().level <= t->info) {
            m_out.append(m_pending.back().code);
            m_pending.pop_back();
        }
        TCodeList op;
        // The operator byte is kOpMath plus the operator code, and the code is also kept as the
        // node's value.
        op.append(NewCodeNode(t, tkMathOperator, std::string(1, static_cast<char>(kOpMath + t->value)), t->value));
        push(t->info, op);
        t = t->next;
    }
    // At the terminator the waiting operators are emitted innermost first. Assignment writes come
    // last, so "x := y" yields y's read, then x's index and x's write.
    popAll();
    out.append(m_out);
    return true;
}

void TExpression::popAll()
{
    while (anyPending()) {
        m_out.append(m_pending.back().code);
        m_pending.pop_back();
    }
}

// This is a loop because a unary operator that is not folded consumes only itself. The operand it
// applies to is then read on the next pass.
bool TExpression::operand(PToken &t)
{
    for (;;) {
        if (!t) {
            ExpectToken(t, tkUniqueName, 0);
            return false;
        }
        // Whether this operand starts a statement is fixed before any sub-call can change
        // m_statement.
        const bool start = m_statement;
        std::int32_t code = 0;
        std::int32_t level = 0;
        // A math operator at an operand position is read as unary before any other kind is tried.
        if (unaryForm(t, code, level)) {
            bool consumed = false;
            if (!unaryOperand(t, code, level, consumed))
                return false;
            // consumed means the unary operator ended the operand itself, either as an in-place
            // statement or as a folded constant.
            if (consumed)
                return true;
            continue;
        }
        if (t->kind & tkOperator) {
            // Only operators from opDecrement to opRandom may stand in front of an operand, as
            // prefix operations on a variable.
            if (t->value < opDecrement || t->value > opRandom) {
                ExpectToken(t, tkUniqueName | tkSize, 0);
                return false;
            }
            return preOperation(t);
        }
        // The kinds that may start a statement. valueKinds adds constants, groups, $ and @ forms,
        // which can only be values.
        const std::uint32_t statementKinds =
            tkUniqueName | tkAbortTrap | tkSize | tkRegister | tkSpinInstruction;
        const std::uint32_t valueKinds =
            statementKinds | tkConstant | tkFloatConstant | tkParen | tkHere | tkAddress;
        if (!(t->kind & (start ? statementKinds : valueKinds))) {
            // The expectation also lists unary operators and operators, since this position
            // accepts them too.
            ExpectToken(t, (start ? statementKinds : valueKinds) | tkUnaryOperator | tkOperator, 0);
            return false;
        }
        if (t->kind & tkSpinInstruction)
            return instruction(t);
        if (t->kind & tkAbortTrap)
            return abortTrap(t);
        if (t->kind & (tkConstant | tkFloatConstant)) {
            PToken at = t;
            t = t->next;
            return constantOperand(at, static_cast<std::uint32_t>(at->value), (at->kind & tkFloatConstant) != 0);
        }
        if (t->kind & tkParen) {
            // The group's tokens are compiled as a nested value expression that shares this mode.
            // Empty parentheses "()" are an error here.
            PToken inner = t->child0;
            if (!inner || (inner->kind & tkEndOfLine)) {
                ErrorAtToken(t, "Expected a valid expression");
                return false;
            }
            if (!subExpression(inner, tkEndOfLine, m_mode, m_out))
                return false;
            t = t->next;
            return true;
        }
        // $ is always an error in method code.
        if (t->kind & tkHere) {
            ErrorAtToken(t, "$ Not valid outside DAT Block");
            return false;
        }
        if (t->kind & tkAddress)
            return addressOperand(t);
        if (t->kind & tkUniqueName)
            return nameOperand(t);
        // What remains is a size keyword or a register, and both begin a variable.
        TVariableRef ref;
        return variableOperand(t, ref);
    }
}

// A unary operator at an operand position: applied in place at the start of a
// statement, folded into a following number, or pushed on the operator stack.
bool TExpression::unaryOperand(PToken &t, std::int32_t code, std::int32_t level, bool &consumed)
{
    PToken op = t;
    // Set first so that both early success paths, the in-place statement and the folded constant,
    // end the operand.
    consumed = true;
    // At the start of a statement, only an in-place form followed by a variable is allowed. For
    // example, "-x" writes the negated value back into x.
    if (m_statement) {
        if (!isInPlaceUnary(code) || !IsVariableStart(op->next)) {
            // For an in-place operator the error points at the token after it, which is the
            // unusable variable. Otherwise the error points at the operator itself.
            PToken at = isInPlaceUnary(code) ? op->next : op;
            if (at && (at->kind & tkUniqueName) && isInPlaceUnary(code)) {
                ErrorAtPosition(at->line, at->startColumn, "Invalid Variable in SPIN " + std::string(at->text));
                return false;
            }
            ExpectToken(at, tkUniqueName | tkSize, 0, op);
            return false;
        }
        t = op->next;
        TVariableRef ref;
        std::string bytes;
        // The variable is compiled for kVarAssign and the math sub-operation byte is added without
        // kSubPush, so no value is left on the stack.
        if (!CompileVariable(t, ref) || !VariableOperation(ref, kVarAssign, bytes))
            return false;
        m_out.append(ref.index);
        appendBytes(m_out, op, bytes + static_cast<char>(kSubMathOp + code), tkDatSymbol);
        m_done = true;
        return true;
    }
    PToken next = op->next;
    // "-5" or "-NAME", where NAME is a constant, becomes one constant, and no negate operator is
    // emitted. Only the very next token is negated, whatever operator follows it.
    if (code == opNegate && next) {
        PToken sym = constantSymbol(next);
        if ((next->kind & (tkConstant | tkFloatConstant)) || sym) {
            std::uint32_t value = static_cast<std::uint32_t>(sym ? sym->value : next->value);
            bool isFloat = sym ? (sym->kind & tkFloatConstant) != 0 : (next->kind & tkFloatConstant) != 0;
            // This counts the use that constantSymbol skipped.
            if (sym)
                ResolveSymbol(next, true);
            // A float is negated by flipping the sign bit, so 0x3F800000 becomes 0xBF800000. An
            // integer is negated by wrapping unsigned subtraction, so 5 becomes 0xFFFFFFFB and
            // 0x80000000 stays 0x80000000.
            value = isFloat ? (value ^ 0x80000000u) : (0u - value);
            t = next->next;
            return constantOperand(next, value, isFloat);
        }
    }
    TCodeList node;
    if (code == opObjectBase) {
        // @@ is accepted only in PUB and PRI blocks. Its node waits on the stack, so the operand
        // after it is emitted first.
        if (op->block != kBlockPub && op->block != kBlockPri) {
            ErrorAtToken(op, "@@ Only allowed in SPIN blocks");
            return false;
        }
        node.append(NewCodeNode(op, tkSpinInstruction, byteString({kOpObjectBase, 0x00})));
    } else if (code == opLimitMinimum || code == opLimitMaximum) {
        // Unary |> and <| limit against 0: push the 0 the binary operator needs.
        node.append(NewConstantNode(op, 0));
        node.append(NewCodeNode(op, tkMathOperator, std::string(1, static_cast<char>(kOpMath + code)), code));
    } else if (code >= 0 && code < opMathCodes) {
        node.append(NewCodeNode(op, tkUnaryOperator, std::string(1, static_cast<char>(kOpMath + code)), code));
    }
    // The unary operator waits at its own level, like a binary one. It is emitted once its operand
    // and any tighter operators after it have been emitted.
    push(level, node);
    t = op->next;
    // Tells operand() to loop and read the operand this operator applies to.
    consumed = false;
    return true;
}

// ++x, --x, ~x, ~~x, ?x
bool TExpression::preOperation(PToken &t)
{
    PToken op = t;
    t = t->next;
    // A prefix operation needs a variable right after it.
    if (!IsVariableStart(t)) {
        ExpectToken(t, tkUniqueName | tkSize, 0, op);
        return false;
    }
    TVariableRef ref;
    std::string bytes;
    if (!CompileVariable(t, ref) || !VariableOperation(ref, kVarAssign, bytes))
        return false;
    int sub = 0;
    switch (op->value) {
    // Adding SubOperationSize picks the byte, word or long variant of the step. For example,
    // kSubPreInc + 2 is used for a byte variable.
    case opDecrement: sub = kSubPreDec + SubOperationSize(ref); break;
    case opIncrement: sub = kSubPreInc + SubOperationSize(ref); break;
    // The same operator tokens mean sign extension when placed before a variable. After a
    // variable, variableOperand turns them into post clear and post set.
    case opSignExtendByte: sub = kSubSignExtendByte; break;
    case opSignExtendWord: sub = kSubSignExtendWord; break;
    default: sub = kSubRandomForward; break;
    }
    // As a statement, the result is not kept and the statement is complete. As a value, kSubPush
    // leaves the result on the stack.
    if (m_statement)
        m_done = true;
    else
        sub |= kSubPush;
    // The index code goes first, then the access bytes with the sub-operation byte at their end.
    m_out.append(ref.index);
    appendBytes(m_out, op, bytes + static_cast<char>(sub), tkDatSymbol);
    return true;
}

bool TExpression::nameOperand(PToken &t)
{
    PToken name = t;
    PToken sym = ResolveSymbol(name, true);
    // An unknown name is passed to ResolveSymbol once more, without counting, before the operand
    // fails.
    if (!sym) {
        ResolveSymbol(name, false);
        return false;
    }
    --sym->useCount; // counted again below by whoever compiles the use
    if (sym->kind & tkMethod)
        return methodCall(t, sym, false);
    if (sym->kind & tkObject)
        return objectReference(t, false);
    if (sym->kind & (tkConstant | tkFloatConstant)) {
        ResolveSymbol(name, true);
        // The constant's use has been counted before the statement check, so a rejected constant
        // still counts as used.
        if (m_statement) {
            ErrorAtToken(name, kNotInExpression);
            return false;
        }
        t = name->next;
        return constantOperand(name, static_cast<std::uint32_t>(sym->value), (sym->kind & tkFloatConstant) != 0);
    }
    TVariableRef ref;
    return variableOperand(t, ref);
}

// A variable followed by :=, op=, a post operation, or nothing (a read).
bool TExpression::variableOperand(PToken &t, TVariableRef &ref)
{
    // CompileVariable moves t past the variable and any index or size suffix, onto the token that
    // decides the access.
    if (!CompileVariable(t, ref))
        return false;
    PToken op = t;
    const bool start = m_statement;
    std::string bytes;
    if (op && (op->kind & tkOperator)) {
        // opAssign, or any operator code below opMathCodes, means ":=" or an "op=" assignment
        // using that math operator.
        if (op->value == opAssign || op->value < opMathCodes) {
            // The right-hand side comes first; the write waits behind a marker.
            if (!VariableOperation(ref, (start && op->value == opAssign) ? kVarWrite : kVarAssign, bytes))
                return false;
            // In a value, the assignment keeps its result. In "a := b := 3", b's assignment adds
            // kSubWrite | kSubPush, so 3 is still on the stack for a's write.
            if (op->value != opAssign)
                bytes += static_cast<char>(kSubMathOp + op->value + (start ? 0 : kSubPush));
            else if (!start)
                bytes += static_cast<char>(kSubWrite | kSubPush);
            TCodeList pending = ref.index;
            pending.append(NewCodeNode(op, tkDatSymbol, bytes));
            // Levels 13 and 12 are higher than those of the operators the right-hand side normally
            // holds. The write therefore waits until that side's operators have been emitted,
            // usually until popAll at the terminator.
            push(op->value == opAssign ? 13 : 12, pending);
            // Makes run() read the right-hand side next, without expecting an operator first.
            m_needOperand = true;
            t = op->next;
            return true;
        }
        int sub = 0;
        switch (op->value) {
        case opDecrement: sub = kSubPostDec + SubOperationSize(ref); break;
        case opIncrement: sub = kSubPostInc + SubOperationSize(ref); break;
        // After a variable, the sign-extension operator tokens mean post clear and post set.
        case opSignExtendByte: sub = kSubPostClear; break;
        case opSignExtendWord: sub = kSubPostSet; break;
        default: sub = kSubRandomReverse; break;
        }
        if (!VariableOperation(ref, kVarAssign, bytes))
            return false;
        // As with the prefix forms, a statement is completed here, while a value pushes its
        // result.
        if (start)
            m_done = true;
        else
            sub |= kSubPush;
        m_out.append(ref.index);
        appendBytes(m_out, op, bytes + static_cast<char>(sub), tkDatSymbol);
        t = op->next;
        return true;
    }
    // A bare variable cannot be a statement, so an operator is expected after it.
    if (start) {
        ExpectToken(op, tkOperator, 0, ref.at);
        return false;
    }
    // The read is index code followed by the read bytes, emitted at the variable's token.
    if (!VariableOperation(ref, kVarRead, bytes))
        return false;
    m_out.append(ref.index);
    appendBytes(m_out, ref.at, bytes, tkDatSymbol);
    return true;
}

// @variable (its hub address) or @@@label (the label's absolute hub address).
bool TExpression::addressOperand(PToken &t)
{
    PToken at = t;
    t = t->next;
    // The value 3 selects the @@@ form. The constant is the DAT symbol's value plus the address
    // token's extra, added with unsigned wrapping and entered as an integer constant.
    if (at->value == 3) {
        if (!ExpectToken(t, tkUniqueName, 0))
            return false;
        PToken sym = ResolveSymbol(t, false);
        if (!sym)
            return false;
        // Only DAT symbols whose extra is one of these two values are accepted.
        if (!(sym->kind & tkDatSymbol) || (sym->extra != 0x10000 && sym->extra != 0x50000)) {
            ErrorAtToken(t, "Expected DAT Symbol");
            return false;
        }
        std::uint32_t address = static_cast<std::uint32_t>(sym->value) + static_cast<std::uint32_t>(at->extra);
        t = t->next;
        return constantOperand(at, address, false);
    }
    if (!IsVariableStart(t)) {
        // A name that resolves but is not a variable gets "Invalid Variable". An unresolved name
        // fails after ResolveSymbol has seen it.
        if (t && (t->kind & tkUniqueName)) {
            if (ResolveSymbol(t, false))
                ErrorAtPosition(t->line, t->startColumn, "Invalid Variable in SPIN " + std::string(t->text));
            return false;
        }
        ExpectToken(t, tkUniqueName | tkSize, 0, at);
        return false;
    }
    TVariableRef ref;
    std::string bytes;
    // kVarAddress is refused by VariableOperation for anything other than a memory variable.
    if (!CompileVariable(t, ref) || !VariableOperation(ref, kVarAddress, bytes))
        return false;
    m_out.append(ref.index);
    appendBytes(m_out, at, bytes, tkDatSymbol);
    return true;
}

// name [ "(" arguments ")" ]: prepare, arguments, $05 and the method index.
bool TExpression::methodCall(PToken &t, PToken method, bool trap)
{
    PToken name = t;
    ResolveSymbol(name, true);
    const bool statement = m_statement;
    // The prepare byte counts up from kOpDropAnchor: 1 is added for a statement call and 2 for a
    // trapped call, giving four variants.
    int prepare = kOpDropAnchor + (statement ? 1 : 0) + (trap ? 2 : 0);
    TCodeList code;
    appendBytes(code, name, std::string(1, static_cast<char>(prepare)));
    // The parentheses are optional. Without them, argumentList requires the method's info, its
    // parameter count, to be 0.
    PToken group = name->next && (name->next->kind & tkParen) ? name->next : nullptr;
    if (!argumentList(group, name, method->info, code))
        return false;
    // The call byte is followed by the low byte of the method's value.
    appendBytes(code, name, byteString({kOpCallSub, method->value & 0xFF}));
    m_out.append(code);
    t = group ? group->next : name->next;
    if (statement)
        m_done = true;
    return true;
}

bool TExpression::objectReference(PToken &t, bool trap)
{
    const bool statement = m_statement;
    TObjectReference ref;
    // CompileObjectReference calls this hook to compile its nested expressions, each with a fresh
    // mode. The hook returns the first code node, or nullptr on failure.
    TCompileValueHook hook = [](PToken &cursor, std::uint32_t terminators) -> PToken {
        TCodeList code;
        int mode = 0;
        if (!subExpression(cursor, terminators, mode, code))
            return nullptr;
        return code.first;
    };
    PToken at = t;
    if (!CompileObjectReference(t, !statement, trap, hook, ref))
        return false;
    // A name#CONSTANT reference folds to an ordinary constant operand, so it cannot start a
    // statement or follow an abort trap.
    if (ref.isConstant) {
        if (statement || trap) {
            ErrorAtToken(at, kNotInExpression);
            return false;
        }
        return constantOperand(ref.constantName ? ref.constantName : at, static_cast<std::uint32_t>(ref.constant.value),
                               ref.constant.isFloat);
    }
    TCodeList code;
    // next is read before each append, because append clears the node's next pointer and would
    // otherwise cut the chain.
    for (PToken n = ref.code; n;) {
        PToken next = n->next;
        code.append(n);
        n = next;
    }
    m_out.append(code);
    if (statement)
        m_done = true;
    return true;
}

// "\" call: the call traps aborts.
bool TExpression::abortTrap(PToken &t)
{
    PToken trap = t;
    t = t->next;
    // The trap must be followed by a name, and the name must resolve to a method or an object.
    if (!ExpectToken(t, tkUniqueName, 0, trap))
        return false;
    PToken sym = ResolveSymbol(t, false);
    if (!sym)
        return false;
    // The use is taken back because methodCall counts it again, as in nameOperand.
    --sym->useCount;
    if (sym->kind & tkMethod)
        return methodCall(t, sym, true);
    if (sym->kind & tkObject)
        return objectReference(t, true);
    ErrorAtToken(t, "Expected a method");
    return false;
}

bool TExpression::constantOperand(const TToken *at, std::uint32_t value, bool isFloat)
{
    if (m_statement) {
        ErrorAtToken(at, kNotInExpression);
        return false;
    }
    // The first constant fixes the mode: 1 for integer, 2 for float. In "1 + 2.0" the 1 sets the
    // integer mode, and 2.0 then warns and keeps its bits.
    const int kind = isFloat ? 2 : 1;
    if (m_mode == 0)
        m_mode = kind;
    else if (m_mode != kind)
        WarningAtToken(at, kRawFloat);
    m_out.append(NewConstantNode(at, value, isFloat));
    return true;
}

// ---------------------------------------------------------------------------------------
// Built-in instructions.

bool TExpression::instruction(PToken &t)
{
    const std::int32_t v = t->value;
    // Bits 8 to 13 being nonzero marks a descriptor instruction. Otherwise the low byte of the
    // value selects the case below.
    if ((v >> 8) & 0x3F)
        return descriptorInstruction(t, v);
    const bool statement = m_statement;
    // Each lambda reports the error itself and returns whether compiling may go on, so every case
    // reads as one && chain.
    auto valueOnly = [&]() {
        if (statement)
            ErrorAtToken(t, kNotAStatement);
        return !statement;
    };
    auto statementOnly = [&]() {
        if (!statement)
            ErrorAtToken(t, kNotInExpression);
        return statement;
    };
    switch (v & 0xFF) {
    case 1: return statementOnly() && abortOrReturn(t, true);
    case 2: return statementOnly() && abortOrReturn(t, false);
    case 4:
    case 5:
    case 6: return valueOnly() && compileTimeValue(t);
    case 7: return valueOnly() && constantGroup(t);
    case 42: return statementOnly() && simpleInstruction(t, byteString({0x37, 0x06, 0x35, 0x20}));
    case 43:
    case 44:
    case 45:
    case 46: return valueOnly() && lookup(t, (v & 0xFF) - 43);
    case 50: return valueOnly() && stringData(t);
    case 51: return startCog(t, false);
    case 52: return statementOnly() && startCog(t, true);
    case 53: return byteCode(t);
    case 48: return simpleInstruction(t, std::string(1, static_cast<char>(kOpLockNewPush)),
                                      std::string(1, static_cast<char>(kOpLockNew)));
    case 0x31:
    case 0x2F: {
        const bool set = (v & 0xFF) == 0x31;
        PToken at = t;
        TCodeList args;
        // Exactly one argument is required. Without parentheses, argumentList gets null and
        // reports the count.
        if (!argumentList(t->next && (t->next->kind & tkParen) ? t->next : nullptr, at, 1, args))
            return false;
        m_out.append(args);
        // Each of the set and clear forms has a pushing variant, used when the result is wanted as
        // a value.
        int op = set ? (statement ? kOpLockSet : kOpLockSetPush) : (statement ? kOpLockClr : kOpLockClrPush);
        appendBytes(m_out, at, std::string(1, static_cast<char>(op)));
        // This is reached only after argumentList has found the group, so t->next is the
        // parentheses and the cursor moves past them.
        t = t->next->next;
        m_done = statement;
        return true;
    }
    case 0x0B: return valueOnly() && simpleInstruction(t, byteString({0x3F, 0x89}));
    case 0x0C: return valueOnly() && simpleInstruction(t, byteString({0x38, 0x04, 0x80}));
    case 0x0D: return valueOnly() && simpleInstruction(t, byteString({0x35, 0xC0}));
    case 0x29: return valueOnly() && simpleInstruction(t, byteString({0x34, 0x80}));
    default: break;
    }
    ErrorAtToken(t, kNotInExpression);
    return false;
}

// An instruction without arguments (an empty "()" may follow).
bool TExpression::simpleInstruction(PToken &t, std::string bytes, std::string statementBytes)
{
    PToken at = t;
    t = t->next;
    // An empty "()" is skipped. Non-empty parentheses are left on the cursor, and run() then
    // rejects them.
    if (t && (t->kind & tkParen) && (!t->child0 || (t->child0->kind & tkEndOfLine)))
        t = t->next;
    const bool statement = m_statement;
    // The statement bytes are used only at statement start and only when given. Otherwise the
    // value bytes are emitted.
    appendBytes(m_out, at, statement && !statementBytes.empty() ? statementBytes : bytes);
    if (statement)
        m_done = true;
    return true;
}

// The instructions whose descriptor gives the argument count and the bytecode.
bool TExpression::descriptorInstruction(PToken &t, std::int32_t descriptor)
{
    // Bits 24 to 26 hold the argument count, bit 27 says whether the instruction returns a value,
    // and bits 8 to 13 hold the byte. For example, (2 << 24) | 0x8000000 | (0x17 << 8) means two
    // arguments, a value returned and byte 0x17.
    const int count = (descriptor >> 24) & 7;
    const bool returnsValue = (descriptor & 0x8000000) != 0;
    const bool statement = m_statement;
    PToken at = t;
    // An instruction without a value cannot appear inside an expression. One with a value may
    // still be used as a statement.
    if (!statement && !returnsValue) {
        ErrorAtToken(at, kNotInExpression);
        return false;
    }
    PToken group = at->next;
    // Unlike simpleInstruction, these forms always need parentheses.
    if (!ExpectToken(group, tkParen, 0))
        return false;
    TCodeList code;
    if (!argumentList(group, at, count, code))
        return false;
    appendBytes(code, at, std::string(1, static_cast<char>((descriptor >> 8) & 0x3F)));
    if (statement && returnsValue) {
        // STRSIZE/STRCOMP as a statement: drop the result they push.
        code.append(NewConstantNode(at, 4));
        appendBytes(code, at, std::string(1, static_cast<char>(kOpPop)));
    }
    m_out.append(code);
    t = group->next;
    m_done = statement;
    return true;
}

// ABORT / RETURN [value]
bool TExpression::abortOrReturn(PToken &t, bool isAbort)
{
    PToken at = t;
    t = t->next;
    // A terminator right after the keyword means no value. Otherwise everything up to this
    // expression's terminators is the value, with its own mode.
    if (t && (t->kind & m_terms)) {
        appendBytes(m_out, at, std::string(1, static_cast<char>(isAbort ? kOpAbort : kOpReturn)));
    } else {
        int mode = 0;
        if (!subExpression(t, m_terms, mode, m_out))
            return false;
        appendBytes(m_out, at, std::string(1, static_cast<char>(isAbort ? kOpAbortValue : kOpReturnValue)));
    }
    // ABORT and RETURN always complete the statement, whether or not they carry a value.
    m_done = true;
    return true;
}

// FLOAT(...), ROUND(...), TRUNC(...): the constant expression from the keyword to the
// end of the enclosing expression, evaluated now.
bool TExpression::compileTimeValue(PToken &t)
{
    PToken at = t;
    TConstantResult r;
    // The evaluator gets the keyword token itself and leaves t on the terminator. The whole
    // remainder becomes one constant, and its integer or float kind sets or checks the mode.
    if (!EvaluateConstantExpression(t, m_terms | tkEndOfLine, r))
        return false;
    return constantOperand(at, static_cast<std::uint32_t>(r.value), r.isFloat);
}

// CONSTANT(expression)
bool TExpression::constantGroup(PToken &t)
{
    PToken at = t;
    PToken group = at->next;
    if (!ExpectToken(group, tkParen, 0))
        return false;
    PToken inner = group->child0;
    // Only a missing child is rejected here. A group holding just an end of line goes on to the
    // evaluator.
    if (!inner) {
        ErrorAtToken(group, "Expected a valid expression");
        return false;
    }
    TConstantResult r;
    // inner moves only within the group. t is moved past the parentheses separately.
    if (!EvaluateConstantExpression(inner, tkEndOfLine, r))
        return false;
    t = group->next;
    return constantOperand(at, static_cast<std::uint32_t>(r.value), r.isFloat);
}

// LOOKUP(v : a, b..c, ...): $36 (or $35 for the Z forms), the address of the end, v,
// each item with its look-up byte, $0F, the end label.
bool TExpression::lookup(PToken &t, int which)
{
    PToken at = t;
    PToken group = at->next;
    if (!ExpectToken(group, tkParen, 0))
        return false;
    // which is the low byte minus 43, from 0 to 3. Values 1 and 3 are the zero-based forms, and 2
    // and 3 are the down forms.
    const bool zeroBased = which == 1 || which == 3;
    const bool down = which >= 2;
    // The end label is created first so that its number is known for the fixup at the start. The
    // label node itself is appended last.
    PToken end = NewLabelNode(at);
    TCodeList code;
    code.append(NewCodeNode(at, tkSpinInstruction, std::string(1, static_cast<char>(zeroBased ? kOpPushZero : kOpPushOne))));
    code.append(NewFixupNode(kFixConstantAddress, end->value, at));
    PToken inner = group->child0;
    // An empty group, or one that starts with ':', has no value to look up.
    if (!inner || (inner->kind & (tkEndOfLine | tkColon))) {
        ErrorAtToken(inner ? inner : group, "Expected a valid expression");
        return false;
    }
    int mode = 0;
    // kExpectAdvanceAfter moves inner past the ':' once it is found.
    if (!subExpression(inner, tkColon | tkEndOfLine, mode, code) || !ExpectToken(inner, tkColon, kExpectAdvanceAfter))
        return false;
    // At least one item must follow the colon.
    if (!inner || (inner->kind & tkEndOfLine)) {
        ErrorAtToken(inner ? inner : group, "Expected a valid expression");
        return false;
    }
    while (inner && !(inner->kind & tkEndOfLine)) {
        int itemMode = 0;
        // The two ends of a range share itemMode, so "a..b" must agree in kind. Each
        // comma-separated item starts with a fresh mode.
        if (!subExpression(inner, tkComma | tkRange | tkEndOfLine, itemMode, code))
            return false;
        // The look-up byte has four variants: 1 is added for the down forms and 2 for a range.
        int op = kOpLookupValue + (down ? 1 : 0);
        if (inner->kind & tkRange) {
            inner = inner->next;
            if (!subExpression(inner, tkComma | tkEndOfLine, itemMode, code))
                return false;
            op += 2;
        }
        appendBytes(code, at, std::string(1, static_cast<char>(op)));
        // After an item, inner is at a comma or at the end of the group.
        if (inner->kind & tkComma)
            inner = inner->next;
    }
    appendBytes(code, at, std::string(1, static_cast<char>(kOpLookDone)));
    code.append(end);
    m_out.append(code);
    t = group->next;
    return true;
}

namespace {
// Evaluates each constant of a "(a, b, ...)" group in turn and hands it, with the
// token it starts at, to `accept`; stops at the first value refused or not constant.
template <typename Accept>
bool forEachConstant(PToken group, Accept accept)
{
    // An empty group calls accept zero times and returns true. Float values are refused by the
    // integer evaluator.
    for (PToken inner = group->child0; inner && !(inner->kind & tkEndOfLine);) {
        PToken item = inner;
        std::int32_t v = 0;
        if (!EvaluateIntegerConstantExpression(inner, tkComma | tkEndOfLine, v) || !accept(item, v))
            return false;
        // The evaluator stops at the comma or the end, and the comma is stepped over.
        if (inner && (inner->kind & tkComma))
            inner = inner->next;
    }
    return true;
}
} // namespace

// STRING(byte, ...): the bytes and a 0 go behind the method; the expression pushes
// their hub address.
bool TExpression::stringData(PToken &t)
{
    PToken at = t;
    PToken group = at->next;
    if (!ExpectToken(group, tkParen, 0))
        return false;
    std::string bytes;
    const bool read = forEachConstant(group, [&](PToken item, std::int32_t v) {
        // Each value must be 1 to 255. The only 0 byte is the one appended after the list.
        if (v < 1 || v > 255) {
            ErrorAtToken(item, "Expected value between 1 & 255");
            return false;
        }
        bytes += static_cast<char>(v);
        return true;
    });
    if (!read)
        return false;
    // STRING() with no values is an error.
    if (bytes.empty()) {
        ErrorAtToken(group, "Expected a valid expression");
        return false;
    }
    // The bytes ride on a new label node in the method's string list. The expression pushes that
    // label's address through a kFixPbaseAddress fixup.
    PToken data = NewLabelNode(at);
    bytes += '\0';
    data->code = bytes;
    MethodCode().strings.push_back(data);
    m_out.append(NewFixupNode(kFixPbaseAddress, data->value, at));
    t = group->next;
    return true;
}

// BYTECODE(value, ...): raw bytes.
bool TExpression::byteCode(PToken &t)
{
    PToken at = t;
    PToken group = at->next;
    if (!ExpectToken(group, tkParen, 0))
        return false;
    std::string bytes;
    const bool read = forEachConstant(group, [&](PToken, std::int32_t v) {
        // Values are cut to their low 8 bits without a range check, so 256 emits 0x00 and 0x1FF
        // emits 0xFF.
        bytes += static_cast<char>(v & 0xFF);
        return true;
    });
    if (!read)
        return false;
    appendBytes(m_out, at, bytes);
    t = group->next;
    // At statement start the bytes complete the statement. Inside a value they are inserted
    // inline.
    m_done = m_statement;
    return true;
}

// COGNEW(method(args), stack) / COGINIT(id, method(args), stack) start a Spin method;
// COGNEW(code, par) / COGINIT(id, code, par) start assembly code.
bool TExpression::startCog(PToken &t, bool isCogInit)
{
    PToken at = t;
    PToken group = at->next;
    if (!ExpectToken(group, tkParen, 0))
        return false;
    const bool statement = m_statement;
    // Only COGNEW used as a value takes the pushing final byte. COGINIT, and COGNEW as a
    // statement, use kOpCogInit.
    const int finalByte = (!isCogInit && !statement) ? kOpCogInitPush : kOpCogInit;
    PToken inner = group->child0;
    TCodeList cogId;
    TCodeList code;
    int mode = 0;
    if (isCogInit) {
        // COGINIT's first argument is compiled into cogId and held. Where it is placed depends on
        // which form follows.
        if (!subExpression(inner, tkComma | tkEndOfLine, mode, cogId) || !ExpectToken(inner, tkComma, kExpectAdvanceAfter))
            return false;
    }
    if (!inner || (inner->kind & tkEndOfLine)) {
        ErrorAtToken(group, "Expected a valid expression");
        return false;
    }
    // The first remaining argument decides the form. A method of this object gives the Spin-method
    // form, and anything else is an expression.
    PToken sym = (inner->kind & tkUniqueName) ? ResolveSymbol(inner, true) : nullptr;
    if (sym && (sym->kind & tkMethod)) {
        PToken name = inner;
        PToken args = name->next && (name->next->kind & tkParen) ? name->next : nullptr;
        if (!argumentList(args, name, sym->info, code))
            return false;
        // Packs the method's low index byte with its parameter count times 256. For example, index
        // 3 with 2 parameters gives 3 + 512 = 515.
        code.append(NewConstantNode(name, static_cast<std::uint32_t>((sym->value & 0xFF) + 256 * sym->info)));
        inner = args ? args->next : name->next;
        // The method call must be followed by a comma and the stack expression.
        if (!ExpectToken(inner, tkComma, kExpectAdvanceAfter))
            return false;
        if (!subExpression(inner, tkEndOfLine, mode, code))
            return false;
        // kOpRun follows the arguments, the packed constant and the stack. For COGINIT, the held
        // cog id and a fixed byte sequence come after it.
        appendBytes(code, at, std::string(1, static_cast<char>(kOpRun)));
        if (isCogInit) {
            code.append(cogId);
            appendBytes(code, at, byteString({0x3F, 0x8F, 0x37, 0x61, 0xD1}));
        }
    } else {
        if (sym) {
            // The name is compiled again below as an ordinary expression, so this use is taken
            // back. An object name only warns.
            --sym->useCount;
            if (sym->kind & tkObject)
                WarningAtToken(inner, "Can't coginit/cognew a method in another object!");
        }
        if (isCogInit)
            code.append(cogId);
        else
            code.append(NewConstantNode(at, 0xFFFFFFFFu));
        // The code expression runs up to the comma and the parameter expression runs to the end of
        // the group. Both share mode.
        if (!subExpression(inner, tkComma | tkEndOfLine, mode, code) || !ExpectToken(inner, tkComma, kExpectAdvanceAfter) ||
            !subExpression(inner, tkEndOfLine, mode, code))
            return false;
    }
    appendBytes(code, at, std::string(1, static_cast<char>(finalByte)));
    m_out.append(code);
    t = group->next;
    m_done = statement;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------

void TCodeList::append(PToken node)
{
    // A null node is ignored.
    if (!node)
        return;
    // The node is cut from any chain it was in. A caller moving nodes from another chain must read
    // next first.
    node->next = nullptr;
    node->prev = last;
    if (last)
        last->next = node;
    else
        first = node;
    last = node;
}

void TCodeList::append(const TCodeList &list)
{
    if (list.empty())
        return;
    // The other list's nodes are linked in, not copied, so this list now ends at list.last.
    list.first->prev = last;
    if (last)
        last->next = list.first;
    else
        first = list.first;
    last = list.last;
}

void BeginMethodCode(int firstLabel)
{
    // This must run before NewLabelNode is used for a method, so that labels number from
    // firstLabel and LabelNode can find them by slot.
    TMethodCode &code = MethodCode();
    // Emptied rather than replaced: the vectors keep their capacity for the next method.
    code.labels.clear();
    code.strings.clear();
    code.firstLabel = firstLabel;
    code.nextLabel = firstLabel;
}

TMethodCode &MethodCode()
{
    return Compilation().MethodCode;
}

PToken NewLabelNode(const TToken *at)
{
    TMethodCode &code = MethodCode();
    PToken node = NewCodeNode(at, tkFixup, {}, code.nextLabel);
    // Labels are numbered one after another from firstLabel: the new one is the next slot.
    code.labels.push_back(node);
    ++code.nextLabel;
    return node;
}

PToken LabelNode(int label)
{
    const TMethodCode &code = MethodCode();
    // The slot is the label's offset from firstLabel. Labels outside this method's range give
    // nullptr.
    const int slot = label - code.firstLabel;
    if (slot < 0 || static_cast<std::size_t>(slot) >= code.labels.size())
        return nullptr;
    return code.labels[static_cast<std::size_t>(slot)];
}

PToken NewFixupNode(TFixupKind kind, int label, const TToken *at)
{
    // The label is kept in the low 16 bits and the kind above them. For example, label 5 with kind
    // 2 gives 5 + 131072 = 131077.
    return NewCodeNode(at, tkFixup, {}, label + 65536 * kind);
}

std::string FixupListingText(const TToken *node)
{
    // Explicit text takes precedence over the generated label name.
    if (!node->text.empty())
        return std::string(node->text);
    // Uses the low 16 bits in four hex digits. A value below 65536 carries no kind, so 131077
    // lists as kind 2's listingName followed by "Label0005".
    const std::string label = "Label" + HexText(static_cast<std::uint32_t>(node->value & 0xFFFF), 4);
    if (node->value < 65536)
        return label;
    const TFixupRow *row = FixupRow(node->value >> 16);
    // An unknown kind gives an empty prefix.
    return std::string(row ? row->listingName : "") + label;
}

PToken NewCodeNode(const TToken *at, std::uint32_t kind, std::string_view bytes, std::int32_t value)
{
    PToken node = NewToken();
    node->kind = kind;
    node->value = value;
    node->code = bytes;
    // Copying the position lets errors and listings point at the source token. With a null at, the
    // new token keeps its defaults.
    if (at) {
        node->line = at->line;
        node->column = at->column;
        node->startColumn = at->startColumn;
        node->block = at->block;
    }
    return node;
}

std::string EncodeConstantNow(std::uint32_t value, bool forceLong)
{
    const std::uint32_t opt = optimisations();
    // Both optimisation bits are passed through to EncodeConstant, along with forceLong.
    return EncodeConstant(value, forceLong, (opt & kOptGenericSafe) != 0, (opt & kOptFastConstants) != 0);
}

PToken NewConstantNode(const TToken *at, std::uint32_t value, bool isFloat)
{
    // forceLong is false, so EncodeConstant may choose its shorter encodings. The value is also
    // kept as the node's signed value.
    return NewCodeNode(at, isFloat ? tkFloatConstant : tkConstant, EncodeConstantNow(value, false),
                       static_cast<std::int32_t>(value));
}

bool CompileExpression(PToken &cursor, std::uint32_t terminators, bool valueWanted, TCodeList &out)
{
    // Each top-level expression starts with an undetermined mode. The caller's list grows only on
    // success.
    int mode = 0;
    TExpression e(terminators, valueWanted, mode);
    TCodeList code;
    if (!e.run(cursor, code))
        return false;
    out.append(code);
    return true;
}

// ---------------------------------------------------------------------------------------
// Variables.

bool IsVariableStart(PToken t)
{
    if (!t)
        return false;
    // A size keyword or a register always starts a variable.
    if (t->kind & (tkSize | tkRegister))
        return true;
    // Instruction names are excluded even when they are also unique names.
    if (!(t->kind & tkUniqueName) || (t->kind & tkSpinInstruction))
        return false;
    TCompileContext &ctx = Compilation();
    PToken sym = ctx.CurrentObject ? FindSymbol(*ctx.CurrentObject, t->text) : nullptr;
    // Method locals are searched only when the object has no symbol of that name, so an object
    // symbol hides a local with the same name.
    for (PToken l = sym ? nullptr : ctx.CurrentMethodLocals; l && !sym; l = l->next)
        if (SameName(l->text, t->text))
            sym = l;
    // Only a symbol whose kind has tkDatSymbol counts as a variable.
    return sym && (sym->kind & tkDatSymbol);
}

namespace {

// "[" expression "]" after a variable: the index code, compiled as a value.
bool indexExpression(PToken group, std::uint32_t terminators, TCodeList &out, PToken &end)
{
    PToken inner = group->child0;
    // Empty brackets "[]" are an error.
    if (!inner || (inner->kind & tkEndOfLine)) {
        ErrorAtToken(group, "Expected a valid expression");
        return false;
    }
    int mode = 0;
    if (!subExpression(inner, terminators, mode, out))
        return false;
    // Hands back where the inner expression stopped, so registerVariable can see whether a ".."
    // range follows.
    end = inner;
    return true;
}

bool simpleIndex(PToken group, TCodeList &out)
{
    PToken end = nullptr;
    return indexExpression(group, tkEndOfLine, out, end);
}

bool registerVariable(PToken &t, TVariableRef &ref)
{
    PToken reg = t;
    t = t->next;
    // SPR is matched case-insensitively and must be followed by a bracketed index.
    const bool spr = UpperCase(reg->text) == "SPR";
    if (spr) {
        ref.kind = TVariableRef::Spr;
        if (!ExpectToken(t, tkBracket, 0) || !simpleIndex(t, ref.index))
            return false;
        t = t->next;
        return true;
    }
    ref.kind = TVariableRef::Register;
    // The register's value less 0x1F0. VariableOperation adds this to the operation byte.
    ref.reg = reg->value - 0x1F0;
    if (t && (t->kind & tkBracket)) {
        PToken end = nullptr;
        if (!indexExpression(t, tkRange | tkEndOfLine, ref.index, end))
            return false;
        // "[a..b]" puts both expressions in the index code and sets bitRange. A single "[a]" sets
        // indexed.
        if (end->kind & tkRange) {
            end = end->next;
            int mode = 0;
            if (!subExpression(end, tkEndOfLine, mode, ref.index))
                return false;
            ref.bitRange = true;
        } else {
            ref.indexed = true;
        }
        t = t->next;
    }
    return true;
}

bool memoryVariable(PToken &t, TVariableRef &ref)
{
    PToken name = t;
    PToken sym = ResolveSymbol(name, false);
    if (!sym)
        return false;
    if (!(sym->kind & tkDatSymbol)) {
        ErrorAtPosition(name->line, name->startColumn, "Invalid Variable in SPIN " + std::string(name->text));
        return false;
    }
    // The symbol's extra selects the base. 0x30000 is always long-sized, and the other cases take
    // the declared size from count.
    switch (sym->extra) {
    case 0x20000: ref.base = kBaseVbase; ref.size = sym->count; break;
    case 0x30000: ref.base = kBaseDbase; ref.size = 4; break;
    default: ref.base = kBasePbase; ref.size = sym->count; break;
    }
    // Any size other than 1 or 2 becomes 4, so a count of 3 gives a long access.
    if (ref.size != 1 && ref.size != 2)
        ref.size = 4;
    ref.offset = sym->value;
    t = name->next;
    // A dot followed by a size keyword overrides the declared size.
    if (t && (t->kind & tkDot) && t->next && (t->next->kind & tkSize)) {
        ref.size = t->next->value;
        t = t->next->next;
    }
    if (t && (t->kind & tkBracket)) {
        if (!simpleIndex(t, ref.index))
            return false;
        ref.indexed = true;
        t = t->next;
    }
    return true;
}

} // namespace

bool CompileVariable(PToken &cursor, TVariableRef &ref)
{
    PToken t = cursor;
    if (!t) {
        ExpectToken(t, tkUniqueName, 0);
        return false;
    }
    ref.at = t;
    ref.name = t->text;
    // In the size[address] form, the address is compiled into the index code with base kBasePop. A
    // second bracket adds its index to the same code and sets indexed.
    if (t->kind & tkSize) {
        ref.size = t->value;
        ref.base = kBasePop;
        t = t->next;
        if (!ExpectToken(t, tkBracket, 0) || !simpleIndex(t, ref.index))
            return false;
        t = t->next;
        if (t && (t->kind & tkBracket)) {
            if (!simpleIndex(t, ref.index))
                return false;
            ref.indexed = true;
            t = t->next;
        }
        cursor = t;
        return true;
    }
    // The cursor moves only on success. A failure leaves it at the variable's first token.
    bool ok = (t->kind & tkRegister) ? registerVariable(t, ref) : memoryVariable(t, ref);
    if (ok)
        cursor = t;
    return ok;
}

bool VariableOperation(const TVariableRef &ref, int op, std::string &bytes)
{
    // Only memory variables have an address. SPR and register references are reported here.
    if (ref.kind != TVariableRef::Memory && op == kVarAddress) {
        ErrorAtToken(ref.at, "Can't take address of " + std::string(ref.name));
        return false;
    }
    if (ref.kind == TVariableRef::Spr) {
        // SPR access is one byte, kOpSprRead plus the operation.
        bytes.assign(1, static_cast<char>(kOpSprRead + op));
        return true;
    }
    if (ref.kind == TVariableRef::Register) {
        // Here op indexes this table, so it must be read, write or assign; address was already
        // refused above.
        static const int kRegOps[3] = {kRegRead, kRegWrite, kRegAssign};
        // The prefix is chosen in this order: bit range, then single index, then plain register.
        int prefix = ref.bitRange ? kOpRegisterRange : ref.indexed ? kOpRegisterBit : kOpRegister;
        bytes = byteString({prefix, kRegOps[op] + ref.reg});
        return true;
    }
    const bool compactBase = ref.base == kBaseVbase || ref.base == kBaseDbase;
    // A long, unindexed VAR or DBASE variable at offset 0 to 28, a multiple of 4, takes one byte.
    // For example, DBASE offset 8 gives kOpCompactVar + 0x20 + 8 + op.
    if (compactBase && ref.size == 4 && !ref.indexed && ref.offset >= 0 && ref.offset <= 28 && (ref.offset & 3) == 0) {
        bytes.assign(1, static_cast<char>(kOpCompactVar + (ref.base == kBaseDbase ? 0x20 : 0) + ref.offset + op));
        return true;
    }
    // The size code is 0 for byte, 1 for word and 2 for long. It goes in bits 5 and 6, the indexed
    // flag in bit 4, the base in bits 2 and 3, and the operation in the low bits.
    const int ss = ref.size == 1 ? 0 : ref.size == 2 ? 1 : 2;
    bytes.assign(1, static_cast<char>(kOpMemory | ss << 5 | (ref.indexed ? 0x10 : 0) | ref.base << 2 | op));
    // A kBasePop access gets its address from the stack, so no offset follows the byte.
    if (ref.base != kBasePop) {
        if (!AppendObjectOffset(ref.offset, bytes)) {
            // AppendObjectOffset refuses the offset, and the failure is reported as an offset over
            // 32767 bytes.
            ErrorAtToken(ref.at, "Variable offset of " + std::string(ref.name) + " exceeds 32767 bytes");
            return false;
        }
    }
    return true;
}

int SubOperationSize(const TVariableRef &ref)
{
    // The step added to the increment and decrement sub-codes. Byte, word and long memory give 2,
    // 4 and 6. A plain register gives 6, an indexed or bit-range register gives 0, and SPR gives
    // 6.
    if (ref.kind == TVariableRef::Register)
        return (ref.bitRange || ref.indexed) ? 0 : 6;
    if (ref.kind == TVariableRef::Spr)
        return 6;
    return ref.size == 1 ? 2 : ref.size == 2 ? 4 : 6;
}
