// The DAT assembler: data, labels, directives and PASM of one object's DAT blocks.
//
// Takes the object's DAT token list as the tokeniser left it and writes the
// assembled bytes into the object's image from its imagePos onwards, defines
// the DAT labels in the object's symbol table and, when a listing is wanted,
// appends the DAT listing lines. It walks the list twice: pass 1 gives every
// label its cog and hub address (instructions only advance the position),
// pass 2 evaluates every operand and writes the final bytes at the same
// places. The driver runs it once per object and again at link time, when the
// object's hub address is final.
#pragma once

#include "records.h"

#include <cstdint>

// Assembles all DAT blocks of `obj` (the current compile's CurrentObject).
// Errors are reported through the compile's diagnostics; the caller tests
// HasErrors afterwards.
void AssembleDatBlocks(TPObject &obj);

// Marks carried by DAT label symbols in their extra word.
inline constexpr std::int32_t kDatLabelMark = 0x10000;
inline constexpr std::int32_t kDatLocalLabelMark = 0x50000;
