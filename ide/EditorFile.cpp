// Source-file encodings, the Parallax font map and the Parallax tab key.
#include "EditorFile.h"

#include <Qsci/qsciscintilla.h>

#include <QFileInfo>

#include <array>
#include <utility>

namespace {

using TFontMapEntry = std::pair<char32_t, unsigned char>;

// Unicode code point, font byte -- searched from the start, first match wins.
// The private-use block U+F000.. mirrors font cells that have no ordinary
// Unicode character; the rest are the glyphs the font draws in those cells.
constexpr auto kFontMap = [] {
    std::array<TFontMapEntry, 88> map{};
    std::size_t n = 0;
    constexpr unsigned char kPrivate[] = {
        0x00, 0x01, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
        0x1C, 0x1D, 0x1E, 0x1F, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
        0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0xA0, 0xA2, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA,
        0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB4, 0xB6, 0xB7, 0xB8, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE};
    for (unsigned char b : kPrivate)
        map[n++] = {char32_t(0xF000 + b), b};
    constexpr TFontMapEntry kGlyphs[] = {
        {0x2190, 0x02}, {0x2192, 0x03}, {0x2191, 0x04}, {0x2193, 0x05}, {0x25C0, 0x06},
        {0x25B6, 0x07}, {0x2023, 0x0E}, {0x2022, 0x0F}, {0x0394, 0x10}, {0x03C0, 0x11},
        {0x03A3, 0x12}, {0x03A9, 0x13}, {0x2248, 0x14}, {0x221A, 0x15},
        {0x2500, 0x90}, {0x2502, 0x91}, {0x253C, 0x92}, {0x254B, 0x93}, {0x2524, 0x94},
        {0x251C, 0x95}, {0x2534, 0x96}, {0x252C, 0x97}, {0x252B, 0x98}, {0x2523, 0x99},
        {0x253B, 0x9A}, {0x2533, 0x9B}, {0x2518, 0x9C}, {0x2514, 0x9D}, {0x2510, 0x9E},
        {0x250C, 0x9F}, {0x20AC, 0xA4}, {0x221E, 0xFF}};
    for (const TFontMapEntry &e : kGlyphs)
        map[n++] = e;
    return map;
}();

bool isContinuation(const QByteArray &s, qsizetype i)
{
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// One character of UTF-8 as the compiler's source reader takes it: a lead
// byte whose continuation bytes are missing stands for itself.
char32_t nextCodePoint(const QByteArray &s, qsizetype &i)
{
    const unsigned char b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = b;
    if (b >= 0xF8) {
        ++i;
        return U'?';
    }
    if (b >= 0xF0) {
        extra = 3;
        cp = b & 0x07;
    } else if (b >= 0xE0) {
        extra = 2;
        cp = b & 0x0F;
    } else if (b >= 0xC0) {
        extra = 1;
        cp = b & 0x1F;
    }
    for (int k = 1; k <= extra; ++k)
        if (!isContinuation(s, i + k)) {
            ++i;
            return b;
        }
    for (int k = 1; k <= extra; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += 1 + extra;
    return extra ? cp : b;
}

} // namespace

int fileTypeFromName(const QString &fileName, int current)
{
    const QString suffix = QFileInfo(fileName).suffix().toUpper();
    if (suffix == "SPIN")
        return ftSpin;
    if (suffix == "PBAS")
        return ftPropBasic;
    return current;
}

TDecodedSource decodeSourceBytes(const QByteArray &bytes)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 2 || !((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF)))
        return {bytes, false};
    const bool littleEndian = byte(0) == 0xFF;
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = littleEndian ? char16_t(byte(i) | byte(i + 1) << 8)
                                           : char16_t(byte(i) << 8 | byte(i + 1));
        text.append(QChar(unit));
    }
    return {text.toUtf8(), true};
}

bool containsNonAscii(const QByteArray &utf8)
{
    for (char c : utf8)
        if (static_cast<unsigned char>(c) > 127)
            return true;
    return false;
}

QByteArray encodeSourceBytes(const QByteArray &utf8, bool asUtf16)
{
    if (!asUtf16)
        return utf8;
    const QString text = QString::fromUtf8(utf8);
    QByteArray out("\xFF\xFE", 2);
    out.reserve(2 + text.size() * 2);
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == 0)
            continue;
        out.append(char(unit & 0xFF));
        out.append(char(unit >> 8));
    }
    return out;
}

unsigned char mapUnicodeToFont(char32_t codePoint)
{
    for (const TFontMapEntry &e : kFontMap)
        if (e.first == codePoint)
            return e.second;
    return '?';
}

char32_t mapFontToUnicode(unsigned char byte)
{
    for (const TFontMapEntry &e : kFontMap)
        if (e.second == byte)
            return e.first;
    return byte;
}

QByteArray asciiForPropBasic(const QByteArray &utf8)
{
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        const unsigned char b = cp > 0xFF ? mapUnicodeToFont(cp) : static_cast<unsigned char>(cp);
        out.append(b > 127 ? '?' : char(b));
    }
    return out;
}

int TParallaxTabs::spacesToInsert(const std::vector<int> &stops, int caretColumn)
{
    for (int stop : stops)
        if (stop >= caretColumn)
            return stop - caretColumn + 1;
    return kSpacesPastLastStop;
}

int smartTabSpaces(const QString &lineAbove, int caretColumn0)
{
    qsizetype i = caretColumn0;
    const auto blank = [&](qsizetype k) { return lineAbove[k] == ' ' || lineAbove[k] == '\t'; };
    const auto end = [&](qsizetype k) { return k >= lineAbove.size() || lineAbove[k] == '\n' || lineAbove[k] == '\r'; };
    while (!end(i) && !blank(i))
        ++i;
    while (!end(i) && blank(i))
        ++i;
    return end(i) ? 0 : int(i - caretColumn0);
}

QByteArray editorBytes(QsciScintilla *editor)
{
    const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto *data = reinterpret_cast<const char *>(
        editor->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return QByteArray(data, length);
}

void setEditorBytes(QsciScintilla *editor, const QByteArray &bytes)
{
    const bool readOnly = editor->isReadOnly();
    editor->setReadOnly(false);
    editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()),
                          bytes.constData());
    editor->setReadOnly(readOnly);
}
