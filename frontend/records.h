// The compiler's shared records: the token record TToken (lexical token, list node,
// expression node, symbol and loaded-object entry in one), the per-object record TPObject
// with its symbol index, the reserved-word entry TSymType, the compile settings, and the
// per-compile context that owns every record of one compile.
//
// Approach: each compile has one TCompileContext. It owns all tokens and objects in an
// arena (so ReleaseCompilation is one clear and nothing leaks), the diagnostic lists, the
// settings and the compile-wide state (CurrentObject, CurrentObjectName, ...). The helpers
// below are free functions (NewToken, FindSymbol, ErrorAtToken, ...) that act on the context made current on this thread by a TCompilationScope, because
// every pass calls them from deep inside its walk and threading a context parameter
// through all of them would add noise without adding safety. The IDE compiles on a
// worker thread, so "current" is per thread; two compiles never share state.
//
//     TCompileContext ctx;                  // settings filled in by the caller
//     ctx.settings.SearchPaths = {...};
//     TCompilationScope scope(ctx);         // the helpers now act on ctx
//     ... CompileTopFile(...) ...
//     // ctx's destructor (or ReleaseCompilation) frees every record.
#pragma once

#include "diagnostics.h"
#include "image_layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------------------
// Token kind bits. A reserved word may carry two (CLKSET is a Spin and a PASM instruction).
enum : std::uint32_t {
    tkMathOperator = 0x1,
    tkUniqueName = 0x2,
    tkConstant = 0x4,
    tkParen = 0x8,
    tkAbortTrap = 0x10,
    tkDot = 0x20,
    tkOperator = 0x40,
    tkUnaryOperator = 0x80,
    tkMethod = 0x100,
    tkSize = 0x200,
    tkRegister = 0x400,
    tkSpinInstruction = 0x800,
    tkFlowControl = 0x1000,
    tkEquals = 0x2000,
    tkAsmInstruction = 0x4000,
    tkDatSymbol = 0x8000,
    tkEndOfLine = 0x10000,
    tkComma = 0x20000,
    tkHash = 0x40000,
    tkRange = 0x80000,
    tkBracket = 0x100000,
    tkBar = 0x200000,
    tkColon = 0x400000,
    tkFloatConstant = 0x800000,
    tkObject = 0x1000000,
    tkAsmCondition = 0x2000000,
    tkAsmEffect = 0x4000000,
    tkHere = 0x8000000,
    tkAddress = 0x10000000,
    tkFixup = 0x80000000u,
};

// Block types carried by block keywords and by every token's `block` field.
enum : std::int32_t {
    kBlockCon = 1,
    kBlockVar = 2,
    kBlockPub = 3,
    kBlockPri = 4,
    kBlockDat = 5,
    kBlockObj = 6,
    kBlockVarX = 8,
};

// Optimisation bits of TCompileSettings::Optimisations.
enum : std::uint32_t {
    kOptFoldConstants = 0x1,
    kOptEliminateUnusedMethods = 0x2,
    kOptFoldConstantUnaryPairs = 0x4,
    kOptGenericSafe = 0x8,
    kOptFastConstants = 0x10,
    kOptExtensions = 0x20, // "Non-Parallax compatible Extensions": preprocessor, VARX
};

struct TPObject;
struct TToken;
using PToken = TToken *;

// ---------------------------------------------------------------------------------------
// A string field that most tokens never set: the token holds one pointer, and the text
// goes to the heap only once a value is assigned. It reads as a const std::string&, so
// the field is used like a string; unset, it reads as empty.
class TRareString {
public:
    TRareString() = default;
    TRareString(const TRareString &other) { *this = other; }
    TRareString(TRareString &&) noexcept = default;
    ~TRareString() = default;
    TRareString &operator=(TRareString &&) noexcept = default;
    TRareString &operator=(const TRareString &other)
    {
        if (this != &other)
            m_text = other.m_text ? std::make_unique<std::string>(*other.m_text) : nullptr;
        return *this;
    }
    TRareString &operator=(std::string text)
    {
        if (m_text)
            *m_text = std::move(text);
        else
            m_text = std::make_unique<std::string>(std::move(text));
        return *this;
    }

