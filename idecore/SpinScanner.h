// The Spin highlighter's scanner: one line at a time, no widgets.
//
// The editor colours Spin by sections. Every line is scanned with the range state
// the previous line ended in (section kind, plain-comment depth, documentation-comment
// depth) and yields its coloured runs, the state it ends in and the fold levels it
// passes through. Keeping this apart from the QScintilla lexer lets the tests and the
// benchmark drive it directly, and lets the lexer re-scan only the lines whose start
// state changed.
//
// Token classes, section kinds and attributes carry the numbers the colour tables
// use. Words are classified through the compiler's own reserved-word table
// (LookupReservedWord), so the editor and the compiler never disagree on a keyword.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Token classes of the scanner.
enum TSpinTokenClass : std::uint8_t {
    stcText = 0,     // identifiers, whitespace, punctuation
    stcComment = 1,  // any comment text, and the tokens that close comments
    stcDoc = 2,      // the `{{` that opens a documentation comment
    stcBlock = 3,    // section keywords
    stcNumber = 4,
    stcSpinWord = 5, // Spin instructions (and DAT directives, drawn as text)
    stcOperator = 6,
    stcConstant = 7,
    stcAsm = 8,      // PASM instructions, conditions and effects
    stcString = 9,
    stcFlow = 10,    // flow-control words
    stcMem = 11,     // BYTE, WORD and LONG in DAT sections
};

// Section kinds: 0 before any section; primary and alternate kind per section type.
enum TSpinSection : std::uint8_t {
    ssNone = 0,
    ssCon = 1,
    ssConAlt = 2,
    ssDat = 3,
    ssDatAlt = 4,
    ssObj = 5,
    ssObjAlt = 6,
    ssPub = 7,
    ssPubAlt = 8,
    ssPri = 9,
    ssPriAlt = 10,
    ssVar = 11,
    ssVarAlt = 12,
};
inline constexpr int kSpinSectionCount = 13;

// The highlighter's attributes, in the order of its attribute list; Background (not in
// that list) paints each line behind its last token.
enum TSpinAttribute : std::uint8_t {
    saText,
    saDefault,
    saSym,
    saNum,
    saBlock,
    saComment,
    saOperator,
    saConstant,
    saAsm,
    saString,
    saFlow,
    saDoc,
    saBlockIndicator,
    saMem,
    saBackground,
};
inline constexpr int kSpinAttributeCount = 15; // including Background

struct TSpinAttributeInfo {
    const char *name;
    std::uint32_t foreground; // 0xRRGGBB; Comment, Doc and BlockIndicator follow the section
    bool bold;
};
const TSpinAttributeInfo &spinAttributeInfo(TSpinAttribute attribute);

// Colours, 0xRRGGBB. A shade by `percent` multiplies each channel by the single-precision
// factor (100 + percent) / 100, truncates and caps at 255.
std::uint32_t shadeColour(std::uint32_t rgb, int percent);
std::uint32_t sectionBackground(int section);
std::uint32_t sectionCommentColour(int section);        // -50 %
std::uint32_t sectionDocColour(int section);            // -75 %
std::uint32_t sectionBlockIndicatorColour(int section); // -50 %
// The foreground of `attribute` on a line of `section`.
std::uint32_t attributeForeground(TSpinAttribute attribute, int section);

// Line kinds the Parallax tab key reads: 1 CON, 2 VAR, 3 OBJ, 4 DAT, 5 PUB or PRI,
// 255 before any section.
int lineKindOfSection(int section);

// The state carried from one line to the next.
struct TSpinRange {
    std::uint8_t section = ssNone;
    std::uint8_t commentDepth = 0; // nested plain brace comments
    std::uint8_t docDepth = 0;     // documentation comments
    bool sectionFold = false;      // a section keyword has opened a fold

    // Bits 0-3 section kind, bit 4 the section fold, bits 24-27 documentation depth,
    // bits 28-31 comment depth (both capped at 15).
    std::uint32_t pack() const;
    static TSpinRange unpack(std::uint32_t packed);
    // Fold regions open at the end of a line with this state.
    int foldLevel() const { return (sectionFold ? 1 : 0) + (commentDepth > 0) + (docDepth > 0); }
    bool operator==(const TSpinRange &) const = default;
};

// One coloured stretch of a line (byte offsets from the line start).
struct TSpinRun {
    std::uint32_t start;
    std::uint32_t length;
    TSpinAttribute attribute;
    std::uint8_t section; // its background
};

// Everything a scanned line gives to the editor.
struct TSpinLine {
    std::vector<TSpinRun> runs;
    TSpinRange end;          // state after the line
    int startLevel = 0;      // fold level at the start (the previous line's end)
    int lowestLevel = 0;     // lowest fold level reached within the line
    bool opensSection = false;
    // The level the editor files the line under: a line that opens a section or
    // closes one comment and opens another starts its own fold at its lowest level;
    // any other line belongs to the folds open at its start, so the line that closes
    // a comment stays inside that comment's fold.
    int displayLevel() const;
    // Fold regions opened and closed within the line (a section keyword closes the
    // previous section's region here, although the editor ends it on the line before).
    int foldsOpened() const { return end.foldLevel() - lowestLevel; }
    int foldsClosed() const { return startLevel - lowestLevel; }
};

class TSpinScanner {
public:
    // Starts a line; `lineIndex` is 0-based. The state is the previous line's end state.
    void setLine(std::string_view text, int lineIndex);
    void next();
    bool atEol() const { return m_tokenStart >= m_text.size(); }

    std::size_t tokenStart() const { return m_tokenStart; } // 0-based byte offset
    std::size_t tokenLength() const { return m_pos - m_tokenStart; }
    std::string_view tokenText() const { return m_text.substr(m_tokenStart, tokenLength()); }
    TSpinTokenClass tokenClass() const { return m_class; }
    TSpinAttribute tokenAttribute() const;
    int tokenCount() const { return m_tokenCount; }
    int lineIndex() const { return m_lineIndex; }

    TSpinRange range() const { return m_range; }
    void setRange(const TSpinRange &range) { m_range = range; }
    void resetRange() { m_range = {}; }

    // When on, section keywords are drawn with the BlockIndicator attribute.
    void setBlockIndicators(bool on) { m_blockIndicators = on; }
    bool blockIndicators() const { return m_blockIndicators; }

    // The whole line in one call, starting from `start`. `out` is reused.
    void scanLine(std::string_view text, int lineIndex, const TSpinRange &start, TSpinLine &out);

private:
    void scanToken();
    void comment();
    void number();
    void word();
    void operatorRun();
    void string();
    void otherRun();
    void changeSection(int blockType);
    int level() const { return m_range.foldLevel(); }
    void noteLevel();
    char at(std::size_t i) const { return i < m_text.size() ? m_text[i] : '\0'; }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_tokenStart = 0;
    TSpinTokenClass m_class = stcText;
    bool m_sectionToken = false;
    TSpinRange m_range;
    int m_lineIndex = 0;
    int m_tokenCount = 0;
    int m_startLevel = 0;
    int m_lowestLevel = 0;
    bool m_opensSection = false;
    bool m_blockIndicators = false;
};

// Fold regions of a whole text, 0-based inclusive line ranges, as the editor shows
// them: a region starts on a line whose successor has a higher display level and runs
// over the following lines of higher level.
struct TSpinFoldRegion {
    int first;
    int last;
    bool operator==(const TSpinFoldRegion &) const = default;
};
std::vector<TSpinFoldRegion> spinFoldRegions(const std::vector<std::string_view> &lines);
