// The statement compiler and method assembly (see Statement.h).
#include "Statement.h"

#include "ConstantExpr.h"
#include "Listing.h"
#include "MethodDecl.h"
#include "ObjBlock.h"
#include "diagnostics.h"

#include <string>
#include <vector>

namespace {

// The values of tkFlowControl tokens that isFlow tests; CompileStatement dispatches on IF, IFNOT,
// CASE, REPEAT, NEXT and QUIT.
enum TFlow : int {
    kFlowRepeat = 8,
    kFlowIf = 9,
    kFlowFrom = 15,
    kFlowTo = 16,
    kFlowWhile = 17,
    kFlowUntil = 18,
    kFlowStep = 19,
    kFlowIfNot = 20,
    kFlowElseIf = 21,
    kFlowElseIfNot = 22,
    kFlowElse = 23,
    kFlowCase = 24,
    kFlowOther = 25,
    kFlowNext = 26,
    kFlowQuit = 27,
};

// The statement state of the method body being compiled.
TMethodBody &body()
{
    // Loop stack and stack depth shared by all statement functions; BeginMethodBody resets them
    // for each method.
    return Compilation().MethodBody;
}

bool isFlow(const TToken *t, int value)
{
    // Null-safe; matches only a flow-control token with exactly this value.
    return t && (t->kind & tkFlowControl) && t->value == value;
}

void skipLine(PToken &t)
{
    while (t && !(t->kind & tkEndOfLine))
        t = t->next;
}

// Past the end of the current line.
void nextLine(PToken &t)
{
    // Leaves t on the first token of the next line, or null.
    skipLine(t);
    if (t)
        t = t->next;
}

void skipEmptyLines(PToken &t)
{
    while (t && (t->kind & tkEndOfLine))
        t = t->next;
}

bool endsBlock(const TToken *t, int parentColumn)
{
    // A block ends at the end of the tokens, at a block keyword, or at a line indented no deeper
    // than its parent; with parent -1 only the first two apply.
    return !t || (t->kind & tkMethod) || t->column <= parentColumn;
}

// The first token of the first line after the block that belongs to a statement in
// `column`, starting on the line after that statement.
PToken lineAfterBlock(PToken t, int column)
{
    // Skips whole lines without compiling them; REPEAT uses it to peek at the line after its
    // block.
    for (;;) {
        skipEmptyLines(t);
        if (endsBlock(t, column))
            return t;
        nextLine(t);
    }
}

void placeLabel(TCodeList &out, int label)
{
    out.append(LabelNode(label));
}

void jump(TCodeList &out, TFixupKind kind, int label, const TToken *at)
{
    out.append(NewFixupNode(kind, label, at));
}

int newLabel(const TToken *at)
{
    // Allocates a label node and returns its number, which jump and placeLabel then refer to.
    return NewLabelNode(at)->value;
}

// A condition: a value expression to the end of the line; the cursor ends on the next line.
bool condition(PToken &t, TCodeList &out)
{
    if (!CompileExpression(t, tkEndOfLine, true, out))
        return false;
    nextLine(t);
    return true;
}

// ---------------------------------------------------------------------------------------
// IF / IFNOT cond, ELSEIF / ELSEIFNOT cond, ELSE — clauses in the IF's column.
bool ifStatement(PToken &t, TCodeList &out)
{
    PToken first = t;
    const int column = first->column;
    // The end label is shared by every clause; each clause with a condition gets its own `next`
    // label.
    const int end = newLabel(first);
    int clauses = 0;
    for (;;) {
        PToken keyword = t;
        // Every clause, the IF and any ELSE included, counts against kMaxIfClauses.
        if (++clauses > kMaxIfClauses) {
            ErrorAtToken(keyword, "Exceeded limit of 64 ELSEIF statements");
            return false;
        }
        const bool isElse = isFlow(keyword, kFlowElse);
        int next = -1;
        t = keyword->next;
        if (isElse) {
            if (!ExpectToken(t, tkEndOfLine, 0))
                return false;
            t = t->next;
        } else {
            if (!t || (t->kind & tkEndOfLine)) {
                // This error is reported without a position.
                ErrorNoPosition("Expected condition for \"IF\"");
                return false;
            }
            if (!condition(t, out))
                return false;
            next = newLabel(keyword);
            const bool negated = isFlow(keyword, kFlowIfNot) || isFlow(keyword, kFlowElseIfNot);
            // IF and ELSEIF jump past their block when the condition is zero; IFNOT and ELSEIFNOT
            // when it is non-zero.
            jump(out, negated ? kFixJnz : kFixJz, next, keyword);
        }
        // The clause's block is the lines indented deeper than the IF's column.
        if (!CompileBlock(t, column, out))
            return false;
        // ELSE has no conditional jump; it gets a label only so the placeLabel below has one to
        // place.
        if (isElse)
            next = newLabel(keyword);
        skipEmptyLines(t);
        // Another clause follows only on a line in the IF's own column starting with ELSEIF,
        // ELSEIFNOT or ELSE, and never after an ELSE.
        const bool more = !isElse && t && !(t->kind & tkMethod) && t->column == column &&
                          (isFlow(t, kFlowElseIf) || isFlow(t, kFlowElseIfNot) || isFlow(t, kFlowElse));
        // The clause just compiled jumps to the end over the remaining clauses; its `next` label
        // goes after that jump, where the next clause begins.
        if (more)
            jump(out, kFixJmp, end, t);
        placeLabel(out, next);
        if (!more)
            break;
    }
    // IF a with ELSE gives: a, jz L1, block, jmp End, L1, else block, L2, End.
    placeLabel(out, end);
    return true;
}

// ---------------------------------------------------------------------------------------
// CASE value / items "match, a..b : statements" / OTHER : statements
bool caseItemBlock(PToken &t, int itemColumn, TCodeList &out)
{
    // Statements after the colon on the item's own line are compiled first, then the deeper lines.
    if (t && !(t->kind & tkEndOfLine)) {
        if (!CompileStatement(t, out))
            return false;
    } else {
        // Nothing follows the colon, so the item's block starts on the next line.
        nextLine(t);
    }
    return CompileBlock(t, itemColumn, out);
}

bool caseMatches(PToken &t, int label, TCodeList &tests)
{
    for (;;) {
        // Each match is followed by a case fix-up that targets the item's label; a range a..b
        // compiles both bounds before its fix-up.
        if (!CompileExpression(t, tkComma | tkRange | tkColon | tkEndOfLine, true, tests))
            return false;
        TFixupKind kind = kFixCaseValue;
        if (t->kind & tkRange) {
            t = t->next;
            if (!CompileExpression(t, tkComma | tkColon | tkEndOfLine, true, tests))
                return false;
            kind = kFixCaseRange;
        }
        jump(tests, kind, label, t);
        if (!(t->kind & tkComma))
            break;
        t = t->next;
    }
    // The list of matches must end with ":".
    return ExpectToken(t, tkColon, kExpectAdvanceAfter);
}

bool caseStatement(PToken &t, TCodeList &out)
{
    PToken first = t;
    const int column = first->column;
    const int end = newLabel(first);
    // The end label's address is pushed as a constant ahead of the CASE value.
    jump(out, kFixConstantAddress, end, first);
    t = first->next;
    if (!condition(t, out))
        return false;
    // These two longs stay on the stack during the items; loopExit uses stackDepth to pop them
    // when NEXT or QUIT leaves a loop from inside the CASE.
    body().stackDepth += 8;
    // Tests, the OTHER body and the item bodies are gathered apart and joined at the end.
    TCodeList tests, other, items;
    int count = 0;
    for (;;) {
        skipEmptyLines(t);
        if (endsBlock(t, column))
            break;
        PToken item = t;
        // OTHER ends the CASE; no item after it is read here.
        if (isFlow(item, kFlowOther)) {
            t = item->next;
            if (!ExpectToken(t, tkColon, kExpectAdvanceAfter) || !caseItemBlock(t, item->column, other))
                return false;
            break;
        }
        const int label = newLabel(item);
        if (!caseMatches(t, label, tests))
            return false;
        placeLabel(items, label);
        if (!caseItemBlock(t, item->column, items))
            return false;
        // Each item body ends with a case-done instruction; fixupBytes emits kOpCaseDone for it.
        jump(items, kFixCaseDone, end, item);
        ++count;
    }
    body().stackDepth -= 8;
    if (count == 0) {
        ErrorAtToken(first, "No Case statements");
        return false;
    }
    // Final order: all tests, the OTHER body, a case-done, the item bodies, the end label; when no
    // test matches, control falls into OTHER.
    out.append(tests);
    out.append(other);
    jump(out, kFixCaseDone, end, first);
    out.append(items);
    placeLabel(out, end);
    return true;
}

// ---------------------------------------------------------------------------------------
// REPEAT in its forms.

// The token after a variable's name, `.SIZE` and bracket tokens.
PToken afterVariable(PToken t)
{
    // Skips the name and any following dot, .SIZE or bracket tokens.
    t = t->next;
    while (t && (t->kind & (tkDot | tkSize | tkBracket)))
        t = t->next;
    return t;
}

bool pushLoop(const TToken *at, TLoop loop)
{
    // Nesting deeper than kMaxLoopDepth is refused.
    if (static_cast<int>(body().loops.size()) >= kMaxLoopDepth) {
        ErrorAtToken(at, "Exceeded limit of 100 nested REPEAT blocks");
        return false;
    }
    body().loops.push_back(loop);
    return true;
}

bool loopBody(PToken &t, int column, TCodeList &out)
{
    // The loop is popped even when its block fails, so the loop stack stays balanced.
    bool ok = CompileBlock(t, column, out);
    body().loops.pop_back();
    return ok;
}

// REPEAT v FROM a TO b [STEP s]
bool repeatFrom(PToken first, PToken &t, TCodeList &out, int top, int cont, int exit)
{
    const int column = first->column;
    PToken varStart = t;
    TVariableRef initVar;
    std::string write;
    TCodeList init;
    PToken f = varStart;
    // Compiled on a copy of the cursor; the variable is compiled again from varStart for the step.
    if (!CompileVariable(f, initVar))
        return false;
    if (!isFlow(f, kFlowFrom)) {
        ErrorAtToken(f, "Expected FROM");
        return false;
    }
    PToken fromStart = f->next;
    PToken a = fromStart;
    // The FROM value goes into `init` and stops at TO.
    if (!CompileExpression(a, tkFlowControl | tkEndOfLine, true, init))
        return false;
    if (!isFlow(a, kFlowTo)) {
        ErrorAtToken(a, "Expected TO");
        return false;
    }
    PToken toStart = a->next;
    PToken b = toStart;
    TCodeList bound;
    if (!CompileExpression(b, tkFlowControl | tkEndOfLine, true, bound))
        return false;
    TCodeList step;
    bool hasStep = false;
    // Anything after the TO value other than the line's end must be STEP.
    if (!(b->kind & tkEndOfLine)) {
        if (!isFlow(b, kFlowStep)) {
            ErrorAtToken(b, "Expected STEP");
            return false;
        }
        b = b->next;
        if (!CompileExpression(b, tkEndOfLine, true, step))
            return false;
        hasStep = true;
    }
    if (!VariableOperation(initVar, kVarWrite, write))
        return false;
    // Initialisation: FROM value, the variable's index code, then its write operation.
    out.append(init);
    out.append(initVar.index);
    out.append(NewCodeNode(varStart, tkDatSymbol, write));
    t = b;
    nextLine(t);

    placeLabel(out, top);
    // The loop's next label is `cont`, so NEXT reaches the step code; depth records the current
    // stackDepth.
    if (!pushLoop(first, {cont, exit, TLoopForm::From, body().stackDepth}) || !loopBody(t, column, out))
        return false;
    placeLabel(out, cont);
    // The step: [s], a, b, then the variable's assign with the loop sub-operation.
    out.append(step);
    // The FROM expression is compiled a second time from its tokens, since `init` is already in
    // the code.
    PToken again = fromStart;
    if (!CompileExpression(again, tkFlowControl | tkEndOfLine, true, out))
        return false;
    out.append(bound);
    TVariableRef stepVar;
    PToken v = varStart;
    std::string assign;
    if (!CompileVariable(v, stepVar) || !VariableOperation(stepVar, kVarAssign, assign))
        return false;
    out.append(stepVar.index);
    PToken fix = NewFixupNode(kFixRepeatStep, top, varStart);
    // The fix-up's bytes are the assign operation plus a sub-operation that depends on whether
    // STEP was given; fixupBytes appends the jump offset to top.
    fix->fileText = assign + static_cast<char>(hasStep ? kSubRepeatStepPop : kSubRepeatStep);
    fix->text = KeepText("Repeat " + std::string(stepVar.name) + " Step " + FixupListingText(LabelNode(top)));
    out.append(fix);
    placeLabel(out, exit);
    return true;
}

bool repeatStatement(PToken &t, TCodeList &out)
{
    PToken first = t;
    const int column = first->column;
    const int top = newLabel(first);
    const int cont = newLabel(first);
    const int exit = newLabel(first);
    const int depth = body().stackDepth;
    t = first->next;
    // A bare REPEAT peeks past its block to see whether a WHILE or UNTIL in the same column
    // follows.
    if (!t || (t->kind & tkEndOfLine)) {
        nextLine(t);
        PToken after = lineAfterBlock(t, column);
        const bool post = after && !(after->kind & tkMethod) && after->column == column &&
                          (isFlow(after, kFlowWhile) || isFlow(after, kFlowUntil));
        placeLabel(out, top);
        // Post-test loops continue at `cont`, where the condition is compiled; plain loops
        // continue straight at top.
        if (!pushLoop(first, {post ? cont : top, exit, post ? TLoopForm::PostTest : TLoopForm::Plain, depth}) ||
            !loopBody(t, column, out))
            return false;
        placeLabel(out, cont);
        if (post) {
            // t now stands on the WHILE or UNTIL keyword after the block.
            PToken keyword = t;
            t = keyword->next;
            if (!t || (t->kind & tkEndOfLine)) {
                ErrorAtToken(keyword, "Expected a valid expression");
                return false;
            }
            if (!condition(t, out))
                return false;
            // REPEAT..WHILE c jumps back while c is non-zero, REPEAT..UNTIL c while c is zero.
            jump(out, isFlow(keyword, kFlowWhile) ? kFixJnz : kFixJz, top, keyword);
        } else {
            jump(out, kFixJmp, top, first);
        }
        placeLabel(out, exit);
        return true;
    }
    if (isFlow(t, kFlowWhile) || isFlow(t, kFlowUntil)) {
        PToken keyword = t;
        placeLabel(out, top);
        t = keyword->next;
        if (!condition(t, out))
            return false;
        // Pre-test form: WHILE exits when the condition is zero, UNTIL when it is non-zero.
        jump(out, isFlow(keyword, kFlowWhile) ? kFixJz : kFixJnz, exit, keyword);
        if (!pushLoop(first, {top, exit, TLoopForm::PreTest, depth}) || !loopBody(t, column, out))
            return false;
        placeLabel(out, cont);
        jump(out, kFixJmp, top, first);
        placeLabel(out, exit);
        return true;
    }
    if (t->kind & tkFlowControl) {
        ErrorAtToken(t, "Expected Expression, WHILE or UNTIL");
        return false;
    }
    // A variable followed, past its name and index tokens, by a flow keyword selects the FROM
    // form.
    if (IsVariableStart(t) && afterVariable(t) && (afterVariable(t)->kind & tkFlowControl))
        return repeatFrom(first, t, out, top, cont, exit);
    // REPEAT count
    if (!condition(t, out))
        return false;
    // REPEAT count: tjz skips the loop for a zero count, and the djnz at `cont` jumps back to top.
    jump(out, kFixTjz, exit, first);
    placeLabel(out, top);
    if (!pushLoop(first, {cont, exit, TLoopForm::Count, depth}) || !loopBody(t, column, out))
        return false;
    placeLabel(out, cont);
    jump(out, kFixDjnz, top, first);
    placeLabel(out, exit);
    return true;
}

// NEXT / QUIT
bool loopExit(PToken &t, TCodeList &out)
{
    PToken keyword = t;
    if (body().loops.empty()) {
        ErrorAtToken(keyword, "NEXT/QUIT must be used in a REPEAT block");
        return false;
    }
    const TLoop &loop = body().loops.back();
    // Pops what was pushed since the loop began, e.g. 8 for one CASE between the loop and this
    // statement.
    if (body().stackDepth > loop.depth) {
        out.append(NewConstantNode(keyword, static_cast<std::uint32_t>(body().stackDepth - loop.depth)));
        out.append(NewCodeNode(keyword, tkSpinInstruction, std::string(1, static_cast<char>(kOpPop))));
    }
    // NEXT jumps to the loop's next label and QUIT to its exit; in the count form QUIT uses jnz
    // instead of jmp.
    if (isFlow(keyword, kFlowNext))
        jump(out, kFixJmp, loop.nextLabel, keyword);
    else
        jump(out, loop.form == TLoopForm::Count ? kFixJnz : kFixJmp, loop.quitLabel, keyword);
    t = keyword->next;
    if (!ExpectToken(t, tkEndOfLine, 0))
        return false;
    t = t->next;
    return true;
}

// ---------------------------------------------------------------------------------------
// Assembly.

void unlink(TCodeList &code, PToken node)
{
    // Detaches the node from the doubly linked list, moving first or last when it was at an end.
    if (node->prev)
        node->prev->next = node->next;
    else
        code.first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        code.last = node->prev;
    node->next = node->prev = nullptr;
}

bool isIntegerConstant(const TToken *n)
{
    // Exact equality rejects tokens carrying any other kind bit beside tkConstant, such as float
    // constants.
    return n && n->kind == tkConstant;
}

// The one-operand minus: the single byte of math operator 6.
bool isNegation(const TToken *n)
{
    const std::string_view bytes = n->code;
    return n->kind == tkUnaryOperator && bytes.size() == 1 && static_cast<std::uint8_t>(bytes[0]) == kOpMath + 6;
}

void foldConstants(TCodeList &code, std::uint32_t opt)
{
    // Folds constant, constant, operator into one constant and rescans from the start after each
    // fold: 2, 3, add becomes 5.
    if (opt & kOptFoldConstants) {
        for (bool changed = true; changed;) {
            changed = false;
            for (PToken n = code.first; n; n = n->next) {
                if (n->kind != tkMathOperator || !isIntegerConstant(n->prev) || !isIntegerConstant(n->prev->prev))
                    continue;
                PToken right = n->prev;
                PToken left = right->prev;
                auto r = IntegerOperation(n->value, false, left->value, right->value);
                // When IntegerOperation gives no value, the three nodes stay as they are.
                if (!r)
                    continue;
                left->value = *r;
                left->code = EncodeConstantNow(static_cast<std::uint32_t>(*r), false);
                unlink(code, right);
                unlink(code, n);
                changed = true;
                break;
            }
        }
    }
    if (opt & kOptFoldConstantUnaryPairs) {
        // A constant followed by a unary minus becomes the negated constant, but only when its
        // encoding is no longer than the two nodes together.
        for (PToken n = code.first; n;) {
            PToken next = n->next;
            if (isNegation(n) && isIntegerConstant(n->prev)) {
                PToken c = n->prev;
                std::uint32_t negated = 0u - static_cast<std::uint32_t>(c->value);
                std::string bytes = EncodeConstantNow(negated, false);
                if (bytes.size() <= c->code.size() + n->code.size()) {
                    c->value = static_cast<std::int32_t>(negated);
                    c->code = bytes;
                    unlink(code, n);
                }
            }
            n = next;
        }
    }
}

bool isFixup(const TToken *n)
{
    // Only fix-ups whose value carries a kind in its high word are re-encoded on each pass.
    return (n->kind & tkFixup) && n->value >= 65536;
}

// The bytes of one fix-up, given the addresses of this pass.
bool fixupBytes(PToken n, bool safe, std::string &bytes)
{
    // value packs the kind in the high word and the label in the low word: 0x30007 is kind 3,
    // label 7.
    const int kind = n->value >> 16;
    const int label = n->value & 0xFFFF;
    PToken target = LabelNode(label);
    if (!target)
        throw TCompilerFailure("Label not found while resolving jumps");
    // The label's address was set in aux by the current pass of resolveFixups.
    const std::int32_t address = target->aux;
    const TFixupRow *row = FixupRow(kind);
    switch (kind) {
    case kFixCaseDone: bytes.assign(1, static_cast<char>(kOpCaseDone)); return true;
    case kFixNothing: bytes.clear(); return true;
    case kFixConstantAddress:
        // An end address of 255 would be pushed in two bytes here and in three after
        // the next pass moved it; 256 keeps the two in step.
        bytes = EncodeConstantNow(static_cast<std::uint32_t>(!safe && address == 255 ? 256 : address), true);
        return true;
    case kFixPbaseAddress:
        bytes.assign(1, static_cast<char>(kOpPushPbaseAddress));
        bytes += EncodeAddress(address, safe);
        return true;
    default: break;
    }
    // Measured from the end of the fix-up's current bytes: a label at 100 with a 3-byte fix-up at
    // 90 gives 7.
    const std::int32_t distance = address - n->aux - static_cast<std::int32_t>(n->code.size());
    auto offset = EncodeJumpOffset(distance);
    if (!offset) {
        ErrorAtToken(n, "Jump distance exceeds 16383 bytes");
        return false;
    }
    // The REPEAT step fix-up starts with the bytes stored in its fileText.
    if (kind == kFixRepeatStep)
        bytes = n->fileText;
    else
        bytes.assign(1, static_cast<char>(row ? row->opcode : 0));
    bytes += *offset;
    return true;
}

// Gives every node its address from `start` on (in aux).
void layOut(const TCodeList &code, std::int32_t start)
{
    // Only the listing needs every node's address.
    std::int32_t address = start;
    for (PToken n = code.first; n; n = n->next) {
        n->aux = address;
        address += static_cast<std::int32_t>(n->code.size());
    }
}

// A label or fix-up node, and the bytes of the plain nodes between it and the one before.
// Only these nodes' addresses matter while the fix-ups settle, and the plain bytes
// between them never change, so a pass walks them alone.
struct TAnchor {
    PToken node;
    std::int32_t plainBytesBefore;
};

// The anchors of the method being assembled; kept from method to method with their
// capacity, so that a method's anchors cost no heap blocks.
thread_local std::vector<TAnchor> tAnchors;

// Settles the fix-ups' bytes. `end` gets the address after the method's code; only the
// listing needs the plain nodes' addresses (layOut).
bool resolveFixups(TPObject &obj, TCodeList &code, bool safe, std::int32_t &end)
{
    std::vector<TAnchor> &anchors = tAnchors;
    anchors.clear();
    std::int32_t plainBytes = 0;
    // Each anchor records the plain bytes since the previous anchor; the run after the last anchor
    // stays in plainBytes.
    for (PToken n = code.first; n; n = n->next) {
        if (n->kind & tkFixup) {
            anchors.push_back({n, plainBytes});
            plainBytes = 0;
        } else
            plainBytes += static_cast<std::int32_t>(n->code.size());
    }
    std::string bytes;
    // Each pass places the anchors with their current sizes, then re-encodes the fix-ups; a size
    // change moves later labels, so passes repeat until no size changes.
    for (int pass = 0; pass < 1000; ++pass) {
        std::int32_t address = obj.imagePos;
        for (const TAnchor &a : anchors) {
            address += a.plainBytesBefore;
            a.node->aux = address;
            address += static_cast<std::int32_t>(a.node->code.size());
        }
        // end is the address after the last anchor plus the trailing plain bytes.
        end = address + plainBytes;
        bool changed = false;
        for (const TAnchor &a : anchors) {
            if (!isFixup(a.node))
                continue;
            if (!fixupBytes(a.node, safe, bytes))
                return false;
            changed = changed || bytes.size() != a.node->code.size();
            a.node->code = bytes;
        }
        if (!changed)
            return true;
    }
    // No settling within 1000 passes is a compiler failure.
    throw TCompilerFailure("Jump resolution does not settle");
}

// Copies the nodes' bytes into the image. When the whole method fits, no node needs the
// per-run bounds checks, and a node's few bytes are copied without a library call.
void emitCode(TPObject &obj, const TCodeList &code, std::int32_t end)
{
    // A start or end outside the image takes the per-node EmitByteRun path, which checks bounds.
    if (obj.imagePos < 0 || end >= kImageSize) {
        for (PToken n = code.first; n; n = n->next) {
            const std::string_view bytes = n->code.view();
            EmitByteRun(obj, reinterpret_cast<const std::uint8_t *>(bytes.data()),
                        static_cast<std::int32_t>(bytes.size()), obj.imagePos);
        }
        return;
    }
    std::uint8_t *out = obj.image.data() + obj.imagePos;
    for (PToken n = code.first; n; n = n->next)
        for (char c : n->code.view())
            *out++ = static_cast<std::uint8_t>(c);
    // The direct copy does not move imagePos, so it is set to the end here.
    obj.imagePos = end;
}

void noteUnusedLocals(PToken method)
{
    std::vector<std::string> names;
    // Offset 0 (Result and its alias) is never reported; unused parameters and locals are.
    for (PToken l = method->child1; l; l = l->next)
        if (l->value >= 4 && l->useCount == 0)
            names.emplace_back(l->text);
    if (names.empty())
        return;
    // One name gives the singular message; several are joined with commas.
    if (names.size() == 1) {
        NoteAtToken(method, "Local variable : " + names[0] + " appears unused");
        return;
    }
    std::string joined;
    for (const std::string &n : names)
        joined += (joined.empty() ? "" : ", ") + n;
    NoteAtToken(method, "Local variables : " + joined + " appear unused");
}

const std::string kSeparator = "|" + std::string(75, '=') + "|";

void listMethodHeader(TPObject &obj, PToken method)
{
    const int params = method->info;
    const int longs = method->count;
    obj.listing.push_back(kSeparator);
    obj.listing.push_back("Spin Block " + std::string(method->text) + " with " + std::to_string(params) + " Parameters and " +
                          std::to_string(longs - params) + " Extra Stack Longs. Method " +
                          std::to_string(method->value));
    std::string source;
    // Finds the method keyword on the method's line and takes that source line; a line outside
    // sourceLines gives an empty one.
    for (PToken k = obj.methodList ? obj.methodList->next : nullptr; k; k = k->next)
        if ((k->kind & tkMethod) && k->next && k->next->line == method->line && k->line == method->line)
            source = static_cast<std::size_t>(k->line) < obj.sourceLines().size()
                         ? obj.sourceLines()[static_cast<std::size_t>(k->line)]
                         : std::string_view();
    obj.listing.push_back(source);
    obj.listing.push_back("");
    // One listing line per long offset, naming the last local there, so an alias beats Result at
    // 0; offsets inside arrays have no local and are skipped.
    for (int i = 0; i <= longs; ++i) {
        PToken last = nullptr;
        for (PToken l = method->child1; l; l = l->next)
            if (l->value == 4 * i)
                last = l;
        if (!last)
            continue;
        obj.listing.push_back(std::string(i <= params ? "Local Parameter DBASE:" : "Local Variable  DBASE:") +
                              HexText(static_cast<std::uint32_t>(4 * i), 4) + " - " + std::string(last->text));
    }
    obj.listing.push_back(kSeparator);
}

bool compileMethod(TPObject &obj, PToken method)
{
    const std::int32_t codeStart = obj.imagePos;
    Compilation().CurrentMethodLocals = method->child1;
    if (!LayOutLocals(obj, method))
        return false;
    Compilation().CurrentMethodLocals = method->child1;
    if (obj.hasListing)
        listMethodHeader(obj, method);
    PToken t = method->child0;
    // BeginMethodCode gets the first body token's column, or 0 for an empty body.
    BeginMethodCode(t ? t->column : 0);
    BeginMethodBody();
    // The method's code nodes end with it: once its bytes are in the image, their tokens
    // are given back for the next method's nodes, so all methods share a few warm pages.
    const TTokenArena::TMark codeNodes = Compilation().tokenArena.mark();
    TCodeList code;
    // Parent column -1: the body ends only at the next block keyword or the end of the tokens.
    if (!CompileBlock(t, -1, code) || HasErrors())
        return false;
    // Every method ends with a return instruction.
    PToken ret = NewCodeNode(nullptr, tkSpinInstruction, std::string(1, static_cast<char>(kOpReturn)));
    ret->line = 0;
    code.append(ret);
    if (!AssembleMethod(obj, code))
        return false;
    // The entry is written after the code, when the code start and end are both known.
    WriteMethodEntry(obj, method, codeStart);
    noteUnusedLocals(method);
    Compilation().tokenArena.release(codeNodes);
    return true;
}

} // namespace

