// The Spin bytecode as data: every opcode the compiler emits, with its operand layout and
// its listing text, the operator names, the assignment sub-operations and the fix-up
// kinds. The code generator encodes from these tables and the listing decodes with them,
// so the two cannot drift apart.
//
// Opcode map (one byte; operands follow it):
//   $00-$03 call preparation ("drop anchor")   $04-$0F jumps, calls, CASE, look-up end
//   $10-$2F built-in instructions              $30-$33 ABORT / RETURN
//   $34-$3B constants                          $3C unused, $3D-$3F cog registers
//   $40-$7F compact long VAR/local operations  $80-$DF memory operations
//   $E0-$FF math operators ($E0 + operator code)
//
// Encoders for the variable-length operands live here too: constants (EncodeConstant),
// jump offsets (EncodeJumpOffset), object-relative addresses (EncodeAddress) and memory
// operation offsets (AppendObjectOffset).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Named opcodes the encoder uses.
enum : std::uint8_t {
    kOpDropAnchor = 0x00,     // +1 no result wanted, +2 abort trap
    kOpJmp = 0x04,
    kOpCallSub = 0x05,
    kOpCallObj = 0x06,
    kOpCallObjIndexed = 0x07,
    kOpTjz = 0x08,
    kOpDjnz = 0x09,
    kOpJz = 0x0A,
    kOpJnz = 0x0B,
    kOpCaseDone = 0x0C,
    kOpCaseValue = 0x0D,
    kOpCaseRange = 0x0E,
    kOpLookDone = 0x0F,
    kOpLookupValue = 0x10,    // LOOKDOWN is +1, a range +2
    kOpPop = 0x14,
    kOpRun = 0x15,
    kOpSprRead = 0x24,        // write +1, assign +2
    kOpCogInitPush = 0x28,    // COGNEW in an expression
    kOpLockNewPush = 0x29,
    kOpLockSetPush = 0x2A,
    kOpLockClrPush = 0x2B,
    kOpCogInit = 0x2C,
    kOpLockNew = 0x2D,
    kOpLockSet = 0x2E,
    kOpLockClr = 0x2F,
    kOpAbort = 0x30,
    kOpAbortValue = 0x31,
    kOpReturn = 0x32,
    kOpReturnValue = 0x33,
    kOpPushMinusOne = 0x34,   // $35 pushes 0, $36 pushes 1
    kOpPushZero = 0x35,
    kOpPushOne = 0x36,
    kOpPushMask = 0x37,
    kOpPushByte = 0x38,       // $38-$3B: 1 to 4 value bytes, most significant first
    kOpRegisterBit = 0x3D,
    kOpRegisterRange = 0x3E,
    kOpRegister = 0x3F,
    kOpCompactVar = 0x40,     // + $20 local, + offset, + operation
    kOpMemory = 0x80,         // %1 ss i bb oo
    kOpPushPbaseAddress = 0x87, // byte, PBASE, address: the hub address of PBASE + offset
    kOpObjectBase = 0x97,     // the same indexed: @@ adds the object base to the value popped
    kOpMath = 0xE0,           // + operator code
};

// Variable operations (low two bits of compact and memory opcodes).
enum TVariableOp : int { kVarRead = 0, kVarWrite = 1, kVarAssign = 2, kVarAddress = 3 };

// Bases of memory operations (bits 2-3).
enum TVariableBase : int { kBasePop = 0, kBasePbase = 1, kBaseVbase = 2, kBaseDbase = 3 };

// Register byte after $3D-$3F: $90 + r read, $B0 + r write, $D0 + r assign.
enum : std::uint8_t { kRegRead = 0x90, kRegWrite = 0xB0, kRegAssign = 0xD0 };

// Assignment sub-operations (the byte after an assign operation). Size bits are added
// to the increment and decrement forms: 2 byte, 4 word, 6 long, 0 bit field.
enum : std::uint8_t {
    kSubWrite = 0x00,          // x := y inside an expression
    kSubRepeatStep = 0x02,     // REPEAT-FROM loop step, jump offset follows
    kSubRepeatStepPop = 0x06,  // the same with a STEP value popped
    kSubRandomForward = 0x08,  // ?x
    kSubRandomReverse = 0x0C,  // x?
    kSubSignExtendByte = 0x10, // ~x
    kSubSignExtendWord = 0x14, // ~~x
    kSubPostClear = 0x18,      // x~
    kSubPostSet = 0x1C,        // x~~
    kSubPreInc = 0x20,
    kSubPostInc = 0x28,
    kSubPreDec = 0x30,
    kSubPostDec = 0x38,
    kSubMathOp = 0x40,         // + operator code
    kSubPush = 0x80,           // the result stays on the stack
};

