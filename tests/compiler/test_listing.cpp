// The listing of compiled methods: VAR section, method headers, source lines, labels,
// instruction lines and data lines, line by line.
#include "Listing.h"
#include "compile_program.h"
#include "temp_dir.h"
#include "test_codegen_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Section separator, a bar, 75 equals signs and a bar (77 characters); it opens and closes the VAR
// section and each method header block, and codeLines finds the end of a header by matching it
// exactly.
const std::string kSep = "|" + std::string(75, '=') + "|";

// The third fixture argument asks for a listing (NothingWithoutAListing shows the listing stays
// empty without it); EXPECT rather than ASSERT lets the listing come back even after a failed
// compile, with the first error printed.
std::vector<std::string> listingOf(const char *source, std::uint32_t optimisations = 0)
{
    TCodegenFixture f(source, optimisations, true);
    EXPECT_TRUE(f.compile()) << (f.errors().empty() ? "" : f.errors()[0]);
    return f.listing();
}

// Pads a data line's byte part so its character column starts at position 45; resize never
// shortens, so a longer string is returned unchanged. Example: "Addr : 0019: Data : 32 " is 23
// characters and gains 22 spaces.
std::string pad45(std::string s)
{
    s.resize(std::max<std::size_t>(s.size(), 45), ' ');
    return s;
}

// The lines after the method header's closing separator (the second separator of the
// first method section).
std::vector<std::string> codeLines(const std::vector<std::string> &listing)
{
    // rfind with position 0 is a starts-with test: the first method header line.
    auto header = std::find_if(listing.begin(), listing.end(),
                               [](const std::string &l) { return l.rfind("Spin Block ", 0) == 0; });
    // A missing header or closing separator yields an empty vector, so the comparisons in the
    // tests fail instead of dereferencing end().
    if (header == listing.end())
        return {};
    // The separator before the header comes earlier, so the first kSep found from the header on is
    // the one that closes the header block.
    auto close = std::find(header, listing.end(), kSep);
    if (close == listing.end())
        return {};
    // Everything to the end of the listing is taken, which is why the callers compile a single
    // method.
    return {close + 1, listing.end()};
}

bool contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Result takes DBASE 0 and x the next long at 4, which the bytecode names as "Local Offset - 1".
// Code starts at 0018, the source line is prefixed by its number and padded to column 25, and the
// Return line keeps its trailing spaces.
TEST(Listing, ShortMethodLineByLine)
{
    const std::vector<std::string> expected = {
        kSep,
        "Spin Block main with 0 Parameters and 1 Extra Stack Longs. Method 1",
        "PUB main | x",
        "",
        "Local Parameter DBASE:0000 - Result",
        "Local Variable  DBASE:0004 - x",
        kSep,
        "2                        x := 5",
        "Addr : 0018:          38 05  : Constant 1 Bytes - 05 - $00000005 5",
        "Addr : 001A:             65  : Variable Operation Local Offset - 1 Write",
        "Addr : 001B:             32  : Return        ",
    };
    EXPECT_EQ(listingOf("PUB main | x\n  x := 5\n"), expected);
}

// Without a VAR block the heading must not appear anywhere, not merely not first.
TEST(Listing, NoVarBlockNoVarSection)
{
    for (const std::string &l : listingOf("PUB main\n"))
        EXPECT_NE(l, "VBASE Global Variables");
}

// An empty VAR block still prints its heading between two separators, and the next separator opens
// the method section straight away.
TEST(Listing, EmptyVarBlockHasHeadingOnly)
{
    const std::vector<std::string> l = listingOf("VAR\nPUB main\n");
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 4),
              (std::vector<std::string>{kSep, "VBASE Global Variables", kSep, kSep}));
}

