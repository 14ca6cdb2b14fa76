// Lookups in the PASM tables and the decoder that turns a word back into text.
#include "PasmTable.h"

#include "records.h"


namespace pasm {

const TPasmInstruction *findPasmInstruction(std::string_view mnemonic)
{
    // The table holds upper-case mnemonics, so the key is upper-cased first. The static_assert in
    // the header keeps the rows sorted, which the binary search needs.
    const std::string key = UpperCase(mnemonic);
    const auto *it = std::ranges::lower_bound(kPasmInstructions, std::string_view(key), {},
                                              &TPasmInstruction::mnemonic);
    // lower_bound gives the first row not less than the key, so a missing mnemonic is found by
    // comparing that row's text.
    if (it == kPasmInstructions.end() || it->mnemonic != key)
        return nullptr;
    return it;
}

const TPasmInstruction *findPasmDescriptor(std::uint32_t descriptor)
{
    // This is a linear scan that returns the first row with an equal descriptor; descriptor 0
    // finds NOP.
    for (const TPasmInstruction &row : kPasmInstructions)
        if (row.descriptor == descriptor)
            return &row;
    return nullptr;
}

std::optional<std::uint32_t> findPasmCondition(std::string_view name)
{
    const std::string key = UpperCase(name);
    // Several spellings share a code, so a spelling is looked up by its name alone.
    for (const TPasmCondition &row : kPasmConditions)
        if (row.name == key)
            return row.code;
    return std::nullopt;
}

std::optional<TPasmEffect> findPasmEffect(std::string_view name)
{
    const std::string key = UpperCase(name);
    for (const TPasmEffectWord &row : kPasmEffects)
        if (row.name == key)
            return row.code;
    return std::nullopt;
}

// The instruction sharing `field` that a programmer writes for this R/I/source
// combination. Rows with fields of their own are found by field alone.
static const TPasmInstruction *pickInstruction(std::uint32_t field, bool r, bool i,
                                               std::uint32_t dest, std::uint32_t source)
{
    switch (field) {
    case 0x00:
        return findPasmInstruction(r ? "RDBYTE" : "WRBYTE");
    case 0x01:
        return findPasmInstruction(r ? "RDWORD" : "WRWORD");
    case 0x02:
        return findPasmInstruction(r ? "RDLONG" : "WRLONG");
    case 0x03:
        if (!i || source > 7)
            return findPasmInstruction("HUBOP");
        for (const TPasmInstruction &row : kPasmInstructions)
            if (row.isHubOp() && row.hubOpNumber() == source)
                return &row;
        return nullptr;
    // A word from encodePasmCall has R set, so it decodes as JMPRET, not CALL.
    case 0x17:
        if (r)
            return findPasmInstruction("JMPRET");
        if (dest != 0)
            return findPasmInstruction("JMPRET");  // written with NR
        // With R clear and dest 0, #0 is RET, which the table describes as JMP #0; any other
        // source is JMP.
        return findPasmInstruction(i && source == 0 ? "RET" : "JMP");
    case 0x18:
        return findPasmInstruction(r ? "AND" : "TEST");
    case 0x19:
        return findPasmInstruction(r ? "ANDN" : "TESTN");
    case 0x21:
        return findPasmInstruction(r ? "SUB" : "CMP");
    case 0x33:
        return findPasmInstruction(r ? "SUBX" : "CMPX");
    default:
        // descriptor != 0 keeps NOP out of the rows that field 0 would match.
        for (const TPasmInstruction &row : kPasmInstructions)
            if (row.descriptor != 0 && row.field() == field && !row.isHubOp())
                return &row;
        return nullptr;
    }
}

TPasmDecoded decodePasmWord(std::uint32_t word)
{
    TPasmDecoded d;
    if (word == 0) {
        d.instruction = findPasmInstruction("NOP");
        return d;
    }
    const std::uint32_t field = word >> 26;
    const bool r = word & kWordR;
    d.condition = (word >> 18) & 0xF;
    d.dest = (word >> 9) & kFieldMask;
    d.source = word & kFieldMask;
    d.immediate = word & kWordI;
    d.wc = word & kWordWC;
    d.wz = word & kWordWZ;
    d.instruction = pickInstruction(field, r, d.immediate, d.dest, d.source);
    // NR or WR is shown only when R differs from the chosen row's default. JMPRET with R clear and
    // a nonzero dest gets NR; CMP with R clear gets neither.
    if (d.instruction->writesResult() != r) {
        d.nr = !r;
        d.wr = r;
    }
    return d;
}

static std::string hex3(std::uint32_t v)
{
    // The dest and source fields never exceed 0x1FF, so three digits always hold them; 5 becomes
    // "$005".
    return std::string("$").append(HexText(v & 0xFFF, 3));
}

std::string pasmWordText(std::uint32_t word)
{
    const TPasmDecoded d = decodePasmWord(word);
    const TPasmInstruction &ins = *d.instruction;
    if (ins.descriptor == 0)
        return "NOP";
    std::string text;
    // The scan runs in table order, so the first spelling of each code is printed (code 1 gives
    // IF_NC_AND_NZ). IF_ALWAYS is never written.
    if (d.condition != kConditionAlways) {
        for (const TPasmCondition &c : kPasmConditions)
            if (c.code == d.condition) {
                text.append(c.name).append(" ");
                break;
            }
    }
    // JMPRET written with NR keeps its destination operand.
    const bool showDest = ins.takesDest() || ins.mnemonic == "JMPRET";
    const bool showSource = ins.takesSource() && ins.mnemonic != "CALL";
    text += ins.mnemonic;
    if (showDest)
        text.append(" ").append(hex3(d.dest));
    if (showSource) {
        text += showDest ? ", " : " ";
        if (d.immediate)
            text += "#";
        text += hex3(d.source);
    }
    std::string effects;
    // The first effect is preceded by a space and each later one by ", ", giving " WC, WZ".
    auto add = [&effects](std::string_view e) {
        effects += effects.empty() ? " " : ", ";
        effects += e;
    };
    if (d.wc)
        add("WC");
    if (d.wz)
        add("WZ");
    if (d.nr)
        add("NR");
    if (d.wr)
        add("WR");
    return text + effects;
}

}  // namespace pasm
