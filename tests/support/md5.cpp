// MD5 as RFC 1321 defines it: 64-byte blocks of sixteen little-endian words, four rounds of
// sixteen steps, the message padded with one set bit, zeros and its bit length.
#include "md5.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

// Left-rotation amounts, four per round, repeated for each group of four steps.
constexpr std::array<int, 16> kShifts = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

// The per-step additive constants: floor(2^32 * |sin(i + 1)|).
const std::array<std::uint32_t, 64> &sineTable()
{
    static const std::array<std::uint32_t, 64> table = [] {
        std::array<std::uint32_t, 64> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<std::uint32_t>(std::floor(4294967296.0 * std::fabs(std::sin(double(i + 1)))));
        return t;
    }();
    return table;
}

std::uint32_t rotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

void processBlock(std::array<std::uint32_t, 4> &state, const std::uint8_t *block)
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
               std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const std::uint32_t sum = a + f + sineTable()[std::size_t(i)] + m[g];
        a = d;
        d = c;
        c = b;
        b = b + rotateLeft(sum, kShifts[std::size_t(i / 16 * 4 + i % 4)]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

std::string md5Hex(const std::uint8_t *data, std::size_t size)
{
    std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::size_t whole = size - size % 64;
    for (std::size_t at = 0; at < whole; at += 64)
        processBlock(state, data + at);

    // The tail: leftover bytes, the 0x80 marker, zeros up to 56 mod 64, the 64-bit bit count.
    std::uint8_t tail[128] = {};
    const std::size_t left = size - whole;
    if (left)
        std::memcpy(tail, data + whole, left);
    tail[left] = 0x80;
    const std::size_t tailSize = left < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 8 + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64)
        processBlock(state, tail + at);

    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t word : state)
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t byte = std::uint8_t(word >> (8 * i));
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    return out;
}
