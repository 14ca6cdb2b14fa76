// Bit assembly of PASM instruction words; see PasmEncode.h.
#include "PasmEncode.h"

namespace pasm {

std::uint32_t pasmBaseWord(std::uint32_t descriptor, const TPasmFields &fields)
{
    const std::uint32_t field = descriptor & 0x3F;
    // For ADD (field 0x20), condition 15, dest 5 and source 3, this gives 0x80000000 | 0x3C0000 |
    // 0xA00 | 3 = 0x803C0A03, and R then makes it 0x80BC0A03.
    std::uint32_t word = field << 26 | (fields.condition & 0xF) << 18 |
                         (fields.dest & kFieldMask) << 9 | (fields.source & kFieldMask);
    if (!(descriptor & kDescNoResult))
        word |= kWordR;
    // The hub operation number sits in descriptor bits 24..27 and lands in the source field; for
    // COGID (0x1610003) that is 1.
    if (descriptor & kDescHubOp)
        word |= (descriptor >> 24) & 0xF;
    return word;
}

bool applyPasmEffect(std::uint32_t descriptor, TPasmEffect effect, std::uint32_t &word)
{
    switch (effect) {
    case TPasmEffect::WC:
        word |= kWordWC;
        return true;
    case TPasmEffect::WZ:
        word |= kWordWZ;
        return true;
    case TPasmEffect::NR:
    case TPasmEffect::WR:
        if (descriptor & kDescHubMemory)
            return false;
        if (effect == TPasmEffect::NR)
            word &= ~kWordR;
        else
            word |= kWordR;
        return true;
    }
    // Only a value outside the four effects gets here; it changes nothing.
    return false;
}

std::uint32_t finishPasmWord(std::uint32_t descriptor, std::uint32_t word, bool immediate)
{
    // pasmBaseWord would still have set R, the condition and the operands for descriptor 0;
    // returning 0 drops all of them.
    if (descriptor == 0)
        return 0;
    if (immediate || (descriptor & kDescForceImmediate))
        word |= kWordI;
    return word;
}

std::uint32_t encodePasm(std::uint32_t descriptor, const TPasmFields &fields,
                         std::span<const TPasmEffect> effects)
{
    std::uint32_t word = pasmBaseWord(descriptor, fields);
    // A refused NR or WR leaves the word as it was, because the result of applyPasmEffect is not
    // checked here.
    for (TPasmEffect effect : effects)
        applyPasmEffect(descriptor, effect, word);
    return finishPasmWord(descriptor, word, fields.immediate);
}

std::uint32_t encodePasmCall(std::uint32_t condition, std::uint32_t retLong,
                             std::uint32_t routineLong)
{
    return kJmpretField << 26 | (condition & 0xF) << 18 | (retLong & kFieldMask) << 9 |
           (routineLong & kFieldMask) | kWordR | kWordI;
}

}  // namespace pasm
