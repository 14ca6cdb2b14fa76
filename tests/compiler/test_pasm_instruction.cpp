// PASM instruction lines through the tokeniser and the assembler: each source
// line must assemble to its hand-worked 32-bit word, and each error and
// warning of the instruction encoder must come out at its line.
#include "test_dat_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// One source line and the long it must assemble to.
struct TLineCase {
    std::string_view source;
    std::uint32_t word;
};

// field<<26 | WZ<<25 | WC<<24 | R<<23 | I<<22 | condition<<18 | dest<<9 | source.
constexpr TLineCase kLineCases[] = {
    // plain two-operand instructions, registers and immediates
    {"mov 1, #5", 0xA0FC0205},
    {"MOV 511, #511", 0xA0FFFFFF},
    {"add 3, 4", 0x80BC0604},
    {"xor 1, 2", 0x6CBC0202},
    {"shl 1, #3", 0x2CFC0203},
    {"movs 1, #$1FF", 0x50FC03FF},
    {"mov 1, #2+3", 0xA0FC0205},
    {"mov 1, #(2*3)", 0xA0FC0206},
    {"mov dira, #0", 0xA0FFEC00},
    {"mov 1, cnt", 0xA0BC03F1},
    // instructions that do not write by default
    {"cmp 2, 3 wz", 0x863C0403},
    {"test 1, #2 wc", 0x617C0202},
    {"tjz 5, #6", 0xEC7C0A06},
    {"tjnz 5, #6", 0xE87C0A06},
    {"waitpeq 1, 2", 0xF03C0202},
    {"waitvid 1, 2", 0xFC3C0202},
    // AND and OR are operators to the tokeniser
    {"and 1, 2", 0x60BC0202},
    {"or 1, #2", 0x68FC0202},
    {"if_c and 1, 2", 0x60B00202},
    // conditions
    {"if_never mov 0, 0", 0xA0800000},
    {"if_a xor 1, 2", 0x6C840202},
    {"if_z add 3, 4 wc", 0x81A80604},
    {"if_c_or_z sub 5, #1 wz, wc", 0x87F80A01},
    {"IF_ALWAYS mov 1, #5", 0xA0FC0205},
    {"if_be mov 1, #5", 0xA0F80205},
    // effects
    {"sub 5, #1 wc, wz", 0x87FC0A01},
    {"sub 5, #1 wz, wc", 0x87FC0A01},
    {"cmp 2, 3 wr", 0x84BC0403},
    {"add 2, 3 nr", 0x803C0403},
    {"add 2, 3 nr,", 0x803C0403},
    {"rdlong 6, 7 wc", 0x09BC0C07},
    // jumps
    {"jmp #$10", 0x5C7C0010},
    {"jmpret 5, #6", 0x5CFC0A06},
    {"djnz 5, #6", 0xE4FC0A06},
    {"ret", 0x5C7C0000},
    {"if_z ret", 0x5C680000},
    // hub memory
    {"rdbyte 1, 2", 0x00BC0202},
    {"rdword 1, 2", 0x04BC0202},
    {"wrbyte 1, 2", 0x003C0202},
    {"wrword 1, 2", 0x043C0202},
    {"wrlong 6, 7", 0x083C0C07},
    {"wrlong 6, #7", 0x087C0C07},
    // hub operations
    {"clkset 3", 0x0C7C0600},
    {"cogid 4", 0x0CFC0801},
    {"coginit 3", 0x0C7C0602},
    {"cogstop 3", 0x0C7C0603},
    {"locknew 3", 0x0CFC0604},
    {"lockret 3", 0x0C7C0605},
    {"lockset 3 wc", 0x0D7C0606},
    {"lockclr 3", 0x0C7C0607},
    {"coginit 3 wr", 0x0CFC0602},
    {"hubop 3, #2", 0x0C7C0602},
    {"waitcnt 1, #2", 0xF8FC0202},
    // NOP is 0 whatever follows
    {"nop", 0x00000000},
    {"nop wc, wz", 0x00000000},
};

