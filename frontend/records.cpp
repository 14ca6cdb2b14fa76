// The per-compile context, the record arena, the token-list helpers and the symbol index.
//
// Tokens live in the token arena of the current TCompileContext, so their addresses
// never move and ReleaseCompilation returns all of them at once. FreeTokens therefore only
// detaches a list: nothing is handed back before the compile ends, which keeps a dangling
// pointer into a freed list from ever reading recycled data.
#include "records.h"

#include "reserved_words.h"
#include "source.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <sys/mman.h>

thread_local constinit TCompileContext *gCurrentCompilation = nullptr;

namespace {

// Counts the changes to the symbol indexes of this thread: a name found before the count
// last moved is still found the same way.
thread_local constinit std::uint64_t gIndexChanges = 0;

// The last name ResolveSymbol found. The code generator mostly resolves a name twice in a
// row, once to see what it stands for and again to compile it, and the second time takes
// the symbol from here rather than hashing and probing again. The spelling is part of the
// key, since a token's text may be rewritten between uses; a method's locals are only
// ever added to, after the ones a name may have matched.
struct TResolvedName {
    const TToken *token = nullptr;
    std::string_view spelling;
    const TSymbolIndex *index = nullptr;
    const TToken *locals = nullptr;
    std::int32_t block = -1;
    std::uint64_t indexChanges = 0;
    PToken symbol = nullptr;
};
thread_local constinit TResolvedName gLastResolved;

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
    gLastResolved = TResolvedName{};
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
    ctx.SourceBytes = TFileBytes();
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

std::uint64_t loadBytes(const char *p, std::size_t n)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    return word;
}

// The bytes of a name past its last whole eight, packed into one word by a few loads,
// some overlapping, rather than byte by byte: most names are short. The same bytes are
// read from a name and from a key of the same length, so the words compare alike.
std::uint64_t partWord(const char *p, std::size_t n)
{
    if (n >= 8)
        return loadBytes(p + n - 8, 8);
    if (n >= 4)
        return loadBytes(p, 4) | loadBytes(p + n - 4, 4) << 32;
    const auto byte = [&](std::size_t k) { return std::uint64_t{static_cast<unsigned char>(p[k])}; };
    return byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
}

// A case-blind hash of a name, eight bytes at a time.
std::uint64_t nameHash(std::string_view name)
{
    const std::size_t n = name.size();
    std::uint64_t h = n;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        h = mixWord(h, loadBytes(name.data() + i, 8));
    return i == n ? h : mixWord(h, partWord(name.data(), n));
}

constexpr std::uint64_t kEachByte = 0x0101010101010101u;

// The top bit of every byte of a word that is an ASCII letter, in either case. Adding to
// the low seven bits of a byte never carries into the next byte.
std::uint64_t letterBytes(std::uint64_t bytes)
{
    const std::uint64_t lower = (bytes | 0x20 * kEachByte) & (0x7F * kEachByte);
    const std::uint64_t fromA = lower + (0x80 - 'a') * kEachByte;   // top bit: at least 'a'
    const std::uint64_t pastZ = lower + (0x80 - 'z' - 1) * kEachByte; // top bit: beyond 'z'
    return fromA & ~pastZ & ~bytes & (0x80 * kEachByte);
}

// Whether two words are equal without regard to the case of ASCII letters: they may differ
// only in the case bit ($20) of bytes that are letters. A name is mostly written as it was
// defined, so equal words are told first.
bool sameLetterWords(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t differ = a ^ b;
    return differ == 0 || (differ & ~(letterBytes(a) >> 2)) == 0;
}

// Two spellings of more than eight bytes, byte for byte, eight at a time.
bool sameBytes(const char *a, const char *b, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 < n; i += 8)
        if (loadBytes(a + i, 8) != loadBytes(b + i, 8))
            return false;
    return loadBytes(a + n - 8, 8) == loadBytes(b + n - 8, 8);
}

// The rest of a probe from slot `s` on, names compared without regard to letter case: the
// slot of the name, or the free slot that ends the probe. Its few arguments let the probe
// above jump here as its last step, saving nothing on its own fast path.
template <typename Slots>
[[gnu::noinline]] const typename Slots::value_type *caseBlindProbe(const Slots &slots,
                                                                   const std::string &keys, std::size_t s,
                                                                   std::string_view name, std::uint64_t hash)
{
    const std::size_t mask = slots.size() - 1;
    for (;; s = (s + 1) & mask) {
        const auto &slot = slots[s];
        if (slot.keyLength == 0)
            return &slot;
        if (slot.hash != hash || slot.keyLength != name.size())
            continue;
        if (name.size() <= 8 ? sameLetterWords(partWord(name.data(), name.size()), slot.shortKey)
                             : SameName(name, std::string_view(keys).substr(slot.keyAt, slot.keyLength)))
            return &slot;
    }
}
} // namespace

