// The reserved-word table: every keyword, operator, built-in constant, register, Spin
// instruction and PASM instruction with its info and value words and kind bits.
//
// The table is data. The compiler sorts it into a working table by name in byte order,
// stably (entries with equal names keep table order, so the unary `+`/`-` come before the
// binary ones and the operator AND/OR before the PASM instructions of the same name), and
// builds a 256-entry first-byte index and a hash of the distinct names. Lookups go through
// the hash, never the whole table: the tokeniser looks up every word of a source and the
// editor's highlighter every word it paints. Nothing is built at run time, so every
// lookup is thread-safe.
#pragma once

#include "records.h"

#include <span>
#include <string_view>

// Operator codes: the value column of the table's operator rows. Codes 0 to 31 are also
// the low five bits of the math bytecodes, so a binary operator compiles to kOpMath + code
// and an assignment form such as `+=` to kSubMathOp + code. A unary operator may share
// its code with the binary one it is built from (`|>` is `#>` against 0).
enum TOperatorCode : std::int32_t {
    opRotateRight = 0,      // ->
    opRotateLeft = 1,       // <-
    opShiftRight = 2,       // >>
    opShiftLeft = 3,        // <<
    opLimitMinimum = 4,     // #>, unary |>
    opLimitMaximum = 5,     // <#, unary <|
    opNegate = 6,           // unary -
    opBitNot = 7,           // !
    opBitAnd = 8,           // &
    opAbsolute = 9,         // ||
    opBitOr = 10,           // |
    opBitXor = 11,          // ^
    opAdd = 12,             // +
    opSubtract = 13,        // -
    opShiftArithmetic = 14, // ~>
    opReverse = 15,         // ><
    opLogicalAnd = 16,      // AND
    opEncode = 17,          // >|
    opLogicalOr = 18,       // OR
    opDecode = 19,          // |<
    opMultiply = 20,        // *
    opMultiplyHigh = 21,    // **
    opDivide = 22,          // /
    opModulus = 23,         // //
    opSquareRoot = 24,      // ^^
    opLess = 25,            // <
    opGreater = 26,         // >
    opNotEqual = 27,        // <>
    opEqual = 28,           // ==
    opLessOrEqual = 29,     // =<
    opGreaterOrEqual = 30,  // =>
    opLogicalNot = 31,      // NOT
    opMathCodes = 32,       // codes below this one are math operations
    opDecrement = 64,       // --
    opIncrement = 65,       // ++
    opSignExtendByte = 66,  // ~ (after a variable: clear)
    opSignExtendWord = 67,  // ~~ (after a variable: set)
    opRandom = 68,          // ?
    opAssign = 69,          // :=
    opEquals = 70,          // = (constant declarations)
    opObjectBase = 71,      // @@
    opUnaryPlus = -1,       // unary +: compiles to nothing
};

// True for the operator codes that combine with a following `=` (x += 1, x AND= y).
constexpr bool IsAssignableOperatorCode(int code)
{
    return (code >= opRotateRight && code <= opLimitMaximum) || code == opBitAnd ||
           (code >= opBitOr && code <= opLogicalAnd) || code == opLogicalOr ||
           (code >= opMultiply && code <= opModulus) || (code >= opLess && code <= opGreaterOrEqual);
}

// Index into ReservedWords() of the entry named `word` (any letter case), or -1.
int LookupReservedWord(std::string_view word);
// As LookupReservedWord, but only an entry whose tkUnaryOperator bit equals `unary`.
int LookupOperator(std::string_view word, bool unary);
// The sorted working table.
std::span<const TSymType> ReservedWords();
// The first entry of the sorted table, for ReservedWord.
extern const TSymType *const kReservedWordEntries;
// Inline: the tokeniser reads the entry of every reserved word it meets.
inline const TSymType &ReservedWord(int index)
{
    return kReservedWordEntries[index];
}
// The first-byte index: position of the first entry starting with byte c, or -1.
int ReservedWordIndex(unsigned char c);
// The index of the entry named `word` whose kind has a bit of `kinds`, or -1 (for example
// the PASM instruction AND rather than the operator AND).
int LookupReservedWordOfKind(std::string_view word, std::uint32_t kinds);
