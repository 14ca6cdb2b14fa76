// The expression compiler: one Spin expression, assignment or call becomes a run of
// code nodes whose bytes, concatenated, push its value (or perform the statement).
//
// Code nodes are TTokens chained through next: `code` holds the node's bytes, kind
// says what the node is (tkConstant / tkFloatConstant for a pushed constant with its
// value, tkMathOperator / tkUnaryOperator for an operator with its code, tkFixup for
// labels, jumps and addresses, anything else for plain bytes), line is the source line.
// Expressions stay small pieces until the method is assembled, so constant folding and
// the re-encoding of jumps stay cheap.
//
// The conversion is operator precedence with one output list and one operator stack,
// levels from the reserved-word table, equal levels grouping from the left. An
// assignment waits on the stack behind a marker (level 13 for :=, 12 for op=) so that
// its whole right-hand side is compiled first; assignments therefore group from the
// right.
//
//     PToken t = firstTokenOfStatement;
//     TCodeList code;
//     if (CompileExpression(t, tkEndOfLine, false, code)) ...   // t now on the end of line
#pragma once

#include "Bytecode.h"
#include "records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A chain of code nodes (first..last linked through next; both null when empty).
struct TCodeList {
    PToken first = nullptr;
    PToken last = nullptr;

    bool empty() const { return first == nullptr; }
    void append(PToken node);              // one node (its next is cleared)
    void append(const TCodeList &list);    // a whole chain
};

// Starts the label numbering of a method at `firstLabel`.
void BeginMethodCode(int firstLabel);
TMethodCode &MethodCode();

// A new label node (no bytes; its address is that of the next byte of code).
PToken NewLabelNode(const TToken *at);
// The label node of a label number, or null.
PToken LabelNode(int label);
// A fix-up node referring to `label`; its bytes are made when jumps are resolved.
PToken NewFixupNode(TFixupKind kind, int label, const TToken *at);
// What the listing shows for a label or fix-up node: the node's text when it was given
// one, else the label name ("Label0012") after the fix-up kind's name. Made only when a
// listing is written, since most compiles never show it.
std::string FixupListingText(const TToken *node);
// A node with fixed bytes.
PToken NewCodeNode(const TToken *at, std::uint32_t kind, std::string_view bytes, std::int32_t value = 0);
// A constant node pushing `value` (kind tkConstant, or tkFloatConstant for float bits).
PToken NewConstantNode(const TToken *at, std::uint32_t value, bool isFloat = false);
// EncodeConstant with the current compile's optimisation bits.
std::string EncodeConstantNow(std::uint32_t value, bool forceLong);

// Compiles the expression at `cursor` up to the first token of a `terminators` kind.
// With valueWanted false the expression is a statement: it must start with a variable,
// an assignment, a call or an instruction, and leaves nothing on the stack. Returns
// false after reporting an error (and gives no nodes).
bool CompileExpression(PToken &cursor, std::uint32_t terminators, bool valueWanted, TCodeList &out);

// One variable: where it is and what indexes it.
struct TVariableRef {
    enum Kind { Memory, Register, Spr } kind = Memory;
    int size = 4;               // element size in bytes (memory)
    int base = kBasePop;        // TVariableBase (memory)
    std::int32_t offset = 0;    // offset from the base (memory)
    bool indexed = false;       // an index (memory) or one bit (register) is popped
    bool bitRange = false;      // register [a..b]
    int reg = 0;                // register number - $1F0
    TCodeList index;            // address and index code, pushed before the operation
    PToken at = nullptr;        // first token, for messages
    std::string_view name;      // as written, for messages (the token's own text)
};

// True when `t` starts a variable: a VAR, local or DAT name, BYTE/WORD/LONG or a register.
bool IsVariableStart(PToken t);
// Reads a variable with its `.SIZE` and bracket tokens; the cursor ends after it.
bool CompileVariable(PToken &cursor, TVariableRef &ref);
// The bytes of operation `op` (TVariableOp) on the variable, without sub-operation.
bool VariableOperation(const TVariableRef &ref, int op, std::string &bytes);
// The size bits of assignment sub-operations: 2 byte, 4 word, 6 long, 0 bit field.
int SubOperationSize(const TVariableRef &ref);