const TSymbolIndex::TSlot *TSymbolIndex::find(std::string_view name, std::uint64_t hash) const
{
    if (m_slots.empty())
        return nullptr;
    // The slot count less one, from the shift rather than from the vector's size, which
    // would take a division by the slot size.
    const auto mask = static_cast<std::size_t>(~std::uint64_t{0} >> m_homeShift);
    std::size_t s = homeSlot(hash);
    // A name is mostly written as its key was first spelled: the probe compares bytes
    // exactly and calls nothing, and only a match in another letter case goes on below.
    for (;; s = (s + 1) & mask) {
        const TSlot &slot = m_slots[s];
        if (slot.keyLength == 0)
            return &slot;
        if (slot.hash != hash || slot.keyLength != name.size())
            continue;
        if (name.size() <= 8 ? partWord(name.data(), name.size()) == slot.shortKey
                             : sameBytes(name.data(), m_keys.data() + slot.keyAt, name.size()))
            return &slot;
        return caseBlindProbe(m_slots, m_keys, s, name, hash);
    }
}

TSymbolIndex::TSlot *TSymbolIndex::find(std::string_view name, std::uint64_t hash)
{
    return const_cast<TSlot *>(std::as_const(*this).find(name, hash));
}

PToken TSymbolIndex::newest(std::string_view name) const
{
    const TSlot *slot = find(name, nameHash(name));
    return slot ? slot->newest : nullptr;
}

PToken TSymbolIndex::only(std::string_view name, bool &several) const
{
    const TSlot *slot = find(name, nameHash(name));
    several = slot && slot->newest && slot->older != kNoLink;
    return slot && slot->older == kNoLink ? slot->newest : nullptr;
}

bool TSymbolIndex::contains(std::string_view key, PToken sym) const
{
    const TSlot *slot = find(key, nameHash(key));
    if (!slot || !slot->newest)
        return false;
    if (slot->newest == sym)
        return true;
    for (std::uint32_t link = slot->older; link != kNoLink; link = m_links[link].older)
        if (m_links[link].symbol == sym)
            return true;
    return false;
}

void TSymbolIndex::add(std::string_view key, PToken sym)
{
    ++gIndexChanges;
    // At most half the slots in use: a probe for a missing name ends at a free slot soon.
    if (2 * (m_slotsInUse + 1) > m_slots.size())
        grow();
    const std::uint64_t hash = nameHash(key);
    TSlot &slot = *find(key, hash);
    if (slot.keyLength == 0) {
        slot.hash = hash;
        slot.keyAt = static_cast<std::uint32_t>(m_keys.size());
        slot.keyLength = static_cast<std::uint32_t>(key.size());
        m_keys += key;
        if (key.size() <= 8)
            slot.shortKey = partWord(m_keys.data() + slot.keyAt, key.size());
        ++m_slotsInUse;
    }
    if (slot.newest) {
        m_links.push_back({slot.newest, slot.older});
        slot.older = static_cast<std::uint32_t>(m_links.size() - 1);
    } else {
        ++m_keysInUse;
    }
    slot.newest = sym;
}

bool TSymbolIndex::remove(std::string_view key, PToken sym)
{
    ++gIndexChanges;
    TSlot *slot = find(key, nameHash(key));
    if (!slot || !slot->newest)
        return false;
    if (slot->newest == sym) {
        // The slot keeps its key when the last symbol goes: a probe passes it like any
        // other, and a later symbol of the key takes it again.
        if (slot->older == kNoLink) {
            slot->newest = nullptr;
            --m_keysInUse;
        } else {
            slot->newest = m_links[slot->older].symbol;
            slot->older = m_links[slot->older].older;
        }
        return true;
    }
    for (std::uint32_t *link = &slot->older; *link != kNoLink; link = &m_links[*link].older)
        if (m_links[*link].symbol == sym) {
            *link = m_links[*link].older;
            return true;
        }
    return false;
}

// The first table has room for 128 keys, which most objects never outgrow: each growth
// walks every slot of the table it leaves.
constexpr std::size_t kFirstSlotCount = 256;

void TSymbolIndex::grow()
{
    std::vector<TSlot> old(std::max(kFirstSlotCount, 2 * m_slots.size()));
    old.swap(m_slots);
    m_homeShift = 64 - static_cast<unsigned>(std::countr_zero(m_slots.size()));
    const std::size_t mask = m_slots.size() - 1;
    for (const TSlot &slot : old) {
        if (slot.keyLength == 0)
            continue;
        std::size_t s = homeSlot(slot.hash);
        while (m_slots[s].keyLength != 0)
            s = (s + 1) & mask;
        m_slots[s] = slot;
    }
}

