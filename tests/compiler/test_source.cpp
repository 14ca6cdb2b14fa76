// Source decoding (UTF-8, UTF-16 by mark, line ends, tabs, the font map), reading files
// and editor buffers, and the preprocessor directives.
#include "source.h"
#include "temp_dir.h"
#include "test_records_fixture.h"

#include <gtest/gtest.h>

namespace {
// Decodes from offset 0 with the encoding given, so no byte-order mark is looked for. The line
// views are copied into strings because they point into the local decoded text.
std::vector<std::string> linesOf(const std::string &bytes, TSourceEncoding encoding = TSourceEncoding::Utf8)
{
    const std::string text = DecodeSource(bytes, encoding, 0);
    const std::vector<std::string_view> lines = SplitSourceLines(text);
    return {lines.begin(), lines.end()};
}

// DetectEncoding picks the encoding and moves start past any byte-order mark it finds, so decoding
// begins after the mark.
std::string decoded(const std::string &bytes)
{
    std::size_t start = 0;
    TSourceEncoding encoding = DetectEncoding(bytes, start);
    return DecodeSource(bytes, encoding, start);
}

// UTF-16 with its byte-order mark from plain ASCII and extra code units.
std::string utf16(const std::u16string &text, bool bigEndian)
{
    // The mark comes first, then each code unit as two bytes in the chosen order. "CON x = 1" thus
    // takes 2 + 9 × 2 = 20 bytes, the size the disk test expects.
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char16_t c : text) {
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

using Lines = std::vector<std::string>;
} // namespace

struct TLineCase {
    const char *bytes;
    std::vector<std::string> lines;
};

class SourceLines : public ::testing::TestWithParam<TLineCase> {};

TEST_P(SourceLines, SplitAsExpected)
{
    EXPECT_EQ(linesOf(GetParam().bytes), GetParam().lines) << GetParam().bytes;
}

// Each of "\r\n", "\n\r", "\r" and "\n" ends one line, so "a\r\n\nb" keeps a blank line but
// "a\n\rb" does not. A trailing line end leaves a final empty line, and empty input gives one
// empty line. A tab becomes eight spaces wherever it stands, as in "abc\t".
INSTANTIATE_TEST_SUITE_P(Cases, SourceLines, ::testing::Values(
    TLineCase{"a\r\nb", {"a", "b"}},
    TLineCase{"a\nb", {"a", "b"}},
    TLineCase{"a\rb", {"a", "b"}},
    TLineCase{"a\r\rb", {"a", "", "b"}},
    TLineCase{"a\n\rb", {"a", "b"}},
    TLineCase{"a\r\n\nb", {"a", "", "b"}},
    TLineCase{"a\n\r\nb", {"a", "", "b"}},
    TLineCase{"a\r\n\r\nb", {"a", "", "b"}},
    TLineCase{"a\n", {"a", ""}},
    TLineCase{"", {""}},
    TLineCase{"x\ty", {"x        y"}},
    TLineCase{"abc\t", {"abc        "}}));

// Every line end decodes to one line feed, and a line feed and a NUL are appended; that is why
// other tests drop the last two characters.
TEST(SourceDecoding, TextEndsWithLineFeedAndNul)
{
    const std::string text = DecodeSource("a\r\nb", TSourceEncoding::Utf8, 0);
    EXPECT_EQ(text, std::string("a\nb\n\0", 5));
}

TEST(SourceDecoding, Utf16EitherOrderMatchesUtf8)
{
    const std::string utf8 = "CON\r\n  s = \"\xE2\x94\x80\"\r\n";
    const std::u16string text = u"CON\r\n  s = \"\u2500\"\r\n";
    EXPECT_EQ(decoded(utf16(text, false)), decoded(utf8));
    EXPECT_EQ(decoded(utf16(text, true)), decoded(utf8));
    // The box-drawing character must come out as font byte 0x90 and not '?', so the two
    // comparisons above check really mapped text.
    EXPECT_NE(decoded(utf8).find('\x90'), std::string::npos);
}

struct TCharCase {
    const char *bytes;
    const char *text;
};

class SourceCharacters : public ::testing::TestWithParam<TCharCase> {};

TEST_P(SourceCharacters, DecodeToTheFontByte)
{
    std::string text = DecodeSource(GetParam().bytes, TSourceEncoding::Utf8, 0);
    // Drops the line feed and NUL that decoding appends.
    text.resize(text.size() - 2);
    EXPECT_EQ(text, GetParam().text);
}

// Invalid input splits two ways: 0xE9 and 0x80 pass through as single font bytes, while 0xF8 and
// code points beyond U+FFFF become '?'.
INSTANTIATE_TEST_SUITE_P(Cases, SourceCharacters, ::testing::Values(
    TCharCase{"\xE2\x94\x80", "\x90"},        // U+2500 box drawing
    TCharCase{"\xE4\xB8\xAD", "?"},           // U+4E2D not in the font
    TCharCase{"\xE9", "\xE9"},                // lone lead byte stands for itself
    TCharCase{"\xE9x", "\xE9x"},              // lead byte without its continuation
    TCharCase{"\x80", "\x80"},                // stray continuation byte
    TCharCase{"\xC3\xA9", "\xE9"},            // U+00E9
    TCharCase{"\xF8", "?"},                   // no such lead byte
    TCharCase{"\xF0\x9F\x98\x80", "?"},       // beyond U+FFFF
    TCharCase{"\xE2\x82\xAC", "\xA4"},        // euro sign
    TCharCase{"\xEF\x80\x81", "\x01"},        // private-use mirror of cell $01
    TCharCase{"\xE2\x88\x9E", "\xFF"}));      // infinity

TEST(SourceDecoding, Utf8MarkIsSkipped)
{
    // A UTF-8 mark is dropped by the plain decode. It is also dropped when tokenising with the
    // flag set to true.
    EXPECT_EQ(decoded("\xEF\xBB\xBFx"), std::string("x\n\0", 3));
    TCompileFixture f;
    TPObject *obj = NewObject();
    DecodeAndTokenise(*obj, "\xEF\xBB\xBFPUB x", true);
    EXPECT_EQ(obj->sourceLines()[0], "PUB x");
}

TEST(SourceDecoding, Utf16SurrogatePairIsOneUnknownCharacter)
{
    // The surrogate pair is one code point beyond U+FFFF, so it gives a single '?' and not one per
    // code unit.
    EXPECT_EQ(decoded(utf16(u"a\U0001F600b", false)), std::string("a?b\n\0", 5));
}

TEST(FontMap, BothWays)
{
    // Any code point without a font cell gives '?', even beside mapped ones such as U+2501. ASCII
    // maps to itself.
    EXPECT_EQ(MapUnicodeToFont(0x2500), 0x90);
    EXPECT_EQ(MapUnicodeToFont(0x03C0), 0x11);
    EXPECT_EQ(MapUnicodeToFont(0x4E2D), '?');
    EXPECT_EQ(MapUnicodeToFont(0x2501), '?') << "unmapped, beside mapped box-drawing characters";
    EXPECT_EQ(MapUnicodeToFont(0x1F600), '?');
    EXPECT_EQ(MapUnicodeToFont(0x41), 0x41);
    EXPECT_EQ(MapFontToUnicode(0x90), 0x2500u);
    EXPECT_EQ(MapFontToUnicode(0x00), 0xF000u);
    EXPECT_EQ(MapFontToUnicode(0xA4), 0x20ACu);
    EXPECT_EQ(MapFontToUnicode('A'), 0x41u);
    // Each of the 256 font bytes must map to Unicode and back to itself, so no two bytes share a
    // code point.
    for (unsigned b = 0; b < 256; ++b) {
        const std::uint32_t cp = MapFontToUnicode(static_cast<std::uint8_t>(b));
        EXPECT_EQ(MapUnicodeToFont(cp), b) << b;
    }
}

TEST(SourceReading, FromDiskWithMarkOrFromTheEditor)
{
    TempDir dir;
    const auto path = dir.write("Main.spin", utf16(u"CON x = 1", false)).string();
    TCompileFixture f;
    f.ctx.settings.ArchiveWanted = true;
    TFileBytes bytes;
    // Starts true, so the check below shows that a disk read sets it to false.
    bool fromEditor = true;
    ASSERT_TRUE(ReadSourceBytes(path, bytes, fromEditor));
    EXPECT_FALSE(fromEditor);
    // The bytes come back raw with the mark included: 2 + 9 × 2 = 20.
    EXPECT_EQ(bytes.size(), 20u);
    // A disk read leaves the archive request alone; only editor text clears it, as checked after
    // the second read.
    EXPECT_TRUE(f.ctx.settings.ArchiveWanted);

    // Answers only for this path and gives nullopt for every other path, including the two failing
    // reads below.
    f.ctx.settings.EditorSource = [&](const std::string &p) -> std::optional<std::string> {
        if (p == path)
            return std::string("CON y = 2");
        return std::nullopt;
    };
    ASSERT_TRUE(ReadSourceBytes(path, bytes, fromEditor));
    EXPECT_TRUE(fromEditor);
    EXPECT_EQ(BytesText(bytes), "CON y = 2");
    EXPECT_FALSE(f.ctx.settings.ArchiveWanted) << "an archive needs the files as saved";

    EXPECT_FALSE(ReadSourceBytes((dir.path() / "missing.spin").string(), bytes, fromEditor));
    EXPECT_FALSE(ReadSourceBytes(dir.path().string(), bytes, fromEditor)) << "a folder is no file";
}

TEST(SourceReading, EditorTextIsUtf8EvenWithAMarkLikeStart)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    // With the flag true, "\xFF\xFE" is not taken as a mark. FF and FE, like F8 above, start no
    // UTF-8 sequence, so each becomes '?'.
    DecodeAndTokenise(*obj, "\xFF\xFEx", true);
    ASSERT_EQ(obj->sourceLines().size(), 1u);
    EXPECT_EQ(obj->sourceLines()[0], "??x") << "no mark is looked for; the bytes are invalid UTF-8";
}

