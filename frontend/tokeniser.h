// The tokeniser: turns one object's decoded source text (single-byte Parallax font code
// page, lines ending in a line feed, the whole ending with a line feed and a NUL) into
// the object's token lists, one per kind of section (conList, varList, methodList,
// datList, objList), with groups as nested lists and every line ending in an "!EOL" token.
// In method bodies an operator followed by `=` is one assignment-operator token.
// The preprocessor (preprocessor.h) runs inside the same character loop.
//
// Errors are reported through the diagnostics of the current compile and tokenising goes
// on with the next character (the next line after an unrecognised character).
#pragma once

#include "records.h"

#include <cstdint>
#include <string_view>

// Fills obj's lists from `text` (which must end with a NUL, as DecodeSource makes it;
// a text that ends without one is treated as if it had one). Before the call
// the lists hold only their head tokens, tail is conList's last token and currentBlock 1.
void Tokenise(const std::string &text, TPObject &obj);

// Scans a number starting at text[position] ($, %, %% or a digit) and advances position
// past it. Returns a token of kind tkConstant, tkFloatConstant, tkHere, or 0 when the
// text is not a valid number; text "OVR" means the value exceeds 32 bits.
PToken ScanNumber(std::string_view text, std::size_t &position);

// The float conversion used for float literals: digits as written ("6.02e23") to the
// single-precision bits. Returns false when the text is not a valid float literal.
bool ConvertFloatLiteral(std::string_view digits, std::uint32_t &bits);
// Single-precision multiplication of two positive numbers as the conversion does it.
std::uint32_t MultiplyFloats(std::uint32_t a, std::uint32_t b);

// The single-precision bits of `bits` as a double (for a token's `real` field).
double FloatBitsToDouble(std::uint32_t bits);