    const std::string &str() const { return m_text ? *m_text : emptyText(); }
    operator const std::string &() const { return str(); }
    bool empty() const { return str().empty(); }
    std::size_t size() const { return str().size(); }
    char operator[](std::size_t i) const { return str()[i]; }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }

private:
    static const std::string &emptyText()
    {
        static const std::string text;
        return text;
    }
    std::unique_ptr<std::string> m_text;
};

inline bool operator==(const TRareString &a, std::string_view b)
{
    return a.str() == b;
}
inline std::string operator+(const std::string &a, const TRareString &b)
{
    return a + b.str();
}
inline std::ostream &operator<<(std::ostream &out, const TRareString &text)
{
    return out << text.str();
}

// ---------------------------------------------------------------------------------------
// The compiled bytes of a code node. Nearly every node holds one bytecode and a few
// operand bytes, and a big program makes thousands of nodes, so those bytes stay inside
// the token; only a longer run (STRING data, a BYTECODE list) takes a heap block.
class TCodeBytes {
public:
    TCodeBytes() = default;
    TCodeBytes(const TCodeBytes &other) { assign(other.view()); }
    TCodeBytes(TCodeBytes &&) noexcept = default;
    ~TCodeBytes() = default;
    TCodeBytes &operator=(TCodeBytes &&) noexcept = default;
    TCodeBytes &operator=(const TCodeBytes &other)
    {
        if (this != &other)
            assign(other.view());
        return *this;
    }
    TCodeBytes &operator=(std::string_view bytes)
    {
        assign(bytes);
        return *this;
    }

    std::string_view view() const
    {
        return m_long ? std::string_view(*m_long) : std::string_view(m_short.data(), m_shortSize);
    }
    operator std::string_view() const { return view(); }
    std::size_t size() const { return m_long ? m_long->size() : m_shortSize; }
    bool empty() const { return size() == 0; }
    std::string_view::const_iterator begin() const { return view().begin(); }
    std::string_view::const_iterator end() const { return view().end(); }

private:
    static constexpr std::size_t kShortBytes = 7;

    void assign(std::string_view bytes)
    {
        if (bytes.size() > kShortBytes) {
            if (m_long)
                m_long->assign(bytes);
            else
                m_long = std::make_unique<std::string>(bytes);
            return;
        }
        // `bytes` may lie in this record's own storage: copy before letting go of it.
        std::char_traits<char>::move(m_short.data(), bytes.data(), bytes.size());
        m_shortSize = static_cast<std::uint8_t>(bytes.size());
        m_long.reset();
    }

    std::unique_ptr<std::string> m_long; // set only for runs longer than kShortBytes
    std::uint8_t m_shortSize = 0;
    std::array<char, kShortBytes> m_short{};
};

inline bool operator==(const TCodeBytes &a, std::string_view b)
{
    return a.view() == b;
}

// ---------------------------------------------------------------------------------------
// The single node record. Initial values are those a fresh NewToken gets.
struct TToken {
    PToken child0 = nullptr;   // group contents; first operand; ...
    PToken child1 = nullptr;   // second child (expression trees, method locals)
    PToken child2 = nullptr;   // third child (expression trees)
    PToken prev = nullptr;
    PToken next = nullptr;
    std::int32_t useCount = 0;   // times a symbol was resolved
    std::int32_t extra = 0;      // per-kind word (DAT label flags, method code size, ...)
    std::int32_t aux = 0;        // per-kind word (variable space of an object entry, ...)
    std::int32_t column = 0;     // 0-based column of the first character
    std::int32_t startColumn = 0;
    std::int32_t count = 0;      // per-kind count (parameters plus locals, ...)
    std::uint32_t kind = 0;      // tk… bit mask
    std::int32_t info = 0;       // reserved-word first value, parameter count, DAT address
    std::int32_t value = -1;     // reserved-word second value, constant value, float bits
    std::int32_t block = -1;     // block type of the section the token came from
    std::int32_t line = 0;       // 0-based source line
    // A symbol's 0-based definition line (-1 for built-in symbols). `line` of a resolved
    // symbol follows its latest use; this one stays where the name was written.
    std::int32_t definedLine = -1;
    // Spelling as written: a view into the object's source text, a fixed spelling, or
    // text kept by KeepText for the whole compile.
    std::string_view text;
    // An object symbol's file string as written; a repeat-step fix-up's assignment bytes.
    TRareString fileText;
    // Compiled bytes of a code node (codegen), kept out of fileText so that a node's few
    // bytes need no heap block.
    TCodeBytes code;