// ---------------------------------------------------------------------------------------
// Preprocessor

namespace {
// Holds what one run leaves: the CON list's spellings joined by spaces with "|" for each line end
// (e.g. "a | z |"), and the message texts in report order.
struct TPreprocessed {
    std::string tokens; // spellings of the CON list, "|" for line ends
    std::vector<std::string> errors, warnings, notes;
};

// A fresh fixture per call means defines and messages never carry over between sources. Turning
// extensions off stops directive handling.
TPreprocessed preprocess(const std::string &source, std::vector<std::string> defines = {},
                         bool extensions = true)
{
    TPreprocessed out;
    TCompileFixture f;
    f.ctx.settings.Defines = defines;
    f.ctx.settings.Optimisations = extensions ? static_cast<std::uint32_t>(kOptExtensions) : 0u;
    f.ctx.settings.DoWarn = true;
    f.ctx.settings.DoInfo = true;
    // The fixture started a compilation before these settings were filled in; this starts again
    // with them in place.
    StartCompilation();
    TPObject &obj = f.tokenise(source);
    // Starts after the list's head record, as firstCon does.
    for (PToken t = obj.conList->next; t; t = t->next) {
        if (!out.tokens.empty())
            out.tokens += ' ';
        out.tokens += (t->kind & tkEndOfLine) ? "|" : t->text;
    }
    for (int i = 0; i < f.ctx.ErrorList.count; ++i)
        out.errors.push_back(f.ctx.ErrorList[i].text);
    for (int i = 0; i < f.ctx.WarningList.count; ++i)
        out.warnings.push_back(f.ctx.WarningList[i].text);
    for (int i = 0; i < f.ctx.NoteList.count; ++i)
        out.notes.push_back(f.ctx.NoteList[i].text);
    return out;
}
} // namespace

