// The terminal's settings text and its hex input window's parsing and log.
#include "HexInput.h"
#include "TerminalSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalSettings, DefaultsReadBack)
{
    TTerminalSettings settings;
    // The fields read back are font, size, three one-character or numeric fields, rate and port,
    // with an empty port at the end.
    EXPECT_EQ(readSetting(settings), "courier,12,N,8,N,9600,");
}

struct TSettingCase {
    const char *name;
    std::string_view text;
    // Each case starts from new default settings.
    std::string_view expected; // readSetting afterwards, starting from the defaults
};
// Bad values keep their previous value, but a missing or invalid rate becomes 115200 instead of
// keeping 9600. Examples: "big" leaves the size at 12, Q and Z leave N, 9 leaves 8, and 1234 gives
// 115200. Lower-case parity is stored upper-case.
const TSettingCase kSettingCases[] = {
    {"round trip", "Monospace,14,E,7,E,57600,/dev/ttyUSB0", "Monospace,14,E,7,E,57600,/dev/ttyUSB0"},
    {"empty text only sets the rate", "", "courier,12,N,8,N,115200,"},
    {"missing rate gives 115200", "Mono,10,E", "Mono,10,E,8,N,115200,"},
    {"fields present are applied in order", "Mono,10,N,7", "Mono,10,N,7,N,115200,"},
    {"odd parity", "a,1,N,8,O,300,p", "a,1,N,8,O,300,p"},
    {"bad numbers keep their value", "x,big,Q,9,Z,1234,/dev/ttyS0", "x,12,N,8,N,115200,/dev/ttyS0"},
    {"lower-case parity", "x,12,N,8,e,9600,", "x,12,N,8,E,9600,"},
    {"zero font size is refused", "x,0,N,8,N,9600,", "x,12,N,8,N,9600,"},
};

TEST(TerminalSettings, WriteSettingAppliesTheFieldsPresent)
{
    for (const TSettingCase &c : kSettingCases) {
        TTerminalSettings settings;
        writeSetting(settings, c.text);
        EXPECT_EQ(readSetting(settings), c.expected) << c.name;
    }
}

struct THexCase {
    const char *name;
    std::string_view text;
    std::string_view bytes;
    std::string_view error;
};
// Only the low eight bits of each value are kept: 1FF gives FF and 123 gives 23. Nine digits is
// too long and is an error. On any error the bytes come back empty.
const THexCase kHexCases[] = {
    {"mixed case values", "1 A ff", "\x01\x0a\xff", ""},
    {"extra spaces", "  10   20 ", "\x10\x20", ""},
    {"tabs separate too", "1\t2", "\x01\x02", ""},
    {"low eight bits kept", "1FF 123", "\xff\x23", ""},
    {"leading zeros", "000000000042", "\x42", ""},
    {"zero", "0 00", std::string_view("\0\0", 2), ""},
    {"empty", "", "", ""},
    {"invalid character", "12 G4", "", "G% is not valid in a hexadecimal number"},
    {"dollar sign is no digit", "$10", "", "$% is not valid in a hexadecimal number"},
    {"value too large", "1 123456789", "", "123456789\" is not a valid hex representation"},
};

TEST(HexInput, ParsesSpaceSeparatedValues)
{
    for (const THexCase &c : kHexCases) {
        THexInput result = parseHexInput(c.text);
        EXPECT_EQ(result.bytes, c.bytes) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(result.ok(), c.error.empty()) << c.name;
    }
}

TEST(HexLog, SixteenBytesPerLineAndFifteenLines)
{
    THexLog log;
    std::string bytes;
    // Bytes 0x00 to 0x11 are 18 bytes: one full line of 16 and a second line holding 2.
    for (int i = 0; i <= 0x11; ++i)
        bytes += static_cast<char>(i);
    log.add(bytes);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], ": 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
    EXPECT_EQ(log.lines()[1], ": 10 11 ");
    // After 18 bytes, 320 more make 338 = 21 × 16 + 2. The partial second line is filled first, so
    // the last line holds two bytes, and the older lines are cut down to kMaxLines.
    log.add(std::string(16 * 20, '\xab'));
    EXPECT_EQ(log.lines().size(), THexLog::kMaxLines);
    EXPECT_EQ(log.lines().back(), ": AB AB ");
}

} // namespace
