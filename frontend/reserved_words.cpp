// The reserved-word table and its lookups (see reserved_words.h).
#include "reserved_words.h"

#include <algorithm>
#include <array>

namespace {
// Columns: name, info, value, kind. Where two entries share a name, the one listed first
// wins a plain lookup: the unary + and - come before the binary ones, and the operators
// AND and OR before the PASM instructions of the same name.
constexpr TSymType kReservedWordTable[] = {
    // Unary operators (info = precedence level, value = operator code).
    {"@@", 0, opObjectBase, tkUnaryOperator},
    {">|", 1, opEncode, tkUnaryOperator},
    {"|<", 1, opDecode, tkUnaryOperator},
    {"|>", 1, opLimitMinimum, tkUnaryOperator},
    {"<|", 1, opLimitMaximum, tkUnaryOperator},
    {"!", 1, opBitNot, tkUnaryOperator},
    {"||", 1, opAbsolute, tkUnaryOperator},
    {"-", 1, opNegate, tkUnaryOperator},
    {"+", 1, opUnaryPlus, tkUnaryOperator},
    {"^^", 1, opSquareRoot, tkUnaryOperator},
    {"NOT", 9, opLogicalNot, tkUnaryOperator},
    // Binary operators (info = precedence level, value = operator code).
    {"->", 2, opRotateRight, tkMathOperator},
    {"<-", 2, opRotateLeft, tkMathOperator},
    {">>", 2, opShiftRight, tkMathOperator},
    {"<<", 2, opShiftLeft, tkMathOperator},
    {"~>", 2, opShiftArithmetic, tkMathOperator},
    {"><", 2, opReverse, tkMathOperator},
    {"&", 3, opBitAnd, tkMathOperator},
    {"|", 4, opBitOr, tkMathOperator | tkBar},
    {"^", 4, opBitXor, tkMathOperator},
    {"*", 5, opMultiply, tkMathOperator},
    {"**", 5, opMultiplyHigh, tkMathOperator},
    {"/", 5, opDivide, tkMathOperator},
    {"//", 5, opModulus, tkMathOperator},
    {"+", 6, opAdd, tkMathOperator},
    {"-", 6, opSubtract, tkMathOperator},
    {"#>", 7, opLimitMinimum, tkMathOperator},
    {"<#", 7, opLimitMaximum, tkMathOperator},
    {"<", 8, opLess, tkMathOperator},
    {">", 8, opGreater, tkMathOperator},
    {"<>", 8, opNotEqual, tkMathOperator},
    {"==", 8, opEqual, tkMathOperator},
    {"=<", 8, opLessOrEqual, tkMathOperator},
    {"=>", 8, opGreaterOrEqual, tkMathOperator},
    {"AND", 10, opLogicalAnd, tkMathOperator},
    {"OR", 11, opLogicalOr, tkMathOperator},
    // Assignment-like operators.
    {"--", 0, opDecrement, tkOperator},
    {"++", 0, opIncrement, tkOperator},
    {"~", 0, opSignExtendByte, tkOperator},
    {"~~", 0, opSignExtendWord, tkOperator},
    {"?", 0, opRandom, tkOperator},
    {":=", 13, opAssign, tkOperator},
    {"=", 12, opEquals, tkEquals},
    // Punctuation.
    {"\\", 0, 0, tkAbortTrap},
    {".", 0, 0, tkDot},
    {"..", 0, 0, tkRange},
    {",", 0, 0, tkComma},
    {"#", 0, 0, tkHash},
    {":", 0, 0, tkColon},
    {"@", 0, 1, tkAddress},
    {"@@@", 0, 3, tkAddress},
    // Block keywords (value = block type).
    {"CON", 0, kBlockCon, tkMethod},
    {"VAR", 0, kBlockVar, tkMethod},
    {"PUB", 0, kBlockPub, tkMethod},
    {"PRI", 0, kBlockPri, tkMethod},
    {"DAT", 0, kBlockDat, tkMethod},
    {"OBJ", 0, kBlockObj, tkMethod},
    {"VARX", 0, kBlockVarX, tkMethod},
    // Sizes (value = bytes).
    {"BYTE", 0, 1, tkSize},
    {"WORD", 0, 2, tkSize},
    {"LONG", 0, 4, tkSize},
    // Cog special registers (value = register address).
    {"PAR", 0, 0x1F0, tkRegister},
    {"CNT", 0, 0x1F1, tkRegister},
    {"INA", 0, 0x1F2, tkRegister},
    {"INB", 0, 0x1F3, tkRegister},
    {"OUTA", 0, 0x1F4, tkRegister},
    {"OUTB", 0, 0x1F5, tkRegister},
    {"DIRA", 0, 0x1F6, tkRegister},
    {"DIRB", 0, 0x1F7, tkRegister},
    {"CTRA", 0, 0x1F8, tkRegister},
    {"CTRB", 0, 0x1F9, tkRegister},
    {"FRQA", 0, 0x1FA, tkRegister},
    {"FRQB", 0, 0x1FB, tkRegister},
    {"PHSA", 0, 0x1FC, tkRegister},
    {"PHSB", 0, 0x1FD, tkRegister},
    {"VCFG", 0, 0x1FE, tkRegister},
    {"VSCL", 0, 0x1FF, tkRegister},
    {"SPR", 0, 14, tkRegister},
    // Built-in constants.
    {"TRUE", 0, -1, tkConstant},
    {"FALSE", 0, 0, tkConstant},
    {"POSX", 0, 0x7FFFFFFF, tkConstant},
    {"NEGX", 0, static_cast<std::int32_t>(0x80000000u), tkConstant},
    {"RCFAST", 0, 1, tkConstant},
    {"RCSLOW", 0, 2, tkConstant},
    {"XINPUT", 0, 4, tkConstant},
    {"XTAL1", 0, 8, tkConstant},
    {"XTAL2", 0, 16, tkConstant},
    {"XTAL3", 0, 32, tkConstant},
    {"PLL1X", 0, 64, tkConstant},
    {"PLL2X", 0, 128, tkConstant},
    {"PLL4X", 0, 256, tkConstant},
    {"PLL8X", 0, 512, tkConstant},
    {"PLL16X", 0, 1024, tkConstant},
    {"PI", 0, 0x40490FDB, tkFloatConstant},
    {"RESULT", 0, 0, tkUniqueName},
    // Spin instructions (value = code the statement and expression compilers decode).
    {"ABORT", 0, 1, tkSpinInstruction},
    {"RETURN", 0, 2, tkSpinInstruction},
    {"FLOAT", 0, 4, tkSpinInstruction},
    {"ROUND", 0, 5, tkSpinInstruction},
    {"TRUNC", 0, 6, tkSpinInstruction},
    {"CONSTANT", 0, 7, tkSpinInstruction},
    {"REBOOT", 0, 42, tkSpinInstruction},
    {"LOOKUP", 0, 43, tkSpinInstruction},
    {"LOOKUPZ", 0, 44, tkSpinInstruction},
    {"LOOKDOWN", 0, 45, tkSpinInstruction},
    {"LOOKDOWNZ", 0, 46, tkSpinInstruction},
    {"STRING", 0, 50, tkSpinInstruction},
    {"COGNEW", 0, 51, tkSpinInstruction},
    {"BYTECODE", 0, 53, tkSpinInstruction},
    {"BYTEFILL", 0, 0x300181E, tkSpinInstruction},
    {"WORDFILL", 0, 0x300191F, tkSpinInstruction},
    {"LONGFILL", 0, 0x3001A20, tkSpinInstruction},
    {"BYTEMOVE", 0, 0x3001C22, tkSpinInstruction},
    {"WORDMOVE", 0, 0x3001D23, tkSpinInstruction},
    {"LONGMOVE", 0, 0x3001E24, tkSpinInstruction},
    {"STRSIZE", 0, 0x900161C, tkSpinInstruction},
    {"STRCOMP", 0, 0xA00171D, tkSpinInstruction},
    {"CLKMODE", 0, 0x800000C, tkSpinInstruction},
    {"CLKFREQ", 0, 0x800000D, tkSpinInstruction},
    {"CHIPVER", 0, 0x8000029, tkSpinInstruction},
    // Both Spin and PASM instructions (info = PASM descriptor, value = Spin code).
    {"CLKSET", 0x650003, 0x200200A, tkSpinInstruction | tkAsmInstruction},
    {"COGID", 0x1610003, 0x800000B, tkSpinInstruction | tkAsmInstruction},
    {"COGINIT", 0x2650003, 52, tkSpinInstruction | tkAsmInstruction},
    {"COGSTOP", 0x3650003, 0x1002126, tkSpinInstruction | tkAsmInstruction},
    {"LOCKNEW", 0x4610003, 48, tkSpinInstruction | tkAsmInstruction},
    {"LOCKRET", 0x5650003, 0x1002227, tkSpinInstruction | tkAsmInstruction},
    {"LOCKSET", 0x6650003, 0x1000031, tkSpinInstruction | tkAsmInstruction},
    {"LOCKCLR", 0x7650003, 0x100002F, tkSpinInstruction | tkAsmInstruction},
    {"WAITCNT", 0x3003E, 0x1002303, tkSpinInstruction | tkAsmInstruction},
    {"WAITPEQ", 0x7003C, 0x3001B21, tkSpinInstruction | tkAsmInstruction},
    {"WAITPNE", 0x7003D, 0x3001F25, tkSpinInstruction | tkAsmInstruction},
    {"WAITVID", 0x7003F, 0x2002728, tkSpinInstruction | tkAsmInstruction},
    // Flow control (value = statement code).
    {"REPEAT", 0, 8, tkFlowControl},
    {"IF", 0, 9, tkFlowControl},
    {"FROM", 0, 15, tkFlowControl},
    {"TO", 0, 16, tkFlowControl},
    {"WHILE", 0, 17, tkFlowControl},
    {"UNTIL", 0, 18, tkFlowControl},
    {"STEP", 0, 19, tkFlowControl},
    {"IFNOT", 0, 20, tkFlowControl},
    {"ELSEIF", 0, 21, tkFlowControl},
    {"ELSEIFNOT", 0, 22, tkFlowControl},
    {"ELSE", 0, 23, tkFlowControl},
    {"CASE", 0, 24, tkFlowControl},
    {"OTHER", 0, 25, tkFlowControl},
    {"NEXT", 0, 26, tkFlowControl},
    {"QUIT", 0, 27, tkFlowControl},
    // PASM instructions (info = instruction descriptor, value 0).
    {"ABS", 0x3002A, 0, tkAsmInstruction},
    {"ABSNEG", 0x3002B, 0, tkAsmInstruction},
    {"ADD", 0x30020, 0, tkAsmInstruction},
    {"ADDABS", 0x30022, 0, tkAsmInstruction},
    {"ADDS", 0x30034, 0, tkAsmInstruction},
    {"ADDSX", 0x30036, 0, tkAsmInstruction},
    {"ADDX", 0x30032, 0, tkAsmInstruction},
    {"AND", 0x30018, 0, tkAsmInstruction},
    {"ANDN", 0x30019, 0, tkAsmInstruction},
    {"CALL", 0x220017, 0, tkAsmInstruction},
    {"CMP", 0x70021, 0, tkAsmInstruction},
    {"CMPS", 0x70030, 0, tkAsmInstruction},
    {"CMPSUB", 0x30038, 0, tkAsmInstruction},
    {"CMPSX", 0x70031, 0, tkAsmInstruction},
    {"CMPX", 0x70033, 0, tkAsmInstruction},
    {"DJNZ", 0x30039, 0, tkAsmInstruction},
    {"HUBOP", 0x70003, 0, tkAsmInstruction},
    {"JMP", 0x60017, 0, tkAsmInstruction},
    {"JMPRET", 0x30017, 0, tkAsmInstruction},
    {"MAX", 0x30013, 0, tkAsmInstruction},
    {"MAXS", 0x30011, 0, tkAsmInstruction},
    {"MIN", 0x30012, 0, tkAsmInstruction},
    {"MINS", 0x30010, 0, tkAsmInstruction},
    {"MOV", 0x30028, 0, tkAsmInstruction},
    {"MOVD", 0x30015, 0, tkAsmInstruction},
    {"MOVI", 0x30016, 0, tkAsmInstruction},
    {"MOVS", 0x30014, 0, tkAsmInstruction},
    {"MUXC", 0x3001C, 0, tkAsmInstruction},
    {"MUXNC", 0x3001D, 0, tkAsmInstruction},
    {"MUXNZ", 0x3001F, 0, tkAsmInstruction},
    {"MUXZ", 0x3001E, 0, tkAsmInstruction},
    {"NEG", 0x30029, 0, tkAsmInstruction},
    {"NEGC", 0x3002C, 0, tkAsmInstruction},
    {"NEGNC", 0x3002D, 0, tkAsmInstruction},
    {"NEGNZ", 0x3002F, 0, tkAsmInstruction},
    {"NEGZ", 0x3002E, 0, tkAsmInstruction},
    {"NOP", 0, 0, tkAsmInstruction},
    {"OR", 0x3001A, 0, tkAsmInstruction},
    {"RCL", 0x3000D, 0, tkAsmInstruction},
    {"RCR", 0x3000C, 0, tkAsmInstruction},
    {"RDBYTE", 0xB0000, 0, tkAsmInstruction},
    {"RDWORD", 0xB0001, 0, tkAsmInstruction},
    {"RDLONG", 0xB0002, 0, tkAsmInstruction},
    {"RET", 0x240017, 0, tkAsmInstruction},
    {"REV", 0x3000F, 0, tkAsmInstruction},
    {"ROL", 0x30009, 0, tkAsmInstruction},
    {"ROR", 0x30008, 0, tkAsmInstruction},
    {"SAR", 0x3000E, 0, tkAsmInstruction},
    {"SHL", 0x3000B, 0, tkAsmInstruction},
    {"SHR", 0x3000A, 0, tkAsmInstruction},
    {"SUB", 0x30021, 0, tkAsmInstruction},
    {"SUBABS", 0x30023, 0, tkAsmInstruction},
    {"SUBS", 0x30035, 0, tkAsmInstruction},
    {"SUBSX", 0x30037, 0, tkAsmInstruction},
    {"SUBX", 0x30033, 0, tkAsmInstruction},
    {"SUMC", 0x30024, 0, tkAsmInstruction},
    {"SUMNC", 0x30025, 0, tkAsmInstruction},
    {"SUMNZ", 0x30027, 0, tkAsmInstruction},
    {"SUMZ", 0x30026, 0, tkAsmInstruction},
    {"TEST", 0x70018, 0, tkAsmInstruction},
    {"TESTN", 0x70019, 0, tkAsmInstruction},
    {"TJNZ", 0x7003A, 0, tkAsmInstruction},
    {"TJZ", 0x7003B, 0, tkAsmInstruction},
    {"WRBYTE", 0xF0000, 0, tkAsmInstruction},
    {"WRWORD", 0xF0001, 0, tkAsmInstruction},
    {"WRLONG", 0xF0002, 0, tkAsmInstruction},
    {"XOR", 0x3001B, 0, tkAsmInstruction},
    // Assembler directives (info 0; value = directive code).
    {"ORG", 0, 0x100001, tkAsmInstruction},
    {"FIT", 0, 0x100002, tkAsmInstruction},
    {"RES", 0, 0x100003, tkAsmInstruction},
    {"FILE", 0, 0x100004, tkAsmInstruction},
    // Condition prefixes (value = condition field).
    {"IF_NEVER", 0, 0, tkAsmCondition},
    {"IF_NC_AND_NZ", 0, 1, tkAsmCondition},
    {"IF_NZ_AND_NC", 0, 1, tkAsmCondition},
    {"IF_A", 0, 1, tkAsmCondition},
    {"IF_NC_AND_Z", 0, 2, tkAsmCondition},
    {"IF_Z_AND_NC", 0, 2, tkAsmCondition},
    {"IF_NC", 0, 3, tkAsmCondition},
    {"IF_AE", 0, 3, tkAsmCondition},
    {"IF_C_AND_NZ", 0, 4, tkAsmCondition},
    {"IF_NZ_AND_C", 0, 4, tkAsmCondition},
    {"IF_NZ", 0, 5, tkAsmCondition},
    {"IF_NE", 0, 5, tkAsmCondition},
    {"IF_C_NE_Z", 0, 6, tkAsmCondition},
    {"IF_Z_NE_C", 0, 6, tkAsmCondition},
    {"IF_NC_OR_NZ", 0, 7, tkAsmCondition},
    {"IF_NZ_OR_NC", 0, 7, tkAsmCondition},
    {"IF_C_AND_Z", 0, 8, tkAsmCondition},
    {"IF_Z_AND_C", 0, 8, tkAsmCondition},
    {"IF_C_EQ_Z", 0, 9, tkAsmCondition},
    {"IF_Z_EQ_C", 0, 9, tkAsmCondition},
    {"IF_Z", 0, 10, tkAsmCondition},
    {"IF_E", 0, 10, tkAsmCondition},
    {"IF_NC_OR_Z", 0, 11, tkAsmCondition},
    {"IF_Z_OR_NC", 0, 11, tkAsmCondition},
    {"IF_C", 0, 12, tkAsmCondition},
    {"IF_B", 0, 12, tkAsmCondition},
    {"IF_C_OR_NZ", 0, 13, tkAsmCondition},
    {"IF_NZ_OR_C", 0, 13, tkAsmCondition},
    {"IF_C_OR_Z", 0, 14, tkAsmCondition},
    {"IF_Z_OR_C", 0, 14, tkAsmCondition},
    {"IF_BE", 0, 14, tkAsmCondition},
    {"IF_ALWAYS", 0, 15, tkAsmCondition},
    // Effects (value = effect code).
    {"WC", 0, 1, tkAsmEffect},
    {"WZ", 0, 2, tkAsmEffect},
    {"NR", 0, 3, tkAsmEffect},
    {"WR", 0, 4, tkAsmEffect},
};

constexpr std::size_t kWordCount = std::size(kReservedWordTable);

// The working table: sorted by name in byte order, and stable, so entries with equal names
// keep their table order. An insertion sort, because the compiler runs it: the table is
// ready before the first lookup and no lookup checks whether it is built.
constexpr std::array<TSymType, kWordCount> kSortedWords = [] {
    std::array<TSymType, kWordCount> sorted{};
    for (std::size_t i = 0; i < kWordCount; ++i) {
        std::size_t j = i;
        for (; j > 0 && kReservedWordTable[i].name < sorted[j - 1].name; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = kReservedWordTable[i];
    }
    return sorted;
}();

constexpr std::array<int, 256> kFirstByteIndex = [] {
    std::array<int, 256> index{};
    index.fill(-1);
    for (std::size_t i = kWordCount; i-- > 0;)
        index[static_cast<unsigned char>(kSortedWords[i].name[0])] = static_cast<int>(i);
    return index;
}();

constexpr std::size_t kLongestName = [] {
    std::size_t longest = 0;
    for (const TSymType &word : kReservedWordTable)
        longest = std::max(longest, word.name.size());
    return longest;
}();

// The length and the first, middle and last bytes with bit 5 cleared, which makes a letter
// and its other case alike: every word of a source is looked up, most of them no reserved
// word, and this key turns nearly all of those away without reading the whole word. The
// few other bytes bit 5 pairs up (^ and ~) only share a key; the comparison tells them apart.
constexpr std::uint32_t nameKey(std::string_view word)
{
    const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(word[i])}; };
    const std::size_t n = word.size();
    return (static_cast<std::uint32_t>(n) << 24 | byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1)) & 0xFFDFDFDFu;
}

