// What the DAT line assemblers share: the running position of a pass, the
// state that lives across lines, and the per-line entry points. Private to
// pasm/.
#pragma once

#include "records.h"

#include <cstdint>
#include <string>

// Where the next item goes, in both address spaces.
struct TDatPosition {
    int pass = 1;
    std::int32_t hubOffset = 0;   // byte offset into the object's image
    std::int32_t cogAddress = 0;  // bytes; the cog long address is this / 4
};

// One run of the assembler over one object.
struct TDatAssembly {
    explicit TDatAssembly(TPObject &o) : obj(o) {}

    TPObject &obj;
    TDatPosition pos;
    // Size of the last data line (4 after an instruction or ORG): aligns
    // labels, `$` and data items.
    int currentSize = 1;
    bool afterRes = false;        // RES seen since the last ORG or FIT
    bool afterResWarned = false;  // "Data after RES" already given since that RES
    bool listing = false;
    // Set when the run must end at once: a token of the wrong kind (the line
    // structure is lost) or an object that outgrew its 32 KB.
    bool stopped = false;

    bool pass2() const { return pos.pass == 2; }
};

// Per-line entry points. Each takes the cursor on the line's first token (or
// its first token after a label) and leaves it on the first token of the next
// line. A line with an error is abandoned: nothing of it is emitted.
void AssembleInstruction(TDatAssembly &dat, PToken &t);
void AssembleCall(TDatAssembly &dat, PToken &t, std::uint32_t condition);
void AssembleDirective(TDatAssembly &dat, PToken &t);
void AssembleDataLine(TDatAssembly &dat, PToken &t);

// Helpers shared by the line assemblers; the small ones inline, since the assembler uses
// them for nearly every token or item it reads.
// To the next token, even past the end of the list.
inline void stepOver(PToken &t)
{
    if (t)
        t = t->next;
}
void abandonLine(PToken &t);     // to the first token of the next line
// ExpectToken, which on a token of the wrong kind also stops the run.
inline bool expectOrStop(TDatAssembly &dat, PToken &t, std::uint32_t kinds, int flags = 0)
{
    if (ExpectToken(t, kinds, flags))
        return true;
    dat.stopped = true;
    return false;
}
inline void alignBoth(TDatAssembly &dat, int size)
{
    AlignPos(size, dat.pos.hubOffset);
    AlignPos(size, dat.pos.cogAddress);
}
// Aligns the position to the current size and gives every `$` up to a
// terminator (descending into parentheses) the current hub offset (info) and
// cog long address (value), and every `@@@` the object's hub address (extra).
void prepareHere(TDatAssembly &dat, PToken t, std::uint32_t terminators);

// Listing lines: "hhhh(cccc) " address field, and the source text of a line.
std::string datAddressField(const TDatAssembly &dat);
std::string datSourceLine(const TDatAssembly &dat, const TToken *token);
// Adds a listing line. The text is only made when this pass lists, since most compiles
// want no listing and formatting every DAT line would cost more than assembling it.
template <typename MakeLine>
void appendListing(TDatAssembly &dat, MakeLine makeLine)
{
    if (dat.listing && dat.pass2())
        dat.obj.listing.push_back(makeLine());
}
std::string hexDigits(std::uint32_t value, int digits);
