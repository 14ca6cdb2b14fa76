// Bytecode listing and decoder (see Listing.h).
#include "Listing.h"

#include "Bytecode.h"
#include "Statement.h"

#include <vector>

namespace {

// Code lines are padded to this width so that data lines line up their character column.
constexpr std::size_t kCodeLineWidth = 45;
// The byte columns of instructions up to this many bytes end in the same column.
constexpr int kAlignedBytes = 5;
constexpr int kDataBytesPerLine = 8;

// Reads the bytes of one instruction and remembers them for the hex column.
class TByteReader {
public:
    TByteReader(std::span<const std::uint8_t> image, std::int32_t position) : m_image(image), m_pos(position) {}

    std::uint8_t next()
    {
        const std::uint8_t b =
            m_pos >= 0 && static_cast<std::size_t>(m_pos) < m_image.size() ? m_image[static_cast<std::size_t>(m_pos)] : 0;
        ++m_pos;
        m_bytes.push_back(b);
        return b;
    }

    std::int32_t position() const { return m_pos; }
    const std::vector<std::uint8_t> &bytes() const { return m_bytes; }

private:
    std::span<const std::uint8_t> m_image;
    std::int32_t m_pos;
    std::vector<std::uint8_t> m_bytes;
};

std::int32_t signed7(std::uint8_t b)
{
    const std::int32_t v = b & 0x7F;
    return v >= 64 ? v - 128 : v;
}

struct TJump {
    std::int32_t target; // object-relative
    std::string text;    // hub address, space, signed offset
};

// A jump offset: one byte, or with bit 7 set a high part (signed 7 bits) and a low byte.
TJump readJump(TByteReader &r, std::int32_t hubBase)
{
    const std::uint8_t b = r.next();
    std::int32_t offset = signed7(b);
    if (b & 0x80)
        offset = offset * 256 + r.next();
    const std::int32_t target = r.position() + offset;
    // Hub addresses are 16 bits; a jump out of range (only in bytes that are not code)
    // still shows four digits.
    return {target, ListingHex(static_cast<std::uint32_t>(target + hubBase) & 0xFFFFu, 4) + " " +
                        std::to_string(offset)};
}

// Memory-operation offsets: one byte below $80, else 15 bits in two bytes.
std::int32_t readObjectOffset(TByteReader &r)
{
    const std::uint8_t b = r.next();
    if (b < 0x80)
        return b;
    return ((b << 8) | r.next()) & 0x7FFF;
}

std::string subOperation(TByteReader &r, std::int32_t hubBase)
{
    const std::uint8_t s = r.next();
    std::string text;
    switch (s & 0x7E) {
    case kSubWrite: text = "Write"; break;
    case kSubRepeatStep: text = "Repeat-Var loop Address= " + readJump(r, hubBase).text; break;
    case kSubRepeatStepPop: text = "Repeat-Var loop (pop step) Address= " + readJump(r, hubBase).text; break;
    case kSubRandomForward: text = "?VAR Random Forward (long)"; break;
    case kSubRandomReverse: text = "VAR? Random Reverse (long)"; break;
    case kSubSignExtendByte: text = "~VAR Sign extend Byte"; break;
    case kSubSignExtendWord: text = "~~VAR Sign extend Word"; break;
    case kSubPostClear: text = "VAR~ Post-clear"; break;
    case kSubPostSet: text = "VAR~~ Post-set"; break;
    default: {
        switch (s & 0x78) {
        case kSubPreInc: text = "++VAR pre-inc "; break;
        case kSubPostInc: text = "VAR++ post inc "; break;
        case kSubPreDec: text = "--VAR pre-dec "; break;
        case kSubPostDec: text = "VAR-- post-dec "; break;
        default: break;
        }
        // The size word follows for every other sub-operation, operator ones included,
        // where these bits are part of the operator code.
        static constexpr const char *sizes[4] = {"Bit", "Byte", "Word", "Long"};
        text += sizes[(s >> 1) & 3];
        if (s & 0x40) {
            text += "Mathop ";
            if (s & 0x20)
                text += "!";
            text += kOperatorNames[s & 31];
        }
        break;
    }
    }
    if (s & kSubPush)
        text += " Push";
    return text;
}

std::string registerPart(TByteReader &r, std::int32_t hubBase)
{
    const std::uint8_t reg = r.next();
    std::string text;
    if (reg & 0x10) {
        text.append(kRegisterNames[reg & 15]);
    } else {
        text.push_back('$');
        text.append(ListingHex(0x1E0u + (reg & 31u), 3));
    }
    text.push_back(' ');
    switch ((reg >> 5) & 3) {
    case 0: text += "Read"; break;
    case 1: text += "Write"; break;
    case 2: text += subOperation(r, hubBase); break;
    default: text += "Address"; break;
    }
    return text;
}

std::uint32_t rotateLeft(std::uint32_t v, unsigned places)
{
    places &= 31;
    return places ? (v << places) | (v >> (32 - places)) : v;
}

void noteJump(TDecoderState &state, std::int32_t target)
{
    if (target > state.highestTarget)
        state.highestTarget = target;
}

// The description of the instruction whose opcode the reader has just read.
std::string describe(TByteReader &r, std::uint8_t op, std::int32_t hubBase, TDecoderState &state)
{
    const TBytecodeRow &row = BytecodeRow(op);
    std::string text(row.text);
    switch (row.operands) {
    case TOperandForm::JumpOffset: {
        const TJump jump = readJump(r, hubBase);
        noteJump(state, jump.target);
        if (op == kOpJmp)
            return text + jump.text;
        return text + "Address = " + jump.text;
    }
    case TOperandForm::MethodByte: return text + std::to_string(r.next());
    case TOperandForm::ObjectCall: {
        // The method index travels in one byte, as the encoder writes it: methods 128 and
        // up would otherwise swallow the next instruction's first byte.
        const int object = r.next();
        const int method = r.next();
        return text + std::to_string(object) + " " + std::to_string(method);
    }
    case TOperandForm::SubOperation: return text + subOperation(r, hubBase);
    case TOperandForm::MaskByte: {
        const std::uint8_t m = r.next();
        std::uint32_t v = rotateLeft(2, m);
        text += std::to_string(m) + " ";
        if (m & 0x20) {
            text += "Decrement ";
            v -= 1;
        }
        if (m & 0x40) {
            text += "Invert ";
            v = ~v;
        }
        return text + ListingHex(v, 8) + " " + std::to_string(v);
    }
    case TOperandForm::ValueBytes: {
        const int count = op - kOpPushMask;
        std::uint32_t v = 0;
        text += std::to_string(count) + " Bytes - ";
        for (int i = 0; i < count; ++i) {
            const std::uint8_t b = r.next();
            v = v << 8 | b;
            text += ListingHex(b, 2) + " ";
        }
        return text + "- $" + ListingHex(v, 8) + " " + std::to_string(v);
    }
    case TOperandForm::RegisterByte: return text + registerPart(r, hubBase);
    case TOperandForm::CompactVar: {
        text += (op & 0x20) ? "Local " : "Global ";
        text += "Offset - " + std::to_string((op >> 2) & 7) + " ";
        switch (op & 3) {
        case kVarRead: return text + "Read";
        case kVarWrite: return text + "Write";
        case kVarAssign: return text + "Assign " + subOperation(r, hubBase);
        default: return text + "Address";
        }
    }
    case TOperandForm::MemoryOp: {
        static constexpr const char *sizes[3] = {"Byte ", "Word ", "Long "};
        static constexpr const char *bases[4] = {"POP Address ", "PBASE + ", "VBASE + ", "DBASE + "};
        static constexpr const char *ops[4] = {"READ ", "WRITE ", "ASSIGN ", "ADDRESS "};
        const int base = (op >> 2) & 3;
        const int operation = op & 3;
        text += sizes[((op >> 5) & 3) % 3];
        text += bases[base];
        if (op & 0x10)
            text += "POP Index ";
        text += ops[operation];
        if (base != kBasePop) {
            text += "Address = " + ListingHex(static_cast<std::uint32_t>(readObjectOffset(r)), 4);
            if (operation == kVarAssign)
                text += " ";
        }
        if (operation == kVarAssign)
            text += subOperation(r, hubBase);
        return text;
    }
    case TOperandForm::None: break;
    }
    // Opcodes whose text depends on their own bits.
    if (op <= 0x03) {
        if (!(op & 1))
            text += "Push ";
        if (op & 2)
            text += "Try";
    } else if (op >= 0x28 && op <= 0x2F) {
        text = std::string(kCogLockTexts[op & 3]);
        if (!(op & 4))
            text += " Push";
    } else if (op >= kOpPushMinusOne && op <= kOpPushOne) {
        static constexpr const char *values[3] = {"$FFFFFFFF", "$00000000", "$00000001"};
        text += std::to_string(op - kOpPushMinusOne) + " " + values[op - kOpPushMinusOne];
    } else if (op >= kOpMath) {
        text += kOperatorNames[op & 31];
    }
    return text;
}

std::string padded(std::string line, std::size_t width)
{
    if (line.size() < width)
        line.append(width - line.size(), ' ');
    return line;
}

std::string addressField(std::int32_t hubBase, std::int32_t position)
{
    return "Addr : " + ListingHex(static_cast<std::uint32_t>(hubBase + position), 4) + ": ";
}

// The bytes [position, end) eight to a line with their characters; a node that ends on
// a full line closes with a line without bytes.
void listData(TPObject &obj, std::int32_t position, std::int32_t end)
{
    std::int32_t lineStart = position;
    std::string hex;
    std::string chars;
    auto flush = [&] {
        obj.listing.push_back(padded(addressField(obj.hubBase, lineStart) + "Data : " + hex, kCodeLineWidth) + chars);
        hex.clear();
        chars.clear();
    };
    int count = 0;
    for (std::int32_t p = position; p < end; ++p) {
        const std::uint8_t b =
            p >= 0 && static_cast<std::size_t>(p) < obj.image.size() ? obj.image[static_cast<std::size_t>(p)] : 0;
        hex += ListingHex(b, 2) + " ";
        chars += (b < 32 || b > 126) ? '.' : static_cast<char>(b);
        if (++count == kDataBytesPerLine) {
            flush();
            count = 0;
            lineStart = p + 1;
        }
    }
    flush();
}

} // namespace

