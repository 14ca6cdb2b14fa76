// Removal of unused methods ("Eliminate unused SPIN methods") must never change what a
// program does. The strongest check available without running the chip: a program compiled
// with elimination must give exactly the image of the same program with the dead methods
// deleted by hand and compiled without it. Every call, COGNEW/COGINIT and object-table byte
// then refers to the right (renumbered) method, and nothing that is reached is lost.
#include "test_image_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// kEliminate is elimination on its own. kAllSafe adds three more optimisation bits, and the sweep
// and one test use it.
constexpr std::uint32_t kEliminate = kOptEliminateUnusedMethods;
constexpr std::uint32_t kAllSafe = kOptEliminateUnusedMethods | kOptFoldConstants |
                                   kOptFoldConstantUnaryPairs | kOptGenericSafe;

// Little-endian 16-bit read: bytes 0x34, 0x12 give 0x1234. Returns 0 when the second byte falls
// outside the image.
unsigned word(const std::vector<std::uint8_t> &image, std::size_t at)
{
    return at + 1 < image.size() ? image[at] | (static_cast<unsigned>(image[at + 1]) << 8) : 0;
}

// The method count of the object whose header sits at `at` in the program image.
int methodCount(const std::vector<std::uint8_t> &image, std::size_t at)
{
    // The header's third byte minus one. For example, a byte of 3 gives 2 methods. Returns -1 when
    // the image is too short.
    return at + 2 < image.size() ? image[at + 2] - 1 : -1;
}

int objectEntries(const std::vector<std::uint8_t> &image, std::size_t at)
{
    // The header's fourth byte, or -1 beyond the image. The tests compare it with the number of
    // child-object entries: 4 for s[4] and 1 for a single child.
    return at + 3 < image.size() ? image[at + 3] : -1;
}

// The code bytes of method `number` (from 1) of the object at `at`: from its own entry's
// offset to the next method's offset, or to the object's end for the last method.
std::vector<std::uint8_t> methodCode(const std::vector<std::uint8_t> &image, std::size_t at, int number)
{
    // Out-of-range numbers and inconsistent offsets both give an empty vector.
    const int methods = methodCount(image, at);
    if (number < 1 || number > methods)
        return {};
    const auto index = static_cast<std::size_t>(number);
    // Entry n's offset word sits at at + 4*n. For the last method the end comes from the header's
    // first word. For example, with 2 methods, method 2 spans from at + word(at+8) to at +
    // word(at).
    const std::size_t begin = at + word(image, at + 4 * index);
    const std::size_t end = at + (number < methods ? word(image, at + 4 * (index + 1)) : word(image, at));
    if (begin > end || end > image.size())
        return {};
    return {image.begin() + static_cast<std::ptrdiff_t>(begin), image.begin() + static_cast<std::ptrdiff_t>(end)};
}

// `files` compiled without optimisations into `full` and with `optimisations` into
// `optimised`; both must succeed.
void compileBothWays(const Files &files, Compiled &full, Compiled &optimised,
                     std::uint32_t optimisations = kEliminate)
{
    // Offsets here are relative to the object's start. ASSERT in a void helper returns only from
    // the helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    full = compileFiles(files, 0);
    ASSERT_TRUE(full.result.success) << describe(full.result);
    optimised = compileFiles(files, optimisations);
    ASSERT_TRUE(optimised.result.success) << describe(optimised.result);
}

// Compiles `withDead` with `optimisations` and `pruned` (the same program with the dead
// methods deleted by hand) without any, and expects identical images.
void expectSameAsPruned(const Files &withDead, const Files &pruned, std::uint32_t optimisations = kEliminate)
{
    Compiled full, optimised;
    ASSERT_NO_FATAL_FAILURE(compileBothWays(withDead, full, optimised, optimisations));
    // The reference keeps every other requested bit and drops only elimination, so the two images
    // can differ only by what elimination does.
    const Compiled reference = compileFiles(pruned, optimisations & ~kEliminate);
    ASSERT_TRUE(reference.result.success) << describe(reference.result);
    // Being strictly smaller shows that something was actually removed, not just left in place.
    EXPECT_LT(optimised.program.size(), full.program.size());
    EXPECT_EQ(optimised.program, reference.program);
}

// ---------------------------------------------------------------------------------------

