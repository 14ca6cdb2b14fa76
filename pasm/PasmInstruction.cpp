// One PASM instruction line to one instruction word.
//
//   line      := [condition] mnemonic [dest] ["," ["#"] source] [effect {"," effect} [","]]
//   call line := [condition] CALL "#" name
//
// Pass 1 only reserves the long (labels get their addresses, forward
// references are unknown yet). Pass 2 evaluates the operands, checks their
// range and builds the word with the encoder of PasmEncode.h; CALL looks up
// the routine and its name_ret label and becomes JMPRET name_ret, #name.
#include "DatAssembler.h"
#include "DatExpression.h"
#include "DatInternal.h"
#include "PasmEncode.h"

#include "diagnostics.h"

namespace {

using namespace pasm;

constexpr std::uint32_t kCallDescriptor = pasmDescriptor("CALL");
constexpr std::uint32_t kJmpDescriptor = pasmDescriptor("JMP");
constexpr std::uint32_t kDjnzDescriptor = pasmDescriptor("DJNZ");

bool isDirective(const TToken *t)
{
    return (t->kind & tkAsmInstruction) && t->info == 0 && (t->value & kDirectiveBit);
}

// Evaluates one 9-bit operand up to `terminators`; reports and gives nothing
// when it is not a constant or does not fit.
std::optional<std::uint32_t> fieldOperand(TDatAssembly &dat, PToken &t, std::uint32_t terminators)
{
    PToken first = t;
    prepareHere(dat, t, terminators);
    const TDatValue v = evaluateDatExpression(t, terminators, false);
    if (!v.ok)
        return std::nullopt;
    if (!fitsPasmField(v.value)) {
        ErrorAtToken(first, "Parameter exceeds $1FF");
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v.value);
}

// Emits a finished word at the (long-aligned) position and lists it.
void emitInstruction(TDatAssembly &dat, const TToken *lineToken, std::uint32_t word)
{
    alignBoth(dat, 4);
    dat.currentSize = 4;
    appendListing(dat, [&] {
        std::string line = datAddressField(dat);
        for (int i = 0; i < 4; ++i)
            line += hexDigits((word >> (8 * i)) & 0xFF, 2) + " ";
        return line + "| " + datSourceLine(dat, lineToken);
    });
    EmitBytes(dat.obj, 4, word, dat.pos.hubOffset);
    dat.pos.cogAddress += 4;
}

// Reserves the line's long without writing it and moves to the next line:
// all of pass 1's work for an instruction, and how pass 2 gives up a line, so
// that the lines after it stay where their labels say.
void skipInstruction(TDatAssembly &dat, PToken &t)
{
    alignBoth(dat, 4);
    dat.currentSize = 4;
    dat.pos.hubOffset += 4;
    dat.pos.cogAddress += 4;
    abandonLine(t);
}

// Effects after the operands, up to the End of Line. False when the line is
// abandoned (or the run stopped).
bool applyEffects(TDatAssembly &dat, PToken &t, std::uint32_t descriptor, std::uint32_t &word)
{
    while (t && !(t->kind & tkEndOfLine)) {
        if (!expectOrStop(dat, t, tkAsmEffect))
            return false;
        const auto effect = static_cast<TPasmEffect>(t->value);
        if (!applyPasmEffect(descriptor, effect, word)) {
            ErrorAtPosition(t->line, t->startColumn, "NR/WR not allowed with Memory operations");
            skipInstruction(dat, t);
            return false;
        }
        NextToken(t);
        if (!expectOrStop(dat, t, tkComma | tkEndOfLine))
            return false;
        if (t->kind & tkComma)
            NextToken(t);
    }
    return true;
}

// [condition] mnemonic: leaves `t` on the mnemonic and gives the condition
// code, or nothing when the line was given up.
std::optional<std::uint32_t> readCondition(TDatAssembly &dat, PToken &t)
{
    if (!expectOrStop(dat, t, tkAsmCondition | tkAsmInstruction))
        return std::nullopt;
    if (t->kind & tkAsmInstruction)
        return kConditionAlways;
    const auto condition = static_cast<std::uint32_t>(t->value) & 0xF;
    NextToken(t);
    if (!expectOrStop(dat, t, tkAsmInstruction))
        return std::nullopt;
    if (t->info == 0) {  // NOP or a directive: nothing a condition could apply to
        ErrorAtPosition(t->line, t->startColumn, "Expected Assembly Instruction");
        abandonLine(t);
        return std::nullopt;
    }
    return condition;
}

// [dest] ["," ["#"] source], as the descriptor asks; false when the line was
// given up.
bool readOperands(TDatAssembly &dat, PToken &t, std::uint32_t descriptor, TPasmFields &fields)
{
    const bool takesDest = descriptor & kDescTakesDest;
    const bool takesSource = descriptor & kDescTakesSource;
    if (takesDest) {
        const auto dest = fieldOperand(dat, t, tkEndOfLine | tkComma | tkAsmEffect);
        if (!dest) {
            skipInstruction(dat, t);
            return false;
        }
        fields.dest = *dest;
        if (!expectOrStop(dat, t, tkEndOfLine | tkComma | tkAsmEffect))
            return false;
    }
    if (takesDest && takesSource && !expectOrStop(dat, t, tkComma, kExpectAdvanceAfter))
        return false;
    if (!takesSource)
        return true;
    if (t->kind & tkHash) {
        fields.immediate = true;
        NextToken(t);
    }
    const PToken operand = t;
    const auto source = fieldOperand(dat, t, tkEndOfLine | tkAsmEffect);
    if (!source) {
        skipInstruction(dat, t);
        return false;
    }
    fields.source = *source;
    // A register source jumps to the address held in that register, which is
    // rarely meant; TJZ and friends have no other form and are not warned.
    if (!fields.immediate && (descriptor == kJmpDescriptor || descriptor == kDjnzDescriptor))
        WarningAtToken(operand, "JMP/DJNZ without #");
    return true;
}

// A DAT label's cog address in bytes, or an error at `name`.
std::optional<std::int32_t> callLabel(TDatAssembly &dat, const TToken *name,
                                      const std::string &label, const char *missing)
{
    PToken sym = FindSymbol(dat.obj, label);
    if (!sym || !(sym->kind & tkDatSymbol) ||
        (sym->extra != kDatLabelMark && sym->extra != kDatLocalLabelMark)) {
        ErrorAtPosition(name->line, name->startColumn, missing);
        return std::nullopt;
    }
    if (sym->info % 4 != 0) {
        ErrorAtPosition(name->line, name->startColumn, "Not a LONG address!");
        return std::nullopt;
    }
    ++sym->useCount;
    return sym->info;
}

}  // namespace

