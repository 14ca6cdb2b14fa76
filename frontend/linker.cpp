// The linker (see linker.h).
#include "linker.h"

#include "DatAssembler.h"
#include "MethodDecl.h"
#include "ObjBlock.h"
#include "Statement.h"
#include "VarBlock.h"
#include "object_tree.h"
#include "report.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {
// Size of the renumber table built by BuildLinkOrder. Every entry starts as its own index, and
// patchObjectTables reads it only through a placeholder's low byte, so only the first 256 entries
// are ever looked up.
constexpr int kRenumberEntries = 511;

std::uint32_t wordAt(const TPObject &obj, int offset)
{
    return ImageWord(obj.image.data(), obj.image.size(), static_cast<std::size_t>(offset));
}

void putWord(TPObject &obj, int offset, std::uint32_t value)
{
    // EmitBytes moves the position it is given past the bytes it writes; placeObjects and
    // writeHeader rely on that. A local copy therefore leaves `offset` untouched. Two bytes are
    // written.
    std::int32_t pos = offset;
    EmitBytes(obj, 2, value, pos);
}

// The value of a constant of the top object, or `fallback` when it has none.
std::int32_t constantOr(TPObject &top, const char *name, std::int32_t fallback)
{
    PToken sym = FindSymbol(top, name);
    return sym && (sym->kind & tkConstant) ? sym->value : fallback;
}

bool identicalImages(const TPObject &a, const TPObject &b)
{
    // Compares b with a over a's imagePos bytes, clamped to the buffer size. The separate
    // four-byte test still compares those bytes when imagePos is below 4.
    const auto length = static_cast<std::size_t>(std::clamp(a.imagePos, 0, kImageSize));
    return std::memcmp(a.image.data(), b.image.data(), 4) == 0 &&
           std::memcmp(a.image.data(), b.image.data(), length) == 0;
}

int objectTableEntries(const TPObject &obj)
{
    // Counts object-table longs: each OBJ symbol adds its info field, but only when its child
    // object is found and marked included.
    int entries = 0;
    for (PToken s = obj.symbolList->next; s; s = s->next) {
        if (!(s->kind & tkObject))
            continue;
        const TPObject *child = ChildObject(obj, s);
        if (child && child->included)
            entries += s->info;
    }
    return entries;
}

// Memory symbols (VAR variables and DAT labels) are defined afresh by each recompile.
void removeMemorySymbols(TPObject &obj)
{
    // `next` is read before UnlinkSymbol, so the walk continues past the removed symbol. Symbols
    // for which IsIndexed holds are also handed to RemoveSymbol.
    for (PToken s = obj.symbolList->next; s;) {
        PToken next = s->next;
        if (s->kind & tkDatSymbol) {
            if (IsIndexed(obj, s))
                RemoveSymbol(obj, s);
            UnlinkSymbol(s);
        }
        s = next;
    }
}

void recompileObject(TPObject &obj, const std::string &name, std::int32_t address, int &stable)
{
    TCompileContext &ctx = Compilation();
    ctx.CurrentObjectName = name;
    ctx.CurrentSourcePath = obj.path;
    obj.hubBase = address;
    if (ctx.settings.ListingWanted)
        WriteObjectListingHeader(obj, name);
    // The code area starts after one long per PUB, one per PRI, one per object-table entry, plus
    // one more. For example, 2 PUB, 1 PRI and 3 table entries give 4 * 7 = 28.
    obj.imagePos = 4 * (obj.pubCount + obj.priCount + objectTableEntries(obj) + 1);
    obj.varSize = 0;
    obj.image.fill(0);
    // A table size different from the last compile moves every later object. So the caller's
    // stable flag is cleared and recompileLoop runs another pass.
    if (obj.linkSize != obj.imagePos)
        stable = 0;
    obj.linkSize = obj.imagePos;
    removeMemorySymbols(obj);
    // Passing the address selects the relink path of RunObjectPasses, which stamps @@@ tokens with
    // it before DAT and method code are rebuilt.
    RunObjectPasses(obj, TObjectPass::MethodBodies, address);
    if (ctx.settings.ListingWanted)
        ctx.ListingDetail.insert(ctx.ListingDetail.end(), obj.listing.begin(), obj.listing.end());
}

