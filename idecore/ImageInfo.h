// What the compile information window reads from a finished program image:
// the sizes of program, variables and stack, the clock settings, the memory
// bar's segments, and the object tree made from the compile's hierarchy lines.
#pragma once

#include "image_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TImageInfo {
    int vbase = 0;               // word at offset 8: end of the program
    int dbase = 0;               // word at offset 10
    int stackStart = 0;          // dbase - 8: the two stack-marker longs
    std::uint8_t clockMode = 0;  // byte at offset 4
    std::int32_t clockFreq = 0;  // long at offset 0, signed
    int programLongs = 0;        // (vbase - 16) / 4
    int variableLongs = 0;       // (stackStart - vbase) / 4
    int stackLongs = 0;          // (32768 - stackStart) / 4
};

// Reads the header of an image of `size` bytes (missing bytes count as 0).
TImageInfo ReadImageInfo(const std::uint8_t *image, std::size_t size);

// "XTAL1 + PLL16X", "~RCFAST", "XTAL2 + " ... from the mode byte.
std::string ClockModeText(std::uint8_t mode);
// 80000000 -> "80,000,000 Hz".
std::string ClockFrequencyText(std::int32_t frequency);
// Decimal digits grouped by three with ",".
std::string GroupThousands(std::int64_t value);

// The memory bar across `width` pixels: where the variables begin and where
// the stack begins (the program runs from 0, stack and free space to width).
struct TMemoryBar {
    int variablesX = 0;
    int stackX = 0;
};
TMemoryBar MemoryBarSegments(const TImageInfo &info, int width);

// One node of the object tree.
struct TObjectNode {
    std::string text;
    std::vector<TObjectNode> children;
};

// Element k of a hierarchy line ("Main -> Display -> Font"), trailing spaces
// removed; empty past the last element.
std::string HierarchyElement(const std::string &line, int k);
// The tree of the hierarchy lines: the root is the first line's first
// element; every line adds the path below the root that it names, reusing
// existing children of the same text.  Empty (no text, no children) when
// there are no lines.
TObjectNode BuildObjectTree(const std::vector<std::string> &lines);