    // The double value of a float constant.
    double real() const { return std::bit_cast<double>(m_realOrObject); }
    void setReal(double real) { m_realOrObject = std::bit_cast<std::uint64_t>(real); }
    // The object a loaded-object entry (LoadedObjects) stands for. Not a child link, so
    // child-list walks never mistake an object for a token.
    TPObject *object() const
    {
        TPObject *obj;
        std::memcpy(&obj, &m_realOrObject, sizeof obj);
        return obj;
    }
    void setObject(TPObject *obj) { std::memcpy(&m_realOrObject, &obj, sizeof obj); }

private:
    // No token is both a float constant and a loaded-object entry, so the two share one
    // word: every token of a compile is made anew, and a smaller token is cheaper to make
    // and to walk. Zero reads as 0.0 and as no object.
    static_assert(sizeof(TPObject *) <= sizeof(std::uint64_t));
    std::uint64_t m_realOrObject = 0;
};

// ---------------------------------------------------------------------------------------
// Reserved-word entry (the table lives in reserved_words.h).
struct TSymType {
    std::string_view name;
    std::int32_t info;
    std::int32_t value;
    std::uint32_t kind;
};

// The symbol index of one object: the indexed symbols of each key, in the order they were
// added. Keys and lookups are names in any letter case, taken without making a string:
// hash and comparison ignore the case of ASCII letters. A key keeps the spelling it was
// first added with, which most later uses of the name repeat byte for byte. This is the
// compiler's own symbol table, alive only during a compile; the editor's code help reads
// SymTable (SymTable.h), a text copy.
//
// Every name a method uses is looked up here, so the index is one flat open-addressed
// table: a probe reads a slot that holds the name's hash and its newest symbol, and
// adding a symbol allocates nothing but the table's occasional growth. Keys are copied
// into one shared buffer; the older symbols of a key (a key defined more than once) are
// chained through a shared list of links.
class TSymbolIndex {
public:
    // The most recently added symbol of a name, or null.
    PToken newest(std::string_view name) const;
    // The only symbol of a name, or null; `several` tells when more than one share it.
    PToken only(std::string_view name, bool &several) const;
    bool contains(std::string_view key, PToken sym) const;
    void add(std::string_view key, PToken sym);
    // Takes sym out from under its key; false when it is not there.
    bool remove(std::string_view key, PToken sym);
    // The number of keys that have a symbol.
    std::size_t size() const { return m_keysInUse; }
    bool empty() const { return m_keysInUse == 0; }

private:
    static constexpr std::uint32_t kNoLink = ~std::uint32_t{0};
    struct TSlot {
        std::uint64_t hash = 0;
        std::uint64_t shortKey = 0;     // a key of up to eight bytes, packed: compared in one step
        PToken newest = nullptr;        // null once every symbol of the key is removed
        std::uint32_t older = kNoLink;  // the link of the next older symbol
        std::uint32_t keyAt = 0;        // the key's offset in m_keys
        std::uint32_t keyLength = 0;    // 0: a free slot (keys are never empty)
    };
    struct TLink {
        PToken symbol;
        std::uint32_t older;
    };

    // The top bits of a hash pick a name's first slot: they depend on every bit of the
    // name's last word, the low bits only on its first bytes.
    std::size_t homeSlot(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> m_homeShift); }
    const TSlot *find(std::string_view name, std::uint64_t hash) const;
    TSlot *find(std::string_view name, std::uint64_t hash);
    void grow();

    std::vector<TSlot> m_slots; // a power of two long, at most half in use
    unsigned m_homeShift = 63;  // 64 less the bits of a slot number
    std::size_t m_slotsInUse = 0;
    std::size_t m_keysInUse = 0;
    std::string m_keys;         // every key, as first spelled, one after another
    std::vector<TLink> m_links;
};

// The image of one object: kImageSize bytes, zero until written. The bytes are mapped
// from the system as they are, so an object touches only the pages its code fills
// instead of clearing all 32 KB when it is made (a program has dozens of objects).
class TObjectImage {
public:
    TObjectImage();
    TObjectImage(const TObjectImage &) = delete;
    TObjectImage &operator=(const TObjectImage &) = delete;
    ~TObjectImage();

