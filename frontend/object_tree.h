// The object tree and compile driver: CompileTopFile finds and loads every object of a
// program once (the top file, then through its OBJ blocks each child, depth first),
// refuses circular references, compiles each object as soon as all objects below it are
// compiled, builds ObjectOrder for the linker, hands the whole to LinkProgram and
// writes the archive when one is wanted. The whole pipeline, in order:
//
//     CompileTopFile
//       LoadObjectTree          per object, children first:
//         LoadObjectSource        read, decode, tokenise, first CON pass, OBJ
//         RunObjectPasses         CON, VAR, method count, DAT, declarations, bodies
//       BuildObjectOrder
//       LinkProgram             recompile at final addresses if needed, place, header,
//                               checksum
//       WriteArchive            when ArchiveWanted
//
// Everything it builds lives in the current TCompileContext (LoadedObjects, ObjectChain,
// ObjectHierarchy, ObjectOrder, ...) until ReleaseCompilation.
#pragma once

#include "records.h"

#include <cstdint>
#include <optional>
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

// The passes that compile one object, in the order they run.
enum class TObjectPass {
    Constants,          // CON, reporting what stays unresolved
    Variables,          // VAR layout
    MethodCount,        // the method table's size
    DatBlocks,          // DAT assembly
    MethodDeclarations, // parameters, results and locals of every method
    MethodBodies,       // the code of every method
};

// The one list of an object's passes: runs them in order up to and including `last`,
// stopping after the first pass that reports an error. With `relinkAddress` it is the
// linker's second compile at the object's final hub address: the passes whose results
// do not depend on addresses (constants, method count, declarations) keep their first
// results, and every @@@ gets the address before DAT and method code use it.
void RunObjectPasses(TPObject &obj, TObjectPass last = TObjectPass::MethodBodies,
                     std::optional<std::int32_t> relinkAddress = std::nullopt);

// Appends the preorder walk of the object tree from `name` to ObjectOrder.
void BuildObjectOrder(const std::string &name);
