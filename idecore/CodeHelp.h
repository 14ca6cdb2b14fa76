// What the editor learns about a word from the symbol index of the last
// successful compile: the description the status bar shows, the object file
// an OBJ symbol names, and the export lines code help lists for it.
#pragma once

#include "SymTable.h"

#include <optional>
#include <string>
#include <vector>

// The description of `word` in the index's current file ("CON Baud = 9600
// ($00002580)", "OBJ ser : /lib/FullDuplexSerial.spin" ...), or empty.  The
// word is looked up in upper case, so any spelling of the name finds it.
std::string symbolDescription(const TSymTable &table, const std::string &word);
// The object file of an OBJ description (the text after its first " : "),
// or nothing for any other description.
std::optional<std::string> objectFileOf(const std::string &description);
// The export lines of the object `word` names, or nothing when the word is
// not an OBJ symbol or the index has no exports for its file.
std::optional<std::vector<std::string>> codeHelpLines(const TSymTable &table, const std::string &word);
