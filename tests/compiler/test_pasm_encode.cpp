// The PASM instruction table and the word encoder, checked without tokens:
// hand-worked instruction words for every instruction class, and a round
// trip of every table row through the decoder, and agreement with the
// reserved-word table the tokeniser reads.
#include "PasmEncode.h"
#include "PasmTable.h"
#include "reserved_words.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pasm;

namespace {

// Finds the table row for a mnemonic and records a test failure naming the mnemonic when there is
// none.
const TPasmInstruction &ins(std::string_view mnemonic)
{
    const TPasmInstruction *row = findPasmInstruction(mnemonic);
    EXPECT_NE(row, nullptr) << mnemonic;
    return *row;
}

// fields holds condition, dest, source and immediate, in that order; word is the expected
// hand-worked result.
struct TEncodeCase {
    std::string_view source;  // the line these parts come from
    std::string_view mnemonic;
    TPasmFields fields;
    std::vector<TPasmEffect> effects;
    std::uint32_t word;
};

using enum TPasmEffect;

// Words worked out by hand from the field layout:
// field<<26 | WZ<<25 | WC<<24 | R<<23 | I<<22 | condition<<18 | dest<<9 | source.
const std::vector<TEncodeCase> kEncodeCases = {
    {"MOV 1, #5", "MOV", {15, 1, 5, true}, {}, 0xA0FC0205},
    {"RET", "RET", {15, 0, 0, false}, {}, 0x5C7C0000},
    {"JMP #$10", "JMP", {15, 0, 0x10, true}, {}, 0x5C7C0010},
    {"JMP 7", "JMP", {15, 0, 7, false}, {}, 0x5C3C0007},
    {"CMP 2, 3 WZ", "CMP", {15, 2, 3, false}, {WZ}, 0x863C0403},
    {"COGID 4", "COGID", {15, 4, 0, false}, {}, 0x0CFC0801},
    {"NOP", "NOP", {}, {}, 0x00000000},
    {"NOP WC, WZ", "NOP", {}, {WC, WZ}, 0x00000000},
    {"IF_C NOP-like condition on NOP is still 0", "NOP", {12, 0, 0, false}, {}, 0x00000000},
    {"IF_Z ADD 3, 4 WC", "ADD", {10, 3, 4, false}, {WC}, 0x81A80604},
    {"IF_NEVER MOV 0, 0", "MOV", {0, 0, 0, false}, {}, 0xA0800000},
    {"IF_C_OR_Z SUB 5, #1 WZ, WC", "SUB", {14, 5, 1, true}, {WZ, WC}, 0x87F80A01},
    {"SUB 5, #1 WC, WZ", "SUB", {15, 5, 1, true}, {WC, WZ}, 0x87FC0A01},
    {"CMP 2, 3 WR", "CMP", {15, 2, 3, false}, {WR}, 0x84BC0403},
    {"ADD 2, 3 NR", "ADD", {15, 2, 3, false}, {NR}, 0x803C0403},
    {"ADD 2, 3 NR, WR", "ADD", {15, 2, 3, false}, {NR, WR}, 0x80BC0403},
    {"MOV 511, #511", "MOV", {15, 511, 511, true}, {}, 0xA0FFFFFF},
    {"RDBYTE 1, 2", "RDBYTE", {15, 1, 2, false}, {}, 0x00BC0202},
    {"RDWORD 1, 2", "RDWORD", {15, 1, 2, false}, {}, 0x04BC0202},
    {"RDLONG 6, 7 WC", "RDLONG", {15, 6, 7, false}, {WC}, 0x09BC0C07},
    {"WRBYTE 1, 2", "WRBYTE", {15, 1, 2, false}, {}, 0x003C0202},
    {"WRWORD 1, 2", "WRWORD", {15, 1, 2, false}, {}, 0x043C0202},
    {"WRLONG 6, 7", "WRLONG", {15, 6, 7, false}, {}, 0x083C0C07},
    {"WRLONG 6, #7", "WRLONG", {15, 6, 7, true}, {}, 0x087C0C07},
    {"CLKSET 3", "CLKSET", {15, 3, 0, false}, {}, 0x0C7C0600},
    {"COGINIT 3", "COGINIT", {15, 3, 0, false}, {}, 0x0C7C0602},
    {"COGSTOP 3", "COGSTOP", {15, 3, 0, false}, {}, 0x0C7C0603},
    {"LOCKNEW 3", "LOCKNEW", {15, 3, 0, false}, {}, 0x0CFC0604},
    {"LOCKRET 3", "LOCKRET", {15, 3, 0, false}, {}, 0x0C7C0605},
    {"LOCKSET 3 WC", "LOCKSET", {15, 3, 0, false}, {WC}, 0x0D7C0606},
    {"LOCKCLR 3", "LOCKCLR", {15, 3, 0, false}, {}, 0x0C7C0607},
    {"COGINIT 3 WR", "COGINIT", {15, 3, 0, false}, {WR}, 0x0CFC0602},
    {"HUBOP 3, #2", "HUBOP", {15, 3, 2, true}, {}, 0x0C7C0602},
    {"HUBOP 3, 4", "HUBOP", {15, 3, 4, false}, {}, 0x0C3C0604},
    {"JMPRET 5, #6", "JMPRET", {15, 5, 6, true}, {}, 0x5CFC0A06},
    {"DJNZ 5, #6", "DJNZ", {15, 5, 6, true}, {}, 0xE4FC0A06},
    {"TJZ 5, #6", "TJZ", {15, 5, 6, true}, {}, 0xEC7C0A06},
    {"TJNZ 5, #6", "TJNZ", {15, 5, 6, true}, {}, 0xE87C0A06},
    {"WAITCNT 1, #2", "WAITCNT", {15, 1, 2, true}, {}, 0xF8FC0202},
    {"WAITPEQ 1, 2", "WAITPEQ", {15, 1, 2, false}, {}, 0xF03C0202},
    {"WAITPNE 1, 2", "WAITPNE", {15, 1, 2, false}, {}, 0xF43C0202},
    {"WAITVID 1, 2", "WAITVID", {15, 1, 2, false}, {}, 0xFC3C0202},
    {"TEST 1, #2 WC", "TEST", {15, 1, 2, true}, {WC}, 0x617C0202},
    {"AND 1, 2", "AND", {15, 1, 2, false}, {}, 0x60BC0202},
    {"OR 1, 2", "OR", {15, 1, 2, false}, {}, 0x68BC0202},
    {"IF_A XOR 1, 2", "XOR", {1, 1, 2, false}, {}, 0x6C840202},
    {"SHL 1, #3", "SHL", {15, 1, 3, true}, {}, 0x2CFC0203},
    {"MOVS 1, #$1FF", "MOVS", {15, 1, 0x1FF, true}, {}, 0x50FC03FF},
};

}  // namespace