// Declared as byte, long, word, the variables are laid out longs first, then words, then bytes.
// Example: a at 0000, c[2] at 0004 with size 4, b at 0008 with size 1.
TEST(Listing, VarSectionInLayoutOrder)
{
    const std::vector<std::string> l = listingOf("VAR\n  byte b\n  long a\n  word c[2]\nPUB main\n  a := 1\n");
    ASSERT_GE(l.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 7),
              (std::vector<std::string>{kSep, "VBASE Global Variables", kSep,
                                        "VBASE : 0000 LONG Size 0004 Variable a",
                                        "VBASE : 0004 WORD Size 0004 Variable c",
                                        "VBASE : 0008 BYTE Size 0001 Variable b", kSep}));
}

// Parameters and locals each take one long after Result, so addresses step by 4 from DBASE 0: a 4,
// b 8, c C, d 10, e 14. Only the header block is compared.
TEST(Listing, HeaderCountsParametersAndLocals)
{
    const std::vector<std::string> l = listingOf("PUB go(a, b) | c, d, e\n  c := a + b\n");
    const std::vector<std::string> expected = {
        kSep,
        "Spin Block go with 2 Parameters and 3 Extra Stack Longs. Method 1",
        "PUB go(a, b) | c, d, e",
        "",
        "Local Parameter DBASE:0000 - Result",
        "Local Parameter DBASE:0004 - a",
        "Local Parameter DBASE:0008 - b",
        "Local Variable  DBASE:000C - c",
        "Local Variable  DBASE:0010 - d",
        "Local Variable  DBASE:0014 - e",
        kSep,
    };
    ASSERT_GE(l.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + static_cast<long>(expected.size())), expected);
}

// The named result r replaces "Result" at DBASE 0. arr[3] takes three longs, 4 to F, so y lands at
// 10 and the header counts 4 extra stack longs; no line may name 8 or C, because array elements
// are not listed one by one.
TEST(Listing, ResultAliasAndLocalArray)
{
    const std::vector<std::string> l = listingOf("PUB f : r | arr[3], y\n  y := 1\n");
    EXPECT_TRUE(contains(l, "Spin Block f with 0 Parameters and 4 Extra Stack Longs. Method 1"));
    EXPECT_TRUE(contains(l, "Local Parameter DBASE:0000 - r"));
    EXPECT_FALSE(contains(l, "Local Parameter DBASE:0000 - Result"));
    EXPECT_TRUE(contains(l, "Local Variable  DBASE:0004 - arr"));
    EXPECT_TRUE(contains(l, "Local Variable  DBASE:0010 - y"));
    for (const std::string &line : l) {
        EXPECT_EQ(line.find("DBASE:0008"), std::string::npos);
        EXPECT_EQ(line.find("DBASE:000C"), std::string::npos);
    }
}

// The explicit return at 0018 lies past every jump target, so the return the compiler appends at
// 0019 is shown as a data line whose character column reads "2", the ASCII character of 0x32.
TEST(Listing, ExplicitReturnLeavesTheAppendedOneAsData)
{
    const std::vector<std::string> expected = {
        "2                        return",
        "Addr : 0018:             32  : Return        ",
        pad45("Addr : 0019: Data : 32 ") + "2",
    };
    EXPECT_EQ(codeLines(listingOf("PUB main\n  return\n")), expected);
}

// The literal is placed after the Return under its own label. Its seven characters plus a zero
// terminator fill exactly one 8-byte data line, non-printing bytes show as '.', and an empty data
// line at 0025 follows. The operand 000D is 0x10 below the label's listed address 001D.
TEST(Listing, StringDataFillsOneLineThenAnEmptyOne)
{
    const std::vector<std::string> expected = {
        "2                        x := string(\"abcdefg\")",
        "Addr : 0018: PBASE Constant Address of Label0002",
        "Addr : 0018:       87 80 0D  : Memory Op Byte PBASE + ADDRESS Address = 000D",
        "Addr : 001B:             65  : Variable Operation Local Offset - 1 Write",
        "Addr : 001C:             32  : Return        ",
        "Addr : 001D: Label0002",
        pad45("Addr : 001D: Data : 61 62 63 64 65 66 67 00 ") + "abcdefg.",
        pad45("Addr : 0025: Data : "),
    };
    EXPECT_EQ(codeLines(listingOf("PUB main | x\n  x := string(\"abcdefg\")\n")), expected);
}

