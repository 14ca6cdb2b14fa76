// The DAT assembler: labels and local labels, data lines with overrides and
// repeat counts, alignment, ORG/FIT/RES/FILE, `$` and `@`, the after-RES
// warning, the listing lines and every message.
#include "test_dat_fixture.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace {

// Reads count image bytes from offset `from` through the fixture's byteAt, giving a vector that
// compares whole.
std::vector<std::uint8_t> bytes(const TDatFixture &f, int from, int count)
{
    std::vector<std::uint8_t> out;
    for (int i = 0; i < count; ++i)
        out.push_back(f.byteAt(from + i));
    return out;
}

using TBytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------
// Data lines: source → bytes written from offset 0 and the end position.

struct TDataCase {
    // Names the case in SCOPED_TRACE and in failure messages.
    std::string_view name;
    // The first line gets one leading space so its first word is not taken as a label; later lines
    // carry their own indent, and a word in column 0, such as x, is a label.
    std::string_view source;  // lines after DAT
    TBytes image;
    // Expected obj->imagePos after assembling, that is, the hub offset one past the last byte.
    int end;
};

// Data is little-endian, so $1234 is written as 34 12. `$` is a cog long index, so the third long
// of "long 0, 0, $" holds 2. @x is x's hub offset, 1 after one byte. A bare "long" writes nothing
// but still moves 1 up to 4.
const TDataCase kDataCases[] = {
    {"bytes", "byte 1, 2, 3", {1, 2, 3}, 3},
    {"words", "word $1234, 5", {0x34, 0x12, 5, 0}, 4},
    {"long", "long $12345678", {0x78, 0x56, 0x34, 0x12}, 4},
    {"larger override does not align", "byte 1, word 2", {1, 2, 0}, 3},
    {"long override in a word line", "word 1, long $01020304", {1, 0, 4, 3, 2, 1}, 6},
    {"string", "byte \"AB\", 0", {'A', 'B', 0}, 3},
    {"repeat count", "long 5[3]", {5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0}, 12},
    {"repeat count of 0", "byte 1, 2[0], 3", {1, 3}, 2},
    {"byte line then long line aligns", "byte 1\n long 2", {1, 0, 0, 0, 2, 0, 0, 0}, 8},
    {"bare long only aligns", "byte 1\n long\n byte 2", {1, 0, 0, 0, 2}, 5},
    {"float", "long 1.0", {0x00, 0x00, 0x80, 0x3F}, 4},
    {"negative byte truncated", "byte -1", {0xFF}, 1},
    {"byte 256 truncated", "byte 256, 7", {0, 7}, 2},
    {"expression", "word 3 * 4 + 1", {13, 0}, 2},
    {"here in data is the cog long", "long 0, 0, $", {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, 12},
    {"address of a label is its hub offset", "byte 1\nx byte 2\n word @x", {1, 2, 1, 0}, 4},
    {"label value is its cog long", "long 0\nx long 0\n long x", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
     12},
    {"content on the DAT line", "", {9}, 1},
};

TEST(DatAssembler, DataLines)
{
    for (const TDataCase &c : kDataCases) {
        // An empty source selects the one case whose data sits on the DAT line itself.
        const std::string source = c.source.empty() ? "DAT byte 9\n" : "DAT\n " + std::string(c.source) + "\n";
        SCOPED_TRACE(std::string(c.name));
        TDatFixture f(source);
        const bool assembled = f.assemble();
        EXPECT_TRUE(assembled) << (f.errors().empty() ? "" : f.errors()[0]);
        if (!assembled)
            continue;
        // Four extra bytes are compared as zero, showing that nothing was written past the
        // expected data.
        EXPECT_EQ(bytes(f, 0, static_cast<int>(c.image.size()) + 4), [&] {
            TBytes want = c.image;
            want.resize(want.size() + 4, 0);
            return want;
        }()) << c.name;
        EXPECT_EQ(f.obj->imagePos, c.end) << c.name;
    }
}

TEST(DatAssembler, ObjectAddressAddsTheHubBase)
{
    // x is at hub 4. With hubBase 0x100, @@@x is 0x104 and @x stays 4, so the two words read
    // together as the long 0x00040104.
    TDatFixture f("DAT\n        long 0\nx       long 0\n        word @@@x, @x\n");
    f.obj->hubBase = 0x100;
    ASSERT_TRUE(f.assemble()) << f.errors()[0];
    EXPECT_EQ(f.longAt(8), 0x00040104u);
}

TEST(DatAssembler, StartsAtTheObjectsImagePosition)
{
    TDatFixture f("DAT\nx long 1\ny long x\n");
    // Data starts at hub 8, so x is at hub 8 and y at hub 12, while their cog addresses still
    // begin at 0.
    f.obj->imagePos = 8;
    ASSERT_TRUE(f.assemble());
    EXPECT_EQ(f.longAt(8), 1u);
    EXPECT_EQ(f.longAt(12), 0u);  // cog longs count from 0, not from the hub offset
    EXPECT_EQ(f.symbol("y")->value, 12);
    // info is a cog address in bytes: y is cog long 1, so 4.
    EXPECT_EQ(f.symbol("y")->info, 4);
    EXPECT_EQ(f.obj->imagePos, 16);
}

// ---------------------------------------------------------------------------------------
// Labels

TEST(DatAssembler, LabelAddressesAndSizes)
{
    // The hub layout is byte 1 at 0, alone at 1, onlong aligned to 4, onword at 8, byte 4 at 10,
    // and ins aligned to 12. count is the size of the label's data element: 1, 4, 2 or 4.
    TDatFixture f("DAT\n"
                  "        byte 1\n"
                  "alone\n"
                  "onlong  long 2\n"
                  "onword  word 3\n"
                  "        byte 4\n"
                  "ins     mov 1, #2\n");
    ASSERT_TRUE(f.assemble()) << f.errors()[0];
    const PToken alone = f.symbol("alone");
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(alone->value, 1);  // alone on its line: keeps the odd address
    EXPECT_EQ(alone->info, 1);
    EXPECT_EQ(alone->count, 1);
    EXPECT_EQ(alone->kind, tkDatSymbol);
    EXPECT_EQ(alone->extra, 0x10000);
    EXPECT_EQ(f.symbol("onlong")->value, 4);  // aligned, gap stays 0
    EXPECT_EQ(f.symbol("onlong")->count, 4);
    EXPECT_EQ(f.symbol("onword")->value, 8);
    EXPECT_EQ(f.symbol("onword")->count, 2);
    EXPECT_EQ(f.symbol("ins")->value, 12);
    EXPECT_EQ(f.symbol("ins")->count, 4);
    EXPECT_EQ(bytes(f, 0, 4), (TBytes{1, 0, 0, 0}));
}

TEST(DatAssembler, LocalLabelsAreScopedByTheLastLabel)
{
    // After org 0 the longs are :early 0, a 1, a's :loop 2, b 3 and b's :loop 4, and each jmp
    // encodes its own scope's :loop.
    TDatFixture f("DAT\n"
                  "        org 0\n"
                  ":early  nop\n"
                  "a       nop\n"
                  ":loop   jmp #:loop\n"
                  "b       nop\n"
                  ":loop   jmp #:loop\n");
    ASSERT_TRUE(f.assemble()) << f.errors()[0];
    EXPECT_EQ(f.longAt(8), 0x5C7C0002u);   // a's :loop is long 2
    EXPECT_EQ(f.longAt(16), 0x5C7C0004u);  // b's :loop is long 4
    // Local symbols are stored as "<scope>-Local-<name>"; before any plain label the scope is
    // "DatStart-Illegal-Symbol".
    const PToken early = f.symbol("DatStart-Illegal-Symbol-Local-early");
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->extra, 0x50000);
    EXPECT_NE(f.symbol("a-Local-loop"), nullptr);
    EXPECT_NE(f.symbol("b-Local-loop"), nullptr);
}

