// Loading the object tree: each object once, names without regard to case, extensions,
// circular references, missing objects, editor buffers before disk; and the link steps
// that every program goes through (clock settings, header words, checksum, size check).
#include "linker.h"
#include "object_tree.h"
#include "report.h"
#include "temp_dir.h"
#include "test_program_fixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {
// Writes the named files into a folder through TProgramFiles and records, in order, each name the
// loader reports.
class TTree : public TProgramFiles {
public:
    explicit TTree(std::initializer_list<std::pair<const char *, std::string>> files)
        : TProgramFiles(files)
    {
        ctx.settings.OnLoadProgress = [this](const std::string &name) { progress.push_back(name); };
    }

    // Keeps the result in linked as well as returning it.
    bool compile(const std::string &top)
    {
        linked = CompileTopFile(top);
        return linked;
    }
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < ctx.ErrorList.count; ++i)
            out.push_back(ctx.ErrorList[i].text);
        return out;
    }
    // Lists each loaded object as name and load number, e.g. "Main#0", starting after the list's
    // head.
    std::vector<std::string> loadedNames() const
    {
        std::vector<std::string> out;
        for (PToken e = ctx.LoadedObjects->next; e; e = e->next)
            out.push_back(std::string(e->text) + "#" + std::to_string(e->value));
        return out;
    }
    // Reads four image bytes as a little-endian long: bytes 00 1B B7 00 give 0x00B71B00, which is
    // 12000000.
    std::uint32_t longAt(std::size_t offset) const
    {
        const auto &image = top().image;
        return image[offset] | static_cast<std::uint32_t>(image[offset + 1]) << 8 |
               static_cast<std::uint32_t>(image[offset + 2]) << 16 |
               static_cast<std::uint32_t>(image[offset + 3]) << 24;
    }
    // Reads two image bytes as a little-endian word.
    std::uint32_t wordAt(std::size_t offset) const
    {
        return top().image[offset] | static_cast<std::uint32_t>(top().image[offset + 1]) << 8;
    }

    std::vector<std::string> progress;
    bool linked = false;
};
} // namespace

TEST(ObjectTree, AnObjectNamedTwiceIsLoadedOnceAndOrderedTwice)
{
    // "Child" and "child" load once, as number 1. ObjectOrder keeps both spellings, while the
    // hierarchy shows Child once.
    TTree t({{"Main.spin", "OBJ\n  a : \"Child\"\n  b : \"child\"\nPUB main\n  a.go\n  b.go\n"},
             {"Child.spin", "PUB go\n"}});
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    EXPECT_EQ(t.loadedNames(), (std::vector<std::string>{"Main#0", "Child#1"}));
    EXPECT_EQ(t.ctx.ObjectOrder, (std::vector<std::string>{"Main", "Child", "child"}));
    EXPECT_EQ(t.ctx.ObjectHierarchyCopy, (std::vector<std::string>{"Main", "Main -> Child"}));
    EXPECT_EQ(t.ctx.ObjectHierarchy, (std::vector<std::string>{"Main", "  |", "  +-Child"}));
    EXPECT_EQ(t.progress.front(), "Main");
}

TEST(ObjectTree, ExtensionSpellingsNameDifferentObjectsOfOneFile)
{
    // "Display" and "Display.SPIN" load as two objects, though both come from display.SPIN.
    // "lib.v2" gets .spin appended, since lib.v2.spin is found.
    TTree t({{"Main.spin", "OBJ\n  a : \"Display\"\n  b : \"Display.SPIN\"\n  c : \"lib.v2\"\nPUB main\n"},
             {"display.SPIN", "PUB go\n"},
             {"lib.v2.spin", "PUB go\n"}});
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    EXPECT_EQ(t.loadedNames(), (std::vector<std::string>{"Main#0", "Display#1", "Display.SPIN#2", "lib.v2#3"}));
    // The path keeps the spelling found on disk.
    EXPECT_EQ(t.ctx.LoadedObjects->next->next->object()->path, t.dir().string() + "/display.SPIN");
}

