// The Spin line scanner and the PropBasic word lists, driven directly (no editor).
#include "PropBasicKeywords.h"
#include "SpinScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct TToken {
    std::string text;
    TSpinTokenClass cls;
    TSpinAttribute attribute;
    int section;
};

// Every token of `line`, scanned from `range`, which ends as the line's end state.
std::vector<TToken> tokens(const std::string &line, TSpinRange &range)
{
    TSpinScanner scanner;
    scanner.setRange(range);
    scanner.setLine(line, 0);
    std::vector<TToken> out;
    while (!scanner.atEol()) {
        out.push_back({std::string(scanner.tokenText()), scanner.tokenClass(), scanner.tokenAttribute(),
                       scanner.range().section});
        scanner.next();
    }
    range = scanner.range();
    return out;
}

// The attribute of the first token spelled `word` when `line` follows `prelude`.
TSpinAttribute attributeOf(const std::vector<std::string> &prelude, const std::string &line,
                           const std::string &word)
{
    TSpinRange range;
    for (const std::string &p : prelude)
        tokens(p, range);
    for (const TToken &t : tokens(line, range))
        if (t.text == word)
            return t.attribute;
    return saBackground; // not found: no token has this attribute
}

// End-of-line section kind of every line of a text.
std::vector<int> sections(const std::vector<std::string> &lines)
{
    TSpinRange range;
    std::vector<int> out;
    for (const std::string &line : lines) {
        tokens(line, range);
        out.push_back(range.section);
    }
    return out;
}

} // namespace

TEST(SpinScanner, SectionColoursAndShades)
{
    struct TRow {
        std::uint32_t background, comment, doc;
    };
    const std::array<TRow, 13> rows = {{
        {0xFFFFFF, 0x7F7F7F, 0x3F3F3F},
        {0xFDF3A8, 0x7E7954, 0x3F3C2A},
        {0xEFE9B4, 0x77745A, 0x3B3A2D},
        {0xBFFFC8, 0x5F7F64, 0x2F3F32},
        {0xB3EFBB, 0x59775D, 0x2C3B2E},
        {0xFFBFBF, 0x7F5F5F, 0x3F2F2F},
        {0xEFB3B3, 0x775959, 0x3B2C2C},
        {0xBFDFFF, 0x5F6F7F, 0x2F373F},
        {0xB3D1EF, 0x596877, 0x2C343B},
        {0xBFF8FF, 0x5F7C7F, 0x2F3E3F},
        {0xB3E9EF, 0x597477, 0x2C3A3B},
        {0xFFDFBF, 0x7F6F5F, 0x3F372F},
        {0xEFD1B3, 0x776859, 0x3B342C},
    }};
    for (int section = 0; section < static_cast<int>(rows.size()); ++section) {
        SCOPED_TRACE("kind " + std::to_string(section));
        const TRow &row = rows[static_cast<std::size_t>(section)];
        EXPECT_EQ(sectionBackground(section), row.background);
        EXPECT_EQ(sectionCommentColour(section), row.comment);
        EXPECT_EQ(sectionDocColour(section), row.doc);
    }
}

TEST(SpinScanner, ShadesTruncateAfterASinglePrecisionFactor)
{
    // C8 x 0.94 is 188 in exact arithmetic but BB with a single-precision factor.
    EXPECT_EQ(shadeColour(0xBFFFC8, -6), 0xB3EFBBu);
    EXPECT_EQ(shadeColour(0xFFFFFF, 10), 0xFFFFFFu); // capped at 255
    EXPECT_EQ(shadeColour(0x808080, -50), 0x404040u);
}

TEST(SpinScanner, CommentColourFollowsTheSection)
{
    EXPECT_EQ(attributeForeground(saComment, ssCon), 0x7E7954u);
    EXPECT_EQ(attributeForeground(saComment, ssPubAlt), 0x596877u);
    EXPECT_EQ(attributeForeground(saDoc, ssDat), 0x2F3F32u);
    EXPECT_EQ(attributeForeground(saBlockIndicator, ssObj), 0x7F5F5Fu);
    EXPECT_EQ(attributeForeground(saAsm, ssDat), 0x800000u);
    EXPECT_EQ(attributeForeground(saNum, ssVar), 0x008080u);
    EXPECT_EQ(attributeForeground(saOperator, ssVar), 0x008000u);
    EXPECT_EQ(attributeForeground(saString, ssVar), 0xFF0000u);
    EXPECT_EQ(attributeForeground(saFlow, ssPub), 0x808080u);
    EXPECT_EQ(attributeForeground(saMem, ssDat), 0x0000FFu);
}