TEST(Elimination, CognewTargetSurvivesAndKeepsItsRenumberedIndex)
{
    // Both dead methods sit before the live ones, so worker and pump move to lower indexes. The
    // numbers encoded by cognew and coginit must follow them for the images to match.
    const std::string head = "VAR\n  long stack[32]\n  long stack2[32]\n"
                             "PUB main\n  cognew(worker(5), @stack)\n  coginit(3, pump(1, 2), @stack2)\n";
    const std::string dead1 = "PRI dead1\n  outa[1] := 1\n";
    const std::string worker = "PRI worker(n)\n  repeat\n    outa[n] := 1\n";
    const std::string dead2 = "PUB dead2(a)\n  return a + 7\n";
    const std::string other = "PUB pump(a, b)\n  repeat\n    outa[a] := b\n";
    expectSameAsPruned({{"Main.spin", head + dead1 + worker + dead2 + other}},
                       {{"Main.spin", head + worker + other}});
}

TEST(Elimination, CognewTargetCodeIsUntouchedWhenDeadMethodsComeLast)
{
    const std::string source = "VAR\n  long stack[32]\nPUB main\n  cognew(worker(5), @stack)\n"
                               "PRI worker(n)\n  repeat\n    outa[n] := 1\nPRI dead\n  outa[2] := 0\n";
    Compiled full, optimised;
    ASSERT_NO_FATAL_FAILURE(compileBothWays({{"Main.spin", source}}, full, optimised));
    // The top object's header is at offset 16 of the program image. Because the dead method is
    // last, main and worker keep indexes 1 and 2, and their code must be byte-for-byte unchanged.
    EXPECT_EQ(methodCount(full.program, 16), 3);
    EXPECT_EQ(methodCount(optimised.program, 16), 2);
    EXPECT_EQ(methodCode(optimised.program, 16, 1), methodCode(full.program, 16, 1));
    EXPECT_EQ(methodCode(optimised.program, 16, 2), methodCode(full.program, 16, 2));
}

TEST(Elimination, MethodOfAnIndexedObjectArraySurvives)
{
    // The call goes through an element chosen at run time, so go must survive in the child. The
    // child still gets one object entry per array element.
    const std::string main = "OBJ\n  s[4] : \"Child\"\nPUB main | i\n  repeat i from 0 to 3\n    s[i].go(i)\n";
    const std::string childHead = "VAR\n  long value\n";
    const std::string dead = "PUB dead\n  value := 3\n";
    const std::string go = "PUB go(n)\n  value := n\n";
    const Compiled optimised = compileFiles({{"Main.spin", main}, {"Child.spin", childHead + dead + go}}, kEliminate);
    ASSERT_TRUE(optimised.result.success) << describe(optimised.result);
    EXPECT_EQ(objectEntries(optimised.program, 16), 4);
    expectSameAsPruned({{"Main.spin", main}, {"Child.spin", childHead + dead + go + "PRI dead2\n  value := 4\n"}},
                       {{"Main.spin", main}, {"Child.spin", childHead + go}});
}

TEST(Elimination, GrandchildMethodCalledOnlyFromTheChildSurvives)
{
    // B's deep is called only from A's run. B's alsoDead is reached only from A's dead unusedA, so
    // both A's and B's dead methods go.
    const std::string main = "OBJ\n  a : \"A\"\nPUB main\n  a.run\n";
    const std::string aHead = "OBJ\n  b : \"B\"\n";
    const std::string aRun = "PUB run\n  b.deep(2)\n";
    const std::string aDead = "PUB unusedA\n  b.alsoDead\n";
    const std::string bDead = "PUB alsoDead\n  outa[0] := 1\n";
    const std::string bDeep = "PUB deep(x)\n  outa[x] := 1\n";
    expectSameAsPruned({{"Main.spin", main}, {"A.spin", aHead + aDead + aRun}, {"B.spin", bDead + bDeep}},
                       {{"Main.spin", main}, {"A.spin", aHead + aRun}, {"B.spin", bDeep}});
}

TEST(Elimination, MethodCalledOnlyFromASiblingObjectSurvives)
{
    // B is declared by both main and A. viaSibling is called only through A's copy and must stay,
    // while B's dead goes.
    const std::string main = "OBJ\n  a : \"A\"\n  b : \"B\"\nPUB main\n  a.run\n  b.direct\n";
    const std::string a = "OBJ\n  b : \"B\"\nPUB run\n  b.viaSibling\n";
    const std::string bDead = "PUB dead\n  outa[0] := 1\n";
    const std::string bRest = "PUB direct\n  outa[1] := 1\nPUB viaSibling\n  outa[2] := 1\n";
    expectSameAsPruned({{"Main.spin", main}, {"A.spin", a}, {"B.spin", bDead + bRest}},
                       {{"Main.spin", main}, {"A.spin", a}, {"B.spin", bRest}});
}