std::string ListingHex(std::uint32_t value, int width)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    if (static_cast<int>(out.size()) < width)
        out.insert(0, static_cast<std::size_t>(width) - out.size(), '0');
    return out;
}

TDecodedInstruction DecodeInstruction(std::span<const std::uint8_t> image, std::int32_t position,
                                      std::int32_t hubBase, TDecoderState &state)
{
    TByteReader r(image, position);
    const std::uint8_t op = r.next();
    const std::string description = describe(r, op, hubBase, state);
    if (op >= kOpAbort && op <= kOpReturnValue && state.highestTarget < r.position())
        state.dataMode = true;

    const std::size_t n = r.bytes().size();
    std::string text;
    if (n < kAlignedBytes)
        text.append(3 * (kAlignedBytes - n), ' ');
    for (std::uint8_t b : r.bytes())
        text += ListingHex(b, 2) + " ";
    text += " : " + description;
    return {std::move(text), r.position()};
}

void ListMethodCode(TPObject &obj, const TCodeList &code)
{
    if (!code.first)
        return;
    // Source lines are shown from the method's first body line on. The head node carries
    // that line; a head without one (a node made without a token) defers to the first
    // node that has a line, so that the body's lines are not all lost.
    std::int32_t firstLine = code.first->line;
    if (firstLine == 0)
        for (PToken n = code.first; n; n = n->next)
            if (n->line > 0) {
                firstLine = n->line;
                break;
            }
    std::int32_t lastLine = firstLine - 1;
    TDecoderState state;
    state.highestTarget = code.first->aux;
    const std::span<const std::uint8_t> image(obj.image.data(), obj.image.size());

    for (PToken n = code.first; n; n = n->next) {
        if (n->line != lastLine && firstLine != 0 && n->line >= firstLine) {
            lastLine = n->line;
            const auto index = static_cast<std::size_t>(n->line);
            if (index < obj.sourceLines().size() && !obj.sourceLines()[index].empty())
                obj.listing.push_back((std::to_string(n->line + 1) + std::string(22, ' ')).append(obj.sourceLines()[index]));
        }
        if (n->kind & tkFixup)
            obj.listing.push_back(addressField(obj.hubBase, n->aux) + FixupListingText(n));
        const std::int32_t end = n->aux + static_cast<std::int32_t>(n->code.size());
        std::int32_t position = n->aux;
        while (position < end) {
            if (state.dataMode) {
                listData(obj, position, end);
                break;
            }
            TDecodedInstruction d = DecodeInstruction(image, position, obj.hubBase, state);
            obj.listing.push_back(padded(addressField(obj.hubBase, position) + d.text, kCodeLineWidth));
            position = d.next;
        }
    }
}
