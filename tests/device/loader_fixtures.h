// Shared by the loader and port-scan tests: short protocol waits and
// synthetic images with a correct checksum.
#pragma once

#include "Propeller.h"

#include <cstdint>
#include <vector>

// The chip simulator answers at once, so the tests need not wait the real
// chip's reset and reply times.
inline TPropellerTimings fastTimings()
{
    TPropellerTimings t;
    t.handshakeReplyMs = 100;
    t.loadReplyMs = 2;
    t.discardAfterResetMs = 2;
    t.handshakeAfterResetMs = 10;
    t.discardLimitMs = 100;
    return t;
}

// A 32 KB image: header, `varBase - 16` bytes of program, zero variables,
// the two stack markers below `stackBase`, one stack long, and the checksum
// byte that makes the bytes 0..DCURR sum to a multiple of 256.
inline std::vector<std::uint8_t> makeImage(unsigned varBase, unsigned stackBase, bool goodChecksum = true)
{
    std::vector<std::uint8_t> image(32768, 0);
    auto putWord = [&](unsigned at, unsigned v) {
        image[at] = static_cast<std::uint8_t>(v);
        image[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const unsigned stackCurrent = stackBase + 4;
    image[0] = 0x00, image[1] = 0xB4, image[2] = 0xC4, image[3] = 0x04; // 80 MHz
    image[4] = 0x6F;
    putWord(6, 16);
    putWord(8, varBase);
    putWord(10, stackBase);
    putWord(12, 24);
    putWord(14, stackCurrent);
    std::uint32_t seed = 12345;
    for (unsigned a = 16; a < varBase; ++a) {
        seed = seed * 1103515245 + 12345;
        image[a] = static_cast<std::uint8_t>(seed >> 16);
    }
    for (unsigned a = stackBase - 8; a < stackBase; ++a)
        image[a] = (a % 4 == 2) ? 0xF9 : 0xFF;
    unsigned sum = 0;
    for (unsigned a = 0; a <= stackCurrent && a < image.size(); ++a)
        sum += image[a];
    image[5] = static_cast<std::uint8_t>((256 - sum % 256) % 256 + (goodChecksum ? 0 : 1));
    return image;
}

// The biggest program the chip can hold: variables end 8 bytes below the top.
inline std::vector<std::uint8_t> fullImage()
{
    return makeImage(32752, 32760);
}