    std::uint8_t &operator[](std::size_t i) { return m_bytes[i]; }
    std::uint8_t operator[](std::size_t i) const { return m_bytes[i]; }
    std::uint8_t *data() { return m_bytes; }
    const std::uint8_t *data() const { return m_bytes; }
    static constexpr std::size_t size() { return kImageSize; }
    std::uint8_t *begin() { return m_bytes; }
    std::uint8_t *end() { return m_bytes + kImageSize; }
    const std::uint8_t *begin() const { return m_bytes; }
    const std::uint8_t *end() const { return m_bytes + kImageSize; }
    void fill(std::uint8_t value);

private:
    std::uint8_t *m_bytes;
};

// One loaded source object.
struct TPObject {
    std::string path;
    PToken conList = nullptr;
    PToken datList = nullptr;
    PToken varList = nullptr;
    PToken methodList = nullptr;
    std::vector<PToken> methodKeywords; // the PUB and PRI keywords of methodList, in order
    PToken objList = nullptr;
    PToken symbolList = nullptr;
    PToken symbolTail = nullptr;  // the last symbol added, so adding is not a walk of the list
    std::int32_t varSize = 0;
    std::int32_t pubCount = 0;
    std::int32_t priCount = 0;
    PToken tail = nullptr;        // tokeniser: append after this token
    std::int32_t currentBlock = kBlockCon;
    TObjectImage image;
    std::int32_t imagePos = 0;
    PToken objectsHead = nullptr; // head of LoadedObjects
    std::string sourceText;                   // the decoded source
    // The lines of sourceText, views into it. Only messages, the listing and warnings
    // silenced by a line's comment read them, so they are split on first use.
    const std::vector<std::string_view> &sourceLines() const;
    mutable std::optional<std::vector<std::string_view>> splitLines; // see sourceLines; reset when sourceText changes
    std::vector<std::string> listing;
    bool hasListing = false;      // listing lines are kept (ListingWanted at load time)
    std::int32_t linkSize = 0;
    std::int32_t hubBase = 16;
    std::int32_t programSize = 0;
    TSymbolIndex symbolIndex;
    std::int32_t included = 1;
};

// ---------------------------------------------------------------------------------------
// The tokens of one compile, made in large blocks: a big program has tens of thousands
// of them, and one allocation each would cost more than tokenising. Addresses never move.
// Tokens needed only for a while (the code nodes of one method) are given back with
// release(), and their place is used again, still in the cache, by the next tokens made.
class TTokenArena {
public:
    // A place in the arena: the tokens made after it are the ones a release gives back.
    struct TMark {
        std::size_t block;
        TToken *next;
    };

    TTokenArena() = default;
    TTokenArena(const TTokenArena &) = delete;
    TTokenArena &operator=(const TTokenArena &) = delete;
    ~TTokenArena() { clear(); }

    // Inline, with the rare new block out of line: every token of a compile comes here.
    PToken make()
    {
        if (m_next == m_end)
            addBlock();
        return new (m_next++) TToken;
    }
    TMark mark() const { return {m_current, m_next}; }
    // Destroys every token made since `at`; nothing may point to them any more.
    void release(TMark at);
    void clear();
    // Forgets every block without destroying its tokens: the process is about to end and
    // the system takes the memory back at once.
    void abandon();
    bool empty() const { return m_blocks.empty(); }

private:
    void addBlock();

    struct TBlock {
        TToken *tokens;
        std::size_t bytes;
        TToken *end() const { return tokens + bytes / sizeof(TToken); }
    };
    // Blocks past m_current were given back by a release and are used again before any
    // new block is mapped.
    std::vector<TBlock> m_blocks;
    std::size_t m_current = 0;
    TToken *m_next = nullptr; // the next free place in the current block
    TToken *m_end = nullptr;  // the end of the current block
};