TEST(ObjectTree, AnObjectNamingItselfIsACircularReference)
{
    TTree t({{"Main.spin", "PUB main\nOBJ\n  me : \"Main\"\n"}});
    EXPECT_FALSE(t.compile("Main"));
    ASSERT_FALSE(t.errors().empty());
    // (3,3) is where "me" starts on the OBJ line naming Main.
    EXPECT_EQ(t.errors()[0], "Main(3,3) Error : Circular reference Main -> Main");
}

TEST(ObjectTree, ACircleThroughAChildIsReportedInTheChild)
{
    TTree t({{"A.spin", "OBJ\n  b : \"B\"\nPUB main\n"}, {"B.spin", "OBJ\n  a : \"A\"\nPUB go\n"}});
    EXPECT_FALSE(t.compile("A"));
    ASSERT_FALSE(t.errors().empty());
    // The error goes to B, whose OBJ line closes the circle, and it carries B's path.
    EXPECT_EQ(t.errors()[0], "B(2,3) Error : Circular reference A -> B -> A");
    EXPECT_EQ(t.ctx.ErrorList[0].sourcePath, t.dir().string() + "/B.spin");
}

TEST(ObjectTree, AMissingGrandchildIsReportedInItsParentAndNothingLinks)
{
    TTree t({{"Main.spin", "OBJ\n  c : \"Child\"\nPUB main\n"},
             {"Child.spin", "OBJ\n  g : \"Gone\"\nPUB go\n"}});
    EXPECT_FALSE(t.compile("Main"));
    // The missing file is the only error, placed on Child's OBJ line.
    EXPECT_EQ(t.errors(), (std::vector<std::string>{"Child(2,3) Error : Unable to locate object Gone.spin; searched: " +
                                                    t.dir().string()}));
}

TEST(ObjectTree, AMissingTopFile)
{
    TTree t({});
    EXPECT_FALSE(t.compile("Nothing"));
    // A missing top file has no position.
    EXPECT_EQ(t.errors(), (std::vector<std::string>{"Nothing - Unable to locate top file Nothing"}));
}

TEST(ObjectTree, EditorBuffersComeBeforeDiskInAnySearchDirectory)
{
    TempDir later;
    later.write("Child.spin", "PUB go\n");
    TTree t({{"Main.spin", "OBJ\n  c : \"child\"\nPUB main\n"}});
    t.ctx.settings.SearchPaths.push_back(later.path().string());
    // The buffer is offered for child.spin in the first folder, where no file exists, while
    // Child.spin sits on disk in the later folder. The buffer wins and clears the archive request.
    const std::string unsaved = t.dir().string() + "/child.spin";
    t.ctx.settings.ArchiveWanted = true;
    t.ctx.settings.EditorSource = [&](const std::string &path) -> std::optional<std::string> {
        if (path == unsaved)
            return std::string("PUB fromEditor\n");
        return std::nullopt;
    };
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    EXPECT_EQ(t.ctx.LoadedObjects->next->next->object()->path, unsaved);
    EXPECT_FALSE(t.ctx.settings.ArchiveWanted);
}

TEST(ObjectTree, OnlyTheSearchPathsAreSearched)
{
    TempDir elsewhere;
    elsewhere.write("Child.spin", "PUB go\n");
    TTree t({{"Main.spin", "OBJ\n  c : \"Child\"\nPUB main\n"}});
    // The file in elsewhere is never found because that folder is not in SearchPaths.
    EXPECT_FALSE(t.compile("Main"));
    EXPECT_EQ(t.errors(), (std::vector<std::string>{"Main(2,3) Error : Unable to locate object Child.spin; searched: " +
                                                    t.dir().string()}));
}

// The message names the file looked for and every folder searched, then the
// front end's hint on where folders are set.
TEST(ObjectTree, AMissingObjectNamesTheFileTheFoldersAndTheHint)
{
    TempDir library;
    TTree t({{"Main.spin", "OBJ\n  c : \"Child.SPIN\"\nPUB main\n"}});
    t.ctx.settings.SearchPaths.push_back(library.path().string());
    t.ctx.settings.MissingObjectHint = "Set the library folder";
    EXPECT_FALSE(t.compile("Main"));
    // "Child.SPIN" is reported as Child.spin. Folders are joined by ", ", and the hint follows ".
    // ".
    EXPECT_EQ(t.errors(), (std::vector<std::string>{"Main(2,3) Error : Unable to locate object Child.spin; searched: " +
                                                    t.dir().string() + ", " + library.path().string() +
                                                    ". Set the library folder"}));
}