// Each line is indented under DAT so that its first word is read as an instruction, not as a
// label, and it must fill exactly one long at offset 0.
TEST(PasmInstruction, SourceLinesEncode)
{
    for (const TLineCase &c : kLineCases) {
        SCOPED_TRACE(std::string(c.source));
        TDatFixture f("DAT\n        " + std::string(c.source) + "\n");
        const bool assembled = f.assemble();
        EXPECT_TRUE(assembled) << (f.errors().empty() ? "" : f.errors()[0]);
        if (!assembled)
            continue;
        EXPECT_EQ(f.longAt(0), c.word) << c.source << " gave " << std::hex << f.longAt(0);
        // imagePos 4 shows that exactly one long was written.
        EXPECT_EQ(f.obj->imagePos, 4) << c.source;
    }
}

// Whole DAT blocks: each case's longs at their byte offsets in the object.
struct TBlockCase {
    std::string_view what;
    std::string_view source;
    // Byte offsets in the image, each paired with the long expected there.
    std::vector<std::pair<int, std::uint32_t>> longs;
};

// Labels and $ give cog long addresses. In the first case x is long 2 and y is long 3, so mov x,
// #y is 0xA0FC0403. After org 4, a nop at long 4 puts jmp #$ at long 5. A byte at offset 0 pushes
// the jmp to offset 4, where $ is long 1.
const TBlockCase kBlockCases[] = {
    {"labels are cog long addresses",
     "DAT\n"
     "        org 0\n"
     "start   mov x, #y\n"
     "        jmp #start\n"
     "x       long 7\n"
     "y       long 8\n",
     {{0, 0xA0FC0403u},  // mov 2, #3
      {4, 0x5C7C0000u},  // jmp #0
      {8, 7u}}},
    {"here is the current cog long",
     "DAT\n"
     "        org 4\n"
     "        nop\n"
     "        jmp #$\n"
     "        djnz 1, #$ - 1\n",
     {{4, 0x5C7C0005u}, {8, 0xE4FC0205u}}},
    {"here after byte data is the instructions own long",
     "DAT\n"
     "        byte 1\n"
     "        jmp #$\n",
     {{4, 0x5C7C0001u}}},
    {"forward references resolve in pass 2",
     "DAT\n"
     "        jmp #done\n"
     "        nop\n"
     "done    ret\n",
     {{0, 0x5C7C0002u}}},
    {"call uses the ret label",
     "DAT\n"
     "        org 0\n"
     "        call #routine\n"
     "        nop\n"
     "routine nop\n"
     "routine_ret ret\n"
     "        if_nz call #routine\n",
     // JMPRET routine_ret (long 3), #routine (long 2)
     {{0, 0x5CFC0602u}, {12, 0x5C7C0000u}, {16, 0x5CD40602u}}},
    {"call of a local routine",
     "DAT\n"
     "main    call #:routine\n"
     ":routine nop\n"
     ":routine_ret ret\n",
     {{0, 0x5CFC0401u}}},
};

TEST(PasmInstruction, BlocksEncode)
{
    for (const TBlockCase &c : kBlockCases) {
        SCOPED_TRACE(std::string(c.what));
        TDatFixture f(c.source);
        const bool assembled = f.assemble();
        EXPECT_TRUE(assembled) << (f.errors().empty() ? "" : f.errors()[0]);
        if (!assembled)
            continue;
        for (const auto &[offset, word] : c.longs)
            EXPECT_EQ(f.longAt(offset), word) << "at " << offset;
    }
}

TEST(PasmInstruction, InstructionAfterAByteIsLongAligned)
{
    TDatFixture f("DAT\n"
                  "        byte 1\n"
                  "        mov 1, #5\n"
                  "after   long 9\n");
    ASSERT_TRUE(f.assemble()) << f.errors()[0];
    // The byte takes offset 0 and the mov is moved up to offset 4, so the next label sits at byte
    // 8.
    EXPECT_EQ(f.longAt(4), 0xA0FC0205u);
    EXPECT_EQ(f.symbol("after")->value, 8);
    EXPECT_EQ(f.symbol("after")->info, 8);
}