// Ten digits, the byte 9 and the terminator make 12 bytes. The first line holds 8 bytes at 001D
// and the second holds the remaining 4 at 0025, with the 09 and 00 bytes shown as "..".
TEST(Listing, LongerDataRunsOverSeveralLines)
{
    const std::vector<std::string> lines =
        codeLines(listingOf("PUB main | x\n  x := string(\"0123456789\", 9)\n"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], pad45("Addr : 001D: Data : 30 31 32 33 34 35 36 37 ") + "01234567");
    EXPECT_EQ(lines.back(), pad45("Addr : 0025: Data : 38 39 09 00 ") + "89..");
}

TEST(Listing, CompoundAssignmentShowsSizeWordThenMathop)
{
    const std::vector<std::string> expected = {
        "4                        x += 1",
        "Addr : 0018:             36  : Constant 2 $00000001",
        "Addr : 0019:          42 4C  : Variable Operation Global Offset - 0 Assign WordMathop +",
        // The blank line 5 between the statements shows nothing.
        "6                        x := 2",
        "Addr : 001B:          37 00  : Constant Mask Y=0 00000002 2",
        "Addr : 001D:             41  : Variable Operation Global Offset - 0 Write",
        "Addr : 001E:             32  : Return        ",
    };
    EXPECT_EQ(codeLines(listingOf("VAR\n  long x\nPUB main\n  x += 1\n\n  x := 2\n")), expected);
}

// Label lines and pseudo lines such as "JZ Label0006" share the address of the instruction after
// them, and a source line is printed again when its code resumes. Jump offsets count from the end
// of the instruction: 66 02 77 ends at 0023, and -9 reaches 001A; 0A 04 ends at 0026, and +4
// reaches 002A.
TEST(Listing, LoopsAndConditionsListLabelsAndJumps)
{
    const std::vector<std::string> expected = {
        "2                        repeat i from 0 to 3",
        "Addr : 0018:             35  : Constant 1 $00000000",
        "Addr : 0019:             65  : Variable Operation Local Offset - 1 Write",
        "Addr : 001A: Label0002",
        "3                          outa := i",
        "Addr : 001A:             64  : Variable Operation Local Offset - 1 Read",
        "Addr : 001B:          3F B4  : Register op OUTA Write",
        "2                        repeat i from 0 to 3",
        "Addr : 001D: Label0003",
        "Addr : 001D:             35  : Constant 1 $00000000",
        "Addr : 001E:          37 21  : Constant Mask Y=33 Decrement 00000003 3",
        "Addr : 0020: Repeat i Step Label0002",
        "Addr : 0020:       66 02 77  : Variable Operation Local Offset - 1 Assign Repeat-Var loop Address= 001A -9",
        "Addr : 0023: Label0004",
        "4                        if i",
        "Addr : 0023:             64  : Variable Operation Local Offset - 1 Read",
        "Addr : 0024: JZ Label0006",
        "Addr : 0024:          0A 04  : jz Address = 002A 4",
        "5                          i~",
        "Addr : 0026:          66 18  : Variable Operation Local Offset - 1 Assign VAR~ Post-clear",
        "6                        else",
        "Addr : 0028: JMP Label0005",
        "Addr : 0028:          04 02  : Jmp 002C 2    ",
        "4                        if i",
        "Addr : 002A: Label0006",
        "7                          i++",
        "Addr : 002A:          66 2E  : Variable Operation Local Offset - 1 Assign VAR++ post inc Long",
        "6                        else",
        "Addr : 002C: Label0007",
        "4                        if i",
        "Addr : 002C: Label0005",
        // The IF's jumps reach this RETURN's own address, not past it: it ends the code.
        "Addr : 002C:             32  : Return        ",
    };
    EXPECT_EQ(codeLines(listingOf(
                  "PUB main | i\n  repeat i from 0 to 3\n    outa := i\n  if i\n    i~\n  else\n    i++\n")),
              expected);
}

