// The Spin line scanner and the PropBasic word lists, driven directly (no editor).
#include "PropBasicKeywords.h"
#include "SpinScanner.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {

// Captures a token's values when it is current, including the section the range held at that
// moment, so tests can inspect them after the scanner has moved on.
struct TToken {
    std::string text;
    TSpinTokenClass cls;
    TSpinAttribute attribute;
    int section;
};

// Every token of `line`, scanned from `range`, which ends as the line's end state.
std::vector<TToken> tokens(const std::string &line, TSpinRange &range)
{
    // A new scanner per call keeps no state between lines; all carried state goes through `range`,
    // so a multi-line text is scanned by passing one TSpinRange to consecutive calls.
    TSpinScanner scanner;
    scanner.setRange(range);
    scanner.setLine(line, 0);
    std::vector<TToken> out;
    // The current token is read before next(), so the token that setLine lands on is never
    // skipped.
    while (!scanner.atEol()) {
        out.push_back({std::string(scanner.tokenText()), scanner.tokenClass(), scanner.tokenAttribute(),
                       scanner.range().section});
        scanner.next();
    }
    // Writing the end state back into `range` is what lets `sections`, `attributeOf` and the tests
    // feed it into the next line.
    range = scanner.range();
    return out;
}

// The attribute of the first token spelled `word` when `line` follows `prelude`.
TSpinAttribute attributeOf(const std::vector<std::string> &prelude, const std::string &line, const std::string &word)
{
    TSpinRange range;
    // Prelude lines are scanned only for their effect on `range`; for example {"DAT"} puts the
    // following line in a DAT section.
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
    // One range runs through all lines from its default state, which gives ssNone for an empty
    // first line (see fileWithoutSectionsIsCon).
    TSpinRange range;
    std::vector<int> out;
    for (const std::string &line : lines) {
        tokens(line, range);
        // This records the section at the line's end, after any section keyword on that line has
        // taken effect.
        out.push_back(range.section);
    }
    return out;
}

} // namespace

