// The one way qonc compiles a program, shared by the compile action and --load of a
// .spin file, so that both take the same settings from the command line and print the
// same diagnostics.
#pragma once

#include "compiler.h"
#include "options.h"

// Settings from the command line: the top file's folder first, then each -L folder,
// the defines, options and listing/archive wishes.
void ApplyCompileOptions(const QoncOptions &options, TCompileSettings &settings);

// Compiles options.file with those settings (left in `settings` for the caller), prints
// errors, warnings and notes on standard output, one per line, and a compiler crash on
// standard error.
TCompileResult CompileFromOptions(const QoncOptions &options, TCompileSettings &settings);
