// The Spin and PropBasic highlighters as QScintilla lexers (see SynHighlighterSpin.h).
#include "SynHighlighterSpin.h"

#include <Qsci/qsciscintilla.h>

#include <QList>

#include <algorithm>

namespace {

using Sci = QsciScintillaBase;

// Spin style numbers skip this block of eight so that they never overwrite the editor's predefined
// styles.
constexpr int kFirstReservedStyle = Sci::STYLE_DEFAULT; // 32..39 are the editor's own
constexpr int kReservedStyleCount = 8;
// There is one style for each section and attribute pair.
constexpr int kSpinStyleCount = kSpinSectionCount * kSpinAttributeCount;

// Indexed by the section number that sectionOfStyle returns; description uses these names.
const char *const kSectionNames[kSpinSectionCount] = {
    "no section", "CON", "CON alternate", "DAT", "DAT alternate", "OBJ", "OBJ alternate",
    "PUB", "PUB alternate", "PRI", "PRI alternate", "VAR", "VAR alternate",
};

// Takes 0xRRGGBB apart, so 0x204060 gives red 0x20, green 0x40 and blue 0x60.
QColor rgb(std::uint32_t colour)
{
    return QColor((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

// Every live Spin highlighter registers here so that setBlockIndicators can reach them all. The
// function-local static is built on first use.
QList<TSynSpinHighlighter *> &liveSpinHighlighters()
{
    static QList<TSynSpinHighlighter *> list;
    return list;
}

// Shared by all Spin highlighters; each new one copies it into its scanner.
bool g_blockIndicators = false;

// Detaches and disposes of the editor's lexer when the editor owns it.
void removeLexer(QsciScintilla *editor)
{
    QsciLexer *current = editor->lexer();
    if (!current)
        return;
    // Lines folded away would stay hidden without fold markers, and the text would keep
    // the highlighter's style numbers instead of the plain style.
    editor->clearFolds();
    editor->setLexer(nullptr);
    editor->SendScintilla(QsciScintillaBase::SCI_CLEARDOCUMENTSTYLE);
    // A lexer with another parent is left to its owner. deleteLater postpones destruction until
    // control returns to the event loop.
    if (current->parent() == editor)
        current->deleteLater();
}

// The text of [begin, end) without moving the editor's gap buffer further than needed
// (a pointer to the whole text would move it to the end on every keystroke).
std::string_view textRange(const QsciScintilla *editor, long begin, long end)
{
    // An empty or reversed range gives an empty view without asking the editor.
    if (end <= begin)
        return {};
    // Scintilla's range pointer stays valid only until the text changes, so the view must be used
    // before any edit.
    const auto *p = reinterpret_cast<const char *>(
        editor->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(begin), end - begin));
    return p ? std::string_view(p, static_cast<std::size_t>(end - begin)) : std::string_view();
}

QFont styledFont(const QFont &base, bool bold)
{
    QFont f = base;
    f.setBold(bold);
    return f;
}

} // namespace

// ---------------------------------------------------------------- TSynSpinHighlighter

TSynSpinHighlighter::TSynSpinHighlighter(QObject *parent) : QsciLexerCustom(parent)
{
    m_font = QFont("Monospace");
    m_font.setStyleHint(QFont::TypeWriter);
    m_scanner.setBlockIndicators(g_blockIndicators);
    setDefaultColor(Qt::black);
    setDefaultPaper(Qt::white);
    // Registration is undone in the destructor, so the list never holds a destroyed highlighter.
    liveSpinHighlighters().append(this);
}

TSynSpinHighlighter::~TSynSpinHighlighter()
{
    liveSpinHighlighters().removeOne(this);
}

const char *TSynSpinHighlighter::language() const
{
    return "SPIN Language highlighter";
}

int TSynSpinHighlighter::styleFor(TSpinAttribute attribute, int section)
{
    // The index is section × attribute count + attribute. Indexes below 32 are used as they are,
    // and the rest shift up by 8, so index 31 is style 31 and index 32 is style 40.
    const int index = section * kSpinAttributeCount + attribute;
    return index < kFirstReservedStyle ? index : index + kReservedStyleCount;
}

// The inverse of styleFor: style 40 gives index 32, and style 31 gives 31. It returns -1 for
// negative styles, for the reserved 32..39, and for anything past the last Spin style.
static int spinStyleIndex(int style)
{
    if (style < 0 || (style >= kFirstReservedStyle && style < kFirstReservedStyle + kReservedStyleCount))
        return -1;
    const int index = style < kFirstReservedStyle ? style : style - kReservedStyleCount;
    return index < kSpinStyleCount ? index : -1;
}

int TSynSpinHighlighter::attributeOfStyle(int style)
{
    const int index = spinStyleIndex(style);
    // The remainder of the index is the attribute, and the quotient in sectionOfStyle is the
    // section.
    return index < 0 ? -1 : index % kSpinAttributeCount;
}

int TSynSpinHighlighter::sectionOfStyle(int style)
{
    const int index = spinStyleIndex(style);
    return index < 0 ? -1 : index / kSpinAttributeCount;
}

QString TSynSpinHighlighter::description(int style) const
{
    const int attribute = attributeOfStyle(style);
    if (attribute < 0)
        return {};
    return QString("%1 (%2)").arg(spinAttributeInfo(TSpinAttribute(attribute)).name,
                                  kSectionNames[sectionOfStyle(style)]);
}

QColor TSynSpinHighlighter::defaultColor(int style) const
{
    const int attribute = attributeOfStyle(style);
    if (attribute < 0)
        return Qt::black;
    return rgb(attributeForeground(TSpinAttribute(attribute), sectionOfStyle(style)));
}

QColor TSynSpinHighlighter::defaultPaper(int style) const
{
    const int section = sectionOfStyle(style);
    // Styles outside the Spin range get the background of the no-section case.
    return rgb(sectionBackground(section < 0 ? ssNone : section));
}

QFont TSynSpinHighlighter::defaultFont(int style) const
{
    const int attribute = attributeOfStyle(style);
    // Bold applies only to valid Spin styles whose attribute is marked bold.
    return styledFont(m_font, attribute >= 0 && spinAttributeInfo(TSpinAttribute(attribute)).bold);
}

bool TSynSpinHighlighter::defaultEolFill(int) const
{
    // Whole lines carry the section colour, also the last line, which has no line end.
    return true;
}

int TSynSpinHighlighter::defaultStyle() const
{
    return styleFor(saDefault, ssNone);
}

const char *TSynSpinHighlighter::wordCharacters() const
{
    // These letters, digits and the underscore are what the editor treats as parts of a word.
    return "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
}

void TSynSpinHighlighter::setBaseFont(const QFont &font)
{
    m_font = font;
    setDefaultFont(font);
    // Every Spin style is refreshed, with each index mapped to its style number the same way
    // styleFor maps it.
    for (int index = 0; index < kSpinStyleCount; ++index) {
        const int style = index < kFirstReservedStyle ? index : index + kReservedStyleCount;
        const bool bold = spinAttributeInfo(TSpinAttribute(index % kSpinAttributeCount)).bold;
        setFont(styledFont(font, bold), style);
    }
}

void TSynSpinHighlighter::setEditor(QsciScintilla *newEditor)
{
    // The old editor's edits must stop reaching this highlighter. The reset below then marks
    // nothing as consistent and nothing as dirty for the new document.
    if (QsciScintilla *old = editor())
        disconnect(old, &QsciScintillaBase::SCN_MODIFIED, this, &TSynSpinHighlighter::textModified);
    QsciLexerCustom::setEditor(newEditor);
    m_consistentEnd = 0;
    m_dirtyLast = -1;
    if (newEditor)
        connect(newEditor, &QsciScintillaBase::SCN_MODIFIED, this, &TSynSpinHighlighter::textModified);
}

// Lines and positions are signed here; the editor takes its first argument unsigned.
long TSynSpinHighlighter::send(unsigned int message, long wParam, long lParam) const
{
    return editor()->SendScintilla(message, static_cast<unsigned long>(wParam), lParam);
}

int TSynSpinHighlighter::storedLevel(int line) const
{
    // Strips the header and other flags and the base offset, leaving the plain level.
    return static_cast<int>((send(Sci::SCI_GETFOLDLEVEL, line) & Sci::SC_FOLDLEVELNUMBERMASK) - Sci::SC_FOLDLEVELBASE);
}

void TSynSpinHighlighter::setLevel(int line, int level, bool header)
{
    const long value = (Sci::SC_FOLDLEVELBASE + level) | (header ? Sci::SC_FOLDLEVELHEADERFLAG : 0);
    // The fold level is written only when the value differs.
    if (send(Sci::SCI_GETFOLDLEVEL, line) != value)
        send(Sci::SCI_SETFOLDLEVEL, line, value);
}

// The display level of a line scanned from `start`, without styling it: the line
// before it needs it to know whether it heads a fold.
int TSynSpinHighlighter::peekLevel(int line, const TSpinRange &start)
{
    const long begin = send(Sci::SCI_POSITIONFROMLINE, line);
    const long end = send(Sci::SCI_GETLINEENDPOSITION, line);
    // Scans into m_line, so the result of the last coloured line is overwritten; callers take what
    // they need from m_line first.
    m_scanner.scanLine(textRange(editor(), begin, end), line, start, m_line);
    return m_line.displayLevel();
}

// Scans one line from `start` into m_line, queues its styles (the line end in the
// section's Background) and stores its end state. True when that state changed.
bool TSynSpinHighlighter::colourLine(int line, int lineCount, const TSpinRange &start)
{
    const long lineStart = send(Sci::SCI_POSITIONFROMLINE, line);
    const long lineEnd = send(Sci::SCI_GETLINEENDPOSITION, line);
    // The last line has no next line, so the document length stands in for its end.
    const long nextStart = line + 1 < lineCount ? send(Sci::SCI_POSITIONFROMLINE, line + 1) : send(Sci::SCI_GETLENGTH);
    m_scanner.scanLine(textRange(editor(), lineStart, lineEnd), line, start, m_line);
    ++m_linesScanned;
    for (const TSpinRun &run : m_line.runs)
        m_styles.append(run.length, static_cast<char>(styleFor(run.attribute, run.section)));
    // The characters between the line end and the next line's start are the line-end characters: 1
    // for LF, 2 for CRLF and 0 for the last line. They all get the section's Background style.
    m_styles.append(static_cast<std::size_t>(nextStart - lineEnd),
                    static_cast<char>(styleFor(saBackground, m_line.end.section)));
    // The packed end state is kept as Scintilla line state. Finding it unchanged tells styleText
    // that the next line's starting state has not moved.
    const auto state = m_line.end.pack();
    if (state == static_cast<std::uint32_t>(send(Sci::SCI_GETLINESTATE, line)))
        return false;
    send(Sci::SCI_SETLINESTATE, line, state);
    return true;
}

void TSynSpinHighlighter::flushStyles(long chunkStart)
{
    if (m_styles.empty())
        return;
    // One SETSTYLINGEX call styles the whole queued chunk from chunkStart, one style byte per
    // character.
    startStyling(static_cast<int>(chunkStart));
    editor()->SendScintilla(Sci::SCI_SETSTYLINGEX, m_styles.size(), m_styles.data());
    m_styles.clear();
}

// Colours whole lines from `start` (a line start) through the line holding `end - 1`.
// Each line starts from the state the line before it stored. A line whose end state
// comes out as stored, beyond every edited line, means the lines after it are still
// right, so colouring jumps over them.
void TSynSpinHighlighter::styleText(int start, int end)
{
    if (!editor())
        return;
    const long docLength = send(Sci::SCI_GETLENGTH);
    const int lineCount = static_cast<int>(send(Sci::SCI_GETLINECOUNT));
    end = static_cast<int>(std::min<long>(end, docLength));
    int line = static_cast<int>(send(Sci::SCI_LINEFROMPOSITION, start));
    // At the end of the text the empty last line needs its state and fold level too.
    const int lastLine = end >= docLength ? lineCount - 1
                         : end > start    ? static_cast<int>(send(Sci::SCI_LINEFROMPOSITION, end - 1))
                                          : line;

    TSpinRange range = line > 0 ? TSpinRange::unpack(static_cast<std::uint32_t>(send(Sci::SCI_GETLINESTATE, line - 1)))
                                : TSpinRange{};
    // -1 means there is no previous line to give a fold level to.
    int previousLevel = line > 0 ? storedLevel(line - 1) : -1;
    long chunkStart = send(Sci::SCI_POSITIONFROMLINE, line);
    bool stateChanged = false;
    m_styles.clear();

    while (line <= lastLine) {
        stateChanged = colourLine(line, lineCount, range);
        const int level = m_line.displayLevel();
        // A line's header flag depends on whether the line after it is deeper, so each line's
        // level is written once its successor has been scanned.
        if (line > 0)
            setLevel(line - 1, previousLevel, level > previousLevel);
        range = m_line.end;
        previousLevel = level;
        ++line;

        if (!stateChanged && line - 1 >= m_dirtyLast && line < m_consistentEnd && line < lineCount) {
            // The next line is not rescanned, so its stored level decides this line's header flag.
            setLevel(line - 1, level, storedLevel(line) > level);
            flushStyles(chunkStart);
            m_dirtyLast = -1;
            if (m_consistentEnd > lastLine) {
                // When every remaining requested line is already consistent, moving the styling
                // position to m_consistentEnd marks those lines as styled, and colouring stops
                // there.
                startStyling(static_cast<int>(m_consistentEnd < lineCount ? send(Sci::SCI_POSITIONFROMLINE, m_consistentEnd)
                                                                           : docLength));
                return;
            }
            line = m_consistentEnd;
            // Colouring resumes from the state stored by the line before the jump target.
            range = TSpinRange::unpack(static_cast<std::uint32_t>(send(Sci::SCI_GETLINESTATE, line - 1)));
            previousLevel = storedLevel(line - 1);
            chunkStart = send(Sci::SCI_POSITIONFROMLINE, line);
        }
    }
    const int last = line - 1;
    // The next line is only peeked at, never styled, to learn whether the last coloured line heads
    // a fold.
    setLevel(last, previousLevel, line < lineCount && peekLevel(line, range) > previousLevel);
    flushStyles(chunkStart);
    if (last >= m_dirtyLast)
        m_dirtyLast = -1;
    // A changed final state means the lines after `line` were coloured from another state, so
    // consistency ends at `line`. Otherwise the consistent stretch grows.
    m_consistentEnd = stateChanged ? line : std::max(m_consistentEnd, line);
}

// Edited lines lose their styles' guarantee; lines further down keep theirs, shifted.
// The last edited line must also keep, as its stored state, the end state its successor
// was coloured from, which the editor's own line bookkeeping does not do: a split line
// leaves the old end state on its first part, and a join keeps the first line's state.
void TSynSpinHighlighter::textModified(int position, int modificationType, const char *, int length, int linesAdded,
                                       int, int, int, int, int)
{
    if (!editor())
        return;
    // This runs before the deletion: it saves the state of the last line the deletion reaches,
    // because a join removes that line.
    if (modificationType & Sci::SC_MOD_BEFOREDELETE) {
        const long lastOld = send(Sci::SCI_LINEFROMPOSITION, position + length);
        m_joinedState = send(Sci::SCI_GETLINESTATE, lastOld);
        return;
    }
    if (!(modificationType & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT)))
        return;
    const int first = static_cast<int>(send(Sci::SCI_LINEFROMPOSITION, position));
    const bool insert = modificationType & Sci::SC_MOD_INSERTTEXT;
    // For an insertion, the last edited line is the first plus the lines added; a deletion leaves
    // just the first.
    const int last = insert ? first + std::max(0, linesAdded) : first;
    if (insert && last > first)
        send(Sci::SCI_SETLINESTATE, last, send(Sci::SCI_GETLINESTATE, first));
    else if (!insert && linesAdded < 0)
        send(Sci::SCI_SETLINESTATE, first, m_joinedState);
    // A dirty mark below the edit shifts by the lines added, but never above the first edited
    // line.
    if (m_dirtyLast > first)
        m_dirtyLast = std::max(first, m_dirtyLast + linesAdded);
    m_dirtyLast = std::max(m_dirtyLast, last);
    if (m_consistentEnd > first)
        m_consistentEnd = std::max(first, m_consistentEnd + linesAdded);
}

int TSynSpinHighlighter::lineKind(int lineNumber)
{
    if (!editor())
        return -1;
    // lineNumber counts from 1, while Scintilla lines count from 0.
    const int index = lineNumber - 1;
    const int lineCount = static_cast<int>(send(Sci::SCI_GETLINECOUNT));
    if (index < 0 || index >= lineCount)
        return -1;
    const long needed = index + 1 < lineCount ? send(Sci::SCI_POSITIONFROMLINE, index + 1) : send(Sci::SCI_GETLENGTH);
    const long styled = send(Sci::SCI_GETENDSTYLED);
    // The text is styled through the end of the line first, so its stored state is current before
    // it is read.
    if (styled < needed)
        send(Sci::SCI_COLOURISE, styled, needed);
    const auto state = static_cast<std::uint32_t>(send(Sci::SCI_GETLINESTATE, index));
    // The kind comes from the section the line ends in.
    return lineKindOfSection(TSpinRange::unpack(state).section);
}

int TSynSpinHighlighter::lineKind(QsciScintilla *editor, int lineNumber)
{
    // Editors without a Spin lexer give -1.
    auto *spin = editor ? qobject_cast<TSynSpinHighlighter *>(editor->lexer()) : nullptr;
    return spin ? spin->lineKind(lineNumber) : -1;
}

void TSynSpinHighlighter::setBlockIndicators(bool on)
{
    // Changing the setting makes every live Spin highlighter rescan its whole document.
    if (g_blockIndicators == on)
        return;
    g_blockIndicators = on;
    for (TSynSpinHighlighter *spin : liveSpinHighlighters()) {
        spin->m_scanner.setBlockIndicators(on);
        spin->invalidate();
    }
}

bool TSynSpinHighlighter::blockIndicators()
{
    return g_blockIndicators;
}

void TSynSpinHighlighter::invalidate()
{
    // Nothing is treated as consistent afterwards. Styling restarts at 0, and the viewport update
    // draws the lines again.
    m_consistentEnd = 0;
    m_dirtyLast = -1;
    if (!editor())
        return;
    startStyling(0);
    editor()->viewport()->update();
}

// ---------------------------------------------------------------- TPropBasicHighlighter

TPropBasicHighlighter::TPropBasicHighlighter(QObject *parent) : QsciLexerCustom(parent)
{
    m_font = QFont("Monospace");
    m_font.setStyleHint(QFont::TypeWriter);
}

const char *TPropBasicHighlighter::language() const
{
    return "PropBasic";
}

QString TPropBasicHighlighter::description(int style) const
{
    // Names are indexed by style number; out-of-range styles get an empty string.
    static const char *const kNames[kPropBasicStyleCount] = {"Default", "Comment", "String", "Number", "Keyword",
                                                             "Object"};
    return style >= 0 && style < kPropBasicStyleCount ? QString(kNames[style]) : QString();
}

QColor TPropBasicHighlighter::defaultColor(int style) const
{
    switch (style) {
    case pbsComment: return QColor(0x80, 0x80, 0x80);
    case pbsString: return QColor(0xFF, 0x00, 0x00);
    case pbsNumber: return QColor(0x00, 0x80, 0x80);
    // Default, Keyword and Object take the text colour set by setLook; only comments, strings and
    // numbers have fixed colours.
    default: return m_text;
    }
}

QColor TPropBasicHighlighter::defaultPaper(int) const
{
    return m_paper;
}

QFont TPropBasicHighlighter::defaultFont(int style) const
{
    return styledFont(m_font, style == pbsKeyword || style == pbsObject);
}

const char *TPropBasicHighlighter::wordCharacters() const
{
    return "!#$%&()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\"'";
}

void TPropBasicHighlighter::setLook(const QFont &font, const QColor &paper, const QColor &text)
{
    m_font = font;
    m_paper = paper;
    m_text = text;
    setDefaultFont(font);
    setDefaultPaper(paper);
    setDefaultColor(text);
    // Every style gets the given paper, its own font and its own colour, computed from the values
    // just stored.
    for (int style = 0; style < kPropBasicStyleCount; ++style) {
        setFont(defaultFont(style), style);
        setPaper(paper, style);
        setColor(defaultColor(style), style);
    }
}

void TPropBasicHighlighter::styleText(int start, int end)
{
    QsciScintilla *ed = editor();
    if (!ed)
        return;
    const long docLength = ed->SendScintilla(Sci::SCI_GETLENGTH);
    const int lineCount = static_cast<int>(ed->SendScintilla(Sci::SCI_GETLINECOUNT));
    end = static_cast<int>(std::min<long>(end, docLength));
    int line = static_cast<int>(ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, start));
    // Unlike the Spin lexer, no state passes from line to line, so each requested line is scanned
    // on its own.
    const int lastLine = end > start ? static_cast<int>(ed->SendScintilla(Sci::SCI_LINEFROMPOSITION, end - 1)) : line;
    const long chunkStart = ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, line);
    m_styles.clear();
    for (; line <= lastLine; ++line) {
        const long lineStart = ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, line);
        const long lineEnd = ed->SendScintilla(Sci::SCI_GETLINEENDPOSITION, line);
        const long nextStart = line + 1 < lineCount ? ed->SendScintilla(Sci::SCI_POSITIONFROMLINE, line + 1) : docLength;
        scanPropBasicLine(textRange(ed, lineStart, lineEnd), m_runs);
        for (const TPropBasicRun &run : m_runs)
            m_styles.append(run.length, static_cast<char>(run.style));
        // Line-end characters take the default style.
        m_styles.append(static_cast<std::size_t>(nextStart - lineEnd), static_cast<char>(pbsDefault));
    }
    if (m_styles.empty())
        return;
    // Styling always begins at the start of the first requested line, covering the whole lines
    // scanned.
    startStyling(static_cast<int>(chunkStart));
    ed->SendScintilla(Sci::SCI_SETSTYLINGEX, m_styles.size(), m_styles.data());
}

