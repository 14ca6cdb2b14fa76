// The Propeller assembly instruction set as data.
//
// One row per PASM mnemonic, holding the instruction descriptor that the
// reserved-word table also gives the word (the descriptor is what an
// instruction token carries in its info field). Everything the assembler,
// the listing and the tests need to know about an instruction is derived from
// that one number, so the encoder and the decoder cannot drift apart.
//
// Instruction word, least significant byte first in the image:
//   31..26 instruction field   25 WZ   24 WC   23 R (write result)
//   22 I (immediate source)    21..18 condition
//   17..9 destination register  8..0 source register or immediate
//
// Descriptor:
//   0..5   instruction field
//   16     takes a destination operand
//   17     takes a source operand
//   18     result not written by default (R starts at 0)
//   19     hub memory access (RDxxxx/WRxxxx): NR and WR are refused
//   21     I is always set
//   22     the source field is the hub operation number in bits 24..27
// A descriptor of 0 is NOP.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pasm {

inline constexpr std::uint32_t kDescTakesDest = 0x10000;
inline constexpr std::uint32_t kDescTakesSource = 0x20000;
inline constexpr std::uint32_t kDescNoResult = 0x40000;
inline constexpr std::uint32_t kDescHubMemory = 0x80000;
inline constexpr std::uint32_t kDescForceImmediate = 0x200000;
inline constexpr std::uint32_t kDescHubOp = 0x400000;

// Bits of the instruction word.
inline constexpr std::uint32_t kWordWZ = 1u << 25;
inline constexpr std::uint32_t kWordWC = 1u << 24;
inline constexpr std::uint32_t kWordR = 1u << 23;
inline constexpr std::uint32_t kWordI = 1u << 22;
inline constexpr std::uint32_t kFieldMask = 0x1FF;  // destination and source fields
inline constexpr std::uint32_t kConditionAlways = 15;

// Directive codes: the value of ORG, FIT, RES and FILE in the reserved-word
// table (their descriptor is 0, like NOP's; the 0x100000 bit tells them apart).
inline constexpr std::int32_t kDirectiveBit = 0x100000;
inline constexpr std::int32_t kDirectiveOrg = 0x100001;
inline constexpr std::int32_t kDirectiveFit = 0x100002;
inline constexpr std::int32_t kDirectiveRes = 0x100003;
inline constexpr std::int32_t kDirectiveFile = 0x100004;

// The JMPRET field that CALL (and JMP and RET) share.
inline constexpr std::uint32_t kJmpretField = 0x17;

enum class TPasmOperands : std::uint8_t { None, Dest, Source, DestSource };

struct TPasmInstruction {
    std::string_view mnemonic;
    std::uint32_t descriptor;

    constexpr std::uint32_t field() const { return descriptor & 0x3F; }
    constexpr bool takesDest() const { return descriptor & kDescTakesDest; }
    constexpr bool takesSource() const { return descriptor & kDescTakesSource; }
    constexpr bool writesResult() const { return descriptor != 0 && !(descriptor & kDescNoResult); }
    constexpr bool isHubMemory() const { return descriptor & kDescHubMemory; }
    constexpr bool forcesImmediate() const { return descriptor & kDescForceImmediate; }
    constexpr bool isHubOp() const { return descriptor & kDescHubOp; }
    constexpr std::uint32_t hubOpNumber() const { return (descriptor >> 24) & 0xF; }
    constexpr TPasmOperands operands() const
    {
        if (takesDest() && takesSource())
            return TPasmOperands::DestSource;
        if (takesDest())
            return TPasmOperands::Dest;
        if (takesSource())
            return TPasmOperands::Source;
        return TPasmOperands::None;
    }
};

