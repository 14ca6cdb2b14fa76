// Hub memory of the simulated P8X32A: 32 KB of RAM at $0000 and the ROM at $8000.
//
// The whole 64 KB address space is one array, so every access is a mask and an
// index: addresses wrap at 16 bits as on the chip, word and long accesses ignore
// their low address bits, and writes above $7FFF fall on ROM and are dropped.
// The ROM holds the log, anti-log and sine tables computed from their
// definitions (the character font area stays zero) and the chip version byte
// at $FFFF that CHIPVER reads.
#pragma once

#include <array>
#include <cstdint>

class TSimHub {
public:
    static constexpr std::uint32_t kRamSize = 0x8000;
    static constexpr std::uint32_t kLogTable = 0xC000;
    static constexpr std::uint32_t kAntiLogTable = 0xD000;
    static constexpr std::uint32_t kSineTable = 0xE000;
    // The code address COGINIT is given to start the Spin interpreter.
    static constexpr std::uint32_t kInterpreterAddress = 0xF004;

    TSimHub();

    // Clears the RAM; the ROM stays.
    void clearRam();

    std::uint32_t read8(std::uint32_t address) const { return m_memory[address & 0xFFFF]; }
    std::uint32_t read16(std::uint32_t address) const
    {
        const std::uint32_t a = address & 0xFFFE;
        return m_memory[a] | static_cast<std::uint32_t>(m_memory[a + 1]) << 8;
    }
    std::uint32_t read32(std::uint32_t address) const
    {
        const std::uint32_t a = address & 0xFFFC;
        return m_memory[a] | static_cast<std::uint32_t>(m_memory[a + 1]) << 8 |
               static_cast<std::uint32_t>(m_memory[a + 2]) << 16 | static_cast<std::uint32_t>(m_memory[a + 3]) << 24;
    }
    void write8(std::uint32_t address, std::uint32_t value)
    {
        const std::uint32_t a = address & 0xFFFF;
        if (a < kRamSize)
            m_memory[a] = static_cast<std::uint8_t>(value);
    }
    void write16(std::uint32_t address, std::uint32_t value)
    {
        const std::uint32_t a = address & 0xFFFE;
        if (a < kRamSize) {
            m_memory[a] = static_cast<std::uint8_t>(value);
            m_memory[a + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    void write32(std::uint32_t address, std::uint32_t value)
    {
        const std::uint32_t a = address & 0xFFFC;
        if (a < kRamSize)
            for (std::uint32_t i = 0; i < 4; ++i)
                m_memory[a + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }

    const std::uint8_t *ram() const { return m_memory.data(); }
    std::uint8_t *ram() { return m_memory.data(); }

private:
    std::array<std::uint8_t, 0x10000> m_memory{};
};

// One ROM table entry, from the table's definition (exposed for the tests).
std::uint16_t RomLogEntry(int i);
std::uint16_t RomAntiLogEntry(int i);
std::uint16_t RomSineEntry(int i);