// Recompiles every included object at its final hub address until the layout is stable.
void recompileLoop(const std::vector<std::string> &order)
{
    TCompileContext &ctx = Compilation();
    // `stable` goes to 1 at the start of each pass and is reset to 0 by any object whose table
    // size changed. The loop repeats until a pass ends with it still 1, or an error occurs.
    int stable = 0;
    do {
        ++stable;
        if (ctx.settings.ListingWanted)
            StartListingPass();
        // Elimination runs over every object before any is recompiled. Only the first name in link
        // order is flagged as the top to EliminateUnusedMethods.
        if (ctx.settings.Optimisations & kOptEliminateUnusedMethods) {
            for (const std::string &name : order) {
                if (ctx.settings.OnLoadProgress)
                    ctx.settings.OnLoadProgress(name);
                if (TPObject *obj = FindLoadedObject(name)->object())
                    EliminateUnusedMethods(*obj, name == order.front());
            }
        }
        // Objects are laid out one after another from the end of the header. Each sits at the
        // running address, which then advances by its imagePos; excluded objects take no room.
        std::int32_t address = kImageHeaderSize;
        for (const std::string &name : order) {
            if (ctx.settings.OnLoadProgress)
                ctx.settings.OnLoadProgress(name);
            TPObject *obj = FindLoadedObject(name)->object();
            if (!obj || !obj->included)
                continue;
            recompileObject(*obj, name, address, stable);
            address += obj->imagePos;
            // Returns at once, so no later object is compiled after an error.
            if (HasErrors())
                return;
        }
        // `stable` can only be 1 here when no table size changed. If some object used @@@, one
        // more pass is forced; clearing the flag keeps this from repeating on its own.
        if (stable == 1 && ctx.UsesObjectAddress) {
            stable = 0;
            ctx.UsesObjectAddress = false;
        }
    } while (stable == 0 && !HasErrors());
}

// Loaded-object entry with load number `n`.
PToken entryNumbered(int n)
{
    // Linear search by load number. Returns nullptr when none matches, which patchObjectTables
    // reports as a fatal fixup error.
    for (PToken e = Compilation().LoadedObjects->next; e; e = e->next)
        if (e->value == n)
            return e;
    return nullptr;
}

// Rewrites each object-table placeholder with the offset from the object to its child.
bool patchObjectTables(TPObject &top, std::int32_t vbase, const std::vector<std::uint8_t> &renumber,
                       const std::map<int, std::int32_t> &placed)
{
    // Walks the objects already copied between the header and vbase. Each object begins with a
    // length word; byte 2 gives the longs before its object table and byte 3 the number of table
    // entries.
    std::int32_t address = kImageHeaderSize;
    while (address < vbase) {
        const std::uint32_t length = wordAt(top, address);
        // A zero length would never advance `address`, so it is treated as an internal failure.
        if (length == 0)
            throw TCompilerFailure("Object is bogus. Crashing!");
        const int longsBefore = top.image[static_cast<std::size_t>(address) + 2];
        const int entries = top.image[static_cast<std::size_t>(address) + 3];
        for (int i = 0; i < entries; ++i) {
            const int at = address + 4 * (longsBefore + i);
            // An entry that would run past the image end stops that object's table.
            if (at + 2 > kImageSize)
                break;
            const std::uint32_t word = wordAt(top, at);
            // A placeholder has 0x55 above its low byte. The low byte, passed through renumber,
            // gives the child's load number, so a merged duplicate resolves to the object kept in
            // its place.
            if ((word >> 8) != 0x55) {
                ErrorNoPosition("Relocation pointer error!! " + HexText(word));
                continue;
            }
            const int number = renumber[word & 0xFF];
            auto target = placed.find(number);
            if (!entryNumbered(number) || target == placed.end()) {
                ErrorNoPosition("FATAL! Unable to locate Object to fixup!! " + std::to_string(number));
                return false;
            }
            // The stored value is the child's address minus the parent's: a parent at 16 and a
            // child placed at 200 give 184. A negative difference is reported but still written.
            if (target->second < address)
                ErrorNoPosition("Object Position is negative! - This binary will not work - Report this please!");
            putWord(top, at, static_cast<std::uint32_t>(target->second - address));
        }
        address += static_cast<std::int32_t>(length);
    }
    return true;
}
} // namespace