TEST(Elimination, TopObjectsFirstPublicMethodAlwaysStays)
{
    // Nothing calls `start`: it is the program's entry point all the same.
    const std::string source = "PUB start\n  outa[0] := 1\nPUB unused\n  outa[1] := 1\nPRI alsoUnused\n";
    // alsoUnused has no body. Only start remains, so the count is 1.
    const Compiled optimised = compileFiles({{"Main.spin", source}}, kEliminate);
    ASSERT_TRUE(optimised.result.success) << describe(optimised.result);
    EXPECT_EQ(methodCount(optimised.program, 16), 1);
    expectSameAsPruned({{"Main.spin", source}}, {{"Main.spin", "PUB start\n  outa[0] := 1\n"}});
}

TEST(Elimination, ChildsFirstMethodGoesWhenNothingCallsIt)
{
    // Only the top object's first public method is kept without being called. A child's first
    // method is removed like any other.
    const std::string main = "OBJ\n  c : \"Child\"\nPUB main\n  c.second\n";
    expectSameAsPruned({{"Main.spin", main}, {"Child.spin", "PUB first\n  outa[0] := 1\nPUB second\n  outa[1] := 1\n"}},
                       {{"Main.spin", main}, {"Child.spin", "PUB second\n  outa[1] := 1\n"}});
}

TEST(Elimination, MethodsReachedOnlyFromDeadMethodsGoToo)
{
    const std::string main = "PUB main\n  kept\n";
    const std::string kept = "PRI kept\n  outa[0] := 1\n";
    // a calls b and b calls c, but nothing live calls a, so the whole chain is removed and only
    // kept stays.
    const std::string chain = "PRI a\n  b\nPRI b\n  c(1)\nPRI c(x)\n  outa[x] := 1\n";
    expectSameAsPruned({{"Main.spin", main + chain + kept}}, {{"Main.spin", main + kept}});
}

TEST(Elimination, CascadeReachesIntoChildObjects)
{
    // Removing main's dead makes the child's onlyFromDead unused, and that in turn frees the
    // child's private helper.
    const std::string main = "OBJ\n  c : \"Child\"\nPUB main\n  c.used\nPRI dead\n  c.onlyFromDead\n";
    const std::string child = "PUB used\n  outa[0] := 1\nPUB onlyFromDead\n  helper\nPRI helper\n  outa[1] := 1\n";
    expectSameAsPruned({{"Main.spin", main}, {"Child.spin", child}},
                       {{"Main.spin", "OBJ\n  c : \"Child\"\nPUB main\n  c.used\n"},
                        {"Child.spin", "PUB used\n  outa[0] := 1\n"}});
}

TEST(Elimination, DeadRecursiveMethodsLeaveTheLiveCodeAlone)
{
    // A method that calls itself (or a pair calling each other) counts as used by its own
    // call, so such a dead cycle stays in the image; what matters is that the live code is
    // unchanged and the program still links.
    const std::string source = "PUB main\n  outa[1] := 1\nPRI r(n)\n  if n\n    r(n - 1)\n"
                               "PRI x\n  y\nPRI y\n  x\nPRI gone\n  outa[2] := 1\n";
    Compiled full, optimised;
    ASSERT_NO_FATAL_FAILURE(compileBothWays({{"Main.spin", source}}, full, optimised));
    // main, r, x and y remain. Only gone, which nothing calls, is removed.
    EXPECT_EQ(methodCount(optimised.program, 16), 4);
    for (int m = 1; m < 4; ++m) // the last one runs into the object's long padding
        EXPECT_EQ(methodCode(optimised.program, 16, m), methodCode(full.program, 16, m)) << m;
}

TEST(Elimination, ChildWithNoMethodLeftIsDroppedFromTheImage)
{
    // The child is used only for a constant, and its single method is never called. No method is
    // left, so the child's object entry drops from 1 to 0 while main's code stays the same.
    const std::string main = "OBJ\n  c : \"Child\"\nCON\n  K = c#LIMIT\nPUB main\n  outa[0] := K\n";
    const std::string child = "CON\n  LIMIT = 5\nPUB unused\n  outa[1] := 1\n";
    Compiled full, optimised;
    ASSERT_NO_FATAL_FAILURE(compileBothWays({{"Main.spin", main}, {"Child.spin", child}}, full, optimised));
    EXPECT_EQ(objectEntries(full.program, 16), 1);
    EXPECT_EQ(objectEntries(optimised.program, 16), 0);
    EXPECT_LT(optimised.program.size(), full.program.size());
    EXPECT_EQ(methodCode(optimised.program, 16, 1), methodCode(full.program, 16, 1));
}