TEST(ObjectTree, FindLoadedObjectOfAnUnknownNameIsAnInternalFailure)
{
    TTree t({{"Main.spin", "PUB main\n"}});
    ASSERT_TRUE(t.compile("Main"));
    // Lookup ignores case, so "main" finds load number 0. An unknown name throws TCompilerFailure.
    EXPECT_EQ(FindLoadedObject("main")->value, 0);
    EXPECT_THROW(FindLoadedObject("Other"), TCompilerFailure);
}

TEST(ObjectTree, ReleaseFreesEveryRecord)
{
    TTree t({{"Main.spin", "PUB main\n"}});
    ASSERT_TRUE(t.compile("Main"));
    ReleaseCompilation();
    EXPECT_TRUE(t.ctx.tokenArena.empty());
    EXPECT_TRUE(t.ctx.objectArena.empty());
    EXPECT_EQ(t.ctx.LoadedObjects, nullptr);
    EXPECT_TRUE(t.ctx.ObjectOrder.empty());
}

// ---------------------------------------------------------------------------------------
// Linking

struct TClockCase {
    const char *con;
    std::uint32_t frequency;
    std::uint8_t mode;
};

class LinkClock : public ::testing::TestWithParam<TClockCase> {};

TEST_P(LinkClock, FrequencyAndModeByte)
{
    const std::string source = std::string("CON\n") + GetParam().con + "\nPUB main\n";
    TTree t({{"Main.spin", source.c_str()}});
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    EXPECT_EQ(t.longAt(0), GetParam().frequency);
    EXPECT_EQ(t.top().image[4], GetParam().mode);
}

// With no clock settings the long is 12000000 and the mode byte 0. A PLL multiplies the input:
// 5_000_000 × 16 = 80000000. Without _xinfreq the input counts as 12000000, so xtal2 + pll8x gives
// 96000000. A given _clkfreq is stored as written.
INSTANTIATE_TEST_SUITE_P(Cases, LinkClock, ::testing::Values(
    TClockCase{"", 12000000, 0x00},
    TClockCase{"_clkmode = xtal1 + pll16x\n_xinfreq = 5_000_000", 80000000, 0x6F},
    TClockCase{"_clkmode = rcslow", 20000, 0x01},
    TClockCase{"_clkmode = xtal1 + pll16x\n_clkfreq = 80_000_000", 80000000, 0x6F},
    TClockCase{"_clkmode = xinput", 12000000, 0x62},
    TClockCase{"_clkmode = xtal2", 12000000, 0x32},
    TClockCase{"_clkmode = xtal3", 12000000, 0x3A},
    TClockCase{"_clkmode = xtal2 + pll8x", 96000000, 0x76},
    TClockCase{"_clkmode = xtal3 + pll1x", 12000000, 0x7B},
    TClockCase{"_clkmode = xinput + pll16x\n_xinfreq = 5_000_000", 80000000, 0x67},
    TClockCase{"_clkmode = xinput + pll1x\n_xinfreq = 10_000_000", 10000000, 0x63},
    TClockCase{"_clkmode = xinput + pll4x", 48000000, 0x65},
    TClockCase{"_clkmode = xinput + pll8x\n_clkfreq = 80_000_000", 80000000, 0x66},
    TClockCase{"_clkmode = xtal1", 12000000, 0x2A},
    TClockCase{"_clkmode = rcfast + pll16x", 12000000, 0x22},
    TClockCase{"_clkmode = xinput + xtal1 + pll16x", 12000000, 0x22}));

TEST(Link, ClockDeclarationErrors)
{
    TTree both({{"Main.spin", "CON\n_clkmode = xtal1\n_clkfreq = 1\n_xinfreq = 1\nPUB main\n"}});
    EXPECT_FALSE(both.compile("Main"));
    EXPECT_EQ(both.errors()[0], "Main(4,1) Error : Must only declare _clkfreq OR _xinfreq");
}

