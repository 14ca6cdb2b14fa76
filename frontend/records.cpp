// The per-compile context, the record arena, the token-list helpers and the symbol index.
//
// Tokens live in the token arena of the current TCompileContext, so their addresses
// never move and ReleaseCompilation returns all of them at once. FreeTokens therefore only
// detaches a list: nothing is handed back before the compile ends, which keeps a dangling
// pointer into a freed list from ever reading recycled data.
#include "records.h"

#include "reserved_words.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>

thread_local constinit TCompileContext *gCurrentCompilation = nullptr;

namespace {

// Leak checking wants every record freed; such builds always free them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif
#else
constexpr bool kLeakChecked = false;
#endif

// Hands the objects and tokens of a compile over to the process exit. The objects stay
// reachable from here, so a leak report does not count them.
void leaveRecordsToExit(TCompileContext &ctx)
{
    static std::vector<TPObject *> kept;
    for (std::unique_ptr<TPObject> &obj : ctx.objectArena)
        kept.push_back(obj.release());
    ctx.objectArena.clear();
    ctx.tokenArena.abandon();
}

// The indexed symbols of a key, or none.
const std::vector<PToken> *indexed(const TPObject &obj, std::string_view key)
{
    const auto found = obj.symbolIndex.find(key);
    return found == obj.symbolIndex.end() ? nullptr : &found->second;
}

// The most recently added symbol of that key.
PToken searchIndex(const TPObject &obj, std::string_view key)
{
    const std::vector<PToken> *symbols = indexed(obj, key);
    return symbols ? symbols->back() : nullptr;
}
} // namespace

TCompileContext::TCompileContext() = default;
TCompileContext::~TCompileContext() = default;

void ThrowNoCompilation()
{
    throw std::logic_error("no compile is active on this thread");
}

TCompilationScope::TCompilationScope(TCompileContext &ctx) : m_previous(gCurrentCompilation)
{
    gCurrentCompilation = &ctx;
}

TCompilationScope::~TCompilationScope()
{
    gCurrentCompilation = m_previous;
}

void ReleaseCompilation()
{
    TCompileContext &ctx = Compilation();
    ctx.CurrentObject = nullptr;
    ctx.LoadedObjects = nullptr;
    ctx.CurrentMethodLocals = nullptr;
    if (!ctx.settings.FreeRecordsAtEnd && !kLeakChecked)
        leaveRecordsToExit(ctx);
    ctx.objectArena.clear();
    ctx.tokenArena.clear();
    ctx.ObjectChain.clear();
    ctx.ObjectHierarchy.clear();
    ctx.ObjectHierarchyCopy.clear();
    ctx.ObjectOrder.clear();
    ctx.IncludedFiles.clear();
    ctx.DefineList.clear();
    ctx.DefineValues.clear();
    ctx.ListingSummary.clear();
    ctx.ListingDetail.clear();
    ctx.NotedSymbols.clear();
    ctx.SourceBytes = std::string();
    ctx.LoadCounter = 0;
}

void StartCompilation()
{
    TCompileContext &ctx = Compilation();
    ResetDiagnostics();
    ReleaseCompilation();
    ctx.UsesObjectAddress = false;
    ctx.ArchiveWritten = false;
    ctx.ArchivePath.clear();
    for (const std::string &name : ctx.settings.Defines)
        ctx.DefineList.push_back(UpperCase(name));
}

TPObject *NewObject()
{
    TCompileContext &ctx = Compilation();
    ctx.objectArena.push_back(std::make_unique<TPObject>());
    TPObject *obj = ctx.objectArena.back().get();
    obj->conList = NewToken();
    obj->datList = NewToken();
    obj->varList = NewToken();
    obj->methodList = NewToken();
    obj->objList = NewToken();
    obj->symbolList = NewToken();
    obj->tail = obj->conList;
    obj->hasListing = ctx.settings.ListingWanted;
    return obj;
}

namespace {
// Clearing bit 5 of every byte makes a letter and its other case alike; the few other
// bytes it pairs up only share a hash, the comparison still tells them apart.
constexpr std::uint64_t kCaseBlind = 0xDFDFDFDFDFDFDFDFu;

std::uint64_t mixWord(std::uint64_t h, std::uint64_t word)
{
    h = (h ^ (word & kCaseBlind)) * 0x9E3779B97F4A7C15u;
    return h ^ (h >> 29);
}
} // namespace

