// What published programs rely on and the established compilers accept: DAT labels inside
// CONSTANT() in method code, a size override that holds for the rest of a DAT data line,
// the preprocessor's #include and #define with a value, and a clear limit on the number of
// objects in a program.
#include "test_image_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
using Bytes = std::vector<std::uint8_t>;

Bytes slice(const Bytes &image, std::size_t from, std::size_t count)
{
    // An empty result when the range runs past the image, so a short image fails the comparison
    // instead of being read out of range.
    if (from + count > image.size())
        return {};
    return {image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// The program compiles, and to the image of `reference`.
void expectSameImage(const Files &files, const std::string &reference, std::uint32_t optimisations = kOptExtensions)
{
    const Compiled program = compileFiles(files, optimisations);
    ASSERT_TRUE(program.result.success) << describe(program.result);
    // The reference is compiled with no optimisations, so the test checks that the features in
    // `files` give the image of the plain program.
    const Compiled expected = compileFiles({{"Main.spin", reference}}, 0);
    ASSERT_TRUE(expected.result.success) << describe(expected.result);
    EXPECT_EQ(program.program, expected.program);
}

std::string firstError(const Compiled &c)
{
    // An empty string when there are no errors, so callers can use find() without a check first.
    return c.result.errors.empty() ? std::string() : c.result.errors.front().text;
}
} // namespace

// ---------------------------------------------------------------------------------------
// DAT labels in CONSTANT() and size overrides

TEST(PublishedPrograms, DatLabelInMethodConstantIsItsHubOffset)
{
    // constant() is used on a difference of two labels and on two labels alone. The expected bytes
    // are the whole image compiled with no optimisations.
    const Compiled c = compileFiles({{"Main.spin", "PUB main | x\n"
                                                   "  x := constant((TEnd - TStart) / 2)\n"
                                                   "  x := constant(TEnd)\n"
                                                   "  x := constant(TMid)\n"
                                                   "DAT\n"
                                                   "        byte 0\n"
                                                   "TStart  byte 1,2,3,4,5,6,7,8,9,10\n"
                                                   "TMid    long 0\n"
                                                   "TEnd    byte 0\n"}},
                                    0);
    ASSERT_TRUE(c.result.success) << describe(c.result);
    const Bytes expected = {
        0x00, 0x1B, 0xB7, 0x00, 0x00, 0x85, 0x10, 0x00, 0x34, 0x00, 0x3C, 0x00, 0x29, 0x00, 0x44, 0x00,
        0x24, 0x00, 0x02, 0x00, 0x19, 0x00, 0x04, 0x00,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x37, 0x22, 0x65, 0x38, 0x18, 0x65, 0x38, 0x14, 0x65, 0x32,
        0x00};
    EXPECT_EQ(c.program, expected);
}

TEST(PublishedPrograms, DatLabelInAConBlockIsStillNoConstant)
{
    const Compiled c = compileFiles({{"Main.spin", "CON\n  SIZE = label\nPUB main\nDAT\nlabel long 0\n"}}, 0);
    // A DAT label used in CON is refused. Labels act as constants only inside CONSTANT() in method
    // code.
    EXPECT_FALSE(c.result.success);
}

TEST(PublishedPrograms, SizeOverrideHoldsForTheRestOfTheLine)
{
    // Traced in the expected slice: byte 1 is at offset 0; long holds for both 2 and 3, so they
    // fill 1–4 and 5–8; dummy1's 4 is at 9; two pad bytes align someval to 12; and there @dummy1 -
    // @myarray stores 9.
    const Compiled c = compileFiles({{"Main.spin", "CON\n"
                                                   "  _ = 1\n"
                                                   "DAT\n"
                                                   "myarray byte 1\n"
                                                   "  byte long 2, 3\n"
                                                   "dummy1\n"
                                                   "  byte 4\n"
                                                   "someval\n"
                                                   "  long @dummy1 - @myarray\n"
                                                   "PUB foo\n"
                                                   "  return _ + myarray[1]\n"}},
                                    0);
    ASSERT_TRUE(c.result.success) << describe(c.result);
    // The object starts at 16; its header and one method entry take 8 bytes.
    EXPECT_EQ(slice(c.program, 24, 16),
              (Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00}));
}