// Worked example: MOV 1, #5 has field 40, so 40<<26 = 0xA0000000. Adding R 0x800000, I 0x400000,
// condition 15<<18 = 0x3C0000, dest 1<<9 = 0x200 and source 5 gives 0xA0FC0205.
TEST(PasmEncode, HandWorkedWords)
{
    for (const TEncodeCase &c : kEncodeCases) {
        const std::uint32_t word = encodePasm(ins(c.mnemonic).descriptor, c.fields, c.effects);
        EXPECT_EQ(word, c.word) << c.source << " gave " << std::hex << word;
    }
}

TEST(PasmEncode, NrAndWrRefusedOnHubMemoryOnly)
{
    // Hub memory rows refuse NR and WR and leave the word as it was, but they accept WC and WZ.
    for (std::string_view m : {"RDBYTE", "RDWORD", "RDLONG", "WRBYTE", "WRWORD", "WRLONG"}) {
        std::uint32_t word = pasmBaseWord(ins(m).descriptor, {});
        const std::uint32_t before = word;
        EXPECT_FALSE(applyPasmEffect(ins(m).descriptor, TPasmEffect::NR, word)) << m;
        EXPECT_FALSE(applyPasmEffect(ins(m).descriptor, TPasmEffect::WR, word)) << m;
        EXPECT_EQ(word, before) << m;
        EXPECT_TRUE(applyPasmEffect(ins(m).descriptor, TPasmEffect::WC, word)) << m;
        EXPECT_TRUE(applyPasmEffect(ins(m).descriptor, TPasmEffect::WZ, word)) << m;
    }
    // On an ordinary row WR is accepted, and from a zero word it sets only the R bit.
    std::uint32_t word = 0;
    EXPECT_TRUE(applyPasmEffect(ins("CMP").descriptor, TPasmEffect::WR, word));
    EXPECT_EQ(word, kWordR);
}

TEST(PasmEncode, CallIsJmpretToTheRetLabel)
{
    // CALL #routine with routine at long $10 and routine_ret at long $12.
    EXPECT_EQ(encodePasmCall(15, 0x12, 0x10), 0x5CFC2410u);
    EXPECT_EQ(encodePasmCall(10, 0x1FF, 0x1FE), 0x5CEBFFFEu);
}