// Eight bytes at a time: every name in a method is looked up.
std::size_t TKeyHash::operator()(std::string_view key) const
{
    std::uint64_t h = key.size();
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= key.size(); i += 8) {
        std::memcpy(&word, key.data() + i, 8);
        h = mixWord(h, word);
    }
    if (i < key.size()) {
        std::uint64_t word = 0;
        for (std::size_t k = 0; i + k < key.size(); ++k)
            word |= std::uint64_t{static_cast<unsigned char>(key[i + k])} << (8 * k);
        h = mixWord(h, word);
    }
    return static_cast<std::size_t>(h);
}

bool TKeyEqual::operator()(std::string_view a, std::string_view b) const
{
    return SameName(a, b);
}

std::string UpperCase(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = UpperChar(c);
    return out;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return UpperChar(x) == UpperChar(y); });
}

std::string HexText(std::uint32_t value, int digits)
{
    char text[8];
    int length = 0;
    do {
        text[7 - length++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    std::string out(static_cast<std::size_t>(std::max(digits - length, 0)), '0');
    return out.append(text + 8 - length, static_cast<std::size_t>(length));
}

// ---------------------------------------------------------------------------------------
// Token lists

namespace {
// One block is one huge page where the system offers them: the first token written to it
// maps the whole block at once, instead of taking a page fault every few dozen tokens.
constexpr std::size_t kArenaBlockBytes = std::size_t{2} << 20;
constexpr std::size_t kArenaBlockTokens = kArenaBlockBytes / sizeof(TToken);

TToken *mapArenaBlock()
{
    // Map twice the size and keep the aligned middle, so the block can be a huge page.
    void *raw = ::mmap(nullptr, 2 * kArenaBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kArenaBlockBytes - 1) & ~(kArenaBlockBytes - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const std::size_t after = start + 2 * kArenaBlockBytes - (aligned + kArenaBlockBytes))
        ::munmap(reinterpret_cast<void *>(aligned + kArenaBlockBytes), after);
    void *block = reinterpret_cast<void *>(aligned);
    ::madvise(block, kArenaBlockBytes, MADV_HUGEPAGE); // a hint; plain pages work as well
    return static_cast<TToken *>(block);
}

} // namespace

TObjectImage::TObjectImage()
{
    void *bytes = ::mmap(nullptr, kImageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED)
        throw std::bad_alloc();
    m_bytes = static_cast<std::uint8_t *>(bytes);
}

TObjectImage::~TObjectImage()
{
    ::munmap(m_bytes, kImageSize);
}

void TObjectImage::fill(std::uint8_t value)
{
    std::memset(m_bytes, value, kImageSize);
}

PToken TTokenArena::make()
{
    if (m_blocks.empty() || m_usedInLast == kArenaBlockTokens) {
        m_blocks.push_back(mapArenaBlock());
        m_usedInLast = 0;
    }
    return new (m_blocks.back() + m_usedInLast++) TToken;
}

void TTokenArena::clear()
{
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        std::destroy_n(m_blocks[b], b + 1 == m_blocks.size() ? m_usedInLast : kArenaBlockTokens);
        ::munmap(m_blocks[b], kArenaBlockBytes);
    }
    m_blocks.clear();
    m_usedInLast = 0;
}

void TTokenArena::abandon()
{
    m_blocks.clear();
    m_usedInLast = 0;
}

PToken NewToken()
{
    return Compilation().tokenArena.make();
}

PToken LastToken(PToken t)
{
    if (!t)
        return nullptr;
    while (t->next)
        t = t->next;
    return t;
}

void FirstToken(PToken &t)
{
    if (!t)
        return;
    while (t->prev)
        t = t->prev;
}

PToken AppendList(PToken tail, PToken list)
{
    if (!list)
        return tail;
    PToken last = LastToken(list);
    if (!tail)
        return last;
    PToken after = tail->next;
    tail->next = list;
    list->prev = tail;
    last->next = after;
    if (after)
        after->prev = last;
    return last;
}

PToken AppendToLast(PToken anyToken, PToken list)
{
    if (!anyToken || !list)
        return nullptr;
    return AppendList(LastToken(anyToken), list);
}

void CutRange(PToken first, PToken &last)
{
    if (!first || !last)
        return;
    PToken before = first->prev;
    PToken after = last->next;
    if (before)
        before->next = after;
    if (after)
        after->prev = before;
    first->prev = nullptr;
    last->next = nullptr;
    last = after;
}

void FreeTokens(PToken &t)
{
    // Detach only; the arena reclaims the memory at ReleaseCompilation.
    if (t && t->prev && t->prev->next == t)
        t->prev->next = nullptr;
    t = nullptr;
}

void NextToken(PToken &t)
{
    if (t && t->next)
        t = t->next;
}

void PrevToken(PToken &t)
{
    if (t && t->prev)
        t = t->prev;
}

void SkipIfKind(PToken &t, std::uint32_t mask)
{
    if (t && (t->kind & mask))
        NextToken(t);
}

void SkipToEndOfLine(PToken &t)
{
    while (t && !(t->kind & tkEndOfLine) && t->next)
        t = t->next;
}

void SkipEndOfLine(PToken &t)
{
    if (t && (t->kind & (tkEndOfLine | tkRange)))
        NextToken(t);
}

bool IsIdentifier(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

void EmitBytesWithChecks(TPObject &obj, int count, std::uint32_t value, std::int32_t &pos)
{
    std::uint64_t v = value;
    for (int i = 0; i < count; ++i) {
        if (pos < 0)
            pos = 0;
        obj.image[static_cast<std::size_t>(pos)] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
        ++pos;
        if (pos > kImageSize - 1) {
            ErrorNoPosition("Bytecode of object exceeds size of memory - Report this bug please");
            pos = kImageSize - 1;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// ExpectToken

std::string ExpectedKindsText(std::uint32_t kinds)
{
    // The fixed order in which wanted kinds are named.
    static const std::pair<std::uint32_t, const char *> kOrder[] = {
        {tkComma, "\",\""},
        {tkHash, "\"#\""},
        {tkBracket, "\"[\""},
        {tkBar, "\"|\""},
        {tkColon, "\":\""},
        {tkParen, "\"(\""},
        {tkMathOperator, "Math Operator"},
        {tkUnaryOperator, "Unary operator"},
        {tkAsmInstruction, "Assembly Instruction"},
        {tkSize, "BYTE, WORD, LONG"},
        {tkAsmCondition, "Assembly Conditional"},
        {tkFlowControl, "Flow control operator"},
        {tkConstant, "Constant"},
        {tkFloatConstant, "Floating point Constant"},
        {tkUniqueName, "Unique Name"},
        {tkEndOfLine, "End of Line"},
        {tkMethod, "Spin Method"},
        {tkSpinInstruction, "Spin Instruction"},
        {tkOperator, "Operator"},
        {tkAsmEffect, "PASM Effect"},
    };
    std::string text;
    for (const auto &[bit, name] : kOrder) {
        if (!(kinds & bit))
            continue;
        if (!text.empty())
            text += " or ";
        text += name;
    }
    return text;
}

namespace {
// The rare parts of ExpectToken live apart, so that the check itself, made for nearly
// every token the DAT assembler reads, stays a few instructions without the set-up
// their message strings need.
[[gnu::noinline]] bool reportEarlyEnd()
{
    ErrorAtPosition(-1, 1, "Early EOL!");
    return false;
}

// AND and OR are operators to the tokeniser; where an instruction is wanted they are
// the PASM instructions of the same name.
[[gnu::noinline]] bool becomeAsmInstruction(PToken t)
{
    int e = LookupReservedWordOfKind(t->text, tkAsmInstruction);
    if (e < 0) {
        ErrorAtToken(t, "Expected an Assembly Operator");
        return false;
    }
    const TSymType &word = ReservedWord(e);
    t->kind = word.kind;
    t->info = word.info;
    t->value = word.value;
    return true;
}

[[gnu::noinline]] bool reportUnexpected(const TToken *at, std::uint32_t kinds)
{
    ErrorAtPosition(at->line, at->startColumn, "Expected " + ExpectedKindsText(kinds));
    return false;
}
} // namespace

bool ExpectToken(PToken &t, std::uint32_t kinds, int flags, PToken errorToken)
{
    if (!t)
        return reportEarlyEnd();
    if (flags & kExpectAdvanceFirst)
        NextToken(t);
    else if ((kinds & tkAsmInstruction) && (t->kind & tkMathOperator) && !becomeAsmInstruction(t))
        return false;
    if (t->kind & kinds) {
        if (flags & kExpectAdvanceAfter)
            NextToken(t);
        return true;
    }
    return reportUnexpected(errorToken ? errorToken : t, kinds);
}

// ---------------------------------------------------------------------------------------
// Symbols

PToken FindSymbol(TPObject &obj, std::string_view name)
{
    if (name.empty())
        return nullptr;
    PToken found = searchIndex(obj, name);
    if (found && obj.currentBlock == kBlockDat && (found->kind & tkUniqueName) &&
        !(found->kind & tkAsmInstruction))
        found = nullptr;
    if (found)
        return found;
    int e = LookupReservedWord(name);
    if (e >= 0 && ReservedWord(e).kind == tkConstant) {
        PToken builtIn = AddSymbol(obj, name, tkConstant);
        builtIn->value = ReservedWord(e).value;
        return builtIn;
    }
    return nullptr;
}

PToken AddSymbol(TPObject &obj, std::string_view name, std::uint32_t kind)
{
    PToken sym = NewToken();
    sym->text = std::string(name);
    sym->key = UpperCase(name);
    sym->value = 0;
    sym->kind = kind;
    if (obj.symbolList) {
        // Symbols are unlinked one at a time (prev and next cleared), so a remembered tail
        // that is still linked from its predecessor and has no successor is the list's end.
        PToken last = obj.symbolTail;
        const bool stillLast =
            last && !last->next && (last == obj.symbolList || (last->prev && last->prev->next == last));
        if (stillLast)
            AppendList(last, sym);
        else
            AppendToLast(obj.symbolList, sym);
        obj.symbolTail = sym;
    }
    if (sym->key.empty())
        return sym;
    obj.symbolIndex[sym->key.str()].push_back(sym);
    return sym;
}

bool DefineSymbol(PToken &sym, TPObject &obj, std::string_view name, std::uint32_t kind,
                  PToken token)
{
    if (FindSymbol(obj, name)) {
        ErrorAtToken(token, "Symbol " + std::string(name) + " is already defined!");
        sym = nullptr;
        return false;
    }
    sym = AddSymbol(obj, name, kind);
    sym->definedLine = token->line;
    return true;
}

PToken ResolveSymbol(PToken token, bool quiet)
{
    TCompileContext &ctx = Compilation();
    if (!token)
        return nullptr;
    const std::string_view name = token->text;
    PToken found = nullptr;
    if (ctx.CurrentObject && !name.empty())
        found = searchIndex(*ctx.CurrentObject, name);
    if (!found && (token->block == kBlockPub || token->block == kBlockPri)) {
        for (PToken local = ctx.CurrentMethodLocals; local; local = local->next)
            if (SameName(local->key.str(), name)) {
                found = local;
                break;
            }
    }
    if (!found) {
        if (!quiet) {
            std::string shown = token->text;
            auto marker = shown.find("-Local-");
            if (marker != std::string::npos)
                shown = std::string(1, ':').append(shown, marker + 7);
            ErrorAtToken(token, "Unresolved Symbol - " + shown);
        }
        return nullptr;
    }
    ++found->useCount;
    if (found->kind != tkMethod)
        found->line = token->line;
    return found;
}

PToken FindOnlyIndexedSymbol(const TPObject &obj, const std::string &key, bool &several)
{
    const std::vector<PToken> *symbols = indexed(obj, key);
    several = symbols && symbols->size() > 1;
    return symbols && symbols->size() == 1 ? symbols->front() : nullptr;
}

bool IsIndexed(const TPObject &obj, PToken sym)
{
    const std::vector<PToken> *symbols = sym->key.empty() ? nullptr : indexed(obj, sym->key.str());
    return symbols && std::find(symbols->begin(), symbols->end(), sym) != symbols->end();
}

void UnlinkSymbol(PToken sym)
{
    sym->prev->next = sym->next;
    if (sym->next)
        sym->next->prev = sym->prev;
    sym->prev = sym->next = nullptr;
}

void RemoveSymbol(TPObject &obj, PToken sym)
{
    const auto found = sym && !sym->key.empty() ? obj.symbolIndex.find(sym->key.str()) : obj.symbolIndex.end();
    if (found != obj.symbolIndex.end()) {
        std::vector<PToken> &symbols = found->second;
        const auto at = std::find(symbols.rbegin(), symbols.rend(), sym);
        if (at != symbols.rend()) {
            symbols.erase(std::next(at).base());
            if (symbols.empty())
                obj.symbolIndex.erase(found);
            return;
        }
    }
    throw TCompilerFailure("We have a problem, can't find symbol in Index!! ");
}