// ---------------------------------------------------------------------------------------
// Compile settings, written by the environment before a compile and read by every pass.
struct TCompileSettings {
    std::vector<std::string> SearchPaths; // top file's directory (or ".") first
    std::vector<std::string> Defines;     // preprocessor names, upper case
    std::uint32_t Optimisations = 0;
    bool DoWarn = false;
    bool DoInfo = false;
    bool ListingWanted = false;
    bool ArchiveWanted = false;
    bool SymbolIndexWanted = true; // TCompileResult::symbols, the editor's code help
    bool DefinitionsWanted = false; // TCompileResult::definitions, the editor's navigation
    // Whether the records are freed when the compile ends. A process that exits right
    // after its compile (qonc) leaves them to the system, which takes them back in one
    // step instead of tens of thousands; builds with leak checking free them anyway.
    bool FreeRecordsAtEnd = true;
    // Contents of `path` as an open editor holds it (UTF-8), or nothing.
    std::function<std::optional<std::string>(const std::string &path)> EditorSource;
    std::function<void(const std::string &objectName)> OnLoadProgress;
    std::function<void()> OnPulse;
    std::string OutputBase; // top file path without extension
    // Appended to "Unable to locate object" errors: where the user sets the
    // object folders (empty: nothing is appended).
    std::string MissingObjectHint;
};

// ---------------------------------------------------------------------------------------
// Everything one compile owns. Members with design names are the compile-wide state the
// passes share; the arena members are private to the allocation helpers.
// Label bookkeeping of the method being compiled. Label numbers restart for every
// method; string data waits here until the method is assembled behind its code.
struct TMethodCode {
    int firstLabel = 0;
    int nextLabel = 0;
    std::vector<PToken> labels;  // label number - firstLabel -> label node
    std::vector<PToken> strings; // string-data label nodes in label order
};

// A loop open around the statement being compiled: where NEXT and QUIT jump, and what
// they must pop first.
enum class TLoopForm { Plain, Count, From, PreTest, PostTest };
struct TLoop {
    int nextLabel;
    int quitLabel;
    TLoopForm form;
    int depth; // the body's stack depth when the loop began
};

// The statement state of the method body being compiled.
struct TMethodBody {
    std::vector<TLoop> loops;
    int stackDepth = 0; // bytes that enclosing statements keep on the interpreter's stack
};

// Leaves the elements a container adds uninitialised (for a plain type like char), so a
// buffer that a read fills at once is not cleared first.
template <typename T> struct TUninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = TUninitialisedAllocator<U>;
    };
    template <typename U> void construct(U *at) noexcept { ::new (static_cast<void *>(at)) U; }
    template <typename U, typename... Args> void construct(U *at, Args &&...args)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

// The raw bytes of a file as read.
using TFileBytes = std::vector<char, TUninitialisedAllocator<char>>;

struct TCompileContext {
    TCompileContext();
    ~TCompileContext();
    TCompileContext(const TCompileContext &) = delete;
    TCompileContext &operator=(const TCompileContext &) = delete;

    TCompileSettings settings;

    // Diagnostics of this compile.
    TErrorList ErrorList;
    TErrorList WarningList;
    TErrorList NoteList;

    // Compile-wide state.
    TPObject *CurrentObject = nullptr;
    std::string CurrentObjectName;   // as written in the OBJ block, or the top file name
    std::string CurrentSourcePath;   // located path of CurrentObject
    PToken LoadedObjects = nullptr;  // head of the loaded-object entry list
    PToken CurrentMethodLocals = nullptr;
    TMethodCode MethodCode;          // the method being compiled: labels and strings
    TMethodBody MethodBody;          // ... and its open loops
    bool UsesObjectAddress = false;  // some object contains @@@
    std::vector<std::string> DefineList; // preprocessor names, upper case
    // The replacement text of each name defined with a value ("#define OUTR OUTA"), by
    // upper-case name; a name defined without one has no entry and is never replaced.
    std::map<std::string, std::string> DefineValues;

    // Object tree (filled by the driver).
    std::vector<std::string> ObjectChain;
    std::vector<std::string> ObjectHierarchy;
    std::vector<std::string> ObjectHierarchyCopy;
    std::vector<std::string> ObjectOrder;
    std::vector<std::string> IncludedFiles;
    std::int32_t LoadCounter = 0;
    bool ArchiveWritten = false;
    std::string ArchivePath;         // the archive this compile wrote, or empty
    std::string TopFileName;
    // The raw bytes of the source file being loaded. One buffer for every file of the
    // compile: each read then lands in memory the process already has, instead of fresh
    // pages the system must map and clear for every object.
    TFileBytes SourceBytes;

