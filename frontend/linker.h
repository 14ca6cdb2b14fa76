// The linker: turns the compiled objects of one program into the 32768-byte memory image
// (16-byte header, the objects in link order, variables, stack markers), recompiling the
// objects at their final hub addresses when `@@@`, unused-method elimination or a
// listing needs it, then placing the objects and patching their tables, writing the
// header (clock settings, memory-map words) and the checksum. The image is built in the top object's image buffer; its program
// size (VBASE) goes to the top object's programSize.
#pragma once

#include "records.h"

#include <string>
#include <vector>

// Links the loaded program whose top object is `top`. True when the image is complete.
bool LinkProgram(TPObject &top);

// Computes the clock frequency and mode byte from the top object's _clkmode, _xinfreq
// and _clkfreq and stores them at image offsets 0 to 4.
void ApplyClockSettings(TPObject &top);

// The link order from ObjectOrder: reversed, duplicates dropped, identical images merged
// (recorded in `renumber`, indexed by load number), reversed again. Exposed for tests.
std::vector<std::string> BuildLinkOrder(std::vector<std::uint8_t> &renumber);