// ---------------------------------------------------------------- configureHighlighter

QsciLexer *configureHighlighter(QsciScintilla *editor, int fileType, bool syntaxHighlight, const QFont &font,
                                const QColor &paper, const QColor &text)
{
    if (!editor)
        return nullptr;
    // Only file types 1 (Spin) and 2 (PropBasic) get a lexer.
    constexpr int kSpinFile = 1;
    constexpr int kPropBasicFile = 2;
    if (!syntaxHighlight || (fileType != kSpinFile && fileType != kPropBasicFile)) {
        // Without a lexer the editor falls back to its own default style, which is
        // the tab's colours and font.
        removeLexer(editor);
        editor->setFont(font);
        editor->setPaper(paper);
        editor->setColor(text);
        return nullptr;
    }
    if (fileType == kSpinFile) {
        // An existing Spin lexer is kept and only given a new font, so its stored line states
        // survive.
        auto *spin = qobject_cast<TSynSpinHighlighter *>(editor->lexer());
        if (!spin) {
            removeLexer(editor);
            // The lexer is parented to the editor, so a later removeLexer deletes it.
            spin = new TSynSpinHighlighter(editor);
            spin->setBaseFont(font);
            editor->setLexer(spin);
        } else if (spin->baseFont() != font) {
            spin->setBaseFont(font);
        }
        return spin;
    }
    auto *basic = qobject_cast<TPropBasicHighlighter *>(editor->lexer());
    if (!basic) {
        removeLexer(editor);
        basic = new TPropBasicHighlighter(editor);
        // PropBasic uses the tab's paper and text colours, so setLook runs whether the lexer is
        // new or reused.
        basic->setLook(font, paper, text);
        editor->setLexer(basic);
    } else {
        basic->setLook(font, paper, text);
    }
    return basic;
}
