// The DAT assembler's driver: preparation of the DAT token list, the two
// passes, labels, data lines, directives and the DAT listing lines.
// Instruction lines are PasmInstruction.cpp's.
//
// Every DAT item lives in two address spaces at once: the hub offset (bytes
// from the start of the object's image, where the bytes are written) and the
// cog address (bytes from the last ORG, which is what labels and `$` stand for
// in instruction operands). Data advances both; RES only the cog address; ORG
// only moves the cog address.
#include "DatAssembler.h"

#include "DatExpression.h"
#include "DatInternal.h"
#include "PasmTable.h"

#include "diagnostics.h"
#include "object_tree.h"
#include "reserved_words.h"
#include "source.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using pasm::kDirectiveFile;
using pasm::kDirectiveFit;
using pasm::kDirectiveOrg;
using pasm::kDirectiveRes;

namespace {

constexpr std::int32_t kObjectLimit = 0x7FFF;  // an object holds at most 32767 bytes
constexpr std::int32_t kCogLimit = 0x1F0;       // longs below the special registers
constexpr std::size_t kMaxDataFile = 65535;
constexpr std::int32_t kObjectAddressOperator = 3;  // value of the @@@ token
constexpr const char *kLocalMark = "-Local-";
constexpr const char *kNoScope = "DatStart-Illegal-Symbol";

// The kinds the line dispatch ignores: COGID, WAITCNT and friends are Spin and
// PASM words at once, and some tokens carry a unary or float bit as well.
constexpr std::uint32_t kDispatchIgnore = tkUnaryOperator | tkSpinInstruction | tkFloatConstant;

std::string separatorLine()
{
    return "|" + std::string(75, '=') + "|";
}

// ---------------------------------------------------------------------------------------
// Preparation

void becomeReservedWord(PToken t, const TSymType &word)
{
    t->kind = word.kind;
    t->info = word.info;
    t->value = word.value;
}

// A name that spells a mnemonic or directive becomes that word (AND and OR stay
// operators until an instruction is expected), in t's groups too.
void markMnemonic(PToken t)
{
    if (t->child0)
        for (PToken inner = t->child0; inner; inner = inner->next)
            markMnemonic(inner);
    if (t->kind != tkUniqueName)
        return;
    const int e = LookupReservedWordOfKind(t->text, tkAsmInstruction);
    if (e >= 0 && !(ReservedWord(e).kind & tkMathOperator))
        becomeReservedWord(t, ReservedWord(e));
}

// ":name" becomes the name "scope-Local-name", where the scope is the last name that
// started a line: the colon token `colon` is unlinked, and the name after it, which
// keeps its position in the line (a local label never sets the scope), is given back.
// Null when no name follows; the caller has seen that `colon` is a colon. `groupOwner` is
// the group whose child list starts at the colon, if any, so a colon opening a group can
// be removed too.
PToken qualifyLocalLabel(PToken colon, std::string_view scope, PToken groupOwner)
{
    PToken name = colon->next;
    if (!name || name->text.empty() || !IsIdentifier(name->text))
        return nullptr;
    if (colon->prev)
        colon->prev->next = name;
    else if (groupOwner)
        groupOwner->child0 = name;
    name->prev = colon->prev;
    name->kind = tkUniqueName;
    name->info = 0;
    name->value = -1;
    name->text = KeepText(std::string(scope).append(kLocalMark).append(name->text));
    name->column = colon->column;
    name->startColumn = colon->startColumn;
    return name;
}

// The local labels inside a group's child list; the children have no line positions, so
// none of them sets the scope.
void qualifyGroup(PToken group, std::string_view scope)
{
    for (PToken t = group->child0; t;) {
        if (t->kind & tkParen)
            qualifyGroup(t, scope);
        if (PToken name = (t->kind & tkColon) ? qualifyLocalLabel(t, scope, group) : nullptr)
            t = name;
        t = t->next;
    }
}

// A token's position in its line, counted in `position`: End of Line and block keywords
// get 0 and start the count again.
int linePosition(std::uint32_t kind, int &position)
{
    if (kind & (tkEndOfLine | tkMethod))
        position = 0;
    else
        ++position;
    return position;
}

// Readies the DAT tokens in one walk, since the DAT blocks of a large program are
// thousands of tokens: marks the mnemonics and qualifies the local labels, counting the
// tokens of every line from 1 to tell the names that start a line.
void prepareDatTokens(PToken t)
{
    std::string_view scope = kNoScope; // a view of a token's text, which outlives the walk
    int position = 0;
    while (t) {
        markMnemonic(t);
        const int at = linePosition(t->kind, position);
        if (!(t->kind & (tkParen | tkUniqueName | tkColon))) {
            t = t->next; // most tokens: mnemonics, numbers, operators and line ends
            continue;
        }
        if (t->kind & tkParen)
            qualifyGroup(t, scope);
        if ((t->kind & tkUniqueName) && at == 1)
            scope = t->text;
        if (t->kind & tkColon) {
            const std::uint32_t nextKind = t->next ? t->next->kind : 0; // before a label rewrites it
            if (PToken name = qualifyLocalLabel(t, scope, nullptr)) {
                linePosition(nextKind, position);
                t = name;
            }
        }
        t = t->next;
    }
}

// The name as messages show it: ":name" for a local label.
std::string shownName(std::string_view text)
{
    const auto at = text.find(kLocalMark);
    if (at == std::string::npos)
        return std::string(text);
    std::string shown(":");
    shown.append(text, at + std::char_traits<char>::length(kLocalMark));
    return shown;
}

// ---------------------------------------------------------------------------------------
// Labels

bool isFileDirective(const TToken *t)
{
    return (t->kind & tkAsmInstruction) && t->info == 0 && t->value == kDirectiveFile;
}

// Dispatches the part of a line after its label (or the whole line).
void assembleLineBody(TDatAssembly &dat, PToken &t)
{
    if (t->kind & tkSize)
        AssembleDataLine(dat, t);
    else
        AssembleInstruction(dat, t);
}

// label [data line | instruction line]
void DefineDatLabel(TDatAssembly &dat, PToken &t)
{
    const PToken label = t;
    if (FindSymbol(dat.obj, label->text)) {
        ErrorAtToken(label, "Symbol already allocated here " + shownName(label->text));
        stepOver(t);
        return;
    }
    PToken sym = AddDefinedSymbol(dat.obj, label, tkDatSymbol);
    const bool local = label->text.find(kLocalMark) != std::string::npos;
    sym->block = kBlockDat;
    sym->extra = local ? kDatLocalLabelMark : kDatLabelMark;
    sym->count = dat.currentSize;
    sym->line = label->line;
    sym->column = label->column;
    sym->startColumn = label->startColumn;

    NextToken(t);
    if (!expectOrStop(dat, t, tkAsmCondition | tkEndOfLine | tkAsmInstruction | tkSize))
        return;
    if (t->kind & tkSize) {
        alignBoth(dat, t->value);
        dat.currentSize = t->value;
    } else if (isFileDirective(t)) {
        dat.currentSize = 1;  // file data is bytes and is never aligned
    } else if (!(t->kind & tkEndOfLine)) {
        alignBoth(dat, 4);
        dat.currentSize = 4;
    }
    if (!(t->kind & tkEndOfLine))
        sym->count = dat.currentSize;
    sym->info = dat.pos.cogAddress;
    sym->value = dat.pos.hubOffset;
    if (t->kind & tkEndOfLine)
        stepOver(t);
    else
        assembleLineBody(dat, t);
}

// Pass 2: the label already has its addresses.
void passLabel(TDatAssembly &dat, PToken &t)
{
    const PToken label = t;
    NextToken(t);
    if (!expectOrStop(dat, t, tkAsmCondition | tkEndOfLine | tkAsmInstruction | tkSize))
        return;
    if (t->kind & tkEndOfLine) {
        appendListing(dat, [&] {
            return datAddressField(dat) + std::string(12, ' ') + "| " + datSourceLine(dat, label);
        });
        stepOver(t);
        return;
    }
    assembleLineBody(dat, t);
}

// ---------------------------------------------------------------------------------------
// Passes

// DAT at column 0, optionally followed directly by the end of its line.
void blockKeyword(PToken &t)
{
    if (t->block != kBlockDat) {
        ErrorAtToken(t, "Expected DAT Block");
        abandonLine(t);
        return;
    }
    if (t->column != 0) {
        ErrorAtToken(t, "Block must start in column 0");
        abandonLine(t);
        return;
    }
    stepOver(t);
    if (t && (t->kind & tkEndOfLine))
        stepOver(t);
}

void runPass(TDatAssembly &dat, PToken first)
{
    constexpr std::uint32_t kLineStart =
        tkUniqueName | tkMethod | tkSize | tkAsmInstruction | tkAsmCondition;
    PToken t = first;
    while (t && !dat.stopped) {
        if (t->kind & tkEndOfLine) {  // the rest of a line given up after an error
            stepOver(t);
            continue;
        }
        if (!expectOrStop(dat, t, kLineStart))
            return;
        const std::uint32_t kind = t->kind & ~kDispatchIgnore;
        if (kind & tkUniqueName) {
            if (dat.pass2())
                passLabel(dat, t);
            else
                DefineDatLabel(dat, t);
        } else if (kind & tkMethod) {
            blockKeyword(t);
        } else {
            assembleLineBody(dat, t);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Data lines

// The bytes of one data item on the listing: 4 places, blank past its size.
std::string dataBytes(std::uint32_t value, int size)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += i < size ? hexDigits((value >> (8 * i)) & 0xFF, 2) + " " : std::string("   ");
    return s;
}

// Skips the tokens of one expression (pass 1 does not evaluate data values).
void skipExpression(PToken &t)
{
    while (t && !(t->kind & (tkEndOfLine | tkComma | tkBracket)))
        t = t->next;
}

std::uint32_t sizeMask(int size)
{
    return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

struct TDataItem {
    int size = 0;
    std::uint32_t value = 1;  // pass 1 writes placeholders
    std::int32_t count = 1;
    PToken expression = nullptr;
    PToken countToken = nullptr;
};

// value expression of one item (pass 2), with its truncation and after-RES warnings.
bool itemValue(TDatAssembly &dat, PToken &t, TDataItem &item)
{
    item.expression = t;
    if (!dat.pass2()) {
        skipExpression(t);
        return true;
    }
    prepareHere(dat, t, tkEndOfLine | tkComma | tkBracket);
    const TDatValue v = evaluateDatExpression(t, tkEndOfLine | tkComma | tkBracket, true);
    if (!v.ok)
        return false;
    item.value = static_cast<std::uint32_t>(v.value);
    if (item.value > sizeMask(item.size)) {
        WarningAtToken(item.expression, "Value exceeds variable size (will be truncated)");
        item.value &= sizeMask(item.size);
    }
    if (dat.afterRes && !dat.afterResWarned) {
        WarningAtToken(item.expression, "Data after RES");
        dat.afterResWarned = true;
    }
    return true;
}

// "[count]" after a value, evaluated in both passes.
bool itemCount(TDatAssembly &dat, PToken &t, TDataItem &item)
{
    if (!t || !(t->kind & tkBracket))
        return true;
    item.countToken = t;
    PToken inner = t->child0;
    if (!inner) {
        ErrorAtToken(t, "Expected Constant");
        return false;
    }
    prepareHere(dat, inner, tkEndOfLine);
    const TDatValue v = evaluateDatExpression(inner, tkEndOfLine, false);
    if (!v.ok)
        return false;
    item.count = v.value;
    NextToken(t);
    return true;
}

// Writes the item `count` times; false when the object outgrows 32 KB.
bool emitItem(TDatAssembly &dat, const TDataItem &item)
{
    for (std::int32_t i = 0; i < item.count; ++i) {
        if (dat.pos.hubOffset + item.size > kObjectLimit) {
            ErrorAtToken(item.countToken ? item.countToken : item.expression, "Object exceeds 32k");
            dat.stopped = true;
            return false;
        }
        EmitBytes(dat.obj, item.size, item.value, dat.pos.hubOffset);
        dat.pos.cogAddress += item.size;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Shared helpers

void abandonLine(PToken &t)
{
    SkipToEndOfLine(t);
    stepOver(t);
}

static void markHere(const TDatAssembly &dat, PToken t, std::uint32_t terminators)
{
    for (; t && !(t->kind & terminators); t = t->next) {
        if (!(t->kind & (tkParen | tkHere | tkAddress)))
            continue; // most operand tokens: names, numbers and operators
        if (t->kind & tkParen)
            markHere(dat, t->child0, tkEndOfLine);
        if (t->kind & tkHere) {
            t->info = dat.pos.hubOffset;
            t->value = dat.pos.cogAddress / 4;
        }
        if ((t->kind & tkAddress) && t->value == kObjectAddressOperator)
            t->extra = dat.obj.hubBase;  // @@@: the evaluator adds the object's hub address
    }
}

void prepareHere(TDatAssembly &dat, PToken t, std::uint32_t terminators)
{
    alignBoth(dat, dat.currentSize);
    markHere(dat, t, terminators);
}

std::string hexDigits(std::uint32_t value, int digits)
{
    const std::uint32_t mask = digits >= 8 ? 0xFFFFFFFFu : (1u << (4 * digits)) - 1;
    return HexText(value & mask, digits);
}

std::string datAddressField(const TDatAssembly &dat)
{
    return hexDigits(static_cast<std::uint32_t>(dat.obj.hubBase + dat.pos.hubOffset), 4) + "(" +
           hexDigits(static_cast<std::uint32_t>(dat.pos.cogAddress / 4), 4) + ") ";
}

std::string datSourceLine(const TDatAssembly &dat, const TToken *token)
{
    if (!token || token->line < 0 ||
        static_cast<std::size_t>(token->line) >= dat.obj.sourceLines().size())
        return {};
    return std::string(dat.obj.sourceLines()[static_cast<std::size_t>(token->line)]);
}

// ---------------------------------------------------------------------------------------
// Data lines

namespace {

// Moves to the next item of a data line; false when the line is finished
// (normally, or given up after "," at its end).
bool nextItem(PToken &t, bool first)
{
    if (!first && (t->kind & tkEndOfLine)) {
        stepOver(t);
        return false;
    }
    NextToken(t);  // the size keyword, or the comma
    if (!first && (t->kind & tkEndOfLine)) {
        ErrorAtToken(t, "Expected Statement");
        abandonLine(t);
        return false;
    }
    return true;
}

// An optional size override before the value; false when the line is given up. It may
// not be smaller than the line's size.
bool sizeOverride(TDatAssembly &dat, PToken &t, TDataItem &item)
{
    if (!(t->kind & tkSize))
        return true;
    if (t->value < dat.currentSize) {
        ErrorAtPosition(t->line, t->startColumn, "Size override must be larger");
        abandonLine(t);
        return false;
    }
    item.size = t->value;
    NextToken(t);
    return expectOrStop(dat, t, tkUniqueName | tkConstant | tkParen | tkFloatConstant | tkAddress);
}

}  // namespace

// size item {"," item}, where item := [size] value ["[" count "]"]
// A bare size keyword has no items and only aligns. An override holds for the items after
// it on the same line too ("byte long 2, 3" stores two longs), as published programs
// expect.
void AssembleDataLine(TDatAssembly &dat, PToken &t)
{
    const PToken lineToken = t;
    const int lineSize = t->value;
    dat.currentSize = lineSize;
    int itemSize = lineSize;
    for (bool first = true; nextItem(t, first); first = false) {
        TDataItem item;
        item.size = itemSize;
        const bool noItems = first && (t->kind & tkEndOfLine);
        if (!sizeOverride(dat, t, item))
            return;
        itemSize = item.size;
        if (noItems) {
            item.count = 0;
            item.size = 0;
        } else if (!itemValue(dat, t, item) || !itemCount(dat, t, item)) {
            abandonLine(t);
            return;
        }
        alignBoth(dat, lineSize);  // an override inside a line does not align
        appendListing(dat, [&] {
            return datAddressField(dat) + dataBytes(item.value, item.size) + "| " +
                   (first ? datSourceLine(dat, lineToken) : "");
        });
        if (!emitItem(dat, item) || !expectOrStop(dat, t, tkEndOfLine | tkComma))
            return;
    }
}

// ---------------------------------------------------------------------------------------
// Directives

namespace {

// Out-of-range values are reported but still carried out; wrap instead of overflowing.
std::int32_t longsToBytes(std::int32_t longs)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(longs) * 4u);
}

// FILE "name": the string's characters are comma-separated character constants.
std::optional<std::string> fileName(PToken &t)
{
    std::string name;
    for (;;) {
        if (!t || !(t->kind & tkConstant) || t->text.size() != 1 ||
            static_cast<unsigned char>(t->text[0]) != static_cast<std::uint32_t>(t->value)) {
            ErrorAtToken(t, "Expected filename in a \"\" String");
            return std::nullopt;
        }
        name += t->text;
        NextToken(t);
        if (t->kind & tkEndOfLine)
            return name;
        if (!(t->kind & tkComma)) {
            ErrorAtToken(t, "Expected filename in a \"\" String");
            return std::nullopt;
        }
        NextToken(t);
    }
}

// The first kMaxDataFile bytes of a data file, a regular file only. Nothing when the file
// cannot be read.
std::optional<TFileBytes> readDataFile(const std::string &path)
{
    std::error_code ec;
    TFileBytes bytes;
    if (!std::filesystem::is_regular_file(path, ec) || !ReadFileBytes(path, bytes, kMaxDataFile))
        return std::nullopt;
    return bytes;
}

bool includeDataFile(TDatAssembly &dat, const TToken *directive, const std::string &name)
{
    // Found like an object file: the source directories in order, names
    // compared without regard to case.
    const std::string path = LocateObjectFile(name);
    if (path.empty()) {
        ErrorAtToken(directive, "DAT file not found");
        return false;
    }
    auto &included = Compilation().IncludedFiles;
    if (std::find(included.begin(), included.end(), path) == included.end())
        included.push_back(path);
    const std::optional<TFileBytes> bytes = readDataFile(path);
    if (!bytes) {
        ErrorNoPosition("Unable to read file " + path);
        return false;
    }
    const auto length = static_cast<std::int32_t>(bytes->size());
    if (dat.pos.hubOffset + length > kObjectLimit) {
        ErrorAtToken(directive, "DAT file exceeds available individual object space by " +
                                    std::to_string(dat.pos.hubOffset + length - kObjectLimit) +
                                    " bytes");
        return false;
    }
    EmitByteRun(dat.obj, reinterpret_cast<const std::uint8_t *>(bytes->data()), length, dat.pos.hubOffset);
    dat.pos.cogAddress += length;
    return true;
}

}  // namespace

namespace {

struct TDirective {
    PToken token = nullptr;
    std::int32_t code = 0;
    std::int32_t value = 0;  // the default when none is given
    bool given = false;
};

// The optional value after ORG, FIT or RES. `$` is fixed in pass 1 and pass 2
// sees the same value; both passes align alike so positions stay in step.
bool directiveValue(TDatAssembly &dat, PToken &t, TDirective &d)
{
    if ((t->kind & tkEndOfLine) || d.code == kDirectiveFile)
        return true;
    if (dat.pass2())
        alignBoth(dat, dat.currentSize);
    else
        prepareHere(dat, t, tkEndOfLine);
    const TDatValue v = evaluateDatExpression(t, tkEndOfLine, false);
    if (!v.ok)
        return false;
    d.value = v.value;
    d.given = true;
    SkipToEndOfLine(t);
    return true;
}

void warnDefault(const TDatAssembly &dat, const TDirective &d, const char *message)
{
    if (dat.pass2() && !d.given)
        WarningAtToken(d.token, message);
}

void orgDirective(TDatAssembly &dat, const TDirective &d)
{
    dat.pos.cogAddress = longsToBytes(d.value);
    alignBoth(dat, 4);
    dat.currentSize = 4;
    dat.afterRes = false;
    warnDefault(dat, d, "ORG without value (Default 0)");
}

// FIT checks the cog address, and like ORG and RES leaves the position on a
// long boundary: method code that follows a DAT block ending in FIT starts
// long-aligned in the reference images. The listing gets a second line with
// the longs left.
void fitDirective(TDatAssembly &dat, const TDirective &d, const TToken *cursor)
{
    alignBoth(dat, 4);
    const std::int64_t limit = std::int64_t{d.value} * 4;
    if (limit < dat.pos.cogAddress)
        ErrorAtPosition(cursor->line, cursor->startColumn,
                        "PC exceeds cog memory by " +
                            std::to_string((dat.pos.cogAddress - limit) / 4) + " longs");
    warnDefault(dat, d, "FIT without value (Default $1F0)");
    dat.afterRes = false;
}

// Reserved longs take cog space only: nothing is written to the hub.
void resDirective(TDatAssembly &dat, const TDirective &d)
{
    dat.pos.cogAddress = static_cast<std::int32_t>(static_cast<std::uint32_t>(dat.pos.cogAddress) +
                                                   static_cast<std::uint32_t>(longsToBytes(d.value)));
    alignBoth(dat, 4);
    warnDefault(dat, d, "RES without value (Default 1)");
    dat.afterRes = true;
    dat.afterResWarned = false;
}

void directiveListing(TDatAssembly &dat, const TDirective &d)
{
    const auto blank = [&] { return datAddressField(dat) + std::string(12, ' ') + "| "; };
    appendListing(dat, [&] { return blank() + datSourceLine(dat, d.token); });
    if (d.code == kDirectiveFit) {
        const std::int32_t left = d.value - (dat.pos.cogAddress - 1) / 4 - 1;
        appendListing(dat, [&] {
            return blank() + "There are " + std::to_string(left) + " ($" +
                   hexDigits(static_cast<std::uint32_t>(left), 3) + ") Longs left in the cog";
        });
    }
}

}  // namespace

// ORG [value] | FIT [value] | RES [value] | FILE "name"
void AssembleDirective(TDatAssembly &dat, PToken &t)
{
    TDirective d;
    d.token = t;
    d.code = t->value;
    d.value = d.code == kDirectiveOrg ? 0 : d.code == kDirectiveFit ? kCogLimit : 1;
    NextToken(t);
    if (!directiveValue(dat, t, d)) {
        abandonLine(t);
        return;
    }
    // Out of range is reported, and the directive is still carried out.
    if ((d.code == kDirectiveOrg || d.code == kDirectiveRes) &&
        static_cast<std::uint32_t>(d.value) > static_cast<std::uint32_t>(kCogLimit))
        ErrorAtToken(d.token, "Directive exceeds allowed limit of $1F0");
    switch (d.code) {
    case kDirectiveOrg:
        orgDirective(dat, d);
        break;
    case kDirectiveFit:
        fitDirective(dat, d, t);
        break;
    case kDirectiveRes:
        resDirective(dat, d);
        break;
    case kDirectiveFile: {
        const auto name = fileName(t);
        if (!name || !includeDataFile(dat, d.token, *name)) {
            abandonLine(t);
            return;
        }
        break;
    }
    default:
        throw TCompilerFailure("Unknown DAT directive");
    }
    directiveListing(dat, d);
    if (expectOrStop(dat, t, tkEndOfLine))
        stepOver(t);
}

// ---------------------------------------------------------------------------------------

void AssembleDatBlocks(TPObject &obj)
{
    TDatAssembly dat(obj);
    dat.listing = Compilation().settings.ListingWanted;
    obj.currentBlock = kBlockDat;
    PToken first = obj.datList ? obj.datList->next : nullptr;
    if (!first)
        return;
    prepareDatTokens(first);
    if (dat.listing) {
        obj.listing.push_back("Object DAT Blocks");
        obj.listing.push_back(separatorLine());
    }
    for (int pass = 1; pass <= 2; ++pass) {
        dat.afterRes = false;
        dat.stopped = false;
        dat.pos = TDatPosition{pass, obj.imagePos, 0};
        runPass(dat, first);
        if (pass == 1 && HasErrors())
            return;
    }
    obj.imagePos = dat.pos.hubOffset;
    if (dat.listing)
        obj.listing.push_back(separatorLine());
}
