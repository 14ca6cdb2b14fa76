// Execution of one PASM instruction by a cog, with its exact clock count.
#pragma once

#include "SimChip.h"

#include <string>

class TSimPasm {
public:
    static void step(TSimChip &chip, TSimCog &cog);
    // The instruction as a trace shows it: condition, mnemonic, operands, effects.
    static std::string disassemble(std::uint32_t word);
};