TEST(SpinScanner, AttributeListOrder)
{
    const std::array<std::string_view, kSpinAttributeCount> names = {
        "Text", "Default", "Sym",  "Num", "Block",          "Comment", "Operator",  "Constant",
        "asm",  "string",  "Flow", "Doc", "BlockIndicator", "Mem",     "Background"};
    for (int i = 0; i < kSpinAttributeCount; ++i) {
        SCOPED_TRACE("attribute " + std::to_string(i));
        EXPECT_EQ(std::string_view(spinAttributeInfo(static_cast<TSpinAttribute>(i)).name),
                  names[static_cast<std::size_t>(i)]);
    }
    EXPECT_TRUE(spinAttributeInfo(saSym).bold);
    EXPECT_FALSE(spinAttributeInfo(saNum).bold);
    EXPECT_TRUE(spinAttributeInfo(saFlow).bold);
}

TEST(SpinScanner, FileWithoutSectionsIsCon)
{
    EXPECT_EQ(sections({"", "x = 1", "", "y"}), (std::vector<int>{ssNone, ssCon, ssCon, ssCon}));
    EXPECT_EQ(sections({"  "}), std::vector<int>{ssCon}); // blanks are text
}

TEST(SpinScanner, ConsecutiveSectionsAlternate)
{
    EXPECT_EQ(sections({"PUB a", "PUB b", "PUB c"}), (std::vector<int>{ssPub, ssPubAlt, ssPub}));
    EXPECT_EQ(sections({"PUB a", "PRI b", "PUB c"}), (std::vector<int>{ssPub, ssPri, ssPub}));
    EXPECT_EQ(sections({"CON", "CON", "DAT", "DAT", "OBJ", "obj"}),
              (std::vector<int>{ssCon, ssConAlt, ssDat, ssDatAlt, ssObj, ssObjAlt}));
    // Text before the first keyword is CON, so a first CON keyword is its alternate.
    EXPECT_EQ(sections({"x = 1", "CON"}), (std::vector<int>{ssCon, ssConAlt}));
}

TEST(SpinScanner, VarxBehavesLikeVar)
{
    EXPECT_EQ(sections({"VAR", "VARX", "varx"}), (std::vector<int>{ssVar, ssVarAlt, ssVar}));
}

TEST(SpinScanner, SectionKeywordTakesItsOwnColour)
{
    TSpinRange range;
    tokens("CON", range);
    const auto t = tokens("x PUB y", range);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0].section, static_cast<int>(ssCon));
    EXPECT_EQ(t[2].text, "PUB");
    EXPECT_EQ(t[2].section, static_cast<int>(ssPub));
    EXPECT_EQ(t[2].attribute, saBlock);
    EXPECT_EQ(range.section, static_cast<std::uint8_t>(ssPub));
}

TEST(SpinScanner, SectionKeywordInCommentOrStringIsText)
{
    EXPECT_EQ(sections({"CON", "{ PUB }", "' PUB", "x := string(\"PUB\")", "{{ DAT }}"}),
              (std::vector<int>{ssCon, ssCon, ssCon, ssCon, ssCon}));
}

TEST(SpinScanner, WordClassesBySection)
{
    struct TRow {
        const char *prelude, *line, *word;
        TSpinAttribute attribute;
    };
    const TRow rows[] = {
        {"DAT", "  mov a, b", "mov", saAsm},
        {"PUB go", "  mov a, b", "mov", saSym},
        {"PUB go", "  repeat", "repeat", saFlow},
        {"CON", "  repeat", "repeat", saSym},
        {"DAT", "  repeat", "repeat", saText},
        {"DAT", "x long 5", "long", saMem},
        {"VAR", "  long x", "long", saText},
        {"PUB go", "  long[p] := 0", "long", saText},
        {"DAT", "  org 0", "org", saText},
        {"DAT", "  res 4", "res", saText},
        {"DAT", "  cogid x", "cogid", saAsm},
        {"PUB go", "  cogid", "cogid", saSym},
        {"DAT", "  if_z jmp #x wc", "if_z", saAsm},
        {"DAT", "  if_z jmp #x wc", "wc", saAsm},
        {"DAT", "  and a, b", "and", saAsm},
        {"PUB go", "  x := a AND b", "AND", saOperator},
        {"CON", "  x = TRUE", "TRUE", saConstant},
        {"CON", "  x = pi", "pi", saConstant},
        {"PUB go", "  abort 1", "abort", saSym},
        {"DAT", "  abort", "abort", saText},
        {"PUB go", "  outa := result", "outa", saText},
        {"PUB go", "  x := NOT y", "NOT", saText},
        {"PUB go", "  x := unknownWord", "unknownWord", saText},
        {"PUB go", "  s := \"a 'b\"", "\"a 'b\"", saString},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(std::string(row.word) + " in \"" + row.line + "\" after " + row.prelude);
        EXPECT_EQ(attributeOf({row.prelude}, row.line, row.word), row.attribute);
    }
}

