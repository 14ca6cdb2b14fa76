// CON blocks: the named integer and float constants of one object.
//
// All CON sections of an object form one token list (conList). ProcessConBlock walks it
// line by line (a comma separates lines too, so "ONE = 1, TWO = 2" and "#0, RED, GREEN"
// work), defines each constant through the constant evaluator and keeps the lines whose
// names cannot be resolved yet. The driver runs it twice per object: quietly right after
// the source is loaded (before the OBJ block and the children), and with reporting when
// the object itself is compiled, when the children's constants are known. After each
// pass the object's conList holds only the lines still waiting, so a definition is never
// evaluated twice.
#pragma once

#include "records.h"

// Defines the constants of `obj`'s CON sections. With `reporting` false, names that are
// not known yet are not reported: their lines wait for the next pass.
void ProcessConBlock(TPObject &obj, bool reporting);
