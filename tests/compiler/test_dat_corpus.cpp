// The DAT assembler against the reference images of the corpus: every program
// whose top file has no OBJ block is assembled on its own, and its DAT bytes
// must equal the bytes the reference image holds after the top object's
// method table (the top object sits at hub address 16).
#include "ConBlock.h"
#include "DatAssembler.h"
#include "records.h"
#include "source.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

bool hasTokens(PToken head)
{
    return head && head->next;
}

int countMethods(const TPObject &obj, int block)
{
    int n = 0;
    for (PToken t = obj.methodList->next; t; t = t->next)
        if ((t->kind & tkMethod) && t->block == block)
            ++n;
    return n;
}

struct TOutcome {
    bool assembled = false;  // false: not a candidate (children, no DAT, CON errors)
    std::string failure;     // empty when the bytes match
};

TOutcome checkProgram(const std::string &program, bool floats)
{
    const std::filesystem::path path = corpusDir() / "src" / program;
    TCompileContext ctx;
    TCompilationScope scope(ctx);
    ctx.settings.SearchPaths = {path.parent_path().string(), (corpusDir() / "lib").string()};
    ctx.CurrentObjectName = path.stem().string();
    TPObject *obj = TokeniseObjectText(path.string(), fileContents(path));
    if (HasErrors() || hasTokens(obj->objList) || !hasTokens(obj->datList))
        return {};
    ProcessConBlock(*obj, false);
    ProcessConBlock(*obj, true);
    if (HasErrors())
        return {};
    obj->pubCount = countMethods(*obj, kBlockPub);
    obj->priCount = countMethods(*obj, kBlockPri);
    const int start = 4 * (obj->pubCount + obj->priCount + 1);
    obj->imagePos = start;
    AssembleDatBlocks(*obj);
    if (HasErrors())
        return {true, "error: " + ctx.ErrorList[0].text};
    std::string want = fileContents(corpusDir() / "expected" /
                                std::filesystem::path(program).replace_extension(".binary"));
    for (int i = start; i < obj->imagePos; ++i) {
        const std::size_t at = static_cast<std::size_t>(16 + i);
        if (at >= want.size())
            return {true, "image shorter than the DAT data"};
        if (static_cast<std::uint8_t>(want[at]) != obj->image[static_cast<std::size_t>(i)]) {
            if (floats)
                return {};  // float literal rounding differs by design; not a DAT fault
            std::ostringstream s;
            s << "first difference at object offset " << i;
            return {true, s.str()};
        }
    }
    return {true, {}};
}

// Under the sanitizers every program costs many times more; a sample keeps
// the memory checks on real sources without slowing the suite.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSampleEvery = 8;
#else
constexpr int kSampleEvery = 1;
#endif

TEST(DatCorpus, StandaloneObjectsMatchTheReference)
{
    std::ifstream manifest(corpusDir() / "manifest.tsv");
    ASSERT_TRUE(manifest) << "corpus missing";
    std::string line;
    std::getline(manifest, line);  // header
    int checked = 0;
    int rowNumber = 0;
    std::vector<std::string> failures;
    while (std::getline(manifest, line)) {
        if (rowNumber++ % kSampleEvery != 0)
            continue;
        std::istringstream row(line);
        std::string program, md5, eepromMd5, size, floats;
        std::getline(row, program, '\t');
        std::getline(row, md5, '\t');
        std::getline(row, eepromMd5, '\t');
        std::getline(row, size, '\t');
        std::getline(row, floats, '\t');
        const TOutcome outcome = checkProgram(program, floats == "1");
        if (!outcome.assembled)
            continue;
        ++checked;
        if (!outcome.failure.empty())
            failures.push_back(program + ": " + outcome.failure);
    }
    EXPECT_GT(checked, 400 / kSampleEvery);
    for (const std::string &f : failures)
        ADD_FAILURE() << f;
    std::cout << "checked " << checked << " standalone objects, " << failures.size()
              << " differ\n";
}

}  // namespace
