// The compiler's front door for the command line and the environment: one call compiles
// a program from its top file and returns everything a caller reads afterwards, by value,
// with every compiler record already released.
//
//     TCompileSettings settings;            // SearchPaths[0] = the top file's folder
//     TCompileResult r = CompileProgram(settings, "/path/Main.spin");
//     if (r.success) write(r.image.data(), r.programSize);
//
// The call runs entirely on the caller's thread (the environment's compile worker) and
// takes no locks; the settings' callbacks are called on that thread.
#pragma once

#include "SymTable.h"
#include "definitions.h"
#include "records.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TCompileResult {
    bool success = false;       // compiled and linked
    bool crashed = false;       // an internal failure ended the compile
    std::string crashMessage;   // its fixed message
    std::vector<TError> errors; // the listed entries, in order
    std::vector<TError> warnings;
    std::vector<TError> notes;
    std::array<std::uint8_t, kImageSize> image{}; // the program image (on success)
    std::int32_t programSize = 0;                 // bytes of the .binary part (VBASE)
    std::vector<std::string> objectHierarchy;     // "Main -> Child" lines, in load order
    std::vector<std::string> programFiles;        // every file the image was made from: sources
                                                  // in load order, then FILE data (on success)
    std::vector<std::string> ListingSummary;      // object tree, object addresses, memory map
    std::vector<std::string> ListingDetail;       // every included object's listing lines
    bool archiveWritten = false;                  // an archive was written, at archivePath
    std::string archivePath;
    bool archiveRequestUnmet = false; // asked for, but a source came from an editor buffer
    TSymTable symbols;               // code-help index of the loaded objects (on success,
                                     // when SymbolIndexWanted)
    TDefinitionIndex definitions;    // where each symbol is defined (when DefinitionsWanted,
                                     // also after errors: what the compiler had read)
};

// Compiles the program whose top file is `topFile` (a path; its folder should be
// SearchPaths[0], and is put there when SearchPaths is empty).
TCompileResult CompileProgram(TCompileSettings settings, const std::string &topFile);