TEST(PublishedPrograms, LaterOverrideOnALineIsMeasuredAgainstTheLineSize)
{
    const Compiled c = compileFiles({{"Main.spin", "PUB main\nDAT\n  byte long 1, word 2, 3\n"}}, 0);
    ASSERT_TRUE(c.result.success) << describe(c.result);
    // long 1 takes four bytes, then word holds for 2 and also for 3, so each takes two bytes.
    EXPECT_EQ(slice(c.program, 24, 8), (Bytes{1, 0, 0, 0, 2, 0, 3, 0}));
    // byte is smaller than the line's word size, so this override is refused.
    const Compiled smaller = compileFiles({{"Main.spin", "PUB main\nDAT\n  word long 1, byte 2\n"}}, 0);
    EXPECT_NE(firstError(smaller).find("Size override must be larger"), std::string::npos) << describe(smaller.result);
}

// ---------------------------------------------------------------------------------------
// The number of objects

namespace {
// A top object with `children` children, each with `grandchildren` children of its own,
// every one a different file.
Files objectTree(int children, int grandchildren)
{
    // The tree has 1 + children + children * grandchildren files, each a distinct object.
    Files files;
    std::string top = "OBJ\n";
    for (int i = 0; i < children; ++i) {
        top += "  c" + std::to_string(i) + " : \"c" + std::to_string(i) + "\"\n";
        std::string child = "OBJ\n";
        for (int j = 0; j < grandchildren; ++j) {
            const std::string name = "g" + std::to_string(i) + "_" + std::to_string(j);
            child += "  " + name + " : \"" + name + "\"\n";
            files[name + ".spin"] = "PUB go\n  return " + std::to_string(i * grandchildren + j) + "\n";
        }
        // Each child calls only its first grandchild, and the top calls only c0.
        files["c" + std::to_string(i) + ".spin"] = child + "PUB go\n  g" + std::to_string(i) + "_0.go\n";
    }
    files["Main.spin"] = top + "PUB main\n  c0.go\n";
    return files;
}
} // namespace

TEST(PublishedPrograms, TreePastTheObjectLimitIsRefusedAtItsObjLine)
{
    // 1 + 17 + 17 * 16 = 290 objects: the 256th is g14_15, so c15 (line 17) crosses the limit.
    const Compiled c = compileFiles(objectTree(17, 16), 0);
    ASSERT_FALSE(c.result.success);
    // Exactly one error, placed at the OBJ line in Main where the count first passes 256.
    ASSERT_EQ(c.result.errors.size(), 1u) << describe(c.result);
    EXPECT_EQ(c.result.errors[0].text, "Main(17,3) Error : Too many objects: a program holds at most 256 distinct objects");
}

TEST(PublishedPrograms, TreeAtTheObjectLimitCompiles)
{
    // 1 + 15 + 15 * 16 = 256 objects, exactly the limit, so it must still compile.
    const Compiled c = compileFiles(objectTree(15, 16), 0);
    EXPECT_TRUE(c.result.success) << describe(c.result);
}

// ---------------------------------------------------------------------------------------
// The preprocessor of the established command-line compiler

TEST(PublishedPrograms, IncludedFileRedefinesAName)
{
    // The included file runs #undef and then #define, so TEST is 9, not 8, when main returns it.
    expectSameImage({{"Main.spin", "#define TEST 8\n#include \"redefine.spin\"\nPUB main\n  return TEST\n"},
                     {"redefine.spin", "#undef TEST\n#define TEST 9\n"}},
                    "PUB main\n  return 9\n");
}

