// The ROM tables are computed once from their definitions: for i = 0..2047,
//   log      round(log2(1 + i/2048) * 65536)        at $C000
//   anti-log round((2^(i/2048) - 1) * 65536)        at $D000
//   sine     round(sin(i/2048 * pi/2) * 65535)      at $E000, i = 0..2048
// Float code reads these tables to interpolate, so each word must match the chip's.
#include "SimHub.h"

#include <cmath>
#include <numbers>

std::uint16_t RomLogEntry(int i)
{
    return static_cast<std::uint16_t>(std::lround(std::log2(1.0 + i / 2048.0) * 65536.0));
}

std::uint16_t RomAntiLogEntry(int i)
{
    return static_cast<std::uint16_t>(std::lround((std::exp2(i / 2048.0) - 1.0) * 65536.0));
}

std::uint16_t RomSineEntry(int i)
{
    return static_cast<std::uint16_t>(
        std::lround(std::sin(i / 2048.0 * std::numbers::pi / 2.0) * 65535.0));
}

static void putWord(std::uint8_t *memory, std::uint32_t address, std::uint16_t value)
{
    memory[address] = static_cast<std::uint8_t>(value);
    memory[address + 1] = static_cast<std::uint8_t>(value >> 8);
}

TSimHub::TSimHub()
{
    for (int i = 0; i < 2048; ++i) {
        const std::uint32_t offset = 2 * static_cast<std::uint32_t>(i);
        putWord(m_memory.data(), kLogTable + offset, RomLogEntry(i));
        putWord(m_memory.data(), kAntiLogTable + offset, RomAntiLogEntry(i));
    }
    for (int i = 0; i <= 2048; ++i)
        putWord(m_memory.data(), kSineTable + 2 * static_cast<std::uint32_t>(i), RomSineEntry(i));
    m_memory[0xFFFF] = 1; // chip version
}

void TSimHub::clearRam()
{
    std::fill(m_memory.begin(), m_memory.begin() + kRamSize, 0);
}
