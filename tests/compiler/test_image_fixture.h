// Whole programs compiled from files in a temporary folder, for tests that look at the
// program image (the .binary part) or at the messages.
#pragma once

#include "compile_program.h"
#include "temp_dir.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using Files = std::map<std::string, std::string>;

struct Compiled {
    TCompileResult result;
    std::vector<std::uint8_t> program; // the .binary part
};

inline Compiled compileFiles(const Files &files, std::uint32_t optimisations, const std::string &top = "Main.spin")
{
    TempDir dir;
    for (const auto &[name, text] : files)
        dir.write(name, text);
    TCompileSettings settings;
    settings.SearchPaths = {dir.path().string()};
    settings.Optimisations = optimisations;
    Compiled c{CompileProgram(settings, (dir.path() / top).string()), {}};
    if (c.result.success)
        c.program.assign(c.result.image.begin(), c.result.image.begin() + c.result.programSize);
    return c;
}

inline std::string describe(const TCompileResult &r)
{
    std::string text = r.crashed ? "crashed: " + r.crashMessage : "";
    for (const TError &e : r.errors)
        text += e.text + "\n";
    return text;
}
