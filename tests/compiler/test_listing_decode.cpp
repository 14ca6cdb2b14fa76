// The bytecode decoder of the listing: bytes in, text out, one row per opcode form.
#include "Listing.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kAt = 0x20;   // object-relative position of the decoded bytes
constexpr std::int32_t kHub = 0x10;  // hub base of the object

// One table row: the complete bytes of a single instruction and the text expected after the byte
// column.
struct TDecodeCase {
    std::vector<std::uint8_t> bytes;
    const char *description;
};

// Decodes `bytes` placed at kAt; returns the text and checks the position after it.
std::string decode(const std::vector<std::uint8_t> &bytes, TDecoderState *stateOut = nullptr)
{
    // Zero-filled, so bytes after a case read as zero, and 0x400 bytes leave room for kAt plus any
    // case.
    std::array<std::uint8_t, 0x400> image{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        image[kAt + i] = bytes[i];
    TDecoderState state;
    // High enough that no RETURN or ABORT decoded at kAt lies past every jump target, so those
    // opcodes are decoded as code. A fresh state at position 0 enters data mode, as
    // AllFourReturnForms shows.
    state.highestTarget = 0x3FF;
    TDecodedInstruction d = DecodeInstruction(image, kAt, kHub, state);
    // Each case must list exactly the bytes its instruction consumes, no more and no fewer.
    EXPECT_EQ(d.next, kAt + static_cast<std::int32_t>(bytes.size())) << d.text;
    if (stateOut)
        *stateOut = state;
    return d.text;
}

std::string description(const std::vector<std::uint8_t> &bytes)
{
    const std::string text = decode(bytes);
    // The first " : " is inside the "  : " that ends the byte column, so only the description is
    // kept.
    const std::size_t colon = text.find(" : ");
    return colon == std::string::npos ? text : text.substr(colon + 3);
}

// Jump targets, as these strings show, are the position after the instruction plus the hub base
// plus a signed offset. Example: 04 7A at 0x20 ends at 0x22, plus 0x10 is 0x32, and 0x7A as a
// 7-bit signed value is -6, giving 002C. With the high bit set a second byte follows: 04 80 90
// gives 0x33 + 144 = 00C3.
const TDecodeCase kCases[] = {
    // Call preparation, jumps, calls, CASE, look-ups.
    {{0x00}, "Drop Anchor Push "},
    {{0x01}, "Drop Anchor "},
    {{0x02}, "Drop Anchor Push Try"},
    {{0x03}, "Drop Anchor Try"},
    {{0x04, 0x7A}, "Jmp 002C -6"},
    {{0x04, 0x05}, "Jmp 0037 5"},
    {{0x04, 0x80, 0x90}, "Jmp 00C3 144"},
    {{0x04, 0xFF, 0xF0}, "Jmp 0023 -16"},
    {{0x05, 0x03}, "Call Sub 3"},
    {{0x06, 0x02, 0x05}, "Call Obj.Sub 2 5"},
    {{0x07, 0x01, 0x02}, "Call Obj.Sub[ ]1 2"},
    {{0x06, 0x0D, 0x9F}, "Call Obj.Sub 13 159"},
    {{0x07, 0x03, 0xFE}, "Call Obj.Sub[ ]3 254"},
    {{0x08, 0x05}, "tjz Address = 0037 5"},
    {{0x09, 0x7E}, "djnz Address = 0030 -2"},
    {{0x0A, 0x05}, "jz Address = 0037 5"},
    {{0x0B, 0x05}, "jnz Address = 0037 5"},
    {{0x0C}, "Casedone "},
    {{0x0D, 0x03}, "Value Case Address = 0035 3"},
    {{0x0E, 0x03}, "Range Case Address = 0035 3"},
    {{0x0F}, "Lookdone"},
    {{0x10}, "Value LookUp"},
    {{0x11}, "Value LookDown"},
    {{0x12}, "Range LookUp"},
    {{0x13}, "Range LookDown"},
    // Built-in instructions.
    {{0x14}, "Pop"},
    {{0x15}, "Run"},
    {{0x16}, "StrSize(String)"},
    {{0x17}, "StrComp(String, String)"},
    {{0x18}, "ByteFill(Start, Value, Count)"},
    {{0x19}, "WordFill(Start, Value, Count)"},
    {{0x1A}, "LongFill(Start, Value, Count)"},
    {{0x1B}, "WaitPEQ(Data, Mask, Port)"},
    {{0x1C}, "ByteMove(To, From, Count)"},
    {{0x1D}, "WordMove(To, From, Count)"},
    {{0x1E}, "LongMove(To, From, Count)"},
    {{0x1F}, "WaitPNE(Data, Mask, Port)"},
    {{0x20}, "ClkSet(Mode, Freq)"},
    {{0x21}, "CogStop(id)"},
    {{0x22}, "LockRet(id)"},
    {{0x23}, "WaitCnt(count)"},
    {{0x24}, "SPR[nybble] Read"},
    {{0x25}, "SPR[nybble] Write"},
    {{0x26, 0x2E}, "SPR[nybble] Assign VAR++ post inc Long"},
    {{0x27}, "WaitVID(Colours, Pixels)"},
    {{0x28}, "CogInit(Id, Addr, Ptr) Push"},
    {{0x29}, "LockNew Push"},
    {{0x2A}, "LockSet(Id) Push"},
    {{0x2B}, "LockClr(Id) Push"},
    {{0x2C}, "CogInit(Id, Addr, Ptr)"},
    {{0x2D}, "LockNew"},
    {{0x2E}, "LockSet(Id)"},
    {{0x2F}, "LockClr(Id)"},
    {{0x30}, "Abort"},
    {{0x31}, "Abort value"},
    {{0x32}, "Return"},
    {{0x33}, "Return value"},
    // Constants.
    {{0x34}, "Constant 0 $FFFFFFFF"},
    {{0x35}, "Constant 1 $00000000"},
    {{0x36}, "Constant 2 $00000001"},
    {{0x37, 0x00}, "Constant Mask Y=0 00000002 2"},
    {{0x37, 0x1E}, "Constant Mask Y=30 80000000 2147483648"},
    {{0x37, 0x1F}, "Constant Mask Y=31 00000001 1"},
    {{0x37, 0x27}, "Constant Mask Y=39 Decrement 000000FF 255"},
    {{0x37, 0x47}, "Constant Mask Y=71 Invert FFFFFEFF 4294967039"},
    {{0x37, 0x67}, "Constant Mask Y=103 Decrement Invert FFFFFF00 4294967040"},
    {{0x38, 0x05}, "Constant 1 Bytes - 05 - $00000005 5"},
    {{0x39, 0x12, 0x34}, "Constant 2 Bytes - 12 34 - $00001234 4660"},
    {{0x3A, 0x01, 0x00, 0x00}, "Constant 3 Bytes - 01 00 00 - $00010000 65536"},
    {{0x3B, 0xDE, 0xAD, 0xBE, 0xEF}, "Constant 4 Bytes - DE AD BE EF - $DEADBEEF 3735928559"},
    {{0x3C}, "Unused"},
    // Cog registers.
    {{0x3F, 0x94}, "Register op OUTA Read"},
    {{0x3F, 0xB6}, "Register op DIRA Write"},
    {{0x3F, 0xF0}, "Register op PAR Address"},
    {{0x3F, 0xD1, 0x26}, "Register op CNT ++VAR pre-inc Long"},
    {{0x3F, 0x9F}, "Register op VSCL Read"},
    {{0x3F, 0x85}, "Register op $1E5 Read"},
    {{0x3D, 0xB4}, "Register [Bit] op OUTA Write"},
    {{0x3E, 0x92}, "Register [Bit..Bit] op INA Read"},
    // Compact variable operations.
    {{0x40}, "Variable Operation Global Offset - 0 Read"},
    {{0x65}, "Variable Operation Local Offset - 1 Write"},
    {{0x5D}, "Variable Operation Global Offset - 7 Write"},
    {{0x7F}, "Variable Operation Local Offset - 7 Address"},
    {{0x42, 0x4C}, "Variable Operation Global Offset - 0 Assign WordMathop +"},
    {{0x62, 0xCC}, "Variable Operation Local Offset - 0 Assign WordMathop + Push"},
    {{0x66, 0x02, 0x7A}, "Variable Operation Local Offset - 1 Assign Repeat-Var loop Address= 002D -6"},
    {{0x66, 0x06, 0x7A}, "Variable Operation Local Offset - 1 Assign Repeat-Var loop (pop step) Address= 002D -6"},
    // Memory operations.
    {{0x80}, "Memory Op Byte POP Address READ "},
    {{0x81}, "Memory Op Byte POP Address WRITE "},
    {{0x87, 0x10}, "Memory Op Byte PBASE + ADDRESS Address = 0010"},
    {{0x97, 0x10}, "Memory Op Byte PBASE + POP Index ADDRESS Address = 0010"},
    {{0xC5, 0x08}, "Memory Op Long PBASE + WRITE Address = 0008"},
    {{0xA8, 0x04}, "Memory Op Word VBASE + READ Address = 0004"},
    {{0xAA, 0x81, 0x00, 0x4C}, "Memory Op Word VBASE + ASSIGN Address = 0100 WordMathop +"},
    {{0xDF, 0x04}, "Memory Op Long DBASE + POP Index ADDRESS Address = 0004"},
    {{0x92, 0x36}, "Memory Op Byte POP Address POP Index ASSIGN --VAR pre-dec Long"},
    {{0xCE, 0x0C, 0xBA}, "Memory Op Long DBASE + ASSIGN Address = 000C VAR-- post-dec Byte Push"},
    // Math operators.
    {{0xE0}, "Math Op ->"},
    {{0xE6}, "Math Op -"},
    {{0xE7}, "Math Op !"},
    {{0xE9}, "Math Op ||"},
    {{0xEC}, "Math Op +"},
    {{0xED}, "Math Op -"},
    {{0xF4}, "Math Op *"},
    {{0xF8}, "Math Op ^^"},
    {{0xFC}, "Math Op =="},
    {{0xFF}, "Math Op NOT"},
};

TEST(ListingDecode, EveryOpcodeForm)
{
    // The first byte in hex identifies the failing row.
    for (const TDecodeCase &c : kCases)
        EXPECT_EQ(description(c.bytes), c.description) << "first byte " << ListingHex(c.bytes[0], 2);
}

// The assignment sub-operations, each after a compact local assign ($62).
TEST(ListingDecode, SubOperations)
{
    // Bit 0x80 adds "Push", as in 00 versus 80 and 1C versus 9C. The low bits of the increment
    // forms choose Bit, Byte or Word for 20, 22 and 24, and Long for 26, which shows here as A6.
    const std::pair<std::uint8_t, const char *> cases[] = {
        {0x00, "Write"},
        {0x80, "Write Push"},
        {0x08, "?VAR Random Forward (long)"},
        {0x8C, "VAR? Random Reverse (long) Push"},
        {0x10, "~VAR Sign extend Byte"},
        {0x14, "~~VAR Sign extend Word"},
        {0x18, "VAR~ Post-clear"},
        {0x1C, "VAR~~ Post-set"},
        {0x9C, "VAR~~ Post-set Push"},
        {0x20, "++VAR pre-inc Bit"},
        {0x22, "++VAR pre-inc Byte"},
        {0x24, "++VAR pre-inc Word"},
        {0xA6, "++VAR pre-inc Long Push"},
        {0x2E, "VAR++ post inc Long"},
        {0x36, "--VAR pre-dec Long"},
        {0x3A, "VAR-- post-dec Byte"},
        {0x4C, "WordMathop +"},
        {0x4D, "WordMathop -"},
        {0x40, "BitMathop ->"},
        {0x5F, "LongMathop NOT"},
        {0x62, "ByteMathop !>>"},
    };
    // $62 addresses local offset 0, so each expected text shares the same prefix.
    for (const auto &[s, text] : cases)
        EXPECT_EQ(description({0x62, s}), std::string("Variable Operation Local Offset - 0 Assign ") + text)
            << "sub-operation " << ListingHex(s, 2);
}

TEST(ListingDecode, EveryByteValueDecodes)
{
    for (int op = 0; op < 256; ++op) {
        // The 0x80 filler sets the high bit that, in the table above, makes an offset or address
        // take a second byte, so each opcode meets its longer operand forms.
        std::array<std::uint8_t, 8> image{static_cast<std::uint8_t>(op), 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
        TDecoderState state;
        TDecodedInstruction d = DecodeInstruction(image, 0, 0, state);
        EXPECT_GT(d.next, 0);
        // Every one of the 256 first bytes must consume at least one byte and stay within the
        // 8-byte image, and must produce the " : " separator, including the "Unused" forms.
        EXPECT_LE(d.next, 7) << op;
        EXPECT_NE(d.text.find(" : "), std::string::npos);
    }
}

TEST(ListingDecode, BytesAreRightAligned)
{
    // The byte column is 14 characters wide and right-aligned, so up to four bytes get leading
    // spaces.
    EXPECT_EQ(decode({0x32}), "            32  : Return");
    EXPECT_EQ(decode({0x38, 0x05}), "         38 05  : Constant 1 Bytes - 05 - $00000005 5");
    EXPECT_EQ(decode({0x06, 0x02, 0x05}), "      06 02 05  : Call Obj.Sub 2 5");
    EXPECT_EQ(decode({0xAA, 0x81, 0x00, 0x4C}), "   AA 81 00 4C  : Memory Op Word VBASE + ASSIGN Address = 0100 WordMathop +");
    // Five and more bytes are written without leading spaces.
    EXPECT_EQ(decode({0x3B, 0xDE, 0xAD, 0xBE, 0xEF}),
              "3B DE AD BE EF  : Constant 4 Bytes - DE AD BE EF - $DEADBEEF 3735928559");
    // Six bytes run past the 14-character column, and the separator simply follows them.
    EXPECT_EQ(decode({0xCA, 0x80, 0x04, 0x02, 0x80, 0x10}),
              "CA 80 04 02 80 10  : Memory Op Long VBASE + ASSIGN Address = 0004 Repeat-Var loop Address= 0046 16");
}

TEST(ListingDecode, JumpTargetsWrapToSixteenBits)
{
    std::array<std::uint8_t, 4> image{0x04, 0xC0, 0x00};
    TDecoderState state;
    // The offset C0 00 as a 15-bit signed value is -16384. 3 + 0x10 - 16384 falls below zero and
    // is shown modulo 0x10000 as C013.
    EXPECT_EQ(DecodeInstruction(image, 0, 0x10, state).text, "      04 C0 00  : Jmp C013 -16384");
}

TEST(ListingDecode, BytesPastTheImageReadAsZero)
{
    std::array<std::uint8_t, 1> image{0x3B};
    TDecoderState state;
    // A four-byte constant needs bytes 1 to 4 of a one-byte image; they read as zero, and next is
    // still 5.
    TDecodedInstruction d = DecodeInstruction(image, 0, 0, state);
    EXPECT_EQ(d.next, 5);
    EXPECT_EQ(d.text, "3B 00 00 00 00  : Constant 4 Bytes - 00 00 00 00 - $00000000 0");
}

// Data mode: a RETURN or ABORT that no jump reaches past ends the code.
TEST(ListingDecode, ReturnPastEveryJumpTargetStartsDataMode)
{
    // jz at 0 ends at 2, and an offset of 1 targets 3. The RETURN at 2 ends at 3, which is not
    // past that target, so decoding stays in code mode. The RETURN at 3 ends at 4, past it, so
    // data mode begins.
    std::array<std::uint8_t, 16> image{0x0A, 0x01, 0x32, 0x32, 0x00};
    TDecoderState state;
    state.highestTarget = 0;
    TDecodedInstruction d = DecodeInstruction(image, 0, 0, state);
    EXPECT_EQ(state.highestTarget, 3);
    EXPECT_FALSE(state.dataMode);
    // The jump targets the byte just after this RETURN: still code.
    d = DecodeInstruction(image, d.next, 0, state);
    EXPECT_EQ(d.text, "            32  : Return");
    EXPECT_FALSE(state.dataMode);
    d = DecodeInstruction(image, d.next, 0, state);
    EXPECT_TRUE(state.dataMode);
    EXPECT_EQ(d.next, 4);
}

TEST(ListingDecode, BackwardJumpsDoNotRaiseTheHighestTarget)
{
    // The jmp at 1 ends at 3, and 7D is -3, so it targets 0. Below the highest target of 0 it
    // changes nothing, and the ABORT at 3 then starts data mode.
    std::array<std::uint8_t, 16> image{0x36, 0x04, 0x7D, 0x30};
    TDecoderState state;
    state.highestTarget = 0;
    TDecodedInstruction d = DecodeInstruction(image, 1, 0, state);
    EXPECT_EQ(d.text, "         04 7D  : Jmp 0000 -3");
    EXPECT_EQ(state.highestTarget, 0);
    DecodeInstruction(image, 3, 0, state);
    EXPECT_TRUE(state.dataMode) << "ABORT past every target";
}

TEST(ListingDecode, AllFourReturnFormsStartDataMode)
{
    // Opcodes 30 to 33 (Abort, Abort value, Return, Return value) each end the code in a fresh
    // state; 2F, just below, does not.
    for (std::uint8_t op = 0x30; op <= 0x33; ++op) {
        std::array<std::uint8_t, 2> image{op};
        TDecoderState state;
        DecodeInstruction(image, 0, 0, state);
        EXPECT_TRUE(state.dataMode) << int(op);
    }
    std::array<std::uint8_t, 2> image{0x2F};
    TDecoderState state;
    DecodeInstruction(image, 0, 0, state);
    EXPECT_FALSE(state.dataMode);
}

TEST(ListingDecode, CaseJumpsRaiseTheHighestTarget)
{
    // Case jumps count like jumps: 0D 08 ends at 2 and targets 10, and 0E 0A ends at 4 and targets
    // 14.
    std::array<std::uint8_t, 16> image{0x0D, 0x08, 0x0E, 0x0A};
    TDecoderState state;
    DecodeInstruction(image, 0, 0, state);
    EXPECT_EQ(state.highestTarget, 10);
    DecodeInstruction(image, 2, 0, state);
    EXPECT_EQ(state.highestTarget, 14);
}

TEST(ListingDecode, HexWidths)
{
    EXPECT_EQ(ListingHex(0xA, 2), "0A");
    EXPECT_EQ(ListingHex(0x1E5, 3), "1E5");
    EXPECT_EQ(ListingHex(0x18, 4), "0018");
    // The width is a minimum: a value with more digits is never cut, and digits are upper case.
    EXPECT_EQ(ListingHex(0x12345, 4), "12345");
    EXPECT_EQ(ListingHex(0xDEADBEEF, 8), "DEADBEEF");
    EXPECT_EQ(ListingHex(0, 8), "00000000");
}

} // namespace