TEST(SpinScanner, OperatorsAndNumbers)
{
    TSpinRange range;
    tokens("PUB go", range);
    auto t = tokens("x += 1", range);
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(t[2].text, "+=");
    EXPECT_EQ(t[2].attribute, saOperator);
    EXPECT_EQ(t[4].attribute, saNum);
    t = tokens("0..7", range);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].text, "0");
    EXPECT_EQ(t[0].attribute, saNum);
    EXPECT_EQ(t[1].text, "..");
    EXPECT_EQ(t[1].attribute, saOperator);
    EXPECT_EQ(t[2].text, "7");
    t = tokens("$FF_00 %%0123 %1010 1.5e3", range);
    ASSERT_GE(t.size(), 7u);
    EXPECT_EQ(t[0].text, "$FF_00");
    EXPECT_EQ(t[2].text, "%%0123");
    EXPECT_EQ(t[4].text, "%1010");
    EXPECT_EQ(t[6].text, "1.5e3");
    t = tokens("a :=-b", range);
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[2].text, ":=-");
    EXPECT_EQ(t[2].attribute, saText); // not an operator nor an assignment form
    t = tokens("f(a, b)", range);
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[1].text, "(");
    EXPECT_EQ(t[3].text, ", "); // a run up to the next letter
}

TEST(SpinScanner, NestedBraceCommentIsOneComment)
{
    TSpinRange range;
    tokens("CON", range);
    TSpinScanner scanner;
    scanner.setRange(range);
    scanner.setLine("{ a { b } c } x", 1);
    int deepest = 0;
    std::vector<TSpinAttribute> attributes;
    while (!scanner.atEol()) {
        deepest = std::max(deepest, static_cast<int>(scanner.range().commentDepth));
        attributes.push_back(scanner.tokenAttribute());
        scanner.next();
    }
    EXPECT_EQ(deepest, 2);
    EXPECT_EQ(scanner.range().commentDepth, 0u);
    ASSERT_EQ(attributes.size(), 6u); // { / a { / b } / c } / blank / x
    EXPECT_EQ(std::vector<TSpinAttribute>(attributes.begin(), attributes.begin() + 4),
              std::vector<TSpinAttribute>(4, saComment));
    EXPECT_EQ(attributes[5], saText);
}

TEST(SpinScanner, DocumentationCommentAcrossLines)
{
    TSpinRange range;
    tokens("PUB go", range);
    auto t = tokens("x {{ start", range);
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[2].text, "{{");
    EXPECT_EQ(t[2].attribute, saDoc);
    EXPECT_EQ(t[3].attribute, saDoc);
    EXPECT_EQ(range.docDepth, 1u);
    t = tokens("  middle { still } doc", range);
    for (const TToken &token : t) {
        SCOPED_TRACE(token.text);
        EXPECT_EQ(token.attribute, saDoc);
    }
    EXPECT_EQ(range.docDepth, 1u);
    EXPECT_EQ(range.commentDepth, 0u); // a single brace does not nest in a doc comment
    t = tokens("  end }} repeat", range);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].text, "  end }}");
    EXPECT_EQ(t[0].attribute, saComment); // the closing token keeps its own class
    EXPECT_EQ(t.back().attribute, saFlow);
    EXPECT_EQ(range.docDepth, 0u);
}

TEST(SpinScanner, QuoteInsideBraceCommentIsText)
{
    TSpinRange range;
    tokens("CON", range);
    auto t = tokens("{ it's } x", range);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().text, "x");
    EXPECT_EQ(t.back().attribute, saText);
    EXPECT_EQ(range.commentDepth, 0u);
    t = tokens("x ' a { comment", range);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().text, "' a { comment");
    EXPECT_EQ(t.back().attribute, saComment);
    EXPECT_EQ(range.commentDepth, 0u);
}

TEST(SpinScanner, StrayClosingBraceChangesNothing)
{
    TSpinRange range;
    tokens("CON", range);
    const auto t = tokens("}x", range);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].text, "}");
    EXPECT_EQ(t[0].attribute, saComment);
    EXPECT_EQ(t[1].attribute, saText);
    EXPECT_EQ(range.commentDepth, 0u);
    EXPECT_EQ(range.section, static_cast<std::uint8_t>(ssCon));
}

TEST(SpinScanner, RangePacksIntoThirtyTwoBits)
{
    TSpinRange r{ssPubAlt, 3, 2, true};
    EXPECT_EQ(r.pack(), 0x32000018u);
    EXPECT_EQ(TSpinRange::unpack(r.pack()), r);
    r.commentDepth = 40;
    EXPECT_EQ(TSpinRange::unpack(r.pack()).commentDepth, 15u);
    EXPECT_EQ(TSpinRange::unpack(0).section, static_cast<std::uint8_t>(ssNone));
}