TEST(Elimination, CallsInsideExpressionsAddressesLookupsAndCasesCount)
{
    // Each live method is reached only from a different construct: an index expression, the
    // lookupz and lookdown lists, a case match value and a case body, an abort trap and an address
    // expression. dead and dead2 call one, two and three, which stay anyway because main uses
    // them.
    const std::string head = "VAR\n  long buf[8]\n"
                             "PUB main | i, x\n"
                             "  long[@buf][index] := 1\n"
                             "  x := lookupz(i : one, two, 3)\n"
                             "  x := lookdown(i : three, 4)\n"
                             "  case i\n    four : x := 1\n    other : x := five\n"
                             "  x := \\trapped\n"
                             "  x := strsize(@buf[six])\n";
    const std::string used = "PRI index\n  return 1\nPRI one\n  return 1\nPRI two\n  return 2\n"
                             "PRI three\n  return 3\nPRI four\n  return 4\nPRI five\n  return 5\n"
                             "PRI trapped\n  abort 9\nPRI six\n  return 6\n";
    const std::string dead = "PRI dead\n  return one + two\n";
    expectSameAsPruned({{"Main.spin", head + dead + used + "PRI dead2\n  return three\n"}}, {{"Main.spin", head + used}});
}

TEST(Elimination, SameObjectUnderTwoNamesKeepsWhatEitherCalls)
{
    // No DAT in the child: both names share one copy of its code.
    const std::string main = "OBJ\n  a : \"Child\"\n  b : \"Child\"\nPUB main\n  a.one\n  b.two\n";
    // The kept set is the union of what both names call: one and two stay, dead and dead2 go.
    const std::string childDead = "PUB dead\n  outa[0] := 1\n";
    const std::string childUsed = "PUB one\n  outa[1] := 1\nPUB two\n  outa[2] := 1\n";
    expectSameAsPruned({{"Main.spin", main}, {"Child.spin", childDead + childUsed + "PRI dead2\n  outa[3] := 1\n"}},
                       {{"Main.spin", main}, {"Child.spin", childUsed}});
}

TEST(Elimination, OtherOptimisationsTogetherGiveTheSameImageAsHandPruning)
{
    // The constant expression and the unary pairs give the other optimisations work. The reference
    // still applies them, without elimination.
    const std::string head = "VAR\n  long stack[32]\nCON\n  K = 3 * 4\n"
                             "PUB main\n  cognew(worker(-K), @stack)\n";
    const std::string dead = "PRI dead\n  outa[0] := -(-1)\n";
    const std::string worker = "PRI worker(n)\n  repeat\n    outa[n & 7] := !n\n";
    expectSameAsPruned({{"Main.spin", head + dead + worker}}, {{"Main.spin", head + worker}}, kAllSafe);
}

TEST(Elimination, AbsoluteAddressesSeeTheShrunkLayout)
{
    // @@@ values are hub addresses: they must follow the code that moved when methods left.
    const std::string main = "OBJ\n  c : \"Child\"\nPUB main\n  c.go\nPRI dead\n  outa[0] := 1\n";
    // Removing main's dead method moves the child in the hub, so the stored @@@entry value must
    // change to match the hand-pruned build.
    const std::string childHead = "DAT\n  table long @@@entry\n  entry long 5\n";
    const std::string go = "PUB go\n  outa[1] := table\n";
    expectSameAsPruned({{"Main.spin", main}, {"Child.spin", childHead + "PUB dead\n  outa[2] := 1\n" + go}},
                       {{"Main.spin", "OBJ\n  c : \"Child\"\nPUB main\n  c.go\n"}, {"Child.spin", childHead + go}});
}

TEST(Elimination, ListingDoesNotChangeTheImage)
{
    // The same program is compiled twice with elimination on, and listing output must not alter
    // the program size or the image bytes.
    const std::string source = "PUB main\n  used\nPRI dead\n  used\nPRI used\n  outa[0] := 1\n";
    TempDir dir;
    dir.write("Main.spin", source);
    TCompileSettings settings;
    settings.SearchPaths = {dir.path().string()};
    settings.Optimisations = kEliminate;
    const TCompileResult plain = CompileProgram(settings, (dir.path() / "Main.spin").string());
    settings.ListingWanted = true;
    const TCompileResult listed = CompileProgram(settings, (dir.path() / "Main.spin").string());
    ASSERT_TRUE(plain.success) << describe(plain);
    ASSERT_TRUE(listed.success) << describe(listed);
    EXPECT_EQ(plain.programSize, listed.programSize);
    EXPECT_EQ(plain.image, listed.image);
}

