// Building PASM instruction words from already evaluated parts.
//
// The line parser (PasmInstruction.cpp) walks tokens, evaluates operands and
// reports diagnostics; the bit work lives here, free of tokens, so that it can
// be checked field by field and reused wherever a word has to be made.
#pragma once

#include <cstdint>
#include <span>

#include "PasmTable.h"

namespace pasm {

// The parts of one instruction line after its operands have been evaluated.
struct TPasmFields {
    std::uint32_t condition = kConditionAlways;
    std::uint32_t dest = 0;    // 0..0x1FF
    std::uint32_t source = 0;  // 0..0x1FF
    bool immediate = false;    // "#" was written before the source
};

// True when the operand fits a 9-bit destination or source field; the value
// is read as unsigned, so negative numbers never fit.
constexpr bool fitsPasmField(std::int32_t value)
{
    return static_cast<std::uint32_t>(value) <= kFieldMask;
}

// Instruction field, condition, destination and source, with R set unless
// the instruction leaves its result unwritten by default, and the hub
// operation number in the source field of CLKSET, COGID and friends.
std::uint32_t pasmBaseWord(std::uint32_t descriptor, const TPasmFields &fields);

// Applies one effect; false (word unchanged) for NR or WR on a hub memory
// access, whose R bit tells a read from a write and must not be changed.
bool applyPasmEffect(std::uint32_t descriptor, TPasmEffect effect, std::uint32_t &word);

// Completes the word at the end of the line: I for "#" or for the
// instructions that always take an immediate, and 0 for NOP whatever was
// written after it.
std::uint32_t finishPasmWord(std::uint32_t descriptor, std::uint32_t word, bool immediate);

// The whole encoding in one call; effects the instruction refuses are
// skipped (the caller reports them).
std::uint32_t encodePasm(std::uint32_t descriptor, const TPasmFields &fields,
                         std::span<const TPasmEffect> effects = {});

// CALL #routine: JMPRET routine_ret, #routine, both given as cog long addresses.
std::uint32_t encodePasmCall(std::uint32_t condition, std::uint32_t retLong,
                             std::uint32_t routineLong);

}  // namespace pasm
