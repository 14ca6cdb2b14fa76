// Reading and decoding source files (see source.h).
#include "source.h"

#include "tokeniser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Editors on other systems often start UTF-8 files with this mark; it is no text.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

struct TFontMapEntry {
    std::uint32_t codePoint;
    std::uint8_t byte;
};

// The Parallax font's cells as Unicode, searched from the start. Columns: code point,
// font byte. The private-use block U+F0xx mirrors the cells that have no better
// Unicode character.
constexpr TFontMapEntry kFontMap[] = {
    {0xF000, 0x00}, {0xF001, 0x01}, {0xF008, 0x08}, {0xF009, 0x09}, {0xF00A, 0x0A},
    {0xF00B, 0x0B}, {0xF00C, 0x0C}, {0xF00D, 0x0D}, {0xF016, 0x16}, {0xF017, 0x17},
    {0xF018, 0x18}, {0xF019, 0x19}, {0xF01A, 0x1A}, {0xF01B, 0x1B}, {0xF01C, 0x1C},
    {0xF01D, 0x1D}, {0xF01E, 0x1E}, {0xF01F, 0x1F}, {0xF07F, 0x7F}, {0xF080, 0x80},
    {0xF081, 0x81}, {0xF082, 0x82}, {0xF083, 0x83}, {0xF084, 0x84}, {0xF085, 0x85},
    {0xF086, 0x86}, {0xF087, 0x87}, {0xF088, 0x88}, {0xF089, 0x89}, {0xF08A, 0x8A},
    {0xF08B, 0x8B}, {0xF08C, 0x8C}, {0xF08D, 0x8D}, {0xF08E, 0x8E}, {0xF08F, 0x8F},
    {0xF0A0, 0xA0}, {0xF0A2, 0xA2}, {0xF0A6, 0xA6}, {0xF0A7, 0xA7}, {0xF0A8, 0xA8},
    {0xF0A9, 0xA9}, {0xF0AA, 0xAA}, {0xF0AB, 0xAB}, {0xF0AC, 0xAC}, {0xF0AD, 0xAD},
    {0xF0AE, 0xAE}, {0xF0AF, 0xAF}, {0xF0B4, 0xB4}, {0xF0B6, 0xB6}, {0xF0B7, 0xB7},
    {0xF0B8, 0xB8}, {0xF0BA, 0xBA}, {0xF0BB, 0xBB}, {0xF0BC, 0xBC}, {0xF0BD, 0xBD},
    {0xF0BE, 0xBE},
    // Arrows, triangles, bullets and the Greek and math symbols of the low cells.
    {0x2190, 0x02}, {0x2192, 0x03}, {0x2191, 0x04}, {0x2193, 0x05}, {0x25C0, 0x06},
    {0x25B6, 0x07}, {0x2023, 0x0E}, {0x2022, 0x0F}, {0x0394, 0x10}, {0x03C0, 0x11},
    {0x03A3, 0x12}, {0x03A9, 0x13}, {0x2248, 0x14}, {0x221A, 0x15},
    // Box drawing.
    {0x2500, 0x90}, {0x2502, 0x91}, {0x253C, 0x92}, {0x254B, 0x93}, {0x2524, 0x94},
    {0x251C, 0x95}, {0x2534, 0x96}, {0x252C, 0x97}, {0x252B, 0x98}, {0x2523, 0x99},
    {0x253B, 0x9A}, {0x2533, 0x9B}, {0x2518, 0x9C}, {0x2514, 0x9D}, {0x2510, 0x9E},
    {0x250C, 0x9F},
    {0x20AC, 0xA4}, {0x221E, 0xFF},
};
static_assert(std::size(kFontMap) == 88, "the font map has 88 entries");

// The same map by code point, in pages of 256: the mapped code points lie on a few pages,
// and box-drawing comments can put a mapped character on every line of a source, so a
// lookup is two array reads.
constexpr std::uint16_t kUnmapped = 0xFFFF;
constexpr std::size_t kFontPages = 8;
struct TFontPageTable {
    std::array<std::int8_t, 256> pageOf{};                          // by code point / 256; -1: none
    std::array<std::array<std::uint16_t, 256>, kFontPages> bytes{}; // font byte or kUnmapped
};
constexpr TFontPageTable kFontByCodePoint = [] {
    TFontPageTable table{};
    table.pageOf.fill(-1);
    for (auto &page : table.bytes)
        page.fill(kUnmapped);
    std::size_t pagesUsed = 0;
    for (const TFontMapEntry &e : kFontMap) {
        std::int8_t &page = table.pageOf[e.codePoint >> 8];
        if (page < 0) {
            if (pagesUsed == kFontPages)
                throw "the font map needs more pages";
            page = static_cast<std::int8_t>(pagesUsed++);
        }
        std::uint16_t &byte = table.bytes[static_cast<std::size_t>(page)][e.codePoint & 0xFF];
        if (byte != kUnmapped)
            throw "a code point is mapped twice";
        byte = e.byte;
    }
    return table;
}();