TEST(Link, XinfreqNeedsAClockMode)
{
    TTree t({{"Main.spin", "CON\n_xinfreq = 5_000_000\nPUB main\n"}});
    EXPECT_FALSE(t.compile("Main"));
    EXPECT_EQ(t.errors()[0], "Main(2,1) Error : _xinfreq specified with no _clkmode");
}

TEST(Link, HeaderWordsStackMarkersAndChecksum)
{
    TTree t({{"Main.spin", "VAR\n  long x\nPUB main | a, b\n  x := 1\n"}});
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    // The words at offsets 8, 10 and 14 are compared with programSize and with each other below.
    const std::uint32_t vbase = t.wordAt(8), dbase = t.wordAt(10), dcurr = t.wordAt(14);
    EXPECT_EQ(t.wordAt(6), 16u);
    EXPECT_EQ(static_cast<std::uint32_t>(t.top().programSize), vbase);
    EXPECT_EQ(dbase, vbase + 4 + 8) << "one long of variables, then the two markers";
    EXPECT_EQ(t.longAt(dbase - 8), 0xFFF9FFFFu);
    EXPECT_EQ(t.longAt(dbase - 4), 0xFFF9FFFFu);
    EXPECT_EQ(dcurr, dbase + 4 * 3) << "result and two locals";
    // The word at 12 must exceed the word at 20 by 16.
    EXPECT_EQ(t.wordAt(12), 16u + t.wordAt(16 + 4));
    // All image bytes added together must give a multiple of 256.
    const unsigned sum = std::accumulate(t.top().image.begin(), t.top().image.end(), 0u);
    EXPECT_EQ(sum % 256, 0u);
}

TEST(Link, ProgramTooLargeForTheStackReserve)
{
    TTree t({{"Main.spin", "CON\n_stack = 8192\nPUB main\n"}});
    EXPECT_FALSE(t.compile("Main"));
    ASSERT_FALSE(t.errors().empty());
    // rfind from position 0 matches only at the start, so only the message's beginning is checked,
    // whatever size follows.
    EXPECT_EQ(t.errors()[0].rfind("Main - Binary too large for RAM by ", 0), 0u) << t.errors()[0];
}

TEST(Link, AnObjectUsedTwiceIsPlacedOnce)
{
    TTree t({{"Main.spin", "OBJ\n  a : \"A\"\n  b : \"B\"\nPUB main\n  a.go\n  b.go\n"},
             {"A.spin", "OBJ\n  c : \"C\"\nPUB go\n  c.x\n"},
             {"B.spin", "OBJ\n  c : \"C\"\nPUB go\n  c.x\n  c.x\n"},
             {"C.spin", "PUB x\n"}});
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    std::vector<std::uint8_t> renumber;
    // C, named by both A and B, is placed once, so four objects are ordered, Main first.
    const auto order = BuildLinkOrder(renumber);
    EXPECT_EQ(order.size(), 4u);
    EXPECT_EQ(order.front(), "Main");
}

TEST(Link, IdenticalObjectsFromTwoFilesArePlacedOnce)
{
    TTree t({{"Main.spin", "OBJ\n  a : \"A\"\n  b : \"B\"\nPUB main\n  a.go\n  b.go\n"},
             {"A.spin", "PUB go\n"},
             {"B.spin", "PUB go\n"}});
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    std::vector<std::uint8_t> renumber;
    const auto order = BuildLinkOrder(renumber);
    EXPECT_EQ(order.size(), 2u);
    // A and B compile alike, so two objects are placed, and renumber maps A's load number 1 to B's
    // 2.
    EXPECT_EQ(renumber[1], 2) << "A (load number 1) is placed as B";
}

// ---------------------------------------------------------------------------------------
// Report

TEST(Report, ObjectTreeDrawing)
{
    // Each arrow path becomes one drawn name, with a "|" line before each child; deeper levels
    // indent under their parent.
    std::vector<std::string> lines{"Main", "Main -> Display", "Main -> Display -> Font", "Main -> Serial"};
    DrawObjectTree(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"Main", "  |", "  +-Display", "  |     |", "  |     +--Font",
                                               "  |", "  +-Serial"}));
    std::vector<std::string> single{"Main"};
    DrawObjectTree(single);
    EXPECT_EQ(single, (std::vector<std::string>{"Main"}));
}

