// Where each symbol of a compiled program is defined, and what it stands for: the
// structured companion of the code-help index (SymTable.h) that the editor uses to jump
// to a definition, to draw the outline of an object and to describe a name under the
// mouse. Like the code-help index it is built from the compiler's records before they
// are released, holds only values, and outlives the compile:
//
//     TCompileContext ctx; TCompilationScope scope(ctx);
//     CompileTopFile("Main");
//     TDefinitionIndex index = BuildDefinitionIndex(); // also after errors: what was read
//
// Positions are 0-based lines and columns of the decoded source, as diagnostics are.
#pragma once

#include "records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TDefinitionKind {
    Constant,      // integer constant, enumeration member included
    FloatConstant,
    Variable,      // VAR variable
    Object,        // OBJ symbol
    PubMethod,
    PriMethod,
    DatLabel,
    DatLocalLabel, // ":name", scoped by the global label before it
    Local,         // method result, parameter or local variable
};

struct TDefinition {
    TDefinitionKind kind = TDefinitionKind::Constant;
    std::string name;        // as written; a local label with its colon (":loop")
    std::string scope;       // the method of a local, the global label of a local label
    std::int32_t line = -1;  // 0-based definition line; -1 for built-in names
    std::int32_t column = 0; // 0-based column of the name
    // Constant value (float bits for a float), VAR offset in the variable space, DAT
    // offset in the object, method code size in bytes, local frame offset.
    std::int32_t value = 0;
    double real = 0.0;            // value of a float constant
    std::int32_t cogAddress = 0;  // DAT label: cog address in longs
    std::uint32_t sizeBytes = 0;  // VAR variable: element size times count
    std::string objectPath;       // OBJ symbol: the located path of the object it names
    // Methods: result name (empty for the plain "Result"), parameters and locals in frame
    // order ("buf[4]" for an array local).
    std::string resultName;
    std::vector<std::string> parameters;
    std::vector<std::string> locals;
};

struct TObjectDefinitions {
    std::string path;                     // the located path of the object's file
    std::vector<TDefinition> definitions; // in source order (line, then column)
};

struct TDefinitionIndex {
    std::vector<TObjectDefinitions> objects; // one per file, in load order (top first)

    // The object of `path` (exact spelling), or nullptr.
    const TObjectDefinitions *Find(std::string_view path) const;
};

// The definitions of every loaded object of the current compile. Call before
// ReleaseCompilation; after a failed compile it holds what the compiler had read.
TDefinitionIndex BuildDefinitionIndex();