// Decodes the next character at bytes[i], advancing i.
std::uint32_t nextUtf8(std::string_view bytes, std::size_t &i)
{
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0xC0) { // ASCII, or a stray continuation byte standing for itself
        ++i;
        return b;
    }
    if (b >= 0xF8) {
        ++i;
        return '?';
    }
    const int trail = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    std::uint32_t cp = b & (0x3F >> trail);
    for (int k = 1; k <= trail; ++k) {
        if (i + static_cast<std::size_t>(k) >= bytes.size())
            return (++i, b);
        const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80)
            return (++i, b);
        cp = (cp << 6) | (c & 0x3F);
    }
    i += static_cast<std::size_t>(trail) + 1;
    return cp;
}

std::uint32_t nextUtf16(std::string_view bytes, std::size_t &i, bool bigEndian)
{
    auto unitAt = [&](std::size_t p) -> std::uint32_t {
        const auto lo = static_cast<unsigned char>(bytes[p + (bigEndian ? 1 : 0)]);
        const auto hi = static_cast<unsigned char>(bytes[p + (bigEndian ? 0 : 1)]);
        return static_cast<std::uint32_t>(hi << 8 | lo);
    };
    if (i + 1 >= bytes.size()) { // an odd trailing byte
        ++i;
        return '?';
    }
    const std::uint32_t unit = unitAt(i);
    i += 2;
    // A surrogate pair is one character beyond U+FFFF (which the font cannot show).
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < bytes.size()) {
        const std::uint32_t low = unitAt(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            i += 2;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return unit;
}
} // namespace

std::uint8_t MapUnicodeToFont(std::uint32_t codePoint)
{
    if (codePoint <= 0xFFFF) {
        const std::int8_t page = kFontByCodePoint.pageOf[codePoint >> 8];
        const std::uint16_t byte =
            page < 0 ? kUnmapped : kFontByCodePoint.bytes[static_cast<std::size_t>(page)][codePoint & 0xFF];
        if (byte != kUnmapped)
            return static_cast<std::uint8_t>(byte);
    }
    if (codePoint <= 0xFF)
        return static_cast<std::uint8_t>(codePoint);
    return '?';
}

std::uint32_t MapFontToUnicode(std::uint8_t byte)
{
    for (const TFontMapEntry &e : kFontMap)
        if (e.byte == byte)
            return e.codePoint;
    return byte;
}

namespace {
// Tabs in bytes[start..] (for UTF-16 an upper bound: a unit's other byte may be 9 too).
std::size_t countTabs(std::string_view bytes, std::size_t start)
{
    std::size_t tabs = 0;
    // An empty view may have no data at all, which memchr must not be given.
    for (const char *p = bytes.data() + start, *end = bytes.data() + bytes.size();
         p != end &&
         (p = static_cast<const char *>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)))) != nullptr;
         ++p)
        ++tabs;
    return tabs;
}

bool isPlain(unsigned char c)
{
    return c >= 0x20 && c < 0x80;
}

// A step of the plain-run copy (copyPlainRun): it writes the next kStep units to `out` as
// bytes in text order, each a unit's low byte or, when its high byte is not zero, a byte
// that is no printable ASCII either, and returns how many of them lead as printable ASCII
// ($20 to $7F). `UnitBytes` is 1 for UTF-8 and 2 for UTF-16, `LowByte` the offset of a
// unit's low byte.
#if defined(__SSE2__)
constexpr std::size_t kStep = 16;

// One saturating pack makes the bytes of UTF-16 units: a unit above $FF becomes $FF, one
// of $8000 or more $00. A signed comparison with $1F then picks out $20 to $7F.
template <std::size_t UnitBytes, std::size_t LowByte> std::size_t copyStep(const unsigned char *at, char *out)
{
    __m128i chars;
    if constexpr (UnitBytes == 1) {
        chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    } else {
        __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16));
        if constexpr (LowByte == 1) {
            first = _mm_or_si128(_mm_slli_epi16(first, 8), _mm_srli_epi16(first, 8));
            second = _mm_or_si128(_mm_slli_epi16(second, 8), _mm_srli_epi16(second, 8));
        }
        chars = _mm_packus_epi16(first, second);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), chars);
    const auto plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(chars, _mm_set1_epi8(0x1F))));
    return static_cast<std::size_t>(std::countr_one(plain));
}
#else
constexpr std::size_t kStep = 8;
constexpr std::uint64_t kEachByte = 0x0101010101010101u;