TEST(DatAssembler, LocalLabelOfAnotherScopeIsUnknown)
{
    TDatFixture f("DAT\n"
                  "a       nop\n"
                  ":loop   nop\n"
                  "b       jmp #:loop\n");
    EXPECT_FALSE(f.assemble());
    ASSERT_GE(f.errorList().count, 1);
    EXPECT_EQ(f.errorList()[0].line, 3);
}

TEST(DatAssembler, DuplicateLabelStopsBeforePass2)
{
    TDatFixture f("DAT\n"
                  "x       long 1\n"
                  "x       long 2\n"
                  "        long 3\n");
    EXPECT_FALSE(f.assemble());
    ASSERT_EQ(f.errorList().count, 1);
    EXPECT_EQ(f.errorList()[0].message, "Symbol already allocated here x");
    EXPECT_EQ(f.errorList()[0].line, 2);
    // The third long reads 1 although the source says 3, so the image holds only pass-1 output
    // when pass 2 never ran.
    EXPECT_EQ(f.longAt(0), 1u);  // pass 1 placeholders only
    EXPECT_EQ(f.longAt(8), 1u);
}

TEST(DatAssembler, DuplicateLocalLabelIsShownWithItsColon)
{
    TDatFixture f("DAT\n"
                  "a       nop\n"
                  ":x      nop\n"
                  ":x      nop\n");
    EXPECT_FALSE(f.assemble());
    ASSERT_EQ(f.errorList().count, 1);
    EXPECT_EQ(f.errorList()[0].message, "Symbol already allocated here :x");
}