// How the bytes after an opcode are read.
enum class TOperandForm : std::uint8_t {
    None,
    JumpOffset,     // one or two bytes, see EncodeJumpOffset
    MethodByte,     // one byte: method index
    ObjectCall,     // object index byte, then method index as an object offset
    SubOperation,   // one sub-operation byte (and a jump offset for the REPEAT steps)
    MaskByte,       // $37: one mask byte
    ValueBytes,     // $38-$3B: opcode - $37 bytes
    RegisterByte,   // $3D-$3F: register byte (and a sub-operation for assign)
    CompactVar,     // $40-$7F: a sub-operation byte when the operation is assign
    MemoryOp,       // $80-$DF: offset unless popped, then a sub-operation for assign
};

// One row per opcode range, in opcode order, with its listing text. Texts that depend
// on the opcode's bits are composed by the decoder from the parts noted in `text`.
struct TBytecodeRow {
    std::uint8_t first;
    std::uint8_t last;
    TOperandForm operands;
    std::string_view text;
};

// Columns: first opcode, last opcode, operand form, listing text.
inline constexpr TBytecodeRow kBytecodes[] = {
    {0x00, 0x03, TOperandForm::None, "Drop Anchor "},    // + "Push " (bit 0 clear), "Try" (bit 1)
    {0x04, 0x04, TOperandForm::JumpOffset, "Jmp "},
    {0x05, 0x05, TOperandForm::MethodByte, "Call Sub "},
    {0x06, 0x06, TOperandForm::ObjectCall, "Call Obj.Sub "},
    {0x07, 0x07, TOperandForm::ObjectCall, "Call Obj.Sub[ ]"},
    {0x08, 0x08, TOperandForm::JumpOffset, "tjz "},
    {0x09, 0x09, TOperandForm::JumpOffset, "djnz "},
    {0x0A, 0x0A, TOperandForm::JumpOffset, "jz "},
    {0x0B, 0x0B, TOperandForm::JumpOffset, "jnz "},
    {0x0C, 0x0C, TOperandForm::None, "Casedone "},
    {0x0D, 0x0D, TOperandForm::JumpOffset, "Value Case "},
    {0x0E, 0x0E, TOperandForm::JumpOffset, "Range Case "},
    {0x0F, 0x0F, TOperandForm::None, "Lookdone"},
    {0x10, 0x10, TOperandForm::None, "Value LookUp"},
    {0x11, 0x11, TOperandForm::None, "Value LookDown"},
    {0x12, 0x12, TOperandForm::None, "Range LookUp"},
    {0x13, 0x13, TOperandForm::None, "Range LookDown"},
    {0x14, 0x14, TOperandForm::None, "Pop"},
    {0x15, 0x15, TOperandForm::None, "Run"},
    {0x16, 0x16, TOperandForm::None, "StrSize(String)"},
    {0x17, 0x17, TOperandForm::None, "StrComp(String, String)"},
    {0x18, 0x18, TOperandForm::None, "ByteFill(Start, Value, Count)"},
    {0x19, 0x19, TOperandForm::None, "WordFill(Start, Value, Count)"},
    {0x1A, 0x1A, TOperandForm::None, "LongFill(Start, Value, Count)"},
    {0x1B, 0x1B, TOperandForm::None, "WaitPEQ(Data, Mask, Port)"},
    {0x1C, 0x1C, TOperandForm::None, "ByteMove(To, From, Count)"},
    {0x1D, 0x1D, TOperandForm::None, "WordMove(To, From, Count)"},
    {0x1E, 0x1E, TOperandForm::None, "LongMove(To, From, Count)"},
    {0x1F, 0x1F, TOperandForm::None, "WaitPNE(Data, Mask, Port)"},
    {0x20, 0x20, TOperandForm::None, "ClkSet(Mode, Freq)"},
    {0x21, 0x21, TOperandForm::None, "CogStop(id)"},
    {0x22, 0x22, TOperandForm::None, "LockRet(id)"},
    {0x23, 0x23, TOperandForm::None, "WaitCnt(count)"},
    {0x24, 0x24, TOperandForm::None, "SPR[nybble] Read"},
    {0x25, 0x25, TOperandForm::None, "SPR[nybble] Write"},
    {0x26, 0x26, TOperandForm::SubOperation, "SPR[nybble] Assign "},
    {0x27, 0x27, TOperandForm::None, "WaitVID(Colours, Pixels)"},
    {0x28, 0x2F, TOperandForm::None, ""},                 // by bits 0-1, see kCogLockTexts
    {0x30, 0x30, TOperandForm::None, "Abort"},
    {0x31, 0x31, TOperandForm::None, "Abort value"},
    {0x32, 0x32, TOperandForm::None, "Return"},
    {0x33, 0x33, TOperandForm::None, "Return value"},
    {0x34, 0x36, TOperandForm::None, "Constant "},        // + (opcode - $34) + the value
    {0x37, 0x37, TOperandForm::MaskByte, "Constant Mask Y="},
    {0x38, 0x3B, TOperandForm::ValueBytes, "Constant "},  // + count + " Bytes - " ...
    {0x3C, 0x3C, TOperandForm::None, "Unused"},
    {0x3D, 0x3D, TOperandForm::RegisterByte, "Register [Bit] op "},
    {0x3E, 0x3E, TOperandForm::RegisterByte, "Register [Bit..Bit] op "},
    {0x3F, 0x3F, TOperandForm::RegisterByte, "Register op "},
    {0x40, 0x7F, TOperandForm::CompactVar, "Variable Operation "},
    {0x80, 0xDF, TOperandForm::MemoryOp, "Memory Op "},
    {0xE0, 0xFF, TOperandForm::None, "Math Op "},         // + operator name of bits 0-4
};

