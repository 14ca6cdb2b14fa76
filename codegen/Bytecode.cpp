// Bytecode table lookups and operand encoders (see Bytecode.h).
#include "Bytecode.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <stdexcept>

namespace {

constexpr bool rowsCoverAllOpcodes()
{
    int next = 0;
    for (const TBytecodeRow &row : kBytecodes) {
        if (row.first != next || row.last < row.first)
            return false;
        next = row.last + 1;
    }
    return next == 256;
}
static_assert(rowsCoverAllOpcodes(), "BytecodeRow looks rows up by range; keep them contiguous");

constexpr bool fixupRowsInKindOrder()
{
    int kind = 1;
    for (const TFixupRow &row : kFixups)
        if (row.kind != kind++)
            return false;
    return true;
}
static_assert(fixupRowsInKindOrder(), "FixupRow indexes the rows by kind; keep them in kind order from 1");

// Whether value is 2^k - 1 with k from 1 to 31 (ones from bit 0 up, not all 32).
constexpr bool isLowMask(std::uint32_t value)
{
    return value != 0 && value != 0xFFFFFFFFu && (value & (value + 1)) == 0;
}

// Whether value is 2^k with k from 1 to 31. Not std::has_single_bit, which counts the
// bits with a library call on processors without a population-count instruction.
constexpr bool isHigherPowerOfTwo(std::uint32_t value)
{
    return value > 1 && (value & (value - 1)) == 0;
}

// The mask byte that pushes `value`, if any: 2^e, $FFFFFFFF >> e, !(2^e), $FFFFFFFF << e
// for e from 1 to 31, taken in that order where two forms give the same value. Read off
// the bit pattern: a constant is encoded for nearly every expression operand.
std::optional<std::uint8_t> maskFor(std::uint32_t value)
{
    const std::uint32_t inverse = ~value;
    if (isHigherPowerOfTwo(value))
        return static_cast<std::uint8_t>(std::countr_zero(value) - 1);
    if (isLowMask(value))
        return static_cast<std::uint8_t>((std::countr_one(value) - 1) | 0x20);
    if (isHigherPowerOfTwo(inverse))
        return static_cast<std::uint8_t>((std::countr_zero(inverse) - 1) | 0x40);
    if (isLowMask(inverse))
        return static_cast<std::uint8_t>((std::countr_one(inverse) - 1) | 0x60);
    return std::nullopt;
}

// $38-$3B and the significant bytes, most significant first.
std::string valueBytes(std::uint32_t value)
{
    int count = 1;
    while (count < 4 && (value >> (8 * count)) != 0)
        ++count;
    std::string out(1, static_cast<char>(kOpPushByte + count - 1));
    for (int i = count - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

} // namespace

const TFixupRow *FixupRow(int kind)
{
    if (kind < 1 || static_cast<std::size_t>(kind) > std::size(kFixups))
        return nullptr;
    return &kFixups[kind - 1];
}

const TBytecodeRow &BytecodeRow(std::uint8_t opcode)
{
    for (const TBytecodeRow &row : kBytecodes)
        if (opcode >= row.first && opcode <= row.last)
            return row;
    throw std::logic_error("bytecode table does not cover every opcode");
}

std::string EncodeConstant(std::uint32_t value, bool forceLong, bool safe, bool fastConstants)
{
    if (value == 0xFFFFFFFFu || value <= 1)
        return std::string(1, static_cast<char>(kOpPushZero + static_cast<std::int32_t>(value)));
    if (!forceLong && safe && value <= 0xFF)
        return std::string{static_cast<char>(kOpPushByte), static_cast<char>(value)};
    if (!forceLong) {
        if (auto m = maskFor(value))
            return std::string{static_cast<char>(kOpPushMask), static_cast<char>(*m)};
    }
    // A large value whose negation is small is pushed complemented and inverted back
    // ($E7 is the bitwise not): -6 becomes $38 $05 $E7 instead of five bytes.
    if (value > 0xFFFF && (0u - value) < 0xFFFF && !fastConstants)
        return valueBytes(~value) + static_cast<char>(kOpMath + 7);
    return valueBytes(value);
}

std::uint32_t MaskConstantValue(std::uint8_t m)
{
    std::uint32_t v = 2u << (m & 31);
    if (m & 0x20)
        v -= 1;
    if (m & 0x40)
        v = ~v;
    return v;
}

std::optional<std::string> EncodeJumpOffset(std::int32_t distance)
{
    if (distance >= 0 && distance <= 62)
        return std::string(1, static_cast<char>(distance));
    if (distance >= -64 && distance < 0)
        return std::string(1, static_cast<char>(distance & 0x7F));
    if (distance > 0 && distance <= 0x3FFF)
        return std::string{static_cast<char>(0x80 + ((distance >> 8) & 0x3F)),
                           static_cast<char>(distance & 0xFF)};
    if (distance < 0 && distance >= -0x4000)
        return std::string{static_cast<char>((distance >> 8) & 0xFF), static_cast<char>(distance & 0xFF)};
    return std::nullopt;
}

std::string EncodeAddress(std::int32_t address, bool safe)
{
    if (safe && address >= 0 && address < 128)
        return std::string(1, static_cast<char>(address));
    return std::string{static_cast<char>(0x80 + ((address >> 8) & 0x7F)), static_cast<char>(address & 0xFF)};
}

bool AppendObjectOffset(std::int32_t offset, std::string &bytes)
{
    if (offset < 0 || offset > 0x7FFF)
        return false;
    if (offset >= 128)
        bytes += static_cast<char>(0x80 + ((offset >> 8) & 0x7F));
    bytes += static_cast<char>(offset & 0xFF);
    return true;
}