// The IF's jump reaches 001C, just past the inner RETURN, so that RETURN must not switch the
// listing to data mode and no "Data :" line may appear.
TEST(Listing, JumpToTheByteAfterAReturnKeepsCodeMode)
{
    // The RETURN inside the IF is followed by code the IF's jump reaches.
    const std::vector<std::string> lines =
        codeLines(listingOf("PUB main | x\n  if x\n    return\n  x := 1\n"));
    EXPECT_TRUE(contains(lines, "Addr : 001B:             32  : Return        "));
    EXPECT_TRUE(contains(lines, "Addr : 001C:             36  : Constant 2 $00000001"));
    for (const std::string &l : lines)
        EXPECT_EQ(l.find("Data :"), std::string::npos) << l;
}

// Methods are numbered and listed with PUB main first, even though helper is declared first. The
// searches are bounded by the two headers, so the call is found inside main's section and the
// multiply and value return inside helper's.
TEST(Listing, MethodsInIndexOrderAndCalls)
{
    const std::vector<std::string> l =
        listingOf("PRI helper(a)\n  return a * 2\nPUB main\n  helper(3)\n");
    auto first = std::find(l.begin(), l.end(), "Spin Block main with 0 Parameters and 0 Extra Stack Longs. Method 1");
    auto second = std::find(l.begin(), l.end(), "Spin Block helper with 1 Parameters and 0 Extra Stack Longs. Method 2");
    ASSERT_NE(first, l.end());
    ASSERT_NE(second, l.end());
    EXPECT_LT(first, second);
    EXPECT_NE(std::find_if(first, second,
                           [](const std::string &s) { return s.find(": Call Sub 2") != std::string::npos; }),
              second);
    EXPECT_NE(std::find_if(second, l.end(),
                           [](const std::string &s) { return s.find(": Math Op *") != std::string::npos; }),
              l.end());
    EXPECT_NE(std::find_if(second, l.end(),
                           [](const std::string &s) { return s.find(": Return value") != std::string::npos; }),
              l.end());
}

// The fixture built without the listing flag must produce no listing lines at all.
TEST(Listing, NothingWithoutAListing)
{
    TCodegenFixture f("VAR\n  long a\nPUB main\n  a := 5\n");
    ASSERT_TRUE(f.compile());
    EXPECT_TRUE(f.listing().empty());
}

// The whole compile: the code lines land in the detail after the object's frame, at the
// final hub addresses.
TEST(Listing, CompiledProgramCarriesCodeLines)
{
    // Through the whole driver the listing lands in ListingDetail: the VAR section comes before
    // the method header, and the code lines carry the same 0018-based addresses as in the fixture
    // tests.
    TempDir dir;
    const auto top = dir.write("Top.spin", "VAR\n  long n\nPUB main\n  n := 5\n");
    TCompileSettings settings;
    settings.SearchPaths.push_back(dir.path().string());
    settings.ListingWanted = true;
    const TCompileResult r = CompileProgram(settings, top.string());
    ASSERT_TRUE(r.success);
    const std::vector<std::string> &l = r.ListingDetail;
    auto header = std::find(l.begin(), l.end(), "Spin Block main with 0 Parameters and 0 Extra Stack Longs. Method 1");
    ASSERT_NE(header, l.end());
    auto var = std::find(l.begin(), l.end(), "VBASE : 0000 LONG Size 0004 Variable n");
    EXPECT_LT(var, header);
    const std::vector<std::string> expected = {
        "4                        n := 5",
        "Addr : 0018:          38 05  : Constant 1 Bytes - 05 - $00000005 5",
        "Addr : 001A:             41  : Variable Operation Global Offset - 0 Write",
        "Addr : 001B:             32  : Return        ",
    };
    auto code = std::find(header, l.end(), expected[0]);
    ASSERT_NE(code, l.end());
    // Guards the four-line slice below against running past the end of the listing.
    ASSERT_GE(static_cast<std::size_t>(l.end() - code), expected.size());
    EXPECT_EQ(std::vector<std::string>(code, code + 4), expected);
}

} // namespace