TEST(PublishedPrograms, DefinedNameStandsForARegister)
{
    expectSameImage({{"Main.spin", "#define OUTR OUTA\nPUB main\n  OUTR[16] := 1\n"}},
                    "PUB main\n  OUTA[16] := 1\n");
}

TEST(PublishedPrograms, IncludedTextTakesPartInTheProgram)
{
    // Blocks, conditionals with blanks after the #, and a nested include from the
    // included file's own folder.
    expectSameImage({{"Main.spin", "#include \"lib/pins.spin\"\nPUB main\n  outa[LED] := 1\n# ifdef FAST\n  return 1\n# endif\n"},
                     {"lib/pins.spin", "CON\n#include \"board.spin\"\n  LED = BOARD_LED\n"},
                     {"lib/board.spin", "  BOARD_LED = 16\n#define FAST\n"}},
                    "CON\n  LED = 16\nPUB main\n  outa[LED] := 1\n  return 1\n");
}

TEST(PublishedPrograms, WithoutExtensionsIncludeIsOrdinaryText)
{
    // With optimisations 0, #include is not handled as a directive. The file must fail, but not
    // with an #include message.
    const Compiled c = compileFiles({{"Main.spin", "#include \"other.spin\"\nPUB main\n"}, {"other.spin", "CON\n"}}, 0);
    EXPECT_FALSE(c.result.success);
    EXPECT_EQ(firstError(c).find("#include"), std::string::npos) << describe(c.result);
}

struct TIncludeErrorCase {
    Files files;
    const char *error;
};

// Each case must fail, and its first error must name Main and the line and column of the #include
// in Main.
class IncludeError : public ::testing::TestWithParam<TIncludeErrorCase> {};

TEST_P(IncludeError, IsReportedAtTheIncludeLine)
{
    const Compiled c = compileFiles(GetParam().files, kOptExtensions);
    EXPECT_FALSE(c.result.success);
    EXPECT_EQ(firstError(c), GetParam().error) << describe(c.result);
}

INSTANTIATE_TEST_SUITE_P(Cases, IncludeError, ::testing::Values(
    TIncludeErrorCase{{{"Main.spin", "PUB main\n#include \"Main.spin\"\n"}},
                      "Main - Error at (2,1) Circular #include Main.spin -> Main.spin"},
    TIncludeErrorCase{{{"Main.spin", "PUB main\n\n#include \"a.spin\"\n"},
                       {"a.spin", "' a\n#include \"b.spin\"\n"},
                       {"b.spin", "#include \"a.spin\"\n"}},
                      "Main - Error at (3,1) Circular #include Main.spin -> a.spin -> b.spin -> a.spin"},
    TIncludeErrorCase{{{"Main.spin", "#include \"missing.spin\"\nPUB main\n"}},
                      "Main - Error at (1,1) Unable to locate #include file missing.spin"},
    TIncludeErrorCase{{{"Main.spin", "#include \"open.spin\"\nPUB main\n"}, {"open.spin", "#ifdef X\n"}},
                      "Main - Error at (1,1) We are short an #endif in open.spin"},
    TIncludeErrorCase{{{"Main.spin", "PUB main\n#include\n"}},
                      "Main - Error at (2,1) Error #define/#if/#elseif/#warn Missing Parameter!"}));

TEST(PublishedPrograms, IncludeNestingIsBounded)
{
    // Each file includes the next, deeper than the bound.
    Files files{{"Main.spin", "PUB main\n#include \"n0.spin\"\n"}};
    for (int i = 0; i < 40; ++i)
        files["n" + std::to_string(i) + ".spin"] = "#include \"n" + std::to_string(i + 1) + ".spin\"\n";
    files["n40.spin"] = "";
    const Compiled c = compileFiles(files, kOptExtensions);
    EXPECT_FALSE(c.result.success);
    EXPECT_EQ(firstError(c), "Main - Error at (2,1) Too many nested #include files (at most 16)");
}
