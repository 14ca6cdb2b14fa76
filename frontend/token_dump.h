// A readable listing of token lists, for `qonc --tokens`, tests and debugging: one token
// per line with its 1-based position, kind names, spelling and value; the contents of a
// group follow it, indented.
#pragma once

#include "records.h"

#include <ostream>
#include <string>

// "Constant|Comma"-style names of the kind bits (tk prefix dropped); "None" for 0.
std::string KindNames(std::uint32_t kind);

// One line for one token (no indentation, no line feed).
std::string DescribeToken(const TToken &t);

// Writes every token after the list head `head` (groups indented by two spaces a level).
void DumpTokenList(std::ostream &out, PToken head, int indent = 0);

// Writes the object's section lists, each under a "CON:", "VAR:", "OBJ:", "PUB/PRI:" or
// "DAT:" heading.
void DumpObjectTokens(std::ostream &out, const TPObject &obj);