// ---------------------------------------------------------------------------------------
// Directives

TEST(DatAssembler, ResTakesCogSpaceOnly)
{
    // byte 1 is at hub 0, so buf and after are aligned to hub 4. res 4 adds 16 bytes to the cog
    // address only: after is at cog byte 20 but hub 4. The warning comes once, on after's line,
    // and not again for more.
    TDatFixture f("DAT\n"
                  "        org 0\n"
                  "        byte 1\n"
                  "buf     res 4\n"
                  "after   long 5\n"
                  "more    long 6\n");
    ASSERT_TRUE(f.assemble()) << f.errors()[0];
    EXPECT_EQ(f.symbol("buf")->info, 4);
    EXPECT_EQ(f.symbol("after")->info, 20);  // 4 + 16
    EXPECT_EQ(f.symbol("after")->value, 4);  // hub: only aligned
    EXPECT_EQ(f.longAt(4), 5u);
    ASSERT_EQ(f.warnings().size(), 1u);
    EXPECT_EQ(f.warnings()[0], "Data after RES");
    EXPECT_EQ(f.warningList()[0].line, 4);
}

TEST(DatAssembler, DataAfterResWarnsAgainAfterTheNextRes)
{
    // Each RES re-arms the warning, while ORG clears it, so "long 3" after "org 0" does not warn.
    TDatFixture f("DAT\n"
                  "        res 1\n"
                  "        long 1\n"
                  "        res 1\n"
                  "        long 2\n"
                  "        org 0\n"
                  "        long 3\n");
    ASSERT_TRUE(f.assemble());
    ASSERT_EQ(f.warnings().size(), 2u);
    EXPECT_EQ(f.warningList()[0].line, 2);
    EXPECT_EQ(f.warningList()[1].line, 4);
}

TEST(DatAssembler, OrgSetsTheCogAddress)
{
    // org 16 puts x at cog byte 64 (16 longs × 4), while its hub offset stays 4. A bare org resets
    // to 0 and warns only once although assembly has two passes.
    TDatFixture f("DAT\n"
                  "        long 1\n"
                  "        org 16\n"
                  "x       long 2\n"
                  "        org\n"
                  "y       long 3\n");
    ASSERT_TRUE(f.assemble());
    EXPECT_EQ(f.symbol("x")->info, 64);
    EXPECT_EQ(f.symbol("x")->value, 4);
    EXPECT_EQ(f.symbol("y")->info, 0);
    ASSERT_EQ(f.warnings().size(), 1u);  // given in pass 2 only
    EXPECT_EQ(f.warnings()[0], "ORG without value (Default 0)");
}

