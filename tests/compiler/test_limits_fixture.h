// Helpers for the limit and fuzz-regression tests: one compile through the front door,
// served from memory (as an open editor would) or from a temporary folder, with the
// checks every such input must pass.
#pragma once

#include "compile_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using TSources = std::map<std::string, std::string>; // file name -> contents

// Generous: the sanitizer build is many times slower than the release build, and the
// machine is shared. What is caught is a hang or a runaway, not a slow compile.
inline constexpr long kCompileLimitMs = 30000;

enum TExpectation { kEitherWay, kMustFail };

struct TTimedResult {
    TCompileResult result;
    long ms = 0;
};

inline TTimedResult compileSources(const TSources &files, TCompileSettings settings = {})
{
    const std::string folder = "/nonexistent-qon-limits";
    settings.SearchPaths = {folder};
    settings.OutputBase = folder + "/Top";
    settings.ListingWanted = true;
    settings.EditorSource = [&](const std::string &path) -> std::optional<std::string> {
        if (path.rfind(folder + "/", 0) != 0)
            return std::nullopt;
        auto it = files.find(path.substr(folder.size() + 1));
        if (it == files.end())
            return std::nullopt;
        return it->second;
    };
    const auto start = std::chrono::steady_clock::now();
    TTimedResult r{CompileProgram(settings, folder + "/Top.spin"), 0};
    r.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start).count());
    return r;
}

// A finished compile: no internal failure, a program or at least one error, in time.
inline void checkBounded(const TTimedResult &r, TExpectation expectation)
{
    if (std::getenv("QON_LIMITS_TRACE"))
        std::printf("%6ld ms  %s  %s\n", r.ms, r.result.success ? "ok" : "failed",
                    r.result.errors.empty() ? "" : r.result.errors.front().text.c_str());
    EXPECT_FALSE(r.result.crashed) << "internal failure: " << r.result.crashMessage;
    EXPECT_LT(r.ms, kCompileLimitMs);
    if (!r.result.success) {
        EXPECT_FALSE(r.result.errors.empty()) << "a failed compile must say why";
    }
    if (expectation == kMustFail) {
        EXPECT_FALSE(r.result.success);
    }
    for (const TError &e : r.result.errors)
        EXPECT_FALSE(e.text.empty());
}

inline void expectBoundedResult(const std::string &top, TExpectation expectation = kEitherWay)
{
    checkBounded(compileSources({{"Top.spin", top}}), expectation);
}

inline void expectBoundedTree(const TSources &files, TExpectation expectation = kEitherWay)
{
    checkBounded(compileSources(files), expectation);
}

// The top file saved on disk, so its encoding is detected from its bytes.
inline void expectBoundedFile(const std::string &bytes, TExpectation expectation = kEitherWay)
{
    TempDir dir;
    const std::string path = dir.write("Top.spin", bytes).string();
    TCompileSettings settings;
    settings.SearchPaths = {dir.path().string()};
    settings.ListingWanted = true;
    const auto start = std::chrono::steady_clock::now();
    TTimedResult r{CompileProgram(settings, path), 0};
    r.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start).count());
    checkBounded(r, expectation);
}