TEST(SpinScanner, LineKinds)
{
    const std::array<int, 13> expected = {255, 1, 1, 4, 4, 3, 3, 5, 5, 5, 5, 2, 2};
    for (int section = 0; section < static_cast<int>(expected.size()); ++section) {
        SCOPED_TRACE("kind " + std::to_string(section));
        EXPECT_EQ(lineKindOfSection(section), expected[static_cast<std::size_t>(section)]);
    }
}

TEST(SpinScanner, FoldRegionsOfASmallFile)
{
    const std::vector<std::string_view> lines = {
        "' header",    // 0  implicit CON: no fold
        "CON",         // 1  section 1-3
        "  x = 1",     // 2
        "",            // 3
        "PUB main",    // 4  section 4-10
        "  {",         // 5  comment 5-7
        "   text",     // 6
        "  }",         // 7
        "  {{ doc",    // 8  doc comment 8-9
        "  }}",        // 9
        "  x := 1",    // 10
        "DAT { one }", // 11 section 11-13
        "  long 0",    // 12
        "",            // 13
    };
    const std::vector<TSpinFoldRegion> expected = {{1, 3}, {4, 10}, {5, 7}, {8, 9}, {11, 13}};
    EXPECT_EQ(spinFoldRegions(lines), expected);
}

TEST(SpinScanner, FoldCountsPerLine)
{
    TSpinScanner scanner;
    TSpinLine line;
    scanner.scanLine("PUB a {", 0, {}, line);
    EXPECT_EQ(line.foldsOpened(), 2);
    EXPECT_EQ(line.foldsClosed(), 0);
    scanner.scanLine("} PRI b", 1, line.end, line);
    EXPECT_EQ(line.startLevel, 2);
    EXPECT_EQ(line.lowestLevel, 0);
    EXPECT_EQ(line.foldsClosed(), 2); // the comment and the PUB section
    EXPECT_EQ(line.foldsOpened(), 1); // the PRI section
    EXPECT_EQ(line.displayLevel(), 0);
    scanner.scanLine("  x", 2, line.end, line);
    EXPECT_EQ(line.displayLevel(), 1);
    EXPECT_EQ(line.foldsOpened() + line.foldsClosed(), 0);
}

TEST(SpinScanner, CommentThatReopensStartsANewFold)
{
    const std::vector<std::string_view> lines = {"PUB a", "{ one", "end } { two", "end }", "x"};
    const std::vector<TSpinFoldRegion> expected = {{0, 4},
                                                   {2, 3}}; // the first comment has no line of its own left
    EXPECT_EQ(spinFoldRegions(lines), expected);
}

TEST(SpinScanner, NestedCommentFoldOverLines)
{
    const std::vector<std::string_view> lines = {"PUB a", "{ a {", "b }", "c }", "x"};
    const std::vector<TSpinFoldRegion> expected = {{0, 4}, {1, 3}};
    EXPECT_EQ(spinFoldRegions(lines), expected);
}

TEST(SpinScanner, BlockIndicatorsMarkSectionKeywords)
{
    TSpinScanner scanner;
    scanner.setBlockIndicators(true);
    scanner.setLine("PUB go", 0);
    EXPECT_EQ(scanner.tokenAttribute(), saBlockIndicator);
    scanner.setBlockIndicators(false);
    EXPECT_EQ(scanner.tokenAttribute(), saBlock);
}

TEST(PropBasicKeywords, WordsAndRuns)
{
    EXPECT_EQ(propBasicKeywords().size(), 296u);
    EXPECT_EQ(propBasicObjectWords().size(), 11u);
    EXPECT_TRUE(isPropBasicKeyword("high"));
    EXPECT_TRUE(isPropBasicKeyword("__PARAM1"));
    EXPECT_TRUE(isPropBasicKeyword("_ClkFreq"));
    EXPECT_FALSE(isPropBasicKeyword("HIGHER"));
    EXPECT_TRUE(isPropBasicObjectWord("&~"));
    std::vector<TPropBasicRun> runs;
    scanPropBasicLine("  HIGH led ' set \"it\"", runs);
    const std::vector<TPropBasicStyle> styles = {pbsDefault, pbsKeyword, pbsDefault,
                                                 pbsDefault, pbsDefault, pbsComment};
    std::vector<TPropBasicStyle> found;
    for (const TPropBasicRun &run : runs)
        found.push_back(run.style);
    EXPECT_EQ(found, styles);
    scanPropBasicLine("x = $FF << 2 \"str", runs);
    ASSERT_GE(runs.size(), 11u);
    EXPECT_EQ(runs[4].style, pbsNumber);
    EXPECT_EQ(runs[6].style, pbsObject);
    EXPECT_EQ(runs[8].style, pbsNumber);
    EXPECT_EQ(runs[10].style, pbsString);
    EXPECT_EQ(runs[10].length, 4u);
}