// Sorted by mnemonic; lookups are binary searches.
// clang-format off
inline constexpr auto kPasmInstructions = std::to_array<TPasmInstruction>({
    // mnemonic   descriptor      notes
    {"ABS",       0x3002A},
    {"ABSNEG",    0x3002B},
    {"ADD",       0x30020},
    {"ADDABS",    0x30022},
    {"ADDS",      0x30034},
    {"ADDSX",     0x30036},
    {"ADDX",      0x30032},
    {"AND",       0x30018},    // also a Spin operator; turned into the instruction where one is expected
    {"ANDN",      0x30019},
    {"CALL",      0x220017},   // #label only; becomes JMPRET label_ret, #label
    {"CLKSET",    0x650003},   // hub operation 0
    {"CMP",       0x70021},    // SUB without result
    {"CMPS",      0x70030},
    {"CMPSUB",    0x30038},
    {"CMPSX",     0x70031},
    {"CMPX",      0x70033},    // SUBX without result
    {"COGID",     0x1610003},  // hub operation 1, writes its result
    {"COGINIT",   0x2650003},  // hub operation 2
    {"COGSTOP",   0x3650003},  // hub operation 3
    {"DJNZ",      0x30039},
    {"HUBOP",     0x70003},    // raw hub operation: source picks it
    {"JMP",       0x60017},    // JMPRET without result
    {"JMPRET",    0x30017},
    {"LOCKCLR",   0x7650003},  // hub operation 7
    {"LOCKNEW",   0x4610003},  // hub operation 4, writes its result
    {"LOCKRET",   0x5650003},  // hub operation 5
    {"LOCKSET",   0x6650003},  // hub operation 6
    {"MAX",       0x30013},
    {"MAXS",      0x30011},
    {"MIN",       0x30012},
    {"MINS",      0x30010},
    {"MOV",       0x30028},
    {"MOVD",      0x30015},
    {"MOVI",      0x30016},
    {"MOVS",      0x30014},
    {"MUXC",      0x3001C},
    {"MUXNC",     0x3001D},
    {"MUXNZ",     0x3001F},
    {"MUXZ",      0x3001E},
    {"NEG",       0x30029},
    {"NEGC",      0x3002C},
    {"NEGNC",     0x3002D},
    {"NEGNZ",     0x3002F},
    {"NEGZ",      0x3002E},
    {"NOP",       0x0},        // whole word 0, whatever follows
    {"OR",        0x3001A},    // also a Spin operator
    {"RCL",       0x3000D},
    {"RCR",       0x3000C},
    {"RDBYTE",    0xB0000},
    {"RDLONG",    0xB0002},
    {"RDWORD",    0xB0001},
    {"RET",       0x240017},   // JMP #0: CALL patches the 0 with the return address
    {"REV",       0x3000F},
    {"ROL",       0x30009},
    {"ROR",       0x30008},
    {"SAR",       0x3000E},
    {"SHL",       0x3000B},
    {"SHR",       0x3000A},
    {"SUB",       0x30021},
    {"SUBABS",    0x30023},
    {"SUBS",      0x30035},
    {"SUBSX",     0x30037},
    {"SUBX",      0x30033},
    {"SUMC",      0x30024},
    {"SUMNC",     0x30025},
    {"SUMNZ",     0x30027},
    {"SUMZ",      0x30026},
    {"TEST",      0x70018},    // AND without result
    {"TESTN",     0x70019},    // ANDN without result
    {"TJNZ",      0x7003A},
    {"TJZ",       0x7003B},
    {"WAITCNT",   0x3003E},
    {"WAITPEQ",   0x7003C},
    {"WAITPNE",   0x7003D},
    {"WAITVID",   0x7003F},
    {"WRBYTE",    0xF0000},
    {"WRLONG",    0xF0002},
    {"WRWORD",    0xF0001},
    {"XOR",       0x3001B},
});
// clang-format on
static_assert(std::ranges::is_sorted(kPasmInstructions, {}, &TPasmInstruction::mnemonic),
              "lookup is a binary search; keep rows sorted by mnemonic");
static_assert(kPasmInstructions.size() == 79);