void BeginMethodBody()
{
    // Emptied rather than replaced: the loop stack keeps its capacity for the next method.
    TMethodBody &methodBody = Compilation().MethodBody;
    methodBody.loops.clear();
    methodBody.stackDepth = 0;
}

bool CompileBlock(PToken &cursor, int parentColumn, TCodeList &out)
{
    for (;;) {
        skipEmptyLines(cursor);
        if (endsBlock(cursor, parentColumn))
            return true;
        // Stops at the first failing statement, or as soon as any error has been reported.
        if (!CompileStatement(cursor, out) || HasErrors())
            return false;
    }
}

bool CompileStatement(PToken &cursor, TCodeList &out)
{
    PToken t = cursor;
    // A lone end-of-line is simply consumed.
    if (t && (t->kind & tkEndOfLine)) {
        cursor = t->next;
        return true;
    }
    bool ok = false;
    if (t && (t->kind & tkFlowControl)) {
        switch (t->value) {
        case kFlowIf:
        case kFlowIfNot: ok = ifStatement(t, out); break;
        case kFlowCase: ok = caseStatement(t, out); break;
        case kFlowRepeat: ok = repeatStatement(t, out); break;
        case kFlowNext:
        case kFlowQuit: ok = loopExit(t, out); break;
        default:
            // Any other flow keyword out of place (ELSE, FROM, WHILE...) is an error, and its line
            // is skipped.
            ErrorAtToken(t, "Expected Variable or Instruction");
            nextLine(t);
            cursor = t;
            return false;
        }
        // After a failure the rest of the line is skipped, so the cursor ends at a line's start.
        if (!ok)
            nextLine(t);
        cursor = t;
        return ok;
    }
    TCodeList code;
    // Any other statement is one expression to the line's end; its code is appended only on
    // success.
    ok = CompileExpression(t, tkEndOfLine, false, code);
    if (ok)
        out.append(code);
    nextLine(t);
    cursor = t;
    return ok;
}

