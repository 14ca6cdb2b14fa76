// The layout of a Propeller program image, shared by the linker that writes it, the
// loader that checks and sends it, and the IDE window that shows its sizes. An image is
// the whole 32 KB of hub RAM; its first 16 bytes are a header the boot ROM and the Spin
// interpreter read. Header words are little-endian 16-bit hub addresses.
//
//   offset  size  contents
//   0       long  clock frequency in Hz
//   4       byte  clock mode (the CLK register value)
//   5       byte  checksum: the image's bytes, stack markers included, sum to 0 mod 256
//   6       word  PBASE, the top object's start (always 16)
//   8       word  VBASE, the variables' start (the program's end)
//   10      word  DBASE, the stack's start (two stack-marker longs below it)
//   12      word  PCURR, the first public method's code
//   14      word  DCURR, the stack pointer when that method starts
//
// No dependencies beyond the standard library, so every room can include it.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kImageSize = 32768; // bytes of hub RAM, so of every image
inline constexpr int kImageHeaderSize = 16;

enum TImageHeaderOffset : int {
    kHeaderClockFreq = 0,
    kHeaderClockMode = 4,
    kHeaderChecksum = 5,
    kHeaderPbase = 6,
    kHeaderVbase = 8,
    kHeaderDbase = 10,
    kHeaderPcurr = 12,
    kHeaderDcurr = 14,
};

// The two longs just below DBASE; the interpreter's stack starts above them.
inline constexpr std::uint32_t kStackMarker = 0xFFF9FFFF;

// The little-endian word at `offset` of an image of `size` bytes; bytes past the end
// read as 0, so a short or damaged file never reads outside its buffer.
inline std::uint16_t ImageWord(const std::uint8_t *image, std::size_t size, std::size_t offset)
{
    const unsigned low = offset < size ? image[offset] : 0u;
    const unsigned high = offset + 1 < size ? image[offset + 1] : 0u;
    return static_cast<std::uint16_t>(low | high << 8);
}
