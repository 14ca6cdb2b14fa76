// Method declarations and the object's header and method table.
//
// Every PUB and PRI block becomes a method symbol (kind tkMethod): value = method index
// (all PUB methods first, then all PRI methods, each in source order, from 1), info =
// parameter count, count = parameter plus local longs, block = 3 PUB / 4 PRI,
// extra = code size once compiled. child1 holds the method's locals as a chain (Result,
// the parameters, the result alias, the locals), child2 the local declarations after
// `|` (re-read at every compilation, because array counts may use constants that only
// the reporting CON pass defines), child0 the first body token.
//
// Stack frame from DBASE: 0 Result (and its alias), 4.. the parameters, then the locals.
//
// Object image: long 0 the header (size, methods + 1, object-table entries), longs 1..M
// the method entries (code offset, bytes of locals), then the object table, DAT and code.
#pragma once

#include "records.h"

#include <vector>

// Extra word of a method local symbol (kind tkDatSymbol).
inline constexpr std::int32_t kLocalSymbolMark = 0x30000;

// Method indices and the header's method count travel in one byte.
inline constexpr int kMaxMethods = 254;

// Counts the PUB and PRI blocks and moves imagePos past the method and object tables.
// "Object requires at least one PUB block" when there is no PUB.
void CountMethods(TPObject &obj);

// Defines the method symbols with their parameters, result alias and provisional
// locals. The bodies' "op =" pairs are already one assignment-operator token each: the
// tokeniser merges them.
void DeclareMethods(TPObject &obj);

// Re-creates the locals of `method` from its declaration tokens (array counts evaluated
// now) and updates its long count. False after an error.
bool LayOutLocals(TPObject &obj, PToken method);

// The method symbols of obj in method-index order.
std::vector<PToken> MethodSymbols(const TPObject &obj);

// Writes the method entry of `method` whose code starts at `codeStart`.
void WriteMethodEntry(TPObject &obj, PToken method, std::int32_t codeStart);

// Pads the code to a long and writes the header long.
void WriteObjectHeader(TPObject &obj);
