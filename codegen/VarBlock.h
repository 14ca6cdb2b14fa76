// VAR blocks: the layout of an object's global variables.
//
// All VAR (and VARX) sections of an object form one token list. Each line declares
// variables of one size: "LONG a, b[4]". Under VAR the variables are grouped by size
// (all longs, then all words, then all bytes, each in declaration order) so that every
// one is aligned; under VARX they keep declaration order and a misaligned one is
// reported. The layout runs afresh at every compilation of the object, since the link
// step recompiles every object at its final place.
#pragma once

#include "records.h"

// Extra word of a VAR variable symbol (kind tkDatSymbol).
inline constexpr std::int32_t kVarSymbolMark = 0x20000;

// Reads an optional "[count]" after a variable name at t and moves t past it; count
// stays 1 without one. A count outside 0..limit is reported; false means an error.
bool ReadArrayCount(PToken &t, std::int32_t limit, std::int32_t &count);

// Defines the variable symbols of obj (count = element size, info = element count,
// value = offset from VBASE) and sets obj.varSize, rounded up to a long. With a listing
// wanted it adds the VBASE section.
void LayOutVarBlock(TPObject &obj);