void AssembleInstruction(TDatAssembly &dat, PToken &t)
{
    if (isDirective(t)) {
        AssembleDirective(dat, t);
        return;
    }
    const PToken lineToken = t;
    const auto condition = readCondition(dat, t);
    if (!condition)
        return;
    if (!dat.pass2()) {
        skipInstruction(dat, t);
        return;
    }
    const auto descriptor = static_cast<std::uint32_t>(t->info);
    if (descriptor == kCallDescriptor) {
        AssembleCall(dat, t, *condition);
        return;
    }
    // The instruction occupies the next long: `$` in its operands is that long,
    // also right after byte or word data.
    alignBoth(dat, 4);
    dat.currentSize = 4;
    NextToken(t);
    TPasmFields fields;
    fields.condition = *condition;
    if (!readOperands(dat, t, descriptor, fields))
        return;
    std::uint32_t word = pasmBaseWord(descriptor, fields);
    if (!expectOrStop(dat, t, tkEndOfLine | tkAsmEffect))
        return;
    if (!applyEffects(dat, t, descriptor, word))
        return;
    emitInstruction(dat, lineToken, finishPasmWord(descriptor, word, fields.immediate));
    stepOver(t);
}

void AssembleCall(TDatAssembly &dat, PToken &t, std::uint32_t condition)
{
    const PToken lineToken = t;
    NextToken(t);
    if (!expectOrStop(dat, t, tkHash, kExpectAdvanceAfter))
        return;
    const PToken name = t;
    const auto routine = callLabel(dat, name, std::string(name->text), "Symbol not defined!");
    if (!routine) {
        skipInstruction(dat, t);
        return;
    }
    const auto ret = callLabel(dat, name, std::string(name->text) + "_ret", "_ret Symbol not defined!");
    if (!ret) {
        skipInstruction(dat, t);
        return;
    }
    NextToken(t);
    if (!expectOrStop(dat, t, tkEndOfLine))
        return;
    const std::uint32_t word = encodePasmCall(condition, static_cast<std::uint32_t>(*ret) / 4,
                                              static_cast<std::uint32_t>(*routine) / 4);
    emitInstruction(dat, lineToken, word);
    stepOver(t);
}
