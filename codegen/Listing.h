// The bytecode listing: the code lines of every compiled method and the decoder that
// turns Spin bytecode back into words.
//
// The VAR section and the method headers are written where the variables and locals are
// laid out (VarBlock, Statement); the DAT lines by the DAT assembler. This file lists the
// method code itself, node by node, as the assembled bytes sit in the object's image:
// source lines, label and fix-up lines, one line per instruction, and, once a method has
// returned past every jump target, its remaining bytes (string data) as data lines.
//
// The decoder reads the opcode table of Bytecode.h, so the encoder and the listing share
// one description of every opcode.
#pragma once

#include "Expression.h"
#include "records.h"

#include <cstdint>
#include <span>
#include <string>

// Decoder state of one method.
struct TDecoderState {
    // The highest object-relative jump target seen so far; starts at the method's first
    // code offset.
    std::int32_t highestTarget = 0;
    // Set after an ABORT or RETURN that no jump reaches past: the rest is data.
    bool dataMode = false;
};

struct TDecodedInstruction {
    std::string text;       // "   ... 38 05  : Constant 1 Bytes - 05 - $00000005 5"
    std::int32_t next = 0;  // object-relative position after the instruction
};

// Decodes the instruction at object-relative `position` of `image`. Jump targets are
// shown at their hub address (object-relative + hubBase). Bytes past the end of `image`
// read as 0. Updates state's highest jump target and data-mode flag.
TDecodedInstruction DecodeInstruction(std::span<const std::uint8_t> image, std::int32_t position,
                                      std::int32_t hubBase, TDecoderState &state);

// Lists the code of one assembled method: its bytes are already in obj.image, every
// node carries its object-relative address in aux, its bytes in code and its source
// line in line; labels and fix-ups show FixupListingText. Appends to obj.listing.
// AssembleMethod calls it for every object that keeps a listing.
void ListMethodCode(TPObject &obj, const TCodeList &code);

// Listing number formats: upper-case hex with leading zeros to the given width.
std::string ListingHex(std::uint32_t value, int width);
