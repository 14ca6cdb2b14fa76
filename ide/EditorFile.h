// One editor tab and the rules for the bytes of source files on disk.
//
// Sources are plain 8-bit or UTF-8 text, or UTF-16 behind a byte order mark
// (FF FE little-endian, FE FF big-endian).  The editor always holds UTF-8;
// `decodeSourceBytes` turns file bytes into editor bytes and
// `encodeSourceBytes` does the reverse when a tab is saved.  PropBasic
// sources must stay ASCII, so `asciiForPropBasic` maps text into the Parallax
// font code page and replaces whatever is left above 127 by "?".
// `TParallaxTabs` holds the tab-stop rule of the Parallax tab key.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class QsciScintilla;

enum TFileType { ftOther = 0, ftSpin = 1, ftPropBasic = 2 };

struct TEditFile {
    QString Title;
    QString FileName;
    QString Port;
    bool Modified = false;
    bool Unicode = false;
    bool Utf8 = false;     // read from a UTF-8 file with non-ASCII text: saved as UTF-8 again
    bool OnDisk = false;
    bool ReadOnly = false;
    int FileType = ftOther;
    bool TopFile = false;
    QsciScintilla *Editor = nullptr; // owned by the editor area widget
};

// ".SPIN" gives Spin, ".PBAS" PropBasic; any other extension keeps `current`.
int fileTypeFromName(const QString &fileName, int current);

struct TDecodedSource {
    QByteArray utf8;
    bool unicode = false;  // the bytes began with a UTF-16 byte order mark
    bool utf8File = false; // no mark, non-ASCII bytes, and all of them valid UTF-8
};
TDecodedSource decodeSourceBytes(const QByteArray &bytes);

bool containsNonAscii(const QByteArray &utf8);

// FF FE and UTF-16 little-endian units (units of value 0 are left out) when
// `asUtf16`; otherwise the UTF-8 bytes unchanged.
QByteArray encodeSourceBytes(const QByteArray &utf8, bool asUtf16);

// The Parallax font's byte for a Unicode code point, or '?' when it has none.
unsigned char mapUnicodeToFont(char32_t codePoint);
// The code point the chart shows for a font byte.
char32_t mapFontToUnicode(unsigned char byte);

// UTF-8 decoded as the compiler decodes it, mapped into the font code page,
// and every byte still above 127 replaced by '?'.
QByteArray asciiForPropBasic(const QByteArray &utf8);

// The Parallax tab key: stops are zero-based columns (characters before the
// stop); the caret column counts from 1.
class TParallaxTabs {
public:
    static constexpr int kSpacesPastLastStop = 25;
    // Block kinds as the Spin highlighter reports them: 1 CON, 2 VAR, 3 OBJ,
    // 4 DAT, 5 PUB/PRI; anything else counts as 5.
    static int normaliseBlockKind(int kind) { return kind >= 1 && kind <= 5 ? kind : 5; }
    static int spacesToInsert(const std::vector<int> &stops, int caretColumn);
};

// Smart tabs: the caret moves under the start of the next word of the line
// above (the nearest one that is not blank).  Returns the spaces to insert,
// or 0 when the line above has no word start right of the caret.
int smartTabSpaces(const QString &lineAbove, int caretColumn0);

// Raw editor bytes (the document as UTF-8) and their replacement.
QByteArray editorBytes(QsciScintilla *editor);
void setEditorBytes(QsciScintilla *editor, const QByteArray &bytes);