// $28-$2F by bits 0-1; " Push" follows when bit 2 is clear.
inline constexpr std::string_view kCogLockTexts[4] = {"CogInit(Id, Addr, Ptr)", "LockNew",
                                                       "LockSet(Id)", "LockClr(Id)"};

// Operator names by operator code (math opcodes and operator sub-operations). Code 6 is
// the one-operand negation, 13 the subtraction, 9 the absolute value.
inline constexpr std::string_view kOperatorNames[32] = {
    "->", "<-", ">>", "<<", "#>", "<#", "-",  "!",  "&",  "||", "|", "^", "+",  "-",  "~>", "><",
    "AND", ">|", "OR", "|<", "*", "**", "/", "//", "^^", "<",  ">", "<>", "==", "=<", "=>", "NOT"};

// Cog register names by register number - $1F0.
inline constexpr std::string_view kRegisterNames[16] = {
    "PAR", "CNT", "INA", "INB", "OUTA", "OUTB", "DIRA", "DIRB",
    "CTRA", "CTRB", "FRQA", "FRQB", "PHSA", "PHSB", "VCFG", "VSCL"};

// Fix-up kinds of jump and address nodes (label number + 65536 * kind in the node's value).
enum TFixupKind : int {
    kFixJmp = 1,
    kFixTjz = 2,
    kFixJz = 3,
    kFixJnz = 4,
    kFixCaseDone = 5,
    kFixCaseValue = 6,
    kFixCaseRange = 7,
    kFixConstantAddress = 8,  // push the label's object-relative address, long form
    kFixDjnz = 9,
    kFixRepeatStep = 10,      // the variable operation's bytes, then a jump offset
    kFixNothing = 11,
    kFixPbaseAddress = 12,    // $87 and the label's address
};

struct TFixupRow {
    int kind;
    std::uint8_t opcode;      // 0 where the kind has no opcode of its own
    std::string_view listingName;
};

// Columns: kind, opcode, name the listing shows before the label.
inline constexpr TFixupRow kFixups[] = {
    {kFixJmp, kOpJmp, "JMP "},
    {kFixTjz, kOpTjz, "TJZ "},
    {kFixJz, kOpJz, "JZ "},
    {kFixJnz, kOpJnz, "JNZ "},
    {kFixCaseDone, kOpCaseDone, "CaseDone "},
    {kFixCaseValue, kOpCaseValue, "Case_Value "},
    {kFixCaseRange, kOpCaseRange, "Case_Range "},
    {kFixConstantAddress, 0, "Constant Address of "},
    {kFixDjnz, kOpDjnz, "DJNZ "},
    {kFixRepeatStep, 0, "Repeat "},
    {kFixNothing, 0, ""},
    {kFixPbaseAddress, kOpPushPbaseAddress, "PBASE Constant Address of "},
};

// The row of a fix-up kind, or null.
const TFixupRow *FixupRow(int kind);

// The row whose range holds `opcode` (every byte value has one).
const TBytecodeRow &BytecodeRow(std::uint8_t opcode);

// The bytes that push `value`: $34-$36 for -1, 0, 1; with `safe` and a value up to 255
// $38 and the byte; unless forced, the mask forms $37 m; otherwise $38-$3B and the
// value's significant bytes, or (unless `fastConstants`) the complement followed by
// $E7 when that is shorter. `forceLong` skips the byte and mask forms.
std::string EncodeConstant(std::uint32_t value, bool forceLong, bool safe, bool fastConstants);

// The value a $37 mask byte pushes: 2 to the power ((m & 31) + 1), minus 1 when bit 5
// is set, complemented when bit 6 is set.
std::uint32_t MaskConstantValue(std::uint8_t m);

// A jump offset (relative to the end of the jump): 0..62 and -64..-1 in one byte,
// otherwise two. Nothing when the distance does not fit (beyond -16384..16383).
std::optional<std::string> EncodeJumpOffset(std::int32_t distance);

// An object-relative address after $87: one byte below 128 with `safe`, else two bytes
// $80 + high seven bits, low byte.
std::string EncodeAddress(std::int32_t address, bool safe);

// Appends the offset of a memory operation to bytes: one byte below 128, else two bytes
// (15 bits). Appended in place: nearly every variable operation carries one. False, and
// nothing appended, when the offset does not fit.
bool AppendObjectOffset(std::int32_t offset, std::string &bytes);
