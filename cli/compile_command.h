// The one way qonc compiles a program, shared by the compile action and --load of a
// .spin file, so that both take the same settings from the command line and print the
// same diagnostics.
#pragma once

#include "compile_program.h"
#include "options.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Settings from the command line: the top file's folder first, then each -L folder,
// the defines, options and listing/archive wishes.
void ApplyCompileOptions(const QoncOptions &options, TCompileSettings &settings);

// Compiles options.file with those settings (left in `settings` for the caller), prints
// errors, warnings and notes on standard output, one per line, and a compiler crash on
// standard error.
TCompileResult CompileFromOptions(const QoncOptions &options, TCompileSettings &settings);

// The image of options.file compiled for a download or a run, or nothing when it did
// not compile: the diagnostics are printed, and `error` becomes `failure` unless the
// compiler crashed (which is reported already).
std::optional<std::array<std::uint8_t, kImageSize>> CompileImage(const QoncOptions &options,
                                                                 std::string &error,
                                                                 const std::string &failure);

// The extension of `path` in lower case, with its dot (".spin").
std::string LowerExtension(const std::string &path);