TEST(DatAssembler, FitCountsLongs)
{
    // 496 longs fill cog memory exactly; 497 overruns by one long, reported on the FIT line. A
    // bare FIT defaults to $1F0, which is 496.
    TDatFixture exact("DAT\n        org 0\n        long 0[496]\n        fit 496\n");
    EXPECT_TRUE(exact.assemble());
    TDatFixture over("DAT\n        org 0\n        long 0[497]\n        fit 496\n");
    EXPECT_FALSE(over.assemble());
    ASSERT_EQ(over.errors().size(), 1u);
    EXPECT_EQ(over.errors()[0], "PC exceeds cog memory by 1 longs");
    EXPECT_EQ(over.errorList()[0].line, 3);
    TDatFixture plain("DAT\n        long 0[496]\n        fit\n");
    EXPECT_TRUE(plain.assemble());
    ASSERT_EQ(plain.warnings().size(), 1u);
    EXPECT_EQ(plain.warnings()[0], "FIT without value (Default $1F0)");
}

TEST(DatAssembler, FitEndsOnALongBoundary)
{
    // FIT aligns the hub position to a long, so bytes at 0 and 1 put x at 4 and the image ends at
    // 5. With nothing after it, FIT alone leaves the image ending at 4.
    TDatFixture f("DAT\n        byte 1, 2\n        fit\nx       byte 3\n");
    ASSERT_TRUE(f.assemble());
    EXPECT_EQ(f.symbol("x")->value, 4);
    EXPECT_EQ(f.obj->imagePos, 5);
    TDatFixture end("DAT\n        byte 1, 2\n        fit 10\n");
    ASSERT_TRUE(end.assemble());
    EXPECT_EQ(end.obj->imagePos, 4);
}

TEST(DatAssembler, OrgAndResLimits)
{
    // 496 is the highest ORG and RES value accepted, negative ORG is refused, and a bare RES
    // reserves one long, putting x at cog byte 4.
    TDatFixture ok("DAT\n        org 496\n");
    EXPECT_TRUE(ok.assemble());
    TDatFixture org("DAT\n        org 497\n");
    EXPECT_FALSE(org.assemble());
    EXPECT_EQ(org.errors(), std::vector<std::string>{"Directive exceeds allowed limit of $1F0"});
    TDatFixture res("DAT\n        res 497\n");
    EXPECT_FALSE(res.assemble());
    EXPECT_EQ(res.errors(), std::vector<std::string>{"Directive exceeds allowed limit of $1F0"});
    TDatFixture neg("DAT\n        org -1\n");
    EXPECT_FALSE(neg.assemble());
    TDatFixture plain("DAT\n        res\nx       long 1\n");
    EXPECT_TRUE(plain.assemble());
    EXPECT_EQ(plain.symbol("x")->info, 4);
    EXPECT_EQ(plain.warnings().front(), "RES without value (Default 1)");
}

TEST(DatAssembler, FileBytesAreNotAligned)
{
    TempDir dir;
    // The file on disk is "Data.BIN" but the source asks for "data.bin", so the name must match
    // without regard to case.
    dir.write("Data.BIN", std::string("\x01\x02\x03", 3));
    TDatFixture f("DAT\n"
                  "        byte $AA\n"
                  "        file \"data.bin\"\n"
                  "lbl     file \"data.bin\"\n"
                  "        long 7\n");
    f.setSearchPath(dir.path().string());
    ASSERT_TRUE(f.assemble()) << f.errors()[0];
    // FILE bytes are not aligned: AA at 0, then 1 2 3 twice from 1 to 6. Only "long 7" aligns, to
    // 8, with the gap byte 7 left 0.
    EXPECT_EQ(bytes(f, 0, 12), (TBytes{0xAA, 1, 2, 3, 1, 2, 3, 0, 7, 0, 0, 0}));
    EXPECT_EQ(f.symbol("lbl")->value, 4);
    EXPECT_EQ(f.symbol("lbl")->count, 1);
    ASSERT_EQ(f.includedFiles().size(), 1u);
    // A file included twice is listed once, under its name on disk.
    EXPECT_EQ(f.includedFiles()[0], (dir.path() / "Data.BIN").string());
}