std::string UpperCase(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = UpperChar(c);
    return out;
}

// Eight bytes at a time: every name a method uses is compared with a key.
bool SameName(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (!sameLetterWords(loadBytes(a.data() + i, 8), loadBytes(b.data() + i, 8)))
            return false;
    return i == n || sameLetterWords(partWord(a.data(), n), partWord(b.data(), n));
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
// After the first, one block is one huge page where the system offers them: the first
// token written to it maps the whole block at once, instead of taking a page fault every
// few dozen tokens. The first block comes from the heap: a small program needs only a few
// pages of it, and in qonc, whose heap lies on huge pages that its other records touch
// anyway, it costs no page fault at all.
constexpr std::size_t kHugeBlockBytes = std::size_t{2} << 20;
constexpr std::size_t kFirstBlockBytes = std::size_t{256} << 10;

TToken *newArenaBlock(std::size_t bytes)
{
    if (bytes != kHugeBlockBytes) {
        void *block = std::malloc(bytes);
        if (!block)
            throw std::bad_alloc();
        return static_cast<TToken *>(block);
    }
    // Map twice the size and keep the aligned middle, so the block can be a huge page.
    void *raw = ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + bytes - 1) & ~(bytes - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const std::size_t after = start + 2 * bytes - (aligned + bytes))
        ::munmap(reinterpret_cast<void *>(aligned + bytes), after);
    void *block = reinterpret_cast<void *>(aligned);
    ::madvise(block, bytes, MADV_HUGEPAGE); // a hint; plain pages work as well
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

void TTokenArena::addBlock()
{
    if (m_next && m_current + 1 < m_blocks.size()) {
        ++m_current;
    } else {
        const std::size_t bytes = m_blocks.empty() ? kFirstBlockBytes : kHugeBlockBytes;
        m_blocks.push_back({newArenaBlock(bytes), bytes});
        m_current = m_blocks.size() - 1;
    }
    m_next = m_blocks[m_current].tokens;
    m_end = m_blocks[m_current].end();
}

void TTokenArena::release(TMark at)
{
    if (!at.next) { // marked before the first token: give back everything made since
        if (m_blocks.empty())
            return;
        at = {0, m_blocks[0].tokens};
    }
    for (std::size_t b = at.block; b <= m_current; ++b) {
        TToken *from = b == at.block ? at.next : m_blocks[b].tokens;
        std::destroy(from, b == m_current ? m_next : m_blocks[b].end());
    }
    m_current = at.block;
    m_next = at.next;
    m_end = m_blocks[m_current].end();
}

void TTokenArena::clear()
{
    if (!m_blocks.empty())
        release({0, m_blocks[0].tokens});
    for (const TBlock &block : m_blocks) {
        if (block.bytes == kHugeBlockBytes)
            ::munmap(block.tokens, block.bytes);
        else
            std::free(block.tokens);
    }
    abandon();
}

void TTokenArena::abandon()
{
    m_blocks.clear();
    m_current = 0;
    m_next = m_end = nullptr;
}

const std::string &KeepText(std::string text)
{
    return Compilation().keptTexts.emplace_back(std::move(text));
}

const std::vector<std::string_view> &TPObject::sourceLines() const
{
    if (!splitLines)
        splitLines = SplitSourceLines(sourceText);
    return *splitLines;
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

[[gnu::noinline]] bool reportUnexpected(const TToken *at, std::uint32_t kinds)
{
    ErrorAtPosition(at->line, at->startColumn, "Expected " + ExpectedKindsText(kinds));
    return false;
}

// The check once the token is in place: the remaining paths end in calls the function
// returns straight from, so it keeps nothing across them.
bool expectHere(PToken &t, PToken at, std::uint32_t kinds, int flags, PToken errorToken)
{
    if (!(at->kind & kinds))
        return reportUnexpected(errorToken ? errorToken : at, kinds);
    if ((flags & kExpectAdvanceAfter) && at->next)
        t = at->next;
    return true;
}

// AND and OR are operators to the tokeniser; where an instruction is wanted they are
// the PASM instructions of the same name.
[[gnu::noinline]] bool expectAsmInstruction(PToken &t, std::uint32_t kinds, int flags, PToken errorToken)
{
    PToken at = t;
    int e = LookupReservedWordOfKind(at->text, tkAsmInstruction);
    if (e < 0) {
        ErrorAtToken(at, "Expected an Assembly Operator");
        return false;
    }
    const TSymType &word = ReservedWord(e);
    at->kind = word.kind;
    at->info = word.info;
    at->value = word.value;
    return expectHere(t, at, kinds, flags, errorToken);
}
} // namespace

bool ExpectTokenInFull(PToken &t, std::uint32_t kinds, int flags, PToken errorToken)
{
    PToken at = t;
    if (!at)
        return reportEarlyEnd();
    if (flags & kExpectAdvanceFirst) {
        if (at->next)
            t = at = at->next;
    } else if ((kinds & tkAsmInstruction) && (at->kind & tkMathOperator)) {
        return expectAsmInstruction(t, kinds, flags, errorToken);
    }
    return expectHere(t, at, kinds, flags, errorToken);
}

// ---------------------------------------------------------------------------------------
// Symbols

PToken FindSymbol(TPObject &obj, std::string_view name)
{
    if (name.empty())
        return nullptr;
    PToken found = obj.symbolIndex.newest(name);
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

namespace {
// A new symbol spelled `name`, which must live for the whole compile.
PToken addSymbolSpelled(TPObject &obj, std::string_view name, std::uint32_t kind)
{
    PToken sym = NewToken();
    sym->text = name;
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
    if (!name.empty())
        obj.symbolIndex.add(name, sym);
    return sym;
}
} // namespace

PToken AddSymbol(TPObject &obj, std::string_view name, std::uint32_t kind)
{
    return addSymbolSpelled(obj, KeepText(std::string(name)), kind);
}

PToken AddSymbol(TPObject &obj, PToken name, std::uint32_t kind)
{
    return addSymbolSpelled(obj, name->text, kind);
}

bool DefineSymbol(PToken &sym, TPObject &obj, PToken name, std::uint32_t kind)
{
    if (FindSymbol(obj, name->text)) {
        ErrorAtToken(name, "Symbol " + std::string(name->text) + " is already defined!");
        sym = nullptr;
        return false;
    }
    sym = AddDefinedSymbol(obj, name, kind);
    return true;
}

PToken AddDefinedSymbol(TPObject &obj, PToken name, std::uint32_t kind)
{
    PToken sym = AddSymbol(obj, name, kind);
    sym->definedLine = name->line;
    return sym;
}

namespace {
// A method's local named `name`, or null. Out of line, as is the unresolved message: a
// name the index knows, nearly every name a method uses, then costs the probe and
// little more.
[[gnu::noinline]] PToken findMethodLocal(std::string_view name)
{
    for (PToken local = Compilation().CurrentMethodLocals; local; local = local->next)
        if (local->text.size() == name.size() && SameName(local->text, name))
            return local;
    return nullptr;
}

// The symbol a token's name stands for: the newest of the current object's index, else
// a local of the method being compiled; or null.
PToken findNamed(const TToken *token)
{
    const TCompileContext &ctx = Compilation();
    const std::string_view name = token->text;
    const TSymbolIndex *index =
        ctx.CurrentObject && !name.empty() ? &ctx.CurrentObject->symbolIndex : nullptr;
    TResolvedName &last = gLastResolved;
    if (last.token == token && last.spelling.data() == name.data() && last.spelling.size() == name.size() &&
        last.index == index && last.locals == ctx.CurrentMethodLocals && last.block == token->block &&
        last.indexChanges == gIndexChanges)
        return last.symbol;
    PToken found = index ? index->newest(name) : nullptr;
    if (!found && (token->block == kBlockPub || token->block == kBlockPri))
        found = findMethodLocal(name);
    if (found)
        last = {token, name, index, ctx.CurrentMethodLocals, token->block, gIndexChanges, found};
    return found;
}

[[gnu::noinline]] void reportUnresolved(PToken token)
{
    std::string shown(token->text);
    auto marker = shown.find("-Local-");
    if (marker != std::string::npos)
        shown = std::string(1, ':').append(shown, marker + 7);
    ErrorAtToken(token, "Unresolved Symbol - " + shown);
}
} // namespace

PToken ResolveSymbol(PToken token, bool quiet)
{
    if (!token)
        return nullptr;
    PToken found = findNamed(token);
    if (!found) {
        if (!quiet)
            reportUnresolved(token);
        return nullptr;
    }
    ++found->useCount;
    if (found->kind != tkMethod)
        found->line = token->line;
    return found;
}

PToken FindOnlyIndexedSymbol(const TPObject &obj, std::string_view name, bool &several)
{
    return obj.symbolIndex.only(name, several);
}

bool IsIndexed(const TPObject &obj, PToken sym)
{
    return !sym->text.empty() && obj.symbolIndex.contains(sym->text, sym);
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
    if (!sym || sym->text.empty() || !obj.symbolIndex.remove(sym->text, sym))
        throw TCompilerFailure("We have a problem, can't find symbol in Index!! ");
}