struct TBranchCase {
    std::vector<std::string> defines;
    const char *tokens;
};

class PreprocessorBranch : public ::testing::TestWithParam<TBranchCase> {};

TEST_P(PreprocessorBranch, TakesExactlyOneBranch)
{
    // Only the first branch whose condition holds is kept, and the line after #endif always is.
    // With both A and B defined, #ifdef A wins; with neither, #else is taken.
    const auto r = preprocess("#ifdef A\na\n#elseifdef B\nb\n#else\nc\n#endif\nz\n", GetParam().defines);
    EXPECT_EQ(r.tokens, GetParam().tokens);
    EXPECT_TRUE(r.errors.empty());
}

// Names match without regard to case, so defining "a" selects the #ifdef A branch.
INSTANTIATE_TEST_SUITE_P(Cases, PreprocessorBranch, ::testing::Values(
    TBranchCase{{}, "c | z |"},
    TBranchCase{{"a"}, "a | z |"},
    TBranchCase{{"B"}, "b | z |"},
    TBranchCase{{"A", "B"}, "a | z |"}));

TEST(Preprocessor, IfndefAndElseifndef)
{
    EXPECT_EQ(preprocess("#ifndef A\na\n#else\nb\n#endif\n").tokens, "a |");
    // With A defined the #ifndef A branch is skipped, and #elseifndef B is taken because B is
    // undefined.
    EXPECT_EQ(preprocess("#ifndef A\na\n#elseifndef B\nb\n#endif\n", {"A"}).tokens, "b |");
}

TEST(Preprocessor, NestedConstructInASkippedRegionIsSkippedWhole)
{
    // The inner construct lies in the skipped #ifdef A region, so neither x nor y is kept even
    // with B defined. Its #else and #endif do not close the outer #ifdef.
    const auto r = preprocess("#ifdef A\n#ifdef B\nx\n#else\ny\n#endif\n#endif\nz\n", {"B"});
    EXPECT_EQ(r.tokens, "z |");
}

