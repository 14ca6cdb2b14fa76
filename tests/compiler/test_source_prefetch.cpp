// Children tokenised ahead on a second thread must give exactly what loading one object
// after the other gives: the same image, and the same messages in the same order, also
// when a child's tokenising reports errors. A compile with an editor-buffer callback
// (which answers nothing here) loads one object after the other.
#include "test_image_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Both runs read the same folder. An editor callback, even one that answers nothing, makes the
// compile load objects one after the other; that run is the reference for the prefetching one.
TCompileResult compileTree(const TempDir &dir, bool oneAfterTheOther)
{
    TCompileSettings settings;
    settings.SearchPaths = {dir.path().string()};
    settings.DoWarn = true;
    if (oneAfterTheOther)
        settings.EditorSource = [](const std::string &) { return std::optional<std::string>(); };
    return CompileProgram(settings, (dir.path() / "Main.spin").string());
}

// Adds object, line and column to each text, so the lists compare on place as well as wording and
// order.
std::vector<std::string> shown(const std::vector<TError> &list)
{
    std::vector<std::string> out;
    for (const TError &e : list)
        out.push_back(e.objectName + " " + std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.text);
    return out;
}

struct TTreeCase {
    const char *name;
    Files files;
    bool compiles;
};

const std::string kLeaf = "PUB value\n  return 7\n";

// The first tree shares Leaf among Main, A and B and nests D under A. The second has tokeniser
// errors in two children: an open string in B and a backquote in C. The third lacks one child
// between two that exist.
const TTreeCase kTrees[] = {
    {"NestedAndSharedChildren",
     {{"Main.spin", "OBJ\n  a : \"A\"\n  b : \"B\"\n  c : \"Leaf\"\nPUB go\n  a.go\n  b.go\n  c.value\n"},
      {"A.spin", "OBJ\n  l : \"Leaf\"\n  d : \"D\"\nPUB go\n  l.value\n  d.go\n"},
      {"B.spin", "OBJ\n  l : \"Leaf\"\nPUB go\n  l.value\nDAT\n  long @@@x\nx long 1\n"},
      {"D.spin", "PUB go | t\n  t := 1 + 2\n"},
      {"Leaf.spin", kLeaf}},
     true},
    {"ChildrenWithTokeniserErrors",
     {{"Main.spin", "OBJ\n  a : \"A\"\n  b : \"B\"\n  c : \"C\"\nPUB go\n"},
      {"A.spin", kLeaf},
      {"B.spin", "PUB go\n  x := \"open\n"},
      {"C.spin", "PUB go\n  x := 3 ` 4\n"}},
     false},
    {"MissingChildAmongOthers",
     {{"Main.spin", "OBJ\n  a : \"A\"\n  m : \"Missing\"\n  c : \"Leaf\"\nPUB go\n"},
      {"A.spin", kLeaf},
      {"Leaf.spin", kLeaf}},
     false},
};

class SourcePrefetch : public testing::TestWithParam<TTreeCase> {};

TEST_P(SourcePrefetch, GivesWhatLoadingInTurnGives)
{
    const TTreeCase &c = GetParam();
    TempDir dir;
    for (const auto &[name, text] : c.files)
        dir.write(name, text);
    const TCompileResult ahead = compileTree(dir, false);
    const TCompileResult inTurn = compileTree(dir, true);
    // Only the one-after-the-other run is held to the expected outcome. The prefetching run must
    // then match it field by field and must not crash.
    EXPECT_EQ(inTurn.success, c.compiles) << describe(inTurn);
    EXPECT_EQ(ahead.success, inTurn.success);
    EXPECT_FALSE(ahead.crashed) << ahead.crashMessage;
    EXPECT_EQ(ahead.programSize, inTurn.programSize);
    EXPECT_EQ(ahead.image, inTurn.image);
    EXPECT_EQ(shown(ahead.errors), shown(inTurn.errors));
    EXPECT_EQ(shown(ahead.warnings), shown(inTurn.warnings));
    EXPECT_EQ(ahead.objectHierarchy, inTurn.objectHierarchy);
    EXPECT_EQ(ahead.programFiles, inTurn.programFiles);
}

INSTANTIATE_TEST_SUITE_P(Trees, SourcePrefetch, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<TTreeCase> &row) { return std::string(row.param.name); });

} // namespace
