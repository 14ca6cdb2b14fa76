// The object tree and compile driver: CompileTopFile finds and loads every object of a
// program once (the top file, then through its OBJ blocks each child, depth first),
// refuses circular references, compiles each object as soon as all objects below it are
// compiled, builds ObjectOrder for the linker and hands the whole to LinkProgram.
//
// Everything it builds lives in the current TCompileContext (LoadedObjects, ObjectChain,
// ObjectHierarchy, ObjectOrder, ...) until ReleaseCompilation.
#pragma once

#include "records.h"

#include <string>

// Compiles the program whose top file is `topName` (no directory, no extension) in
// SearchPaths[0]. True when the program compiled and linked.
bool CompileTopFile(const std::string &topName);

// Loads (and compiles) `name` and every object below it. False only when the object's
// file could not be located.
bool LoadObjectTree(const std::string &name);

// The path of `fileName` in the search directories: first an open editor buffer in any
// of them, then a file on disk whose name matches without regard to case. Empty when
// none is found.
std::string LocateObjectFile(const std::string &fileName);
// The same for the file of an #include: the including file's folder comes first.
std::string LocateIncludeFile(const std::string &fileName, const std::string &includingFolder);

// The LoadedObjects entry whose name equals `name` without regard to case; an unknown
// name is an internal failure ("Cant locate Object!").
PToken FindLoadedObject(const std::string &name);

// The per-object compile sequence: CON (reporting), VAR, method count, DAT, method
// declarations, method bodies.
void CompileObject(TPObject &obj);

// Appends the preorder walk of the object tree from `name` to ObjectOrder.
void BuildObjectOrder(const std::string &name);