class TestSpinScanner : public QObject {
    Q_OBJECT
private slots:
    // Builds one data row per section kind, 0 to 12, with its expected background, comment and doc
    // colours.
    void sectionColoursAndShades_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<uint>("background");
        QTest::addColumn<uint>("comment");
        QTest::addColumn<uint>("doc");
        // In the rows, the comment colour is the background with each channel halved and
        // truncated, and the doc colour is a quarter; in row 1, 0xFD (253) gives 0x7E (126) and
        // 0x3F (63).
        const uint rows[13][3] = {
            {0xFFFFFF, 0x7F7F7F, 0x3F3F3F}, {0xFDF3A8, 0x7E7954, 0x3F3C2A}, {0xEFE9B4, 0x77745A, 0x3B3A2D},
            {0xBFFFC8, 0x5F7F64, 0x2F3F32}, {0xB3EFBB, 0x59775D, 0x2C3B2E}, {0xFFBFBF, 0x7F5F5F, 0x3F2F2F},
            {0xEFB3B3, 0x775959, 0x3B2C2C}, {0xBFDFFF, 0x5F6F7F, 0x2F373F}, {0xB3D1EF, 0x596877, 0x2C343B},
            {0xBFF8FF, 0x5F7C7F, 0x2F3E3F}, {0xB3E9EF, 0x597477, 0x2C3A3B}, {0xFFDFBF, 0x7F6F5F, 0x3F372F},
            {0xEFD1B3, 0x776859, 0x3B342C},
        };
        for (int i = 0; i < 13; ++i)
            QTest::addRow("kind %d", i) << i << rows[i][0] << rows[i][1] << rows[i][2];
    }
    void sectionColoursAndShades()
    {
        QFETCH(int, section);
        QFETCH(uint, background);
        QFETCH(uint, comment);
        QFETCH(uint, doc);
        QCOMPARE(sectionBackground(section), background);
        QCOMPARE(sectionCommentColour(section), comment);
        QCOMPARE(sectionDocColour(section), doc);
    }

    void shadesTruncateAfterASinglePrecisionFactor()
    {
        // C8 x 0.94 is 188 in exact arithmetic but BB with a single-precision factor.
        QCOMPARE(shadeColour(0xBFFFC8, -6), 0xB3EFBBu);
        QCOMPARE(shadeColour(0xFFFFFF, 10), 0xFFFFFFu); // capped at 255
        // A shade of -50 keeps 50% of each channel: 0x80 (128) becomes 0x40 (64).
        QCOMPARE(shadeColour(0x808080, -50), 0x404040u);
    }

    // Comment, doc and block-indicator colours follow the section's row in the table above; for
    // example, saComment in ssCon gives row 1's 0x7E7954. The other attributes are checked in one
    // section each.
    void commentColourFollowsTheSection()
    {
        QCOMPARE(attributeForeground(saComment, ssCon), 0x7E7954u);
        QCOMPARE(attributeForeground(saComment, ssPubAlt), 0x596877u);
        QCOMPARE(attributeForeground(saDoc, ssDat), 0x2F3F32u);
        QCOMPARE(attributeForeground(saBlockIndicator, ssObj), 0x7F5F5Fu);
        QCOMPARE(attributeForeground(saAsm, ssDat), 0x800000u);
        QCOMPARE(attributeForeground(saNum, ssVar), 0x008080u);
        QCOMPARE(attributeForeground(saOperator, ssVar), 0x008000u);
        QCOMPARE(attributeForeground(saString, ssVar), 0xFF0000u);
        QCOMPARE(attributeForeground(saFlow, ssPub), 0x808080u);
        QCOMPARE(attributeForeground(saMem, ssDat), 0x0000FFu);
    }

    // The names are indexed by enum value, so an attribute added to the enum must be added here at
    // the same position.
    void attributeListOrder()
    {
        const char *names[] = {"Text", "Default", "Sym", "Num", "Block", "Comment", "Operator", "Constant",
                               "asm", "string", "Flow", "Doc", "BlockIndicator", "Mem", "Background"};
        for (int i = 0; i < kSpinAttributeCount; ++i)
            QCOMPARE(spinAttributeInfo(TSpinAttribute(i)).name, names[i]);
        QVERIFY(spinAttributeInfo(saSym).bold);
        QVERIFY(!spinAttributeInfo(saNum).bold);
        QVERIFY(spinAttributeInfo(saFlow).bold);
    }

    void fileWithoutSectionsIsCon()
    {
        // A leading empty line stays ssNone. The first text line switches to ssCon, and ssCon then
        // persists through later empty lines.
        QCOMPARE(sections({"", "x = 1", "", "y"}), (std::vector<int>{ssNone, ssCon, ssCon, ssCon}));
        QCOMPARE(sections({"  "}), std::vector<int>{ssCon}); // blanks are text
    }

    void consecutiveSectionsAlternate()
    {
        // The same keyword on consecutive sections flips between the base kind and its Alt kind. A
        // different keyword between them resets this, so PUB, PRI, PUB ends on ssPub again.
        QCOMPARE(sections({"PUB a", "PUB b", "PUB c"}), (std::vector<int>{ssPub, ssPubAlt, ssPub}));
        QCOMPARE(sections({"PUB a", "PRI b", "PUB c"}), (std::vector<int>{ssPub, ssPri, ssPub}));
        // Keyword matching ignores case: "obj" after "OBJ" still counts as the same keyword and
        // alternates.
        QCOMPARE(sections({"CON", "CON", "DAT", "DAT", "OBJ", "obj"}),
                 (std::vector<int>{ssCon, ssConAlt, ssDat, ssDatAlt, ssObj, ssObjAlt}));
        // Text before the first keyword is CON, so a first CON keyword is its alternate.
        QCOMPARE(sections({"x = 1", "CON"}), (std::vector<int>{ssCon, ssConAlt}));
    }

    void varxBehavesLikeVar()
    {
        // VARX yields the same kinds as VAR, so VAR followed by VARX alternates just as VAR, VAR
        // would.
        QCOMPARE(sections({"VAR", "VARX", "varx"}), (std::vector<int>{ssVar, ssVarAlt, ssVar}));
    }

    // A section keyword in the middle of a line switches the section from that token on. "x" is
    // still in CON, while "PUB" already carries ssPub and is coloured saBlock.
    void sectionKeywordTakesItsOwnColour()
    {
        TSpinRange range;
        tokens("CON", range);
        const auto t = tokens("x PUB y", range);
        QCOMPARE(t[0].section, int(ssCon));
        QCOMPARE(t[2].text, std::string("PUB"));
        QCOMPARE(t[2].section, int(ssPub));
        QCOMPARE(t[2].attribute, saBlock);
        QCOMPARE(range.section, std::uint8_t(ssPub));
    }

    // Section keywords inside brace comments, line comments, strings and doc comments leave the
    // section unchanged.
    void sectionKeywordInCommentOrStringIsText()
    {
        QCOMPARE(sections({"CON", "{ PUB }", "' PUB", "x := string(\"PUB\")", "{{ DAT }}"}),
                 (std::vector<int>{ssCon, ssCon, ssCon, ssCon, ssCon}));
    }

    // One word's attribute depends on the section. For example, mov is saAsm in DAT but saSym in
    // PUB, and repeat is flow in PUB, a symbol in CON and plain text in DAT.
    void wordClassesBySection()
    {
        QCOMPARE(attributeOf({"DAT"}, "  mov a, b", "mov"), saAsm);
        QCOMPARE(attributeOf({"PUB go"}, "  mov a, b", "mov"), saSym);
        QCOMPARE(attributeOf({"PUB go"}, "  repeat", "repeat"), saFlow);
        QCOMPARE(attributeOf({"CON"}, "  repeat", "repeat"), saSym);
        QCOMPARE(attributeOf({"DAT"}, "  repeat", "repeat"), saText);
        // long is saMem only as a DAT declaration; in VAR, or as long[p] in a method, it is plain
        // text.
        QCOMPARE(attributeOf({"DAT"}, "x long 5", "long"), saMem);
        QCOMPARE(attributeOf({"VAR"}, "  long x", "long"), saText);
        QCOMPARE(attributeOf({"PUB go"}, "  long[p] := 0", "long"), saText);
        QCOMPARE(attributeOf({"DAT"}, "  org 0", "org"), saText);
        QCOMPARE(attributeOf({"DAT"}, "  res 4", "res"), saText);
        QCOMPARE(attributeOf({"DAT"}, "  cogid x", "cogid"), saAsm);
        QCOMPARE(attributeOf({"PUB go"}, "  cogid", "cogid"), saSym);
        QCOMPARE(attributeOf({"DAT"}, "  if_z jmp #x wc", "if_z"), saAsm);
        QCOMPARE(attributeOf({"DAT"}, "  if_z jmp #x wc", "wc"), saAsm);
        QCOMPARE(attributeOf({"DAT"}, "  and a, b", "and"), saAsm);
        // The same word is saAsm in DAT ("and") and saOperator in a method ("AND").
        QCOMPARE(attributeOf({"PUB go"}, "  x := a AND b", "AND"), saOperator);
        QCOMPARE(attributeOf({"CON"}, "  x = TRUE", "TRUE"), saConstant);
        QCOMPARE(attributeOf({"CON"}, "  x = pi", "pi"), saConstant);
        QCOMPARE(attributeOf({"PUB go"}, "  abort 1", "abort"), saSym);
        QCOMPARE(attributeOf({"DAT"}, "  abort", "abort"), saText);
        QCOMPARE(attributeOf({"PUB go"}, "  outa := result", "outa"), saText);
        QCOMPARE(attributeOf({"PUB go"}, "  x := NOT y", "NOT"), saText);
        QCOMPARE(attributeOf({"PUB go"}, "  x := unknownWord", "unknownWord"), saText);
        // The whole quoted string, apostrophe included, is one saString token, so a quote inside a
        // string never starts a comment.
        QCOMPARE(attributeOf({"PUB go"}, "  s := \"a 'b\"", "\"a 'b\""), saString);
    }

    // Blank runs count as tokens, so in "x += 1" t[1] and t[3] are blanks, "+=" is t[2] and "1" is
    // t[4].
    void operatorsAndNumbers()
    {
        TSpinRange range;
        tokens("PUB go", range);
        auto t = tokens("x += 1", range);
        QCOMPARE(t[2].text, std::string("+="));
        QCOMPARE(t[2].attribute, saOperator);
        QCOMPARE(t[4].attribute, saNum);
        // "0..7" splits into exactly three tokens, so ".." is never taken as a decimal point of
        // the 0.
        t = tokens("0..7", range);
        QCOMPARE(t.size(), std::size_t(3));
        QCOMPARE(t[0].text, std::string("0"));
        QCOMPARE(t[0].attribute, saNum);
        QCOMPARE(t[1].text, std::string(".."));
        QCOMPARE(t[1].attribute, saOperator);
        QCOMPARE(t[2].text, std::string("7"));
        // Odd indices are blanks. Each literal, whether $ hex, %% or % prefixed, with underscores,
        // or with a decimal exponent, stays a single token.
        t = tokens("$FF_00 %%0123 %1010 1.5e3", range);
        QCOMPARE(t[0].text, std::string("$FF_00"));
        QCOMPARE(t[2].text, std::string("%%0123"));
        QCOMPARE(t[4].text, std::string("%1010"));
        QCOMPARE(t[6].text, std::string("1.5e3"));
        // ":=-" is scanned as one run. Because that run is not a known operator, the whole token
        // falls back to saText.
        t = tokens("a :=-b", range);
        QCOMPARE(t[2].text, std::string(":=-"));
        QCOMPARE(t[2].attribute, saText); // not an operator nor an assignment form
        t = tokens("f(a, b)", range);
        QCOMPARE(t[1].text, std::string("("));
        QCOMPARE(t[3].text, std::string(", ")); // a run up to the next letter
    }

    // The inner "{" raises commentDepth to 2, and the outer "}" brings it back to 0, so "x" after
    // it is ordinary text.
    void nestedBraceCommentIsOneComment()
    {
        TSpinRange range;
        tokens("CON", range);
        TSpinScanner scanner;
        scanner.setRange(range);
        scanner.setLine("{ a { b } c } x", 1);
        int deepest = 0;
        std::vector<TSpinAttribute> attributes;
        while (!scanner.atEol()) {
            deepest = std::max(deepest, int(scanner.range().commentDepth));
            attributes.push_back(scanner.tokenAttribute());
            scanner.next();
        }
        QCOMPARE(deepest, 2);
        QCOMPARE(scanner.range().commentDepth, std::uint8_t(0));
        QCOMPARE(attributes.size(), std::size_t(6)); // { / a { / b } / c } / blank / x
        // Tokens 0 to 3 are comment pieces. Token 4, the blank after the final brace, is not
        // checked, and token 5 is "x".
        for (int i = 0; i < 4; ++i)
            QCOMPARE(attributes[std::size_t(i)], saComment);
        QCOMPARE(attributes[5], saText);
    }

    // A "{{" doc comment carries over lines in docDepth; text and single braces inside it are all
    // saDoc until "}}".
    void documentationCommentAcrossLines()
    {
        TSpinRange range;
        tokens("PUB go", range);
        auto t = tokens("x {{ start", range);
        QCOMPARE(t[2].text, std::string("{{"));
        QCOMPARE(t[2].attribute, saDoc);
        QCOMPARE(t[3].attribute, saDoc);
        QCOMPARE(range.docDepth, std::uint8_t(1));
        t = tokens("  middle { still } doc", range);
        for (const TToken &token : t)
            QCOMPARE(token.attribute, saDoc);
        QCOMPARE(range.docDepth, std::uint8_t(1));
        QCOMPARE(range.commentDepth, std::uint8_t(0)); // a single brace does not nest in a doc comment
        t = tokens("  end }} repeat", range);
        // The text up to and including "}}" forms one token, and it is coloured saComment rather
        // than saDoc. After it, "repeat" in a PUB section is flow again.
        QCOMPARE(t[0].text, std::string("  end }}"));
        QCOMPARE(t[0].attribute, saComment); // the closing token keeps its own class
        QCOMPARE(t.back().attribute, saFlow);
        QCOMPARE(range.docDepth, std::uint8_t(0));
    }

    // An apostrophe inside a brace comment starts no line comment, so the brace still closes and
    // "x" is text.
    void quoteInsideBraceCommentIsText()
    {
        TSpinRange range;
        tokens("CON", range);
        auto t = tokens("{ it's } x", range);
        QCOMPARE(t.back().text, std::string("x"));
        QCOMPARE(t.back().attribute, saText);
        QCOMPARE(range.commentDepth, std::uint8_t(0));
        // After a "'" the rest of the line is one comment token, and a "{" in it opens nothing for
        // the next line.
        t = tokens("x ' a { comment", range);
        QCOMPARE(t.back().text, std::string("' a { comment"));
        QCOMPARE(t.back().attribute, saComment);
        QCOMPARE(range.commentDepth, std::uint8_t(0));
    }

    // A lone "}" is coloured as a comment but leaves commentDepth at 0 rather than going below it,
    // and the section is unchanged.
    void strayClosingBraceChangesNothing()
    {
        TSpinRange range;
        tokens("CON", range);
        const auto t = tokens("}x", range);
        QCOMPARE(t[0].text, std::string("}"));
        QCOMPARE(t[0].attribute, saComment);
        QCOMPARE(t[1].attribute, saText);
        QCOMPARE(range.commentDepth, std::uint8_t(0));
        QCOMPARE(range.section, std::uint8_t(ssCon));
    }

    // The four range fields pack into one 32-bit value and unpack to an equal range.
    void rangePacksIntoThirtyTwoBits()
    {
        TSpinRange r{ssPubAlt, 3, 2, true};
        QCOMPARE(r.pack(), 0x32000018u);
        QCOMPARE(TSpinRange::unpack(r.pack()), r);
        r.commentDepth = 40;
        // An out-of-range depth saturates instead of wrapping: 40 comes back as 15, not as 40 mod
        // 16 = 8.
        QCOMPARE(TSpinRange::unpack(r.pack()).commentDepth, std::uint8_t(15));
        QCOMPARE(TSpinRange::unpack(0).section, std::uint8_t(ssNone));
    }

    // A section and its alternate share a line kind, sections 7 to 10 all give 5, and section 0
    // gives 255.
    void lineKinds()
    {
        const int expected[13] = {255, 1, 1, 4, 4, 3, 3, 5, 5, 5, 5, 2, 2};
        for (int section = 0; section < 13; ++section)
            QCOMPARE(lineKindOfSection(section), expected[section]);
    }

    // Fold regions are inclusive line pairs. A section fold runs from its keyword to the line
    // before the next section, or to the last line, trailing blanks included; text before the
    // first keyword gets none.
    void foldRegionsOfASmallFile()
    {
        const std::vector<std::string_view> lines = {
            "' header",   // 0  implicit CON: no fold
            "CON",        // 1  section 1-3
            "  x = 1",    // 2
            "",           // 3
            "PUB main",   // 4  section 4-10
            "  {",        // 5  comment 5-7
            "   text",    // 6
            "  }",        // 7
            "  {{ doc",   // 8  doc comment 8-9
            "  }}",       // 9
            "  x := 1",   // 10
            "DAT { one }",// 11 section 11-13
            "  long 0",   // 12
            "",           // 13
        };
        const std::vector<TSpinFoldRegion> expected = {{1, 3}, {4, 10}, {5, 7}, {8, 9}, {11, 13}};
        QCOMPARE(spinFoldRegions(lines), expected);
    }

    // scanLine starts each line from the previous line's end state. "PUB a {" opens two folds: the
    // section and the comment.
    void foldCountsPerLine()
    {
        TSpinScanner scanner;
        TSpinLine line;
        scanner.scanLine("PUB a {", 0, {}, line);
        QCOMPARE(line.foldsOpened(), 2);
        QCOMPARE(line.foldsClosed(), 0);
        scanner.scanLine("} PRI b", 1, line.end, line);
        // The line starts at level 2, drops to 0 when both folds close, and then opens PRI, so its
        // displayed level is 0 while the next line shows 1.
        QCOMPARE(line.startLevel, 2);
        QCOMPARE(line.lowestLevel, 0);
        QCOMPARE(line.foldsClosed(), 2); // the comment and the PUB section
        QCOMPARE(line.foldsOpened(), 1); // the PRI section
        QCOMPARE(line.displayLevel(), 0);
        scanner.scanLine("  x", 2, line.end, line);
        QCOMPARE(line.displayLevel(), 1);
        QCOMPARE(line.foldsOpened() + line.foldsClosed(), 0);
    }

    // The second comment's fold starts on the line where it opens (2) and ends where it closes
    // (3).
    void commentThatReopensStartsANewFold()
    {
        const std::vector<std::string_view> lines = {"PUB a", "{ one", "end } { two", "end }", "x"};
        const std::vector<TSpinFoldRegion> expected = {{0, 4}, {2, 3}}; // the first comment has no line of its own left
        QCOMPARE(spinFoldRegions(lines), expected);
    }

    void nestedCommentFoldOverLines()
    {
        const std::vector<std::string_view> lines = {"PUB a", "{ a {", "b }", "c }", "x"};
        const std::vector<TSpinFoldRegion> expected = {{0, 4}, {1, 3}};
        QCOMPARE(spinFoldRegions(lines), expected);
    }

    // Toggling block indicators changes the current token's attribute without setLine being called
    // again.
    void blockIndicatorsMarkSectionKeywords()
    {
        TSpinScanner scanner;
        scanner.setBlockIndicators(true);
        scanner.setLine("PUB go", 0);
        QCOMPARE(scanner.tokenAttribute(), saBlockIndicator);
        scanner.setBlockIndicators(false);
        QCOMPARE(scanner.tokenAttribute(), saBlock);
    }

    // The word lists have fixed sizes. A keyword must match a whole listed word, so "HIGHER" is
    // rejected although "high" is accepted.
    void propBasicWords()
    {
        QCOMPARE(propBasicKeywords().size(), std::size_t(296));
        QCOMPARE(propBasicObjectWords().size(), std::size_t(11));
        QVERIFY(isPropBasicKeyword("high"));
        QVERIFY(isPropBasicKeyword("__PARAM1"));
        QVERIFY(isPropBasicKeyword("_ClkFreq"));
        QVERIFY(!isPropBasicKeyword("HIGHER"));
        QVERIFY(isPropBasicObjectWord("&~"));
        std::vector<TPropBasicRun> runs;
        // Runs are: blank, HIGH, blank, led, blank, then one comment run to the end of the line
        // that takes in the quoted text.
        scanPropBasicLine("  HIGH led ' set \"it\"", runs);
        const std::vector<TPropBasicStyle> styles = {pbsDefault, pbsKeyword, pbsDefault, pbsDefault, pbsDefault,
                                                     pbsComment};
        QCOMPARE(runs.size(), styles.size());
        for (std::size_t i = 0; i < runs.size(); ++i)
            QCOMPARE(runs[i].style, styles[i]);
        // "$FF" and "2" are numbers and "<<" is an object word. The unterminated "\"str" is a
        // single string run of 4 characters up to the line end.
        scanPropBasicLine("x = $FF << 2 \"str", runs);
        QCOMPARE(runs[4].style, pbsNumber);
        QCOMPARE(runs[6].style, pbsObject);
        QCOMPARE(runs[8].style, pbsNumber);
        QCOMPARE(runs[10].style, pbsString);
        QCOMPARE(runs[10].length, 4u);
    }
};

// No QApplication is created, because these tests drive the scanner without widgets.
QTEST_APPLESS_MAIN(TestSpinScanner)
#include "tst_spinscanner.moc"