TEST(PasmEncode, FieldRange)
{
    // A field is 9 bits wide, from 0 to 0x1FF; negative values do not fit.
    EXPECT_TRUE(fitsPasmField(0));
    EXPECT_TRUE(fitsPasmField(0x1FF));
    EXPECT_FALSE(fitsPasmField(0x200));
    EXPECT_FALSE(fitsPasmField(-1));
}

TEST(PasmTable, LookupIgnoresCase)
{
    // Names match without regard to case. Unknown and empty names give null, or an empty optional
    // for conditions and effects.
    EXPECT_EQ(findPasmInstruction("mov")->descriptor, 0x30028u);
    EXPECT_EQ(findPasmInstruction("Waitcnt")->descriptor, 0x3003Eu);
    EXPECT_EQ(findPasmInstruction("MOVE"), nullptr);
    EXPECT_EQ(findPasmInstruction(""), nullptr);
    EXPECT_EQ(findPasmCondition("if_z_or_nc"), 11u);
    EXPECT_EQ(findPasmCondition("IF_BE"), 14u);
    EXPECT_FALSE(findPasmCondition("IF_X").has_value());
    EXPECT_EQ(findPasmEffect("wr"), TPasmEffect::WR);
    EXPECT_FALSE(findPasmEffect("WX").has_value());
}

TEST(PasmTable, EveryConditionCodeHasAName)
{
    for (std::uint32_t code = 0; code < 16; ++code) {
        bool found = false;
        for (const TPasmCondition &c : kPasmConditions)
            found = found || c.code == code;
        EXPECT_TRUE(found) << code;
    }
    // Every one of the 16 codes has a name, and there are 32 names, so some codes have more than
    // one name.
    EXPECT_EQ(kPasmConditions.size(), 32u);
}

TEST(PasmTable, DescriptorsDescribeTheirRows)
{
    EXPECT_EQ(ins("MOV").operands(), TPasmOperands::DestSource);
    EXPECT_EQ(ins("JMP").operands(), TPasmOperands::Source);
    EXPECT_EQ(ins("CALL").operands(), TPasmOperands::Source);
    EXPECT_EQ(ins("COGID").operands(), TPasmOperands::Dest);
    EXPECT_EQ(ins("RET").operands(), TPasmOperands::None);
    EXPECT_EQ(ins("NOP").operands(), TPasmOperands::None);
    EXPECT_TRUE(ins("COGID").writesResult());
    EXPECT_TRUE(ins("LOCKNEW").writesResult());
    for (std::string_view m : {"CLKSET", "COGINIT", "COGSTOP", "LOCKRET", "LOCKSET", "LOCKCLR"})
        EXPECT_FALSE(ins(m).writesResult()) << m;
    EXPECT_EQ(ins("LOCKCLR").hubOpNumber(), 7u);
    EXPECT_TRUE(ins("RDLONG").isHubMemory());
    EXPECT_FALSE(ins("HUBOP").isHubMemory());
    // The descriptor lookup goes the other way, from a descriptor to its row.
    EXPECT_EQ(findPasmDescriptor(0x70021)->mnemonic, "CMP");
}

// Every row: encode with sample operands, decode, encode the decoded form again.
TEST(PasmTable, EveryRowRoundTripsThroughTheDecoder)
{
    for (const TPasmInstruction &row : kPasmInstructions) {
        // Sample fields: condition 9, dest 0x123 where the row takes a dest, source 0x45 where it
        // takes one, and immediate only for rows with a source.
        TPasmFields fields;
        fields.condition = 9;
        if (row.takesDest())
            fields.dest = 0x123;
        // Hub-op rows keep their source at the default, because their words carry a fixed source
        // of their own (COGID 4 encodes source 1).
        if (row.takesSource() && !row.isHubOp())
            fields.source = 0x45;
        fields.immediate = row.takesSource();
        const std::uint32_t word = encodePasm(row.descriptor, fields);
        const TPasmDecoded d = decodePasmWord(word);
        ASSERT_NE(d.instruction, nullptr) << row.mnemonic;
        // CALL comes back as JMPRET, the instruction it encodes to.
        if (row.mnemonic == "CALL")
            EXPECT_EQ(d.instruction->mnemonic, "JMPRET");
        else if (row.mnemonic == "JMP")
            EXPECT_EQ(d.instruction->mnemonic, "JMP");
        else
            EXPECT_EQ(d.instruction->mnemonic, row.mnemonic);

        // Effects are rebuilt from the decoded flags, so the second encode can reproduce the bits
        // the first one set.
        std::vector<TPasmEffect> effects;
        if (d.nr)
            effects.push_back(TPasmEffect::NR);
        if (d.wr)
            effects.push_back(TPasmEffect::WR);
        if (d.wc)
            effects.push_back(TPasmEffect::WC);
        if (d.wz)
            effects.push_back(TPasmEffect::WZ);
        const TPasmFields again{d.condition, d.dest, d.source, d.immediate};
        // Encoding the decoded form must give the same word back.
        EXPECT_EQ(encodePasm(d.instruction->descriptor, again, effects), word) << row.mnemonic;
    }
}

