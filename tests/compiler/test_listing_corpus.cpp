// The listing against real programs: every instruction the compiler emitted must decode
// to exactly the bytes it occupies, so each instruction line's address plus its byte
// count is the address of the next instruction line of the method.
#include "Listing.h"
#include "compile_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> samplePrograms(std::size_t every)
{
    std::ifstream in(corpusDir() / "manifest.tsv");
    std::vector<std::string> programs;
    std::string line;
    std::getline(in, line); // column names
    for (std::size_t i = 0; std::getline(in, line); ++i)
        if (i % every == 0)
            programs.push_back(line.substr(0, line.find('\t')));
    return programs;
}

struct TLine {
    bool instruction = false;
    bool data = false;
    int address = 0;
    int byteCount = 0;
    std::string description;
};

// Takes an "Addr : hhhh: ..." line apart; false for other lines.
bool parseAddrLine(const std::string &l, TLine &out)
{
    static const std::string prefix = "Addr : ";
    if (l.rfind(prefix, 0) != 0 || l.size() < 13)
        return false;
    out = TLine{};
    out.address = std::stoi(l.substr(7, 4), nullptr, 16);
    const std::string rest = l.substr(13);
    if (rest.rfind("Data : ", 0) == 0) {
        out.data = true;
        return true;
    }
    const std::size_t colon = rest.find("  : ");
    if (colon == std::string::npos)
        return true; // a label or fix-up line
    std::istringstream bytes(rest.substr(0, colon));
    std::string b;
    while (bytes >> b) {
        if (b.size() != 2)
            return true;
        ++out.byteCount;
    }
    out.instruction = out.byteCount > 0;
    out.description = rest.substr(colon + 4);
    return true;
}

TEST(ListingCorpus, InstructionsDecodeToTheirOwnBytes)
{
    int methods = 0;
    int instructions = 0;
    for (const std::string &program : samplePrograms(60)) {
        const std::filesystem::path top = corpusDir() / "src" / program;
        TCompileSettings settings;
        settings.SearchPaths = {top.parent_path().string(), (corpusDir() / "lib").string()};
        settings.ListingWanted = true;
        const TCompileResult r = CompileProgram(settings, top.string());
        if (!r.success)
            continue; // the conformance tests account for compile failures
        int expected = -1;
        bool inMethod = false;
        for (const std::string &l : r.ListingDetail) {
            if (l.rfind("Spin Block ", 0) == 0) {
                ++methods;
                inMethod = true;
                expected = -1;
                continue;
            }
            TLine line;
            if (!inMethod || !parseAddrLine(l, line))
                continue;
            if (line.data) {
                expected = -1; // the rest of the method is data
                continue;
            }
            if (!line.instruction)
                continue;
            ++instructions;
            EXPECT_NE(line.description, "Unused") << program << ": " << l;
            if (expected >= 0) {
                EXPECT_EQ(line.address, expected) << program << ": " << l;
            }
            expected = line.address + line.byteCount;
        }
    }
    EXPECT_GT(methods, 50);
    EXPECT_GT(instructions, 1000);
}

} // namespace