TEST(Preprocessor, DefineAndUndefAreSeenByLaterLines)
{
    // #define X makes "#ifdef x" true, and after #undef X the later #ifdef X is false. Undefining
    // a name never defined is no error.
    EXPECT_EQ(preprocess("#define X\n#ifdef x\na\n#endif\n#undef X\n#ifdef X\nb\n#endif\n").tokens, "a |");
    EXPECT_TRUE(preprocess("#undef NOTHING\n").errors.empty());
}

TEST(Preprocessor, DefiningAKnownNameIsAnError)
{
    // Column 14 is one past the end of the 13-character line.
    const auto r = preprocess("#define debug\n", {"DEBUG"});
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "Test - Error at (1,14) Error - DEBUG - Already Defined!");
}

TEST(Preprocessor, DefinesOnlyInActiveRegions)
{
    // The #define in the skipped region never takes effect, so no token is left.
    EXPECT_EQ(preprocess("#ifdef NO\n#define X\n#endif\n#ifdef X\na\n#endif\n").tokens, "");
}

TEST(Preprocessor, WithoutExtensionsADirectiveIsOrdinaryText)
{
    EXPECT_EQ(preprocess("#define X\n", {}, false).tokens, "# define X |");
}

TEST(Preprocessor, IndentedDirectiveIsNotADirective)
{
    // The '#' must stand in the first column; a leading blank makes the line ordinary text.
    EXPECT_EQ(preprocess(" #define X\n").tokens, "# define X |");
}

TEST(Preprocessor, UnknownKeywordLeavesTheHash)
{
    // An unknown word after '#' is neither dropped nor reported.
    EXPECT_EQ(preprocess("#dummy\n").tokens, "# dummy |");
}

TEST(Preprocessor, MessagesOfWarnInfoAndError)
{
    // Columns point at the message text: "#warn " and "#info " are six characters, so the text
    // starts at 7, and after "#error " at 8. Warnings and notes print as "Test(l,c) Kind : text",
    // errors as "Test - Error at (l,c) text".
    const auto r = preprocess("#warn check this\n#info fyi\n#error stop here\n");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "Test(1,7) Warning : check this");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "Test(2,7) Note : fyi");
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], "Test - Error at (3,8) stop here");
}

TEST(Preprocessor, MessagesInSkippedRegionsAreSilent)
{
    const auto r = preprocess("#ifdef NO\n#error never\n#warn never\n#endif\n");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(r.warnings.empty());
}

TEST(Preprocessor, WarnRespectsTheSwitch)
{
    // DoWarn is left unset here, unlike in preprocess, so the #warn is dropped.
    TCompileFixture f;
    f.ctx.settings.Optimisations = kOptExtensions;
    f.tokenise("#warn quiet\n");
    EXPECT_EQ(f.ctx.WarningList.count, 0);
}

struct TDirectiveErrorCase {
    const char *source;
    const char *error;
};

class PreprocessorError : public ::testing::TestWithParam<TDirectiveErrorCase> {};

TEST_P(PreprocessorError, IsReported)
{
    const auto r = preprocess(GetParam().source);
    ASSERT_FALSE(r.errors.empty()) << GetParam().source;
    EXPECT_EQ(r.errors[0], GetParam().error);
}

// Missing-parameter errors sit at column 1. A stray #elseifdef, #else or #endif is placed one past
// its line's end, e.g. column 13 after the 12-character "#elseifdef A". An unclosed #if gets no
// position.
INSTANTIATE_TEST_SUITE_P(Cases, PreprocessorError, ::testing::Values(
    TDirectiveErrorCase{"#define\n", "Test - Error at (1,1) Error #define/#if/#elseif/#warn Missing Parameter!"},
    TDirectiveErrorCase{"#ifdef \n#endif\n", "Test - Error at (1,1) Error #define/#if/#elseif/#warn Missing Parameter!"},
    TDirectiveErrorCase{"#warn\n", "Test - Error at (1,1) Error #define/#if/#elseif/#warn Missing Parameter!"},
    TDirectiveErrorCase{"#elseifdef A\n", "Test - Error at (1,13) Error #elseif with no #if"},
    TDirectiveErrorCase{"#else\n", "Test - Error at (1,6) Error #else with no #if"},
    TDirectiveErrorCase{"#endif\n", "Test - Error at (1,7) Error #endif with no #if"},
    TDirectiveErrorCase{"#ifdef A\n", "Test - We are short an #endif"}));

