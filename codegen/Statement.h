// The statement compiler: the bodies of PUB and PRI methods.
//
// A body is split into statements by indentation alone: a block is the run of lines
// whose first token stands further right than the statement that owns it. IF, CASE,
// REPEAT, NEXT and QUIT become jumps (fix-up nodes naming labels) around the expression
// code of the expression compiler; everything else is an expression statement.
//
// A method is assembled in passes: every node gets an address, every fix-up gets the
// bytes of its jump or address, and while any fix-up changed its length the addresses
// are recomputed. Encodings only grow with the distance they encode, so the passes end.
#pragma once

#include "Expression.h"
#include "records.h"

// REPEAT blocks nest at most this deep.
inline constexpr int kMaxLoopDepth = 100;
// IF with its ELSEIF and ELSE clauses.
inline constexpr int kMaxIfClauses = 64;

// Compiles every method of obj in method-index order: assigns the object-table indices,
// lays out each method's locals, compiles and assembles its body into the image, writes
// its method entry, notes unused locals; then writes the object table and the header.
void CompileMethods(TPObject &obj);

// The statements whose first token stands in a column greater than parentColumn,
// starting at cursor; the cursor ends on the first token after the block.
bool CompileBlock(PToken &cursor, int parentColumn, TCodeList &out);

// One statement; the cursor ends on the first token of the next line.
bool CompileStatement(PToken &cursor, TCodeList &out);

// Resolves the fix-ups of a method's code (which starts at obj.imagePos), folds constants
// as the optimisation bits ask, and writes the bytes into the image.
bool AssembleMethod(TPObject &obj, TCodeList &code);

// Starts the statement state of a method body (loop stack, stack depth).
void BeginMethodBody();