TEST(PasmInstruction, ListingLine)
{
    TDatFixture f("DAT\n"
                  "        mov 1, #5\n",
                  true);
    ASSERT_TRUE(f.assemble());
    ASSERT_GE(f.listing().size(), 3u);
    // The third listing line shows the instruction's four bytes lowest first (05 02 FC A0 for
    // 0xA0FC0205), followed by the source line.
    EXPECT_EQ(f.listing()[2], "0010(0000) 05 02 FC A0 | " + std::string(f.obj->sourceLines()[1]));
}

// 512 and -1 lie outside 0 to 0x1FF, and only the JMP/DJNZ cases set the extra flag. s_ret_ does
// not count as the ret label of s. A routine or ret label on byte data that is not long aligned is
// reported at the line of the call.
const TDatMessageCase kMessageCases[] = {
    {"DAT\n if_c nop\n", 2, "Expected Assembly Instruction"},
    {"DAT\n if_c org 5\n", 2, "Expected Assembly Instruction"},
    {"DAT\n if_c + 1\n", 2, "Expected an Assembly Operator"},
    {"DAT\n mov 0, #512\n", 2, "Parameter exceeds $1FF"},
    {"DAT\n mov 512, #0\n", 2, "Parameter exceeds $1FF"},
    {"DAT\n mov 0, #-1\n", 2, "Parameter exceeds $1FF"},
    {"DAT\n jmp 5\n", 2, "JMP/DJNZ without #", true},
    {"DAT\n djnz 1, 5\n", 2, "JMP/DJNZ without #", true},
    {"DAT\n rdlong 1, 2 nr\n", 2, "NR/WR not allowed with Memory operations"},
    {"DAT\n wrlong 1, 2 wr\n", 2, "NR/WR not allowed with Memory operations"},
    {"DAT\n call #nowhere\n", 2, "Symbol not defined!"},
    {"DAT\n call #s\ns nop\n", 2, "_ret Symbol not defined!"},
    {"DAT\n call #s\ns nop\nx long 1\ns_ret_ ret\n", 2, "_ret Symbol not defined!"},
    {"DAT\nx long 1\n call #x\nx_ret ret\n", -1, ""},
    {"DAT\n byte 1\ns byte 2\ns_ret ret\n call #s\n", 5, "Not a LONG address!"},
    {"DAT\n nop\ns nop\n byte 1\ns_ret byte 2\n call #s\n", 6, "Not a LONG address!"},
    {"DAT\n mov 1, #2 wc wz\n", 2, "Expected \",\" or End of Line"},
    {"DAT\n mov 1 #2\n", 2, "Expected"},
    {"DAT\n ret 5\n", 2, "Expected End of Line or PASM Effect"},
    {"DAT\n nop 5\n", 2, "Expected End of Line or PASM Effect"},
    {"DAT\n cogid 1, 2\n", 2, "Expected End of Line or PASM Effect"},
    {"DAT\n call s\ns nop\ns_ret ret\n", 2, "Expected \"#\""},
};

TEST(PasmInstruction, Messages)
{
    for (const TDatMessageCase &c : kMessageCases)
        expectDatMessage(c);
}

TEST(PasmInstruction, ErrorLineEmitsNothing)
{
    TDatFixture f("DAT\n"
                  "        mov 0, #512\n"
                  "        mov 1, #5\n");
    // The bad first line leaves its long at 0, while the later line still assembles.
    EXPECT_FALSE(f.assemble());
    EXPECT_EQ(f.longAt(0), 0u);
    EXPECT_EQ(f.longAt(4), 0xA0FC0205u);  // where pass 1 put it
}

TEST(PasmInstruction, OnlyJmpAndDjnzWarnWithoutHash)
{
    // tjz and jmpret with a register source raise no warning without #, while the cases above show
    // that jmp and djnz do.
    TDatFixture f("DAT\n"
                  "        tjz 1, 2\n"
                  "        jmpret 1, 2\n"
                  "        jmp #5\n");
    ASSERT_TRUE(f.assemble());
    EXPECT_TRUE(f.warnings().empty());
}

}  // namespace