TEST(Elimination, NoMethodNotesWhileEliminating)
{
    TempDir dir;
    dir.write("Main.spin", "OBJ\n  c : \"Child\"\nVAR\n  long spare\nPUB main\n  c.go\n");
    // The child's go has an empty body and unused is never called.
    dir.write("Child.spin", "PUB go\nPRI unused\n");
    TCompileSettings settings;
    settings.SearchPaths = {dir.path().string()};
    settings.Optimisations = kEliminate;
    settings.DoInfo = true;
    const TCompileResult r = CompileProgram(settings, (dir.path() / "Main.spin").string());
    ASSERT_TRUE(r.success) << describe(r);
    bool variableNote = false;
    for (const TError &n : r.notes) {
        // While eliminating, no note mentions a method at all, yet the unused-variable note must
        // still appear.
        EXPECT_EQ(n.text.find("method"), std::string::npos) << n.text;
        variableNote = variableNote || n.text.find("Global variable \"spare\" Unused") != std::string::npos;
    }
    EXPECT_TRUE(variableNote);

    // With elimination off, the same unused private method is reported in a note.
    settings.Optimisations = 0;
    const TCompileResult kept = CompileProgram(settings, (dir.path() / "Main.spin").string());
    ASSERT_TRUE(kept.success) << describe(kept);
    bool methodNote = false;
    for (const TError &n : kept.notes)
        methodNote = methodNote || n.text.find("Private method \"unused\" Unused") != std::string::npos;
    EXPECT_TRUE(methodNote);
}

// ---------------------------------------------------------------------------------------
// Corpus sweep: every program that compiles cleanly unoptimised must still compile with
// elimination (alone and with the other safe optimisations), never larger.

std::vector<std::string> corpusPrograms(int stride)
{
    std::ifstream manifest(corpusDir() / "manifest.tsv");
    std::vector<std::string> programs;
    std::string line;
    std::getline(manifest, line); // header
    // The header row is read before the loop, so row 0 is the first program. A stride of 8 takes
    // rows 0, 8, 16 and so on. The program is the text before the first tab.
    for (int row = 0; std::getline(manifest, line); ++row)
        if (row % stride == 0)
            programs.push_back(line.substr(0, line.find('\t')));
    return programs;
}

TCompileResult compileCorpusProgram(const std::string &program, std::uint32_t optimisations)
{
    const std::filesystem::path top = corpusDir() / "src" / program;
    TCompileSettings settings;
    // Files are searched for in the program's own directory first, then in the corpus library.
    settings.SearchPaths = {top.parent_path().string(), (corpusDir() / "lib").string()};
    settings.Optimisations = optimisations;
    return CompileProgram(settings, top.string());
}

void sweepCorpus(int stride)
{
    const std::vector<std::string> programs = corpusPrograms(stride);
    ASSERT_FALSE(programs.empty());
    int checked = 0;
    for (const std::string &program : programs) {
        const TCompileResult plain = compileCorpusProgram(program, 0);
        // A crash counts as a failure even when the plain compile would otherwise be skipped.
        EXPECT_FALSE(plain.crashed) << program << ": " << plain.crashMessage;
        // Only programs that compile cleanly unoptimised are checked, so any failure under the
        // optimisations comes from the optimisations.
        if (plain.crashed || !plain.success || !plain.errors.empty())
            continue; // needs the extensions, or a file the corpus lacks
        ++checked;
        for (const std::uint32_t bits : {kEliminate, kAllSafe}) {
            const TCompileResult optimised = compileCorpusProgram(program, bits);
            EXPECT_FALSE(optimised.crashed) << program << " with " << bits << ": " << optimised.crashMessage;
            EXPECT_TRUE(optimised.success && optimised.errors.empty())
                << program << " with " << bits << ":\n" << describe(optimised);
            // An optimised image may shrink or stay the same, never grow.
            EXPECT_LE(optimised.programSize, plain.programSize) << program << " with " << bits;
        }
    }
    // More than half of the sampled programs must really be checked, or the sweep proves little.
    EXPECT_GT(checked, static_cast<int>(programs.size()) / 2);
}

TEST(Elimination, CorpusSampleCompilesWithEveryOptimisation)
{
    // Every eighth program, for the regular suite.
    sweepCorpus(8);
}

TEST(EliminationSlow, WholeCorpusCompilesWithEveryOptimisation)
{
    // Every program in the corpus, in the separate slow suite.
    sweepCorpus(1);
}

} // namespace
