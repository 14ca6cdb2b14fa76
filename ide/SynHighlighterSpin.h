// The editor's highlighters: `TSynSpinHighlighter` colours Spin by sections with folds,
// `TPropBasicHighlighter` is the keyword highlighter of PropBasic tabs.
//
// Both are thin QScintilla lexers over plain scanners (SpinScanner, PropBasicKeywords).
// The Spin lexer keeps each line's end state in the editor's per-line state and its fold
// level in the editor's fold levels; after an edit it re-scans from the edited line and
// stops at the first later line whose end state is unchanged, because the lines after
// it still hold styles made from that same state.
//
// QScintilla binds a lexer to one editor, so every Spin tab gets its own lexer; the
// attribute table and the block-indicator switch are shared by all of them.
//
// How a tab uses them:
//     configureHighlighter(editor, fileType, syntaxHighlight, font, paper, text);
//     int kind = TSynSpinHighlighter::lineKind(editor, caretLine + 1); // Parallax tabs
#pragma once

#include "PropBasicKeywords.h"
#include "SpinScanner.h"

#include <QColor>
#include <QFont>
#include <Qsci/qscilexercustom.h>

#include <string>

class QsciScintilla;

class TSynSpinHighlighter : public QsciLexerCustom {
    Q_OBJECT
public:
    explicit TSynSpinHighlighter(QObject *parent = nullptr);
    ~TSynSpinHighlighter() override;

    const char *language() const override; // "SPIN Language highlighter"
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QColor defaultPaper(int style) const override;
    QFont defaultFont(int style) const override;
    bool defaultEolFill(int style) const override;
    int defaultStyle() const override;            // "Default"
    const char *wordCharacters() const override;  // 0-9, A-Z, _, a-z
    void styleText(int start, int end) override;
    void setEditor(QsciScintilla *editor) override;

    // Editor style number of an attribute on a line of a section kind, and back (-1 for a
    // style the highlighter does not use).
    static int styleFor(TSpinAttribute attribute, int section);
    static int attributeOfStyle(int style);
    static int sectionOfStyle(int style);

    // The editor font; bold attributes get its bold form.
    void setBaseFont(const QFont &font);
    QFont baseFont() const { return m_font; }

    // The section kind of a line for the Parallax tab key: 1 CON, 2 VAR, 3 OBJ, 4 DAT,
    // 5 PUB or PRI, 255 before any section, -1 past the text. `lineNumber` counts from
    // 1. Colours the text up to that line first when the editor has not done so yet.
    int lineKind(int lineNumber);
    // The same for whatever editor: -1 when it has no Spin highlighter.
    static int lineKind(QsciScintilla *editor, int lineNumber);

    // Block group indicators, one switch for every Spin editor (off at start-up).
    static void setBlockIndicators(bool on);
    static bool blockIndicators();

    // Restyle the whole text (after a change of attributes or switches).
    void invalidate();
    // Lines scanned for styling since creation; the benchmark and the tests read it to
    // see how much an edit re-colours.
    quint64 linesScanned() const { return m_linesScanned; }

private slots:
    void textModified(int position, int modificationType, const char *text, int length, int linesAdded, int line,
                      int foldLevelNow, int foldLevelPrev, int token, int annotationLinesAdded);

private:
    long send(unsigned int message, long wParam = 0, long lParam = 0) const;
    int storedLevel(int line) const;
    void setLevel(int line, int level, bool header);
    int peekLevel(int line, const TSpinRange &start);
    bool colourLine(int line, int lineCount, const TSpinRange &start);
    void flushStyles(long chunkStart);

    TSpinScanner m_scanner;
    TSpinLine m_line;
    std::string m_styles; // style bytes of the range being coloured
    QFont m_font;
    quint64 m_linesScanned = 0;
    // Lines [0, m_consistentEnd) hold styles made from their predecessor's current end
    // state, apart from lines edited since (all at or before m_dirtyLast).
    int m_consistentEnd = 0;
    int m_dirtyLast = -1;
    long m_joinedState = 0; // end state of the last line a pending deletion removes
};

class TPropBasicHighlighter : public QsciLexerCustom {
    Q_OBJECT
public:
    explicit TPropBasicHighlighter(QObject *parent = nullptr);

    const char *language() const override; // "PropBasic"
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QColor defaultPaper(int style) const override;
    QFont defaultFont(int style) const override;
    const char *wordCharacters() const override; // printable ASCII from ! to ~
    void styleText(int start, int end) override;

    // The tab's font, background and default text colour (EditorColour, EditorFontColour).
    void setLook(const QFont &font, const QColor &paper, const QColor &text);

private:
    QFont m_font;
    QColor m_paper = Qt::white;
    QColor m_text = Qt::black;
    std::vector<TPropBasicRun> m_runs;
    std::string m_styles;
};

// Attaches, keeps or removes the highlighter of an editor tab: with `syntaxHighlight` on,
// FileType 1 gets a Spin highlighter, FileType 2 the PropBasic one, FileType 0 none; off
// removes it. An attached highlighter of the right kind is kept and only takes the new
// font and colours (`paper` and `text` are EditorColour and EditorFontColour: PropBasic
// tabs and tabs without a highlighter use them; Spin tabs are white with black text, the
// sections carry the colour). Returns the editor's lexer, owned by the editor, or nullptr.
QsciLexer *configureHighlighter(QsciScintilla *editor, int fileType, bool syntaxHighlight, const QFont &font,
                                const QColor &paper, const QColor &text);
