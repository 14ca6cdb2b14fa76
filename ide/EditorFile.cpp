// Source-file encodings, the PropBasic ASCII rule and the tab keys.
#include "EditorFile.h"

#include "source.h"

#include <Qsci/qsciscintilla.h>

#include <QFileInfo>
#include <QStringDecoder>

namespace {

// True only for a byte of the form 10xxxxxx that lies inside `s`; an index past the end counts as
// missing, so a sequence cut off at the end of the text is caught.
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
    // Bytes F8 to FF cannot start UTF-8: one byte is used up and read as '?'.
    if (b >= 0xF8) {
        ++i;
        return U'?';
    }
    // The lead byte sets how many continuation bytes follow and keeps its payload bits; bytes 80
    // to BF fall through with no extra bytes and come back as themselves.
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
    // Every continuation byte is checked before any is used up; on a gap only the lead byte is
    // used, as its own value, so E2 41 gives 0xE2 and then 'A'.
    for (int k = 1; k <= extra; ++k)
        if (!isContinuation(s, i + k)) {
            ++i;
            return b;
        }
    // Six bits per continuation byte, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    for (int k = 1; k <= extra; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += 1 + extra;
    return extra ? cp : b;
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes); // decoding happens on conversion
    // Empty input counts as not UTF-8.
    return !text.isEmpty() && !decoder.hasError();
}

} // namespace

int fileTypeFromName(const QString &fileName, int current)
{
    // The comparison is on the upper-cased text after the last dot, so ".spin" and ".Spin" also
    // give Spin.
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
    std::size_t start = 0;
    const TSourceEncoding encoding =
        DetectEncoding(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), start);
    // A UTF-8 mark stays in the text: the editor keeps the bytes it was given.
    if (encoding == TSourceEncoding::Utf8)
        return {bytes, false, containsNonAscii(bytes) && isValidUtf8(bytes)};
    const bool littleEndian = encoding == TSourceEncoding::Utf16LE;
    QString text;
    text.reserve(bytes.size() / 2);
    // Units are read in pairs from `start`, so an odd last byte is dropped; little-endian 41 00
    // gives 'A'.
    for (auto i = static_cast<qsizetype>(start); i + 1 < bytes.size(); i += 2) {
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
    // The output is always little-endian with an FF FE mark, even for a file read as big-endian.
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

// The compiler's font map, so the editor and the compiler agree on every cell.
unsigned char mapUnicodeToFont(char32_t codePoint)
{
    return MapUnicodeToFont(codePoint);
}

char32_t mapFontToUnicode(unsigned char byte)
{
    return MapFontToUnicode(byte);
}

QByteArray asciiForPropBasic(const QByteArray &utf8)
{
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        // Code points up to 0xFF stay as their byte and higher ones go through the font map; any
        // result above 127 becomes '?', so é (C3 A9, 0xE9) is written as '?'.
        const unsigned char b = cp > 0xFF ? mapUnicodeToFont(cp) : static_cast<unsigned char>(cp);
        out.append(b > 127 ? '?' : char(b));
    }
    return out;
}

int TParallaxTabs::spacesToInsert(const std::vector<int> &stops, int caretColumn)
{
    // The first stop at or right of the caret wins, so the stops are expected in ascending order;
    // stops {2, 8} with caret column 3 give 8 - 3 + 1 = 6 spaces.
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
    // The rest of the word at the caret is skipped, then the blanks after it; "abc  def" with
    // caret 1 stops at 5, giving 4 spaces, and a caret past the line's end gives 0.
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
    // Read-only is lifted for the clear and append and then set back as it was.
    const bool readOnly = editor->isReadOnly();
    editor->setReadOnly(false);
    editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()),
                          bytes.constData());
    editor->setReadOnly(readOnly);
}