std::vector<std::string> BuildLinkOrder(std::vector<std::uint8_t> &renumber)
{
    TCompileContext &ctx = Compilation();
    renumber.resize(kRenumberEntries);
    for (int i = 0; i < kRenumberEntries; ++i)
        renumber[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::vector<std::string> order;
    // Reversing before dropping duplicates keeps the last preorder occurrence of each name,
    // compared in upper case. For example, ObjectOrder TOP, A, B, A becomes A, B, A, TOP, then A,
    // B, TOP, and finally TOP, B, A. Each object then follows every object that names it.
    for (auto it = ctx.ObjectOrder.rbegin(); it != ctx.ObjectOrder.rend(); ++it) {
        const std::string key = UpperCase(*it);
        if (std::none_of(order.begin(), order.end(), [&](const std::string &n) { return UpperCase(n) == key; }))
            order.push_back(*it);
    }
    // Among objects with identical images, only the first in the reversed list is kept. Each
    // dropped object's load number is mapped to the kept one's in renumber. `j` is not advanced
    // after an erase.
    for (std::size_t i = 0; i < order.size(); ++i) {
        PToken first = FindLoadedObject(order[i]);
        for (std::size_t j = i + 1; j < order.size();) {
            PToken second = FindLoadedObject(order[j]);
            if (first->object() && second->object() && identicalImages(*first->object(), *second->object())) {
                if (second->value >= 0 && second->value < kRenumberEntries)
                    renumber[static_cast<std::size_t>(second->value)] = static_cast<std::uint8_t>(first->value);
                order.erase(order.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
    std::reverse(order.begin(), order.end());
    return order;
}

namespace {
// Where the link puts things, in hub addresses.
struct TLayout {
    std::int32_t pcurr = 0; // the first public method's code
    std::int32_t frame = 0; // bytes of that method's result and parameters
    std::int32_t vbase = 0; // end of the program, start of the variables
    std::int32_t varSize = 0;
    // Set by writeHeader: dbase lies past the variables and the two stack markers, and dcurr lies
    // frame bytes above it.
    std::int32_t dbase = 0;
    std::int32_t dcurr = 0;
};

// True when the program, its variables and the _stack and _free reserves fit the hub.
bool fitsInHub(TPObject &top, const std::vector<std::string> &order, std::int32_t varSize)
{
    TCompileContext &ctx = Compilation();
    // _stack and _free are counted in longs (defaults 16 and 0) and converted to bytes here.
    const std::int32_t stack = 4 * constantOr(top, "_stack", 16);
    const std::int32_t free = 4 * constantOr(top, "_free", 0);
    std::int64_t total = kImageHeaderSize + static_cast<std::int64_t>(varSize);
    // Also reports unused symbols of each included object. It switches the current object name and
    // path so the notes point to that object's file, then restores the top object's.
    for (const std::string &name : order) {
        TPObject *obj = FindLoadedObject(name)->object();
        if (!obj || !obj->included)
            continue;
        total += obj->imagePos;
        ctx.CurrentObjectName = name;
        ctx.CurrentSourcePath = obj->path;
        NoteUnusedSymbols(*obj);
    }
    ctx.CurrentObjectName = ctx.TopFileName;
    ctx.CurrentSourcePath = top.path;
    // 64-bit sums keep the total and room from overflowing. The excess is reported in longs,
    // rounded up: 5 bytes over gives (5 + 3) / 4 = 2.
    const std::int64_t room = kImageSize - static_cast<std::int64_t>(stack) - free;
    if (static_cast<std::int64_t>(stack) + free > kImageSize || total > room) {
        ErrorNoPosition("Binary too large for RAM by " + std::to_string((total - room + 3) / 4) + " Longs");
        return false;
    }
    return true;
}

// Moves the top object behind the header, copies every other object behind it in link
// order and patches the object tables with the offsets between them.
bool placeObjects(TPObject &top, const std::vector<std::string> &order,
                  const std::vector<std::uint8_t> &renumber, TLayout &layout)
{
    // Words 0 and 4 are read before the move below, as offsets from the top object's start. Adding
    // the header size turns them into hub addresses.
    layout.pcurr = kImageHeaderSize + static_cast<std::int32_t>(wordAt(top, 4));
    const std::vector<PToken> methods = MethodSymbols(top);
    // One long for the result plus one per parameter of the first method. With no methods, only
    // the result long is counted.
    layout.frame = 4 * (1 + (methods.empty() ? 0 : methods[0]->count));
    layout.vbase = kImageHeaderSize + static_cast<std::int32_t>(wordAt(top, 0));
    layout.varSize = top.varSize;
    // Shifts the top image behind the header, dropping bytes pushed past the end. Everything from
    // vbase on is then cleared, so only the top object's code remains before the children are
    // appended.
    std::memmove(top.image.data() + kImageHeaderSize, top.image.data(), kImageSize - kImageHeaderSize);
    std::fill(top.image.begin() + layout.vbase, top.image.end(), 0);
    if (!fitsInHub(top, order, layout.varSize))
        return false;

    std::map<int, std::int32_t> placed; // load number -> final hub address
    // The top object sits at the header. Each further included object is appended at vbase, which
    // ends at the end of the whole program; `placed` records these addresses for patching.
    placed[FindLoadedObject(order.front())->value] = kImageHeaderSize;
    for (std::size_t i = 1; i < order.size(); ++i) {
        PToken entry = FindLoadedObject(order[i]);
        if (!entry->object() || !entry->object()->included)
            continue;
        placed[entry->value] = layout.vbase;
        std::int32_t pos = layout.vbase;
        // After an error nothing is copied and vbase stays where it was.
        if (!HasErrors())
            EmitByteRun(top, entry->object()->image.data(), entry->object()->imagePos, pos);
        layout.vbase = pos;
    }
    return !HasErrors() && patchObjectTables(top, layout.vbase, renumber, placed);
}

// The stack markers, the clock settings and the memory-map words of the header.
bool writeHeader(TPObject &top, TLayout &layout)
{
    // The header is cleared here, so ApplyClockSettings and the memory-map words below write into
    // zeros.
    std::fill(top.image.begin(), top.image.begin() + kImageHeaderSize, 0);
    // dbase follows the variables, kept within 15 bits and rounded up to a long. For example,
    // vbase 0x1234 with 10 bytes of variables gives 0x123E, then 0x1240.
    std::int32_t dbase = ((layout.vbase + layout.varSize) & 0x7FFF);
    dbase = (dbase + 3) & ~3;
    // Clears from vbase to the end again, so the variable area below the markers is zero.
    std::fill(top.image.begin() + layout.vbase, top.image.end(), 0);
    // EmitBytes advances dbase past each marker, so DBASE ends 8 bytes higher (0x1248 in the
    // example). DCURR lies frame bytes above that.
    EmitBytes(top, 4, kStackMarker, dbase);
    EmitBytes(top, 4, kStackMarker, dbase);
    layout.dbase = dbase;
    layout.dcurr = (dbase + layout.frame) & 0x7FFF;

    // Runs after the header is cleared; otherwise the fill would erase the clock frequency and
    // mode.
    ApplyClockSettings(top);
    if (HasErrors())
        return false;
    putWord(top, kHeaderPbase, kImageHeaderSize);
    putWord(top, kHeaderVbase, static_cast<std::uint32_t>(layout.vbase));
    putWord(top, kHeaderDbase, static_cast<std::uint32_t>(layout.dbase));
    putWord(top, kHeaderPcurr, static_cast<std::uint32_t>(layout.pcurr));
    putWord(top, kHeaderDcurr, static_cast<std::uint32_t>(layout.dcurr));
    return true;
}

// The checksum byte makes the bytes up to DCURR sum to 0 modulo 256.
void writeChecksum(TPObject &top, std::int32_t dcurr)
{
    unsigned sum = 0;
    // Sums bytes 0 through dcurr inclusive, capped at the image end. A sum of 0x3A5 leaves 0xA5,
    // so the byte is 0x5B; the outer % 256 turns a sum already divisible by 256 into 0 rather than
    // 256.
    for (std::int32_t i = 0; i <= dcurr && i < kImageSize; ++i)
        sum += top.image[static_cast<std::size_t>(i)];
    top.image[kHeaderChecksum] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
}
} // namespace

bool LinkProgram(TPObject &top)
{
    TCompileContext &ctx = Compilation();
    std::vector<std::uint8_t> renumber;
    const std::vector<std::string> order = BuildLinkOrder(renumber);
    ctx.ObjectHierarchyCopy = ctx.ObjectHierarchy;
    DrawObjectTree(ctx.ObjectHierarchy);

    // The second compile runs only when elimination, @@@ or a listing needs it. Otherwise the
    // first compile's images are placed as they are.
    if ((ctx.settings.Optimisations & kOptEliminateUnusedMethods) || ctx.UsesObjectAddress ||
        ctx.settings.ListingWanted)
        recompileLoop(order);
    if (HasErrors())
        return false;
    ctx.CurrentObjectName = ctx.TopFileName;
    ctx.CurrentSourcePath = top.path;

    TLayout layout;
    if (!placeObjects(top, order, renumber, layout) || !writeHeader(top, layout))
        return false;
    if (ctx.settings.ListingWanted)
        WriteMemoryMap(kImageHeaderSize, layout.vbase, layout.dbase, layout.pcurr, layout.dcurr);
    // The checksum comes last because its range covers the header words and clock settings written
    // before it.
    writeChecksum(top, layout.dcurr);
    top.programSize = layout.vbase;
    return true;
}

void ApplyClockSettings(TPObject &top)
{
    PToken clkmode = FindSymbol(top, "_clkmode");
    PToken xinfreq = FindSymbol(top, "_xinfreq");
    PToken clkfreq = FindSymbol(top, "_clkfreq");
    // Both conflicts are reported, but the computation still runs. Without _xinfreq, the input
    // frequency defaults to 12000000.
    if (clkfreq && xinfreq)
        ErrorAtToken(xinfreq, "Must only declare _clkfreq OR _xinfreq");
    if (xinfreq && !clkmode)
        ErrorAtToken(xinfreq, "_xinfreq specified with no _clkmode");
    std::uint32_t mode = 0;
    std::uint32_t multiplier = 1;
    std::int64_t input = xinfreq ? static_cast<std::uint32_t>(xinfreq->value) : 12000000;
    if (clkmode) {
        const std::uint32_t m = static_cast<std::uint32_t>(clkmode->value);
        // Only the low 11 bits pick the source: 1, 2 and 4 alone give sources 0 to 2. Any other
        // value needs one crystal bit (8, 16 or 32) or bit 4 alone, one PLL bit (64 to 1024), and
        // bits 0 and 1 clear; that gives source 3 plus the PLL bit's index, otherwise source stays
        // -1.
        const std::uint32_t s = m & 0x7FF;
        int source = -1;
        if (s == 1) source = 0;
        else if (s == 2) source = 1;
        else if (s == 4) source = 2;
        else {
            const std::uint32_t crystal = s & 0x38, pll = s & 0x7C0;
            const bool oneCrystal = crystal == 8 || crystal == 16 || crystal == 32;
            // An external clock on XI feeds the PLL just as a crystal does: the chip runs
            // it with the oscillator's feedback off (crystal number 0).
            const bool externalInput = (s & 4) != 0 && crystal == 0;
            const int pllSources[] = {64, 128, 256, 512, 1024};
            for (int k = 0; k < 5; ++k)
                if (((oneCrystal && (s & 4) == 0) || externalInput) && pll == static_cast<std::uint32_t>(pllSources[k]) &&
                    (s & ~0x7FCu) == 0)
                    source = 3 + k;
        }
        std::uint32_t crystalNumber = 0;
        // crystalNumber comes from bits 2 to 5 of the full mode: 4 gives 0, 8, 16 and 32 give 1 to
        // 3, and any mix gives 0.
        switch (m & 0x3C) {
        case 4: crystalNumber = 0; break;
        case 8: crystalNumber = 1; break;
        case 16: crystalNumber = 2; break;
        case 32: crystalNumber = 3; break;
        default: crystalNumber = 0; break;
        }
        // Source 3 keeps multiplier 1; sources 4 to 7 give 2, 4, 8 and 16.
        if (source >= 4)
            multiplier = 1u << (source - 3);
        // An unrecognised mode still yields crystalNumber * 8 + 0x22. Example: _clkmode 0x420
        // gives source 7, multiplier 16, crystalNumber 3 and mode 24 + 7 + 0x60 = 0x7F; with
        // _xinfreq 5000000 the frequency is 80000000.
        if (source < 0) {
            mode = crystalNumber * 8 + 0x22;
        } else {
            mode = crystalNumber * 8 + static_cast<std::uint32_t>(source) + (source > 1 ? 0x60 : 0);
            // Source 1 ignores _xinfreq and uses 20000 as the input frequency.
            if (source == 1)
                input = 20000;
        }
    }
    // An explicit _clkfreq overrides the computed product, which is truncated to 32 bits.
    const std::uint32_t frequency = clkfreq ? static_cast<std::uint32_t>(clkfreq->value)
                                            : static_cast<std::uint32_t>(multiplier * input);
    std::int32_t pos = kHeaderClockFreq;
    EmitBytes(top, 4, frequency, pos);
    top.image[kHeaderClockMode] = static_cast<std::uint8_t>(mode);
}