// The top bit of every byte of `chars` that is no printable ASCII. Adding $60 to the low
// seven bits of a byte sets its top bit exactly when they are $20 or more, and never
// carries.
std::uint64_t unplainBytes(std::uint64_t chars)
{
    const std::uint64_t from20 = (chars & 0x7F * kEachByte) + 0x60 * kEachByte;
    return (chars | ~from20) & 0x80 * kEachByte;
}

// The eight units gathered into a word and checked as a whole.
template <std::size_t UnitBytes, std::size_t LowByte> std::size_t copyStep(const unsigned char *at, char *out)
{
    unsigned char chars[8];
    for (std::size_t k = 0; k < 8; ++k)
        chars[k] =
            UnitBytes == 1
                ? at[k]
                : static_cast<unsigned char>(at[k * 2 + LowByte] | (at[k * 2 + 1 - LowByte] != 0) << 7);
    std::memcpy(out, chars, 8);
    std::uint64_t word;
    std::memcpy(&word, chars, 8);
    const std::uint64_t unplain = unplainBytes(word);
    if (unplain == 0)
        return 8;
    const int zeros = std::endian::native == std::endian::little ? std::countr_zero(unplain) : std::countl_zero(unplain);
    return static_cast<std::size_t>(zeros) / 8;
}
#endif

// Copies a run of printable ASCII characters, advancing i; whether there was one. A step
// (copyStep) at a time: it writes all its units, and `out` moves past the plain ones
// only, which is safe as the text has room for a character per unit left. The last few
// units go one by one.
template <std::size_t UnitBytes, std::size_t LowByte>
bool copyPlainRun(const unsigned char *data, std::size_t size, std::size_t &i, char *&out)
{
    const std::size_t from = i;
    while (i + kStep * UnitBytes <= size) {
        const std::size_t plain = copyStep<UnitBytes, LowByte>(data + i, out);
        out += plain;
        i += plain * UnitBytes;
        if (plain < kStep)
            return i > from;
    }
    while (i + UnitBytes <= size && (UnitBytes == 1 || data[i + 1 - LowByte] == 0) && isPlain(data[i + LowByte])) {
        *out++ = static_cast<char>(data[i + LowByte]);
        i += UnitBytes;
    }
    return i > from;
}

template <std::size_t UnitBytes, std::size_t LowByte>
unsigned unitAt(const unsigned char *data, std::size_t i)
{
    if constexpr (UnitBytes == 1)
        return data[i];
    else
        return data[i + LowByte] | static_cast<unsigned>(data[i + 1 - LowByte]) << 8;
}

// The decoding loop for one encoding: runs of printable ASCII characters (most of any
// source) and CR LF line ends are taken whole, and `next` reads any other character;
// both advance i.
template <std::size_t UnitBytes, std::size_t LowByte, typename NextCharacter>
std::string decodeCharacters(std::string_view bytes, std::size_t start, NextCharacter next)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    // Each character takes at least one unit, except a tab, which becomes eight spaces:
    // the text fits in that many bytes, so the loop writes without growing it.
    const std::size_t units = (size - start + UnitBytes - 1) / UnitBytes;
    std::string text(units + 7 * countTabs(bytes, start) + 2, '\0');
    char *out = text.data();
    std::uint32_t pendingLineEnd = 0; // CR or LF that may pair with the next character
    for (std::size_t i = start; i < size;) {
        if (copyPlainRun<UnitBytes, LowByte>(data, size, i, out)) {
            pendingLineEnd = 0;
            if (i >= size)
                break;
        }
        // A CR LF is one line end, unless an LF just before takes the CR as its second half.
        if (pendingLineEnd != '\n' && i + 2 * UnitBytes <= size && unitAt<UnitBytes, LowByte>(data, i) == '\r' &&
            unitAt<UnitBytes, LowByte>(data, i + UnitBytes) == '\n') {
            *out++ = '\n';
            pendingLineEnd = 0;
            i += 2 * UnitBytes;
            continue;
        }
        const std::uint32_t cp = next(i);
        if (cp == '\r' || cp == '\n') {
            if (pendingLineEnd != 0 && pendingLineEnd != cp) {
                pendingLineEnd = 0; // second half of CR LF or LF CR
                continue;
            }
            *out++ = '\n';
            pendingLineEnd = cp;
            continue;
        }
        pendingLineEnd = 0;
        if (cp == '\t')
            out = std::fill_n(out, 8, ' ');
        else
            *out++ = static_cast<char>(cp <= 0xFF ? cp : MapUnicodeToFont(cp));
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

template <std::size_t LowByte>
std::string decodeUtf16(std::string_view bytes, std::size_t start)
{
    return decodeCharacters<2, LowByte>(bytes, start, [&](std::size_t &i) { return nextUtf16(bytes, i, LowByte == 1); });
}
} // namespace