TEST(DatAssembler, FileErrors)
{
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.bin");
    dir.write("big.bin", std::string(100, 'x'));

    TDatFixture missing("DAT\n        file \"none.bin\"\n");
    missing.setSearchPath(dir.path().string());
    EXPECT_FALSE(missing.assemble());
    EXPECT_EQ(missing.errors(), std::vector<std::string>{"DAT file not found"});

    TDatFixture unreadable("DAT\n        file \"folder.bin\"\n");
    unreadable.setSearchPath(dir.path().string());
    EXPECT_FALSE(unreadable.assemble());
    ASSERT_EQ(unreadable.errors().size(), 1u);
    EXPECT_EQ(unreadable.errors()[0], "Unable to read file " + (dir.path() / "folder.bin").string());
    // A read failure carries no source line, which shows up as -1.
    EXPECT_EQ(unreadable.errorList()[0].line, -1);

    TDatFixture notString("DAT\n        file 5\n");
    EXPECT_FALSE(notString.assemble());
    EXPECT_EQ(notString.errors(), std::vector<std::string>{"Expected filename in a \"\" String"});

    // 32700 bytes of data plus the 100-byte file overrun the object space by 33 bytes.
    TDatFixture tooBig("DAT\n        byte 0[32700]\n        file \"big.bin\"\n");
    tooBig.setSearchPath(dir.path().string());
    EXPECT_FALSE(tooBig.assemble());
    EXPECT_EQ(tooBig.errors(), std::vector<std::string>{
                                   "DAT file exceeds available individual object space by 33 bytes"});
}

// ---------------------------------------------------------------------------------------
// Messages of data lines and the block structure.

const TDatMessageCase kMessageCases[] = {
    {"DAT\n long 1,\n", 2, "Expected Statement"},
    {"DAT\n word 1, byte 2\n", 2, "Size override must be larger"},
    {"DAT\n byte 256\n", 2, "Value exceeds variable size (will be truncated)", true},
    {"DAT\n word -1\n", 2, "Value exceeds variable size (will be truncated)", true},
    {"DAT\n long 0[8192]\n", 2, "Object exceeds 32k"},
    {"DAT\n long 1\n  DAT\n long 2\n", 3, "Block must start in column 0"},
    {"DAT\n long 1 2\n", 2, "Expected \",\""},
    {"DAT\n 5\n", 2, "Expected"},
    {"DAT\nx long nothing\n", 2, "nothing"},
};

TEST(DatAssembler, Messages)
{
    for (const TDatMessageCase &c : kMessageCases)
        expectDatMessage(c);
}

// Only DAT keywords reach the DAT list from source; another block keyword can
// only come from a damaged list, and is refused.
TEST(DatAssembler, OtherBlockKeywordIsRefused)
{
    TDatFixture f("DAT\n long 1\n");
    // Setting the block of the first listed token to CON damages the list after the fixture built
    // it.
    f.obj->datList->next->block = kBlockCon;
    EXPECT_FALSE(f.assemble());
    EXPECT_EQ(f.errors(), std::vector<std::string>{"Expected DAT Block"});
}

// ---------------------------------------------------------------------------------------
// Listing

TEST(DatAssembler, ListingLines)
{
    TDatFixture f("DAT\n"
                  "        org 0\n"
                  "b       byte 1, word $203\n"
                  "        long 5[3]\n"
                  "alone\n"
                  "        mov 1, #5\n"
                  "        fit 496\n",
                  true);
    ASSERT_TRUE(f.assemble()) << f.errors()[0];
    const std::string sep = "|" + std::string(75, '=') + "|";
    // The four-digit figure in parentheses is a cog long: byte 1 at 0010 shares long 0 with the
    // word $203 shown as "03 02" on a continuation line, and long 5[3] at 0014 is long 1 with only
    // its first long's bytes printed. After five longs, 496 − 5 = 491 ($1EB) remain.
    const std::vector<std::string> want = {
        "Object DAT Blocks",
        sep,
        "0010(0000)             |         org 0",
        "0010(0000) 01          | b       byte 1, word $203",
        "0011(0000) 03 02       | ",
        "0014(0001) 05 00 00 00 |         long 5[3]",
        "0020(0004)             | alone",
        "0020(0004) 05 02 FC A0 |         mov 1, #5",
        "0024(0005)             |         fit 496",
        "0024(0005)             | There are 491 ($1EB) Longs left in the cog",
        sep,
    };
    EXPECT_EQ(f.listing(), want);
}

}  // namespace
