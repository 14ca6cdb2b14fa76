// Decoding copies runs of printable ASCII several bytes at a time: a character that ends
// a run must be found at every position within those bytes, in each encoding.
#include "source.h"

#include <gtest/gtest.h>

namespace {
// Bytes of the code points in one encoding (no byte-order mark).
std::string encode(const std::u32string &text, TSourceEncoding encoding)
{
    // UTF-8 covers only code points below U+10000, in one to three bytes. UTF-16 writes one code
    // unit per character in the chosen byte order, with no mark, since decoding starts at offset 0
    // with the encoding named.
    std::string out;
    for (char32_t c : text) {
        if (encoding == TSourceEncoding::Utf8) {
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
            continue;
        }
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += encoding == TSourceEncoding::Utf16BE ? hi : lo;
        out += encoding == TSourceEncoding::Utf16BE ? lo : hi;
    }
    return out;
}

std::string decodeText(const std::string &bytes, TSourceEncoding encoding)
{
    // Requires the appended line feed and NUL, and returns the text without them.
    std::string text = DecodeSource(bytes, encoding, 0);
    EXPECT_EQ(text.substr(text.size() - 2), std::string("\n\0", 2));
    return text.substr(0, text.size() - 2);
}

struct TBreak {
    std::u32string character;
    std::string decoded;
};
} // namespace

TEST(SourceDecodingRuns, EveryBreakingCharacterAtEveryPosition)
{
    const std::u32string plain = U"abcdefghijklmnopqrstuvwx"; // printable, 24 characters
    const TBreak breaks[] = {
        {U"\t", std::string(8, ' ')},
        {U"\r\n", "\n"},
        {U"\n\r", "\n"},
        {U"\x01", "\x01"},
        {U"\x1F", "\x1F"},
        {U"\u00E9", "\xE9"},
        {U"\u2500", "\x90"},
        {U"\u4E2D", "?"},
        {U" ~\x7F", " ~\x7F"}, // the edges of the printable range stay in the run
    };
    for (TSourceEncoding encoding : {TSourceEncoding::Utf8, TSourceEncoding::Utf16LE, TSourceEncoding::Utf16BE}) {
        for (const TBreak &b : breaks) {
            // Each breaking character goes in before every position 0 to 17 of the 24 plain
            // characters. For example, at 3 a tab is expected as "abc", eight spaces, then
            // "defghijklmnopqrstuvwx".
            for (std::size_t at = 0; at <= 17; ++at) {
                const std::u32string source = plain.substr(0, at) + b.character + plain.substr(at);
                std::string expected(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(at));
                expected += b.decoded;
                expected.append(plain.begin() + static_cast<std::ptrdiff_t>(at), plain.end());
                SCOPED_TRACE("encoding " + std::to_string(static_cast<int>(encoding)) + ", position " +
                             std::to_string(at) + ", decoded " + b.decoded);
                EXPECT_EQ(decodeText(encode(source, encoding), encoding), expected);
            }
        }
    }
}

TEST(SourceDecodingRuns, Utf16OddByteAfterALongRunIsUnknown)
{
    // Twelve characters take 24 bytes; the 25th byte cannot complete a code unit and decodes as
    // '?'.
    const std::string bytes = encode(U"abcdefghijkl", TSourceEncoding::Utf16LE) + "x";
    EXPECT_EQ(decodeText(bytes, TSourceEncoding::Utf16LE), "abcdefghijkl?");
}

TEST(SourceDecodingRuns, LinesOfALongText)
{
    // The leading tab becomes eight spaces, and the final line end leaves an empty last line.
    const std::string text = DecodeSource("first line of text\r\n\tsecond line of text\r\n", TSourceEncoding::Utf8, 0);
    EXPECT_EQ(SplitSourceLines(text),
              (std::vector<std::string_view>{"first line of text", "        second line of text", ""}));
}