// One distinct name: its key (0 marks a free slot; a name is never empty) and its run of
// entries in the sorted table.
struct TNameSlot {
    std::uint32_t key = 0;
    std::uint16_t first = 0;
    std::uint16_t count = 0;
};

constexpr unsigned kSlotBits = 10; // a quarter full: a probe rarely passes a second slot
constexpr std::size_t kSlotCount = std::size_t{1} << kSlotBits;

constexpr std::size_t homeSlot(std::uint32_t key)
{
    return (key * 2654435761u) >> (32 - kSlotBits);
}

constexpr std::array<TNameSlot, kSlotCount> kNameSlots = [] {
    std::array<TNameSlot, kSlotCount> slots{};
    for (std::size_t i = 0; i < kWordCount;) {
        std::size_t end = i + 1;
        while (end < kWordCount && kSortedWords[end].name == kSortedWords[i].name)
            ++end;
        const std::uint32_t key = nameKey(kSortedWords[i].name);
        std::size_t s = homeSlot(key);
        while (slots[s].key != 0)
            s = (s + 1) % kSlotCount;
        slots[s] = {key, static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(end - i)};
        i = end;
    }
    return slots;
}();

// Case-insensitive comparison of a word with an upper-case table name of the same length.
bool sameLetters(std::string_view word, std::string_view name)
{
    for (std::size_t i = 0; i < word.size(); ++i)
        if (UpperChar(word[i]) != name[i])
            return false;
    return true;
}