    // Compile report (filled by the linker).
    std::vector<std::string> ListingSummary; // object tree, object addresses, memory map
    std::vector<std::string> ListingDetail;  // every included object's listing lines
    std::vector<std::string> NotedSymbols;   // "Object#=name" of every unused-symbol note

    // Arena: every token and object of this compile; all memory goes back at
    // ReleaseCompilation.
    TTokenArena tokenArena;
    std::vector<std::unique_ptr<TPObject>> objectArena;
    std::deque<std::string> keptTexts; // see KeepText; a deque never moves its strings
};

// The context current on this thread, set by TCompilationScope. The accessors are inline
// because nearly every helper asks for it, tens of thousands of times in a compile.
extern thread_local constinit TCompileContext *gCurrentCompilation;
[[noreturn]] void ThrowNoCompilation();

// The context current on this thread. Throws std::logic_error when none is.
inline TCompileContext &Compilation()
{
    if (!gCurrentCompilation)
        ThrowNoCompilation();
    return *gCurrentCompilation;
}
inline bool HasCompilation()
{
    return gCurrentCompilation != nullptr;
}

// Makes `ctx` current on this thread for the lifetime of the scope (restoring the
// previous one afterwards, so scopes nest).
class TCompilationScope {
public:
    explicit TCompilationScope(TCompileContext &ctx);
    ~TCompilationScope();
    TCompilationScope(const TCompilationScope &) = delete;
    TCompilationScope &operator=(const TCompilationScope &) = delete;

private:
    TCompileContext *m_previous;
};

// Begins a compile on the current context: clears the diagnostics, frees any records
// of an earlier compile and seeds the define list from the Defines setting (upper case).
void StartCompilation();

// Frees every token, object and compile-wide list of the current compile (or, when the
// settings leave them to the process exit, lets go of them). The diagnostics and
// settings stay readable.
void ReleaseCompilation();

// Allocates a TPObject in the current compile's arena: zero image, the six lists each
// with its head token, tail at the head of conList, currentBlock 1, hubBase 16.
TPObject *NewObject();

// ---------------------------------------------------------------------------------------
// Token helpers.
// Inline: a big program makes tens of thousands of tokens.
inline PToken NewToken()
{
    return Compilation().tokenArena.make();
}
// Keeps a spelling that is not in any source text (a made-up label or local name) for
// the rest of the compile, so a token's text can view it.
const std::string &KeepText(std::string text);
PToken AppendList(PToken tail, PToken list);   // returns the new last token
PToken AppendToLast(PToken anyToken, PToken list);
PToken LastToken(PToken t);
void FirstToken(PToken &t);
void CutRange(PToken first, PToken &last);     // last becomes the token after the range
void FreeTokens(PToken &t);                    // t, its children and the rest of its list
// To the next token, if there is one. Inline: the parsers step this way token by token.
inline void NextToken(PToken &t)
{
    if (t && t->next)
        t = t->next;
}
void PrevToken(PToken &t);
void SkipIfKind(PToken &t, std::uint32_t mask);
void SkipToEndOfLine(PToken &t);
void SkipEndOfLine(PToken &t);
bool IsIdentifier(std::string_view s);
// Stores `count` bytes of value, least significant first, at pos in obj's image and
// advances pos (past the image's end: an error, and pos stays at its last byte).
void EmitBytesWithChecks(TPObject &obj, int count, std::uint32_t value, std::int32_t &pos);
// The same; inline because the code generator and the linker emit a byte at a time.
inline void EmitBytes(TPObject &obj, int count, std::uint32_t value, std::int32_t &pos)
{
    if (pos < 0 || count < 0 || count > 4 || pos + count >= kImageSize) {
        EmitBytesWithChecks(obj, count, value, pos);
        return;
    }
    std::uint8_t *at = obj.image.data() + pos;
    pos += count;
    if constexpr (std::endian::native == std::endian::little) {
        // A long or word of DAT data is stored in one step rather than a byte at a time.
        if (count == 4) {
            std::memcpy(at, &value, 4);
            return;
        }
        if (count == 2) {
            const auto word = static_cast<std::uint16_t>(value);
            std::memcpy(at, &word, 2);
            return;
        }
    }
    for (int i = 0; i < count; ++i, value >>= 8)
        at[i] = static_cast<std::uint8_t>(value & 0xFF);
}
// Stores a run of bytes at pos, as EmitBytes would one at a time; a run that fits is
// copied in one go, since method code and linked objects are emitted as whole runs.
inline void EmitByteRun(TPObject &obj, const std::uint8_t *bytes, std::int32_t count, std::int32_t &pos)
{
    if (pos < 0 || count < 0 || pos + count >= kImageSize) {
        for (std::int32_t i = 0; i < count; ++i)
            EmitBytes(obj, 1, bytes[i], pos);
        return;
    }
    std::copy(bytes, bytes + count, obj.image.data() + pos);
    pos += count;
}
// Rounds pos up to a multiple of size. Inline: the DAT assembler aligns both of its
// positions for every item and instruction. The sizes are the data sizes 1, 2 and 4, and
// rounding a position to a power of two takes a mask where a division would take a
// dozen cycles or more.
inline void AlignPos(int size, std::int32_t &pos)
{
    if (size <= 1)
        return;
    if ((size & (size - 1)) == 0 && pos >= 0)
        pos = (pos + size - 1) & -size;
    else
        pos = (pos + size - 1) / size * size;
}