TEST(PasmTable, DecodedText)
{
    EXPECT_EQ(pasmWordText(0), "NOP");
    // Registers and immediates are printed as three hex digits after $, and immediates also get #.
    EXPECT_EQ(pasmWordText(0xA0FC0205), "MOV $001, #$005");
    EXPECT_EQ(pasmWordText(0x5C7C0000), "RET");
    EXPECT_EQ(pasmWordText(0x5C3C0007), "JMP $007");
    EXPECT_EQ(pasmWordText(0x863C0403), "CMP $002, $003 WZ");
    EXPECT_EQ(pasmWordText(0x0CFC0801), "COGID $004");
    // The condition is printed only when it is not the default, and the effects are printed after
    // the operands in the order WC, WZ, whatever order the source used.
    EXPECT_EQ(pasmWordText(0x87F80A01), "IF_C_OR_Z SUB $005, #$001 WC, WZ");
    EXPECT_EQ(pasmWordText(0x803C0403), "ADD $002, $003 NR");
    // A CALL word prints as JMPRET with the ret label address and the routine address.
    EXPECT_EQ(pasmWordText(0x5CFC2410), "JMPRET $012, #$010");
}

// The reserved-word table gives every PASM word to the tokeniser; its
// descriptors, condition codes and effect codes must be the ones the encoder
// and decoder read from the instruction table.
TEST(PasmTable, AgreesWithTheReservedWords)
{
    int instructions = 0;
    for (const TSymType &word : ReservedWords()) {
        // Only real instructions are counted here: directive words carry kDirectiveBit in their
        // value and are checked separately below.
        if (!(word.kind & tkAsmInstruction) || (word.value & kDirectiveBit))
            continue;
        ++instructions;
        const TPasmInstruction *row = findPasmInstruction(word.name);
        ASSERT_NE(row, nullptr) << word.name;
        // The reserved word's info must equal the row's descriptor.
        EXPECT_EQ(row->descriptor, static_cast<std::uint32_t>(word.info)) << word.name;
    }
    // Equal counts, together with the lookup loop below, show that both tables hold the same
    // instructions.
    EXPECT_EQ(instructions, static_cast<int>(kPasmInstructions.size()));
    for (const TPasmInstruction &row : kPasmInstructions)
        EXPECT_GE(LookupReservedWordOfKind(row.mnemonic, tkAsmInstruction), 0) << row.mnemonic;

    for (const TPasmCondition &c : kPasmConditions) {
        const int e = LookupReservedWordOfKind(c.name, tkAsmCondition);
        ASSERT_GE(e, 0) << c.name;
        EXPECT_EQ(static_cast<std::uint32_t>(ReservedWord(e).value), c.code) << c.name;
    }
    for (const TPasmEffectWord &w : kPasmEffects) {
        const int e = LookupReservedWordOfKind(w.name, tkAsmEffect);
        ASSERT_GE(e, 0) << w.name;
        EXPECT_EQ(ReservedWord(e).value, static_cast<int>(w.code)) << w.name;
    }
    // ORG, FIT, RES and FILE are reserved words of instruction kind; each one's value is its
    // directive code and its info is 0.
    for (auto [name, code] : {std::pair{"ORG", kDirectiveOrg}, {"FIT", kDirectiveFit},
                              {"RES", kDirectiveRes}, {"FILE", kDirectiveFile}}) {
        const int e = LookupReservedWordOfKind(name, tkAsmInstruction);
        ASSERT_GE(e, 0) << name;
        EXPECT_EQ(ReservedWord(e).value, code) << name;
        EXPECT_EQ(ReservedWord(e).info, 0) << name;
    }
}
