// The reserved-word table: every keyword, operator, built-in constant, register, Spin
// instruction and PASM instruction with its info and value words and kind bits.
//
// The table is data. On first use it is copied into a working table sorted by name in
// byte order with a stable sort (entries with equal names keep table order, so the unary
// `+`/`-` come before the binary ones and the operator AND/OR before the PASM
// instructions of the same name), and a 256-entry first-byte index is built. Lookups go
// through the index and a short forward scan, never the whole table: the editor's
// highlighter calls LookupReservedWord for every word it paints. Thread-safe after the
// first call (the build is a function-local static).
#pragma once

#include "records.h"

#include <span>
#include <string_view>

// Index into ReservedWords() of the entry named `word` (any letter case), or -1.
int LookupReservedWord(std::string_view word);
// As LookupReservedWord, but only an entry whose tkUnaryOperator bit equals `unary`.
int LookupOperator(std::string_view word, bool unary);
// The sorted working table.
std::span<const TSymType> ReservedWords();
const TSymType &ReservedWord(int index);
// The first-byte index: position of the first entry starting with byte c, or -1.
int ReservedWordIndex(unsigned char c);
// The index of the entry named `word` whose kind has a bit of `kinds`, or -1 (for example
// the PASM instruction AND rather than the operator AND).
int LookupReservedWordOfKind(std::string_view word, std::uint32_t kinds);
