// The compile report around the link step: the object tree drawing, the listing frame
// (summary and per-object headers), the notes about unused global variables and methods,
// and the removal of methods nothing calls (option "Eliminate unused SPIN methods").
#pragma once

#include "records.h"

#include <string>
#include <vector>

// Rewrites chain lines ("Main -> Display -> Font") into the rows of a tree drawing.
void DrawObjectTree(std::vector<std::string> &lines);

// Notes every unused global variable and (without elimination) every unused method of
// `obj`, once per object name and symbol.
void NoteUnusedSymbols(TPObject &obj);

// Removes the methods of `obj` whose use count is 0 (except method 1 when keepFirst),
// renumbers the rest, resets every use count and sets the included flag.
void EliminateUnusedMethods(TPObject &obj, bool keepFirst);

// The "|====...====|" separator line of the listing.
std::string ListingSeparator();

// Listing frame lines (only when a listing is wanted).
void StartListingPass();                                    // both lists cleared, tree drawn
void WriteObjectListingHeader(TPObject &obj, const std::string &name); // object's own list
void WriteMemoryMap(int pbase, int vbase, int dbase, int pcurr, int dcurr);