// The descriptor of a mnemonic, at compile time (upper-case spelling); for
// the few instructions the assembler treats specially.
consteval std::uint32_t pasmDescriptor(std::string_view mnemonic)
{
    for (const TPasmInstruction &row : kPasmInstructions)
        if (row.mnemonic == mnemonic)
            return row.descriptor;
    throw "not a PASM mnemonic";
}

struct TPasmCondition {
    std::string_view name;
    std::uint32_t code;  // bits 21..18 of the word
};

// Every spelling of the sixteen conditions, in code order; the first spelling
// of each code is the one the decoder prints.
// clang-format off
inline constexpr auto kPasmConditions = std::to_array<TPasmCondition>({
    {"IF_NEVER", 0},
    {"IF_NC_AND_NZ", 1}, {"IF_NZ_AND_NC", 1}, {"IF_A", 1},
    {"IF_NC_AND_Z", 2},  {"IF_Z_AND_NC", 2},
    {"IF_NC", 3},        {"IF_AE", 3},
    {"IF_C_AND_NZ", 4},  {"IF_NZ_AND_C", 4},
    {"IF_NZ", 5},        {"IF_NE", 5},
    {"IF_C_NE_Z", 6},    {"IF_Z_NE_C", 6},
    {"IF_NC_OR_NZ", 7},  {"IF_NZ_OR_NC", 7},
    {"IF_C_AND_Z", 8},   {"IF_Z_AND_C", 8},
    {"IF_C_EQ_Z", 9},    {"IF_Z_EQ_C", 9},
    {"IF_Z", 10},        {"IF_E", 10},
    {"IF_NC_OR_Z", 11},  {"IF_Z_OR_NC", 11},
    {"IF_C", 12},        {"IF_B", 12},
    {"IF_C_OR_NZ", 13},  {"IF_NZ_OR_C", 13},
    {"IF_C_OR_Z", 14},   {"IF_Z_OR_C", 14},  {"IF_BE", 14},
    {"IF_ALWAYS", 15},
});
// clang-format on

enum class TPasmEffect : std::uint8_t { WC = 1, WZ = 2, NR = 3, WR = 4 };

struct TPasmEffectWord {
    std::string_view name;
    TPasmEffect code;
};
inline constexpr auto kPasmEffects = std::to_array<TPasmEffectWord>({
    {"WC", TPasmEffect::WC},
    {"WZ", TPasmEffect::WZ},
    {"NR", TPasmEffect::NR},
    {"WR", TPasmEffect::WR},
});

// Case-insensitive lookups; nothing when the word is not in the table.
const TPasmInstruction *findPasmInstruction(std::string_view mnemonic);
const TPasmInstruction *findPasmDescriptor(std::uint32_t descriptor);
std::optional<std::uint32_t> findPasmCondition(std::string_view name);
std::optional<TPasmEffect> findPasmEffect(std::string_view name);

// An instruction word taken apart again, for the listing and for tests.
struct TPasmDecoded {
    const TPasmInstruction *instruction = nullptr;  // never null after decoding
    std::uint32_t condition = kConditionAlways;
    std::uint32_t dest = 0;
    std::uint32_t source = 0;
    bool immediate = false;  // "#" before the source
    bool wc = false;
    bool wz = false;
    bool nr = false;  // R clear on an instruction that writes by default
    bool wr = false;  // R set on one that does not
};

// Where several mnemonics share an instruction field (SUB/CMP, AND/TEST,
// JMPRET/JMP/RET, RDxxxx/WRxxxx, the hub operations) the R and I bits and the
// source pick the one a programmer would have written, so that assembling the
// decoded form gives the same word back.
TPasmDecoded decodePasmWord(std::uint32_t word);

// Source text of a decoded word, such as "IF_Z ADD $010, #$005 WC"; NOP for 0.
std::string pasmWordText(std::uint32_t word);

}  // namespace pasm
