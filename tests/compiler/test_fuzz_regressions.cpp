// Inputs the fuzz targets (fuzz/) found interesting, replayed exactly as the targets
// feed them: every file in fuzz_regressions/ named "top-..." is the bytes of a top file
// saved on disk; "tree-..." is <option byte> <top> "\n#CHILD\n" <child>, served from
// memory. Each must end in a program or diagnostics within bounded time. Faults still
// open in the compiler are kept as DISABLED_ tests named after the fault.
#include "temp_dir.h"
#include "test_limits_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kInputs = fs::path(QON_SOURCE_DIR) / "tests/compiler/fuzz_regressions";

// The tree layout of fuzz/fuzz_tree.cpp.
TTimedResult compileTreeInput(const std::string &input)
{
    if (input.empty())
        return compileSources({{"Top.spin", ""}});
    const auto options = static_cast<std::uint8_t>(input[0]);
    const std::string rest = input.substr(1);
    const std::string separator = "\n#CHILD\n";
    const std::size_t cut = rest.find(separator);
    TSources files{{"Top.spin", rest.substr(0, cut)}};
    if (cut != std::string::npos)
        files["Child.spin"] = rest.substr(cut + separator.size());
    TCompileSettings settings;
    settings.Optimisations = options & 0x3F;
    settings.DoWarn = options & 0x40;
    settings.DoInfo = options & 0x80;
    return compileSources(files, settings);
}

void replay(const std::string &name)
{
    SCOPED_TRACE(name);
    const std::string input = fileContents(kInputs / name);
    if (name.rfind("tree-", 0) == 0) {
        checkBounded(compileTreeInput(input), kEitherWay);
    } else {
        expectBoundedFile(input);
    }
}

std::vector<std::string> inputNames()
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(kInputs))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(FuzzRegressions, InputsFolderIsThere)
{
    EXPECT_FALSE(inputNames().empty()) << kInputs;
}

// Every kept input, except those of the disabled tests below, which name them.
TEST(FuzzRegressions, EveryKeptInputEndsInAResult)
{
    for (const std::string &name : inputNames())
        if (name.find("open-") == std::string::npos)
            replay(name);
}