std::string DecodeSource(std::string_view bytes, TSourceEncoding encoding, std::size_t start)
{
    start = std::min(start, bytes.size());
    std::string text;
    if (encoding == TSourceEncoding::Utf8) {
        text = decodeCharacters<1, 0>(bytes, start, [&](std::size_t &i) { return nextUtf8(bytes, i); });
    } else if (encoding == TSourceEncoding::Utf16BE) {
        text = decodeUtf16<1>(bytes, start);
    } else {
        text = decodeUtf16<0>(bytes, start);
    }
    text += '\n';
    text += '\0';
    return text;
}

std::vector<std::string_view> SplitSourceLines(std::string_view text)
{
    if (text.size() >= 2 && text.substr(text.size() - 2) == std::string_view("\n\0", 2))
        text.remove_suffix(2);
    std::vector<std::string_view> lines;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos)
            return lines;
        from = end + 1;
    }
}

TSourceEncoding DetectEncoding(std::string_view bytes, std::size_t &start)
{
    start = 0;
    if (bytes.substr(0, 3) == kUtf8Mark) {
        start = 3;
        return TSourceEncoding::Utf8;
    }
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            start = 2;
            return TSourceEncoding::Utf16LE;
        }
        if (b0 == 0xFE && b1 == 0xFF) {
            start = 2;
            return TSourceEncoding::Utf16BE;
        }
    }
    return TSourceEncoding::Utf8;
}

bool ReadSourceBytes(const std::string &path, TFileBytes &bytes, bool &fromEditor)
{
    TCompileContext &ctx = Compilation();
    fromEditor = false;
    if (ctx.settings.EditorSource) {
        if (auto contents = ctx.settings.EditorSource(path)) {
            bytes.assign(contents->begin(), contents->end());
            fromEditor = true;
            // An archive must hold the files as saved on disk.
            ctx.settings.ArchiveWanted = false;
            return true;
        }
    }
    return ReadFileBytes(path, bytes);
}

bool ReadFileBytes(const std::string &path, TFileBytes &bytes, std::size_t limit)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    // One read for the size a regular file has now, then blocks for anything it grew by.
    bytes.clear();
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        bytes.resize(std::min(static_cast<std::size_t>(info.st_size), limit));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    }
    char block[8192];
    std::size_t got;
    while (bytes.size() < limit &&
           (got = std::fread(block, 1, std::min(sizeof block, limit - bytes.size()), file.get())) > 0)
        bytes.insert(bytes.end(), block, block + got);
    return !std::ferror(file.get()); // a directory opens but cannot be read
}

std::string DecodeFileText(std::string_view bytes, bool fromEditor)
{
    std::size_t start = 0;
    TSourceEncoding encoding = TSourceEncoding::Utf8;
    if (!fromEditor)
        encoding = DetectEncoding(bytes, start);
    else if (bytes.substr(0, 3) == kUtf8Mark)
        start = 3;
    return DecodeSource(bytes, encoding, start);
}

// Decodes bytes into obj.sourceText and tokenises them.
void DecodeAndTokenise(TPObject &obj, std::string_view bytes, bool fromEditor)
{
    obj.sourceText = DecodeFileText(bytes, fromEditor);
    obj.splitLines.reset();
    Compilation().CurrentObject = &obj;
    if (!bytes.empty())
        Tokenise(obj.sourceText, obj);
}

TPObject *TokeniseObjectText(const std::string &path, std::string_view bytes)
{
    TPObject *obj = NewObject();
    obj->path = path;
    obj->objectsHead = Compilation().LoadedObjects;
    DecodeAndTokenise(*obj, bytes, false);
    return obj;
}