// Upper-cases ASCII letters (names compare without regard to case everywhere).
inline char UpperChar(char c)
{
    return static_cast<char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 'a' - 'A' : 0));
}
std::string UpperCase(std::string_view s);
// Whether two names are equal without regard to the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);

// Upper-case hexadecimal of value with at least `digits` digits (more when it needs them).
std::string HexText(std::uint32_t value, int digits = 1);

// ExpectToken flags.
enum : int {
    kExpectAdvanceFirst = 1, // advance before checking
    kExpectAdvanceAfter = 2, // advance after a successful check
};
// Whether t (after advancing, with kExpectAdvanceFirst) is of one of `kinds`, reported
// at errorToken (or t) when not; where an instruction is wanted, AND and OR become the
// PASM instructions of the same name.
bool ExpectTokenInFull(PToken &t, std::uint32_t kinds, int flags, PToken errorToken = nullptr);
// The same, with the common case inline: a token of a wanted kind already in place. The
// DAT assembler and the declarations check nearly every token they read.
inline bool ExpectToken(PToken &t, std::uint32_t kinds, int flags, PToken errorToken = nullptr)
{
    if (!t || (flags & kExpectAdvanceFirst) || !(t->kind & kinds) ||
        ((kinds & tkAsmInstruction) && (t->kind & tkMathOperator)))
        return ExpectTokenInFull(t, kinds, flags, errorToken);
    if ((flags & kExpectAdvanceAfter) && t->next)
        t = t->next;
    return true;
}
// "Expected ..." text for a set of wanted kinds, in the fixed word order.
std::string ExpectedKindsText(std::uint32_t kinds);

// ---------------------------------------------------------------------------------------
// Symbols.
PToken FindSymbol(TPObject &obj, std::string_view name);
PToken AddSymbol(TPObject &obj, std::string_view name, std::uint32_t kind);
// The same for the name a token spells: a token's text lives for the whole compile, so the
// symbol shares it instead of keeping a copy.
PToken AddSymbol(TPObject &obj, PToken name, std::uint32_t kind);
// Adds the symbol a token spells, or reports it at the token when the name is taken.
bool DefineSymbol(PToken &sym, TPObject &obj, PToken name, std::uint32_t kind);
// The same for a name the caller has already found to be new.
PToken AddDefinedSymbol(TPObject &obj, PToken name, std::uint32_t kind);
PToken ResolveSymbol(PToken token, bool quiet);
// The symbol of a name (in any letter case) in obj's index, when it is the only one of
// that name; `several` tells when more than one share it (no symbol is returned then).
PToken FindOnlyIndexedSymbol(const TPObject &obj, std::string_view name, bool &several);
void RemoveSymbol(TPObject &obj, PToken sym); // throws "We have a problem, ..." if absent
// Whether sym is still in obj's index (RemoveSymbol takes a symbol out of the index but
// not out of the definition-order list).
bool IsIndexed(const TPObject &obj, PToken sym);
// Takes a symbol out of its object's definition-order list (it must have a predecessor).
void UnlinkSymbol(PToken sym);

// Internal failure: a state no source text can produce. The message is fixed per site;
// the environment shows the compile as crashed.
class TCompilerFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