// The names of one byte, most of the operators, by that byte in either letter case: the
// tokeniser looks up every operator and the spellings it grows from, and a byte's run is
// read here at once, with no probe and no comparison.
constexpr std::array<TNameSlot, 256> kOneByteNames = [] {
    std::array<TNameSlot, 256> names{};
    for (const TNameSlot &slot : kNameSlots) {
        if (slot.key == 0 || kSortedWords[slot.first].name.size() != 1)
            continue;
        const auto byte = static_cast<unsigned char>(kSortedWords[slot.first].name[0]);
        names[byte] = slot;
        if (byte >= 'A' && byte <= 'Z')
            names[byte + ('a' - 'A')] = slot;
    }
    return names;
}();

// The first entry of a name's run that `accept` takes, or -1.
template <typename Accept> int firstAccepted(const TNameSlot &slot, Accept accept)
{
    for (std::size_t i = slot.first; i < std::size_t{slot.first} + slot.count; ++i)
        if (accept(kSortedWords[i]))
            return static_cast<int>(i);
    return -1;
}

// The first entry named `word` that `accept` takes, or -1.
template <typename Accept>
int lookup(std::string_view word, Accept accept)
{
    if (word.size() == 1)
        return firstAccepted(kOneByteNames[static_cast<unsigned char>(word[0])], accept);
    if (word.empty() || word.size() > kLongestName)
        return -1;
    const std::uint32_t key = nameKey(word);
    for (std::size_t s = homeSlot(key); kNameSlots[s].key != 0; s = (s + 1) % kSlotCount) {
        const TNameSlot &slot = kNameSlots[s];
        if (slot.key == key && sameLetters(word, kSortedWords[slot.first].name))
            return firstAccepted(slot, accept);
    }
    return -1;
}
} // namespace

int LookupReservedWord(std::string_view word)
{
    return lookup(word, [](const TSymType &) { return true; });
}

int LookupOperator(std::string_view word, bool unary)
{
    return lookup(word, [unary](const TSymType &e) { return ((e.kind & tkUnaryOperator) != 0) == unary; });
}

int LookupReservedWordOfKind(std::string_view word, std::uint32_t kinds)
{
    return lookup(word, [kinds](const TSymType &e) { return (e.kind & kinds) != 0; });
}

std::span<const TSymType> ReservedWords()
{
    return kSortedWords;
}

constinit const TSymType *const kReservedWordEntries = kSortedWords.data();

int ReservedWordIndex(unsigned char c)
{
    return kFirstByteIndex[c];
}