TEST(Preprocessor, ShortEndifIsReportedOnce)
{
    // Two open #ifdef lines at the end still give one short-#endif error.
    const auto r = preprocess("#ifdef A\n#ifdef B\nx\n");
    EXPECT_EQ(r.errors, (std::vector<std::string>{"Test - We are short an #endif"}));
}

TEST(Preprocessor, CommentMayFollowADirective)
{
    const auto r = preprocess("#ifdef A ' only with A\na\n#endif { done }\nb\n", {"A"});
    EXPECT_EQ(r.tokens, "a | b |");
    EXPECT_TRUE(r.errors.empty());
}

TEST(Preprocessor, BlanksMayStandBetweenTheHashAndTheKeyword)
{
    EXPECT_EQ(preprocess("#  define A\n# ifdef A\na\n#\telse\nb\n# endif\n").tokens, "a |");
}

TEST(Preprocessor, DirectiveLinesInCommentsAreComment)
{
    // Lines inside { } or {{ }} are comment, so their #define A, #error and #ifdef B do nothing. A
    // stays undefined and only b remains.
    const auto r = preprocess("{\n#define A\n#error not here\n}\n{{\n#ifdef B\n}}\n#ifdef A\na\n#endif\nb\n");
    EXPECT_EQ(r.tokens, "b |");
    EXPECT_TRUE(r.errors.empty());
}

struct TReplacementCase {
    const char *source;
    const char *tokens;
};

class PreprocessorReplacement : public ::testing::TestWithParam<TReplacementCase> {};

TEST_P(PreprocessorReplacement, NameIsReadAsItsValue)
{
    const auto r = preprocess(GetParam().source);
    EXPECT_EQ(r.tokens, GetParam().tokens) << GetParam().source;
    EXPECT_TRUE(r.errors.empty()) << GetParam().source;
}

// A name is read as its value's tokens, without regard to case. A trailing comment is no part of
// the value, and a define without a value leaves the name as written. A name inside its own value
// or in a two-name loop is replaced only once. A value may use a name defined later, so TWO gives
// "1 + 1". Names in comments and strings stay as they are.
INSTANTIATE_TEST_SUITE_P(Cases, PreprocessorReplacement, ::testing::Values(
    TReplacementCase{"#define N 4 + (1)\nx := n\n", "x := 4 + ( |"},
    TReplacementCase{"#define N 4 ' four\nN\n", "4 |"},
    TReplacementCase{"#define N 4 { four }\nN\n", "4 |"},
    TReplacementCase{"#define N\nN\n", "N |"},
    TReplacementCase{"#define N 1\n#undef N\nN\n#define N 2\nN\n", "N | 2 |"},
    TReplacementCase{"#define N N + 1\nN\n", "N + 1 |"},
    TReplacementCase{"#define A B\n#define B A\nA B\n", "A B |"},
    TReplacementCase{"#define TWO ONE + ONE\n#define ONE 1\nTWO\n", "1 + 1 |"},
    TReplacementCase{"#ifdef NO\n#define N 5\n#endif\nN\n", "N |"},
    TReplacementCase{"#define S \"a'b\"\nS\n", "a , ' , b |"},
    TReplacementCase{"#define N 5\n' N\n{ N }\n\"N\"\n", "N |"}));

TEST(Preprocessor, ReplacementTokensTakeThePlaceOfTheName)
{
    TCompileFixture f;
    f.ctx.settings.Optimisations = kOptExtensions;
    // N is the sixth character of the second line, so the expected 1 and 5 count from zero. Every
    // replacement token takes N's position.
    TPObject &obj = f.tokenise("#define N 10 + 20\nx := N\n");
    const PToken first = TCompileFixture::firstCon(obj);
    ASSERT_TRUE(first && first->next && first->next->next);
    // Skips x and := to reach the first replacement token, and stops at the line end.
    for (PToken t = first->next->next; t && !(t->kind & tkEndOfLine); t = t->next) {
        EXPECT_EQ(t->line, 1);
        EXPECT_EQ(t->column, 5) << t->text;
    }
}

TEST(Preprocessor, ElseAndEndifTakeNoParameter)
{
    const auto r = preprocess("#ifdef A\na\n#else ' otherwise\nb\n#endif ' end\nc\n");
    EXPECT_EQ(r.tokens, "b | c |");
    EXPECT_TRUE(r.errors.empty());
}

TEST(Preprocessor, LineCommentInSkippedRegionHidesItsBraces)
{
    // The ' comment hides its '{' even in a skipped region. Otherwise that brace would open a
    // block comment reaching past #endif, and b would be lost.
    const auto r = preprocess("#ifdef A\n' a { brace\n#endif\nb\n");
    EXPECT_EQ(r.tokens, "b |");
    EXPECT_TRUE(r.errors.empty());
}