TEST(Report, UnusedGlobalsAndMethodsAreNotedOncePerObject)
{
    // Child is used twice but noted once. "spare" is noted at (5,14), where it starts on its line.
    TTree t({{"Main.spin", "OBJ\n  a : \"Child\"\n  b : \"Child\"\nVAR\n  long used, spare\nPUB main\n  used := a.go\nPRI idle\n"},
             {"Child.spin", "VAR\n  long unused\nPUB go\nPUB extra\nPRI helper\n"}});
    t.ctx.settings.DoInfo = true;
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    std::vector<std::string> notes;
    for (int i = 0; i < t.ctx.NoteList.count; ++i)
        notes.push_back(t.ctx.NoteList[i].text);
    EXPECT_EQ(notes, (std::vector<std::string>{"Main(5,14) Note : Global variable \"spare\" Unused",
                                               "Child(2,8) Note : Global variable \"unused\" Unused",
                                               "Child(4,5) Note : Public method \"extra\" Unused",
                                               "Child(5,5) Note : Private method \"helper\" Unused"}));
}

TEST(Report, EliminationRemovesUncalledMethodsUntilNothingChanges)
{
    // unused is never called and helper is called only from unused; in Child, never is uncalled
    // and inner is called only by it. Dead is never called. Each removal exposes the next, so
    // elimination must repeat until nothing changes.
    const char *main = "OBJ\n  c : \"Child\"\n  d : \"Dead\"\nPUB main\n  c.go\nPRI unused\n  helper\nPRI helper\n";
    const char *child = "PUB go\nPUB never\n  inner\nPRI inner\n";
    const char *dead = "PUB nobody\n";
    TTree plain({{"Main.spin", main}, {"Child.spin", child}, {"Dead.spin", dead}});
    ASSERT_TRUE(plain.compile("Main")) << plain.errors()[0];
    TTree t({{"Main.spin", main}, {"Child.spin", child}, {"Dead.spin", dead}});
    t.ctx.settings.Optimisations = kOptEliminateUnusedMethods;
    t.ctx.settings.DoInfo = true;
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    EXPECT_LT(t.top().programSize, plain.top().programSize);
    EXPECT_EQ(t.ctx.NoteList.count, 0) << "no method notes with elimination on";
    const TPObject &top = *FindLoadedObject("Main")->object();
    EXPECT_EQ(top.pubCount + top.priCount, 1);
    EXPECT_EQ(FindLoadedObject("Child")->object()->pubCount + FindLoadedObject("Child")->object()->priCount,
              1);
    EXPECT_EQ(FindLoadedObject("Dead")->object()->included, 0);
}

TEST(Report, ListingFrame)
{
    TTree t({{"Main.spin", "CON\n  k = 5\n  f = 1.5\nPUB main\n"}});
    t.ctx.settings.ListingWanted = true;
    ASSERT_TRUE(t.compile("Main")) << t.errors()[0];
    const auto &summary = t.ctx.ListingSummary;
    ASSERT_GE(summary.size(), 4u);
    EXPECT_EQ(summary[0], "|" + std::string(75, '=') + "|");
    EXPECT_EQ(summary[1], "Objects : -");
    EXPECT_EQ(summary[2], "Main");
    EXPECT_NE(std::find(summary.begin(), summary.end(), "Object Address : 0010 : Object Name : Main"), summary.end());
    EXPECT_NE(std::find(summary.begin(), summary.end(), "PBASE : 0010"), summary.end());
    const auto &detail = t.ctx.ListingDetail;
    EXPECT_NE(std::find(detail.begin(), detail.end(), "Constant k = 00000005 (5)"), detail.end());
    // 1.5 as an IEEE single is 3FC00000, and the listing shows both forms.
    EXPECT_NE(std::find(detail.begin(), detail.end(), "Float    f Has Value 3FC00000 (1.5)"), detail.end());
    EXPECT_NE(std::find(detail.begin(), detail.end(), "Object Base is 0010"), detail.end());
}