bool AssembleMethod(TPObject &obj, TCodeList &code)
{
    // The method's string nodes are placed after its code.
    for (PToken s : MethodCode().strings)
        code.append(s);
    const std::uint32_t opt = Compilation().settings.Optimisations;
    foldConstants(code, opt);
    std::int32_t end = 0;
    // kOptGenericSafe decides the `safe` encodings fixupBytes chooses.
    if (!resolveFixups(obj, code, (opt & kOptGenericSafe) != 0, end))
        return false;
    if (obj.hasListing)
        layOut(code, obj.imagePos);
    emitCode(obj, code, end);
    if (HasErrors())
        return false;
    if (obj.hasListing)
        ListMethodCode(obj, code);
    return true;
}

void CompileMethods(TPObject &obj)
{
    // Object indices are fixed before any method is compiled, since call code embeds them.
    if (!AssignObjectIndices(obj))
        return;
    for (PToken method : MethodSymbols(obj)) {
        // The first method that fails ends the loop.
        if (!compileMethod(obj, method))
            break;
    }
    Compilation().CurrentMethodLocals = nullptr;
    if (HasErrors())
        return;
    // The object table and the header come after every method, as the header needs the final
    // imagePos.
    if (!WriteObjectTable(obj))
        return;
    WriteObjectHeader(obj);
}
