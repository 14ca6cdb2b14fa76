// Program image header reading and the object tree; see ImageInfo.h.
#include "ImageInfo.h"

#include <cmath>

namespace {
unsigned byteAt(const std::uint8_t *image, std::size_t size, std::size_t offset)
{
    return offset < size ? image[offset] : 0u;
}
} // namespace

TImageInfo ReadImageInfo(const std::uint8_t *image, std::size_t size)
{
    TImageInfo info;
    info.vbase = ImageWord(image, size, kHeaderVbase);
    info.dbase = ImageWord(image, size, kHeaderDbase);
    info.stackStart = info.dbase - 8;
    info.clockMode = static_cast<std::uint8_t>(byteAt(image, size, kHeaderClockMode));
    const std::uint32_t low = ImageWord(image, size, kHeaderClockFreq);
    const std::uint32_t high = ImageWord(image, size, kHeaderClockFreq + 2);
    info.clockFreq = static_cast<std::int32_t>(low | high << 16);
    // C++ division truncates toward zero, as the displayed sizes want.
    info.programLongs = (info.vbase - kImageHeaderSize) / 4;
    info.variableLongs = (info.stackStart - info.vbase) / 4;
    info.stackLongs = (kImageSize - info.stackStart) / 4;
    return info;
}

std::string ClockModeText(std::uint8_t mode)
{
    static const char *const kSelect[8] = {"~RCFAST", "~RCSLOW", "", "PLL1X",
                                           "PLL2X", "PLL4X", "PLL8X", "PLL16X"};
    static const char *const kCrystal[4] = {"", "XTAL1 + ", "XTAL2 + ", "XTAL3 + "};
    return std::string(kCrystal[(mode >> 3) & 3]) + kSelect[mode & 7];
}

std::string GroupThousands(std::int64_t value)
{
    const bool negative = value < 0;
    const std::string digits = std::to_string(negative ? -value : value);
    std::string grouped = negative ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string ClockFrequencyText(std::int32_t frequency)
{
    return GroupThousands(frequency) + " Hz";
}

TMemoryBar MemoryBarSegments(const TImageInfo &info, int width)
{
    TMemoryBar bar;
    bar.variablesX = static_cast<int>(std::trunc(static_cast<double>(info.vbase) / kImageSize * width));
    bar.stackX = bar.variablesX + static_cast<int>(std::trunc(static_cast<double>(width) *
                                                              (info.stackStart - info.vbase) / kImageSize));
    return bar;
}

std::string HierarchyElement(const std::string &line, int k)
{
    static const std::string kSeparator = " -> ";
    std::size_t start = 0;
    for (int i = 0; i < k; ++i) {
        const auto next = line.find(kSeparator, start);
        if (next == std::string::npos)
            return {};
        start = next + kSeparator.size();
    }
    const auto end = line.find(kSeparator, start);
    std::string element = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!element.empty() && element.back() == ' ')
        element.pop_back();
    return element;
}

TObjectNode BuildObjectTree(const std::vector<std::string> &lines)
{
    TObjectNode root;
    if (lines.empty())
        return root;
    root.text = HierarchyElement(lines.front(), 0);
    for (const std::string &line : lines) {
        TObjectNode *node = &root;
        for (int k = 1;; ++k) {
            const std::string element = HierarchyElement(line, k);
            if (element.empty())
                break;
            TObjectNode *child = nullptr;
            for (TObjectNode &candidate : node->children)
                if (candidate.text == element) {
                    child = &candidate;
                    break;
                }
            if (!child) {
                node->children.push_back({element, {}});
                child = &node->children.back();
            }
            node = child;
        }
    }
    return root;
}
