// The constant-expression evaluator: the one place where the compiler computes a value
// at compile time. CON definitions, array and instance counts, DAT operands and data,
// CONSTANT/FLOAT/ROUND/TRUNC inside methods and name#CONSTANT references all come here.
//
// It takes a token cursor and a set of terminating kinds, converts the tokens up to the
// first terminator into postfix (one operand list, one operator stack, levels and codes
// from the reserved-word table) and walks the postfix once with an integer stack and a
// float stack (Calc_Tree_Const). The first operand of known kind fixes the mode of the
// whole expression, integer or float; mixing kinds is an error, not a conversion.
//
// Errors are reported through the diagnostics of the current compile; a failed
// expression yields no value and leaves the cursor at the terminator.
//
//     PToken t = firstTokenAfterEquals;
//     TConstantResult r;
//     if (EvaluateConstantExpression(t, tkEndOfLine, r)) ...   // t now at the end of line
#pragma once

#include "records.h"

#include <cstdint>
#include <optional>

// The value of one constant expression.
struct TConstantResult {
    std::int32_t value = 0; // integer value, or the single-precision bits of a float
    double real = 0.0;      // a float's value before it was rounded to single precision
    bool isFloat = false;
};

// The evaluation stacks hold this many values each; deeper expressions (and deeper
// nesting of groups) are reported, never followed.
inline constexpr int kConstantStackSize = 100;

// Evaluates the expression at `cursor` up to the first token (outside groups) whose
// kind has a bit of `terminators`. Callers pass tkEndOfLine for whole-line expressions
// and tkEndOfLine | tkComma for list items. Returns false after reporting an error; the
// cursor is then also at the terminator (or past the end of the list).
bool EvaluateConstantExpression(PToken &cursor, std::uint32_t terminators,
                                TConstantResult &result);

// As above, but the result must be an integer: a float result is reported "Float not
// allowed in Integer Expression" at the expression's first token, or, with
// reportAtCursor, at the token under the cursor when the expression ended.
bool EvaluateIntegerConstantExpression(PToken &cursor, std::uint32_t terminators,
                                       std::int32_t &value, bool reportAtCursor = false);

// True when every name from `first` to the end of its line (or list), including the
// names inside groups, can be resolved now. With `reporting`, a missing name is reported
// "Unresolved Symbol - NAME". A register name is always reported "Register not allowed
// here" and makes the line unresolvable.
bool CheckResolvable(PToken first, bool reporting);

// The integer semantics of operator `code` (the low five bits of its bytecode; -1 for
// unary plus). `unary` selects the one-operand forms (codes 4 and 5 are limit min/max
// against 0 when unary). Returns nothing for a code that has no integer meaning. Shared
// with constant folding of method code.
std::optional<std::int32_t> IntegerOperation(int code, bool unary, std::int32_t left,
                                             std::int32_t right = 0);

// The float semantics: operands are rounded to single precision, the result is a
// single-precision value. Returns nothing for a binary operator that is invalid on
// floats ("Operator invalid in Float expression").
std::optional<float> FloatOperation(int code, bool unary, float left, float right = 0.0f);

// TRUNC and ROUND of a single-precision bit pattern: toward zero, and to the nearest
// integer with halves away from zero. Magnitudes below 1 (below 0.5 for ROUND) give 0;
// a value outside the 32-bit range gives nothing.
std::optional<std::int32_t> TruncFloatBits(std::uint32_t bits);
std::optional<std::int32_t> RoundFloatBits(std::uint32_t bits);

// The single-precision bits of a float value and back.
std::uint32_t FloatToBits(float f);
float BitsToFloat(std::uint32_t bits);
