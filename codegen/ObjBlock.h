// OBJ blocks and references to child objects.
//
// ProcessObjBlock reads the OBJ sections of an object into object symbols (local name,
// instance count, file name as written) so that the driver can load the children. When
// the object's methods are compiled, AssignObjectIndices and WriteObjectTable give every
// instance of a child with methods its long in the object table and its copy of the
// child's VAR area. FindSymbolInChild and CompileObjectReference serve the three ways
// code names a child: name.method(...), name[index].method(...) and name#CONSTANT.
//
// Object-table entry, one long per instance (the linker later replaces the low word by
// the child's real offset; until then $55 marks the entry as unresolved):
//   bits 0-7   number of the child in LoadedObjects (its load number)
//   bits 8-15  $55
//   bits 16-31 byte offset of the instance's VAR area in this object's VAR area
#pragma once

#include "ConstantExpr.h"
#include "records.h"

#include <cstdint>
#include <string_view>

// Defines one tkObject symbol per OBJ entry: text = local name, info = instance count,
// fileText = the quoted file name exactly as written.
void ProcessObjBlock(TPObject &obj);

// The LoadedObjects entry whose text equals `fileName` without regard to case, or null.
PToken FindChildEntry(const TPObject &obj, std::string_view fileName);

// The child object named by the object symbol `objectSymbol` of `obj`, or null when
// it is not loaded.
TPObject *ChildObject(const TPObject &obj, PToken objectSymbol);

// Number of object-table longs `obj` needs: the instance counts of its object symbols
// whose children are loaded and still have methods in the image.
int ObjectTableEntryCount(const TPObject &obj);

// Gives each object symbol whose child has methods its first object-table index (in
// the symbol's value), starting after the method table. Returns false after reporting
// an index that does not fit the one-byte call operand.
bool AssignObjectIndices(TPObject &obj);

// Writes the object-table entries after the method table and grows obj.varSize by one
// copy of each instance's VAR area. Returns false after "Failed to find sub-object ..."
// (no position), which ends the compilation of the object's methods.
bool WriteObjectTable(TPObject &obj);

// Finds the symbol `symbolName` in the child loaded from `fileName` (first match in
// definition order) and counts the use. Reports at `errorToken`:
// "Unable to locate object referenced! FILE NAME" or
// "Unable to locate method/constant in Object".
PToken FindSymbolInChild(std::string_view fileName, std::string_view symbolName,
                         PToken errorToken);

// Reads "#NAME" after an object name: `cursor` stands on the object name token whose
// symbol is `objectSymbol`; on success it stands after NAME and `result` holds the
// child's constant. Reports the expected-token errors and the child-lookup errors.
bool ChildConstant(PToken &cursor, PToken objectSymbol, TConstantResult &result,
                   PToken &nameToken);

// Compiles one value expression for a child call (the expression compiler supplies it):
// the code nodes of the expression up to a token of `terminators`, or null after an
// error. The cursor is left at the terminator. A plain function pointer, as it needs no
// state and is called for every argument of every child call.
using TCompileValueHook = PToken (*)(PToken &cursor, std::uint32_t terminators);

// What an object reference compiled to.
struct TObjectReference {
    bool isConstant = false;     // name#CONSTANT
    TConstantResult constant;    // its value (integer, or float bits)
    PToken constantName = nullptr; // the CONSTANT token, for mode warnings
    PToken code = nullptr;       // name.method(...): first code node of the call
};

// Compiles the reference at `cursor`, which stands on an object name. For a method call
// the code is: the call preparation byte ($00, +1 when no result is wanted, +2 with an
// abort trap), the arguments, the index expression for name[index], $06 or $07, the
// object-table index and the child's method index. The cursor ends after the reference.
// A call must pass exactly as many arguments as the child's method has parameters: a
// missing or extra long would shift the child's stack frame on the chip. Returns false
// after reporting an error.
bool CompileObjectReference(PToken &cursor, bool resultWanted, bool abortTrap, TCompileValueHook compileValue,
                            TObjectReference &out);
