// The code-help symbol index: prefix lookups, sort order and first-byte index, file
// selection, line limits, and the lines and exports built from a compiled program.
#include "SymTable.h"
#include "object_tree.h"
#include "temp_dir.h"
#include "test_program_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// Formats value as upper-case hex, zero-padded to digits places, as the table prints addresses.
// Sixteen chars hold the eight digits of any 32-bit value plus the terminator.
std::string hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Compiles a set of files through TProgramFiles and, on success, keeps the symbol table built from
// the result in table. Tests then select files by their full paths.
class TIndexedProgram : public TProgramFiles {
public:
    using TProgramFiles::TProgramFiles;

    bool compile(const std::string &top)
    {
        // A failed compile or any recorded error returns false before indexing, so table stays as
        // it was.
        if (!CompileTopFile(top) || HasErrors())
            return false;
        table = BuildSymbolTable();
        return true;
    }
    // Builds the full path that the table keys files by; keys are compared exactly, so name must
    // match the file's letter case.
    std::string path(const std::string &name) const { return dir().string() + "/" + name; }
    TPObject &object(const std::string &name) const { return *FindLoadedObject(name)->object(); }
    // Selecting the file also changes table's current entry, which later LookupPrefix calls use.
    const TSymTableEntry &entry(const std::string &file)
    {
        table.SelectFile(path(file));
        return *table.Current();
    }

    TSymTable table;
};

// Covers each kind the index describes: integer, float and negative constants; a long and a word
// array; an object; PUB methods with locals and with a parameter and array local; a PRI method;
// and a DAT label after an unnamed long.
const std::string kMain = "CON\n"
                          "  Baud = 9600\n"
                          "  Ratio = 1.5\n"
                          "  Minus = -2\n"
                          "VAR\n"
                          "  long count\n"
                          "  word buf[10]\n"
                          "OBJ\n"
                          "  child : \"Child\"\n"
                          "PUB Start | x, y\n"
                          "  x := child.run(1, 2)\n"
                          "  count := x + y\n"
                          "PUB go(a) | buf2[4], n\n"
                          "  n := a\n"
                          "PRI helper\n"
                          "  buf[0] := 1\n"
                          "DAT\n"
                          "        long 0\n"
                          "table   long 1, 2\n";
// Loaded through Main's OBJ entry "Child"; its one PUB has two parameters and a named result.
const std::string kChild = "PUB run(a, b) : r\n  r := a + b\n";
} // namespace

// ---------------------------------------------------------------------------------------
// Lookups on hand-made tables.

TEST(SymTable, PrefixGivesTheRestOfTheFirstMatchingLine)
{
    TSymTable table;
    table.AddFile("/p/Main.spin");
    table.AddSymbolLine("START,PUB : Start = 42 bytes");
    TSymTable::SortAndIndex(*table.Current());
    EXPECT_EQ(table.LookupPrefix("START,"), "PUB : Start = 42 bytes");
    // The prefix need not end at a comma: "STAR" matches, and the rest of the line from the T on
    // comes back.
    EXPECT_EQ(table.LookupPrefix("STAR"), "T,PUB : Start = 42 bytes");
    EXPECT_EQ(table.LookupPrefix("STOP,"), "");
    EXPECT_EQ(table.LookupPrefix("X"), "");
    // An empty prefix finds nothing, even though it begins every line.
    EXPECT_EQ(table.LookupPrefix(""), "");
}

TEST(SymTable, TheCommaEndsEveryName)
{
    TSymTable table;
    table.AddFile("f");
    table.AddSymbolLine("AB,second");
    table.AddSymbolLine("A,first");
    table.AddSymbolLine("ABC,third");
    // Sorting puts "A,first" first because ',' (0x2C) orders before 'B' (0x42). The trailing comma
    // in each query keeps "A," from matching "AB,second" and "ABCD," from matching anything.
    TSymTable::SortAndIndex(*table.Current());
    EXPECT_EQ(table.LookupPrefix("A,"), "first");
    EXPECT_EQ(table.LookupPrefix("AB,"), "second");
    EXPECT_EQ(table.LookupPrefix("ABC,"), "third");
    EXPECT_EQ(table.LookupPrefix("ABCD,"), "");
}

TEST(SymTable, SortIsByteOrderWithPrefixesFirstAndIndexesFirstBytes)
{
    TSymTable table;
    TSymTableEntry &entry = table.AddFile("f");
    for (const char *line : {"b,2", "B,1", "AB,x", "A,y", "A", "_Z,u", "\xE9,hi", "A,y"})
        table.AddSymbolLine(line);
    // Lines compare as unsigned bytes. "A" precedes "A,y" as its prefix, the duplicate "A,y" is
    // kept, upper case comes before '_' (0x5F) and then lower case, and 0xE9 sorts last rather
    // than first as a signed char would.
    TSymTable::SortAndIndex(entry);
    EXPECT_EQ(entry.symbolLines,
              (std::vector<std::string>{"A", "A,y", "A,y", "AB,x", "B,1", "_Z,u", "b,2", "\xE9,hi"}));
    // firstIndex has 256 slots, one per first byte. Each holds the position of the first line
    // starting with that byte, or -1; five bytes occur here, leaving 251 slots at -1.
    EXPECT_EQ(entry.firstIndex['A'], 0);
    EXPECT_EQ(entry.firstIndex['B'], 4);
    EXPECT_EQ(entry.firstIndex['_'], 5);
    EXPECT_EQ(entry.firstIndex['b'], 6);
    EXPECT_EQ(entry.firstIndex[0xE9], 7);
    EXPECT_EQ(entry.firstIndex['C'], -1);
    EXPECT_EQ(std::count(entry.firstIndex.begin(), entry.firstIndex.end(), -1), 256 - 5);
    EXPECT_EQ(table.LookupPrefix("\xE9,"), "hi");
}

TEST(SymTable, NothingIsFoundBeforeIndexing)
{
    TSymTable table;
    TSymTableEntry &entry = table.AddFile("f");
    table.AddSymbolLine("A,y");
    // Until SortAndIndex runs, every slot is -1 and the lookup finds nothing, even though the line
    // has been added.
    EXPECT_EQ(std::count(entry.firstIndex.begin(), entry.firstIndex.end(), -1), 256);
    EXPECT_EQ(table.LookupPrefix("A,"), "");
    TSymTable::SortAndIndex(entry);
    EXPECT_EQ(table.LookupPrefix("A,"), "y");
}

TEST(SymTable, AnEmptyLineDoesNotHideTheOthers)
{
    TSymTable table;
    TSymTableEntry &entry = table.AddFile("f");
    // The empty line has no first byte to index, yet the line after it is still found.
    table.AddSymbolLine("");
    table.AddSymbolLine("A,y");
    TSymTable::SortAndIndex(entry);
    EXPECT_EQ(table.LookupPrefix("A,"), "y");
}

TEST(SymTable, FilesAreSelectedByExactName)
{
    TSymTable table;
    EXPECT_EQ(table.Current(), nullptr);
    table.AddSymbolLine("A,lost");   // no current entry: nothing happens
    table.AddExportLine("lost");
    EXPECT_TRUE(table.Empty());

    // AddFile makes the new entry current, so following AddSymbolLine calls go to it, and the
    // lookup after the second file answers from Two.
    TSymTableEntry &one = table.AddFile("/p/One.spin");
    table.AddSymbolLine("A,one");
    TSymTable::SortAndIndex(one);
    TSymTableEntry &two = table.AddFile("/p/Two.spin");
    table.AddSymbolLine("A,two");
    TSymTable::SortAndIndex(two);
    EXPECT_EQ(table.LookupPrefix("A,"), "two");

    EXPECT_EQ(&table.AddFile("/p/One.spin"), &one); // known name: selected, not added
    EXPECT_EQ(table.LookupPrefix("A,"), "one");
    // Reselecting adds no name; FileNames keeps the order in which files were first added.
    EXPECT_EQ(table.FileNames(), (std::vector<std::string>{"/p/One.spin", "/p/Two.spin"}));

    table.SelectFile("/p/one.spin"); // letter case counts
    EXPECT_EQ(table.Current(), nullptr);
    EXPECT_EQ(table.LookupPrefix("A,"), "");
    table.SelectFile("/p/Two.spin");
    EXPECT_EQ(table.LookupPrefix("A,"), "two");
}

TEST(SymTable, NamesAndLinesAreCutTo255Characters)
{
    TSymTable table;
    // The name is 301 characters and is cut to 255; the symbol line (302 characters) and the
    // export line (256) are cut the same way.
    const std::string longName = "/" + std::string(300, 'd');
    TSymTableEntry &entry = table.AddFile(longName);
    table.AddSymbolLine("A," + std::string(300, 'x'));
    table.AddExportLine(std::string(256, 'e'));
    EXPECT_EQ(table.FileNames().front().size(), 255u);
    EXPECT_EQ(entry.symbolLines.front().size(), 255u);
    EXPECT_EQ(entry.exportLines.front().size(), 255u);
    // A long name is cut the same way when looked up.
    ASSERT_NE(table.GetExports(longName), nullptr);
    ASSERT_NE(table.GetExports(longName.substr(0, 255)), nullptr);
    // The extra "zzz" lies past character 255 and is cut away, so the entry is still found.
    table.SelectFile(longName + "zzz");
    EXPECT_NE(table.Current(), nullptr);
}

TEST(SymTable, CopiesAreIndependent)
{
    TSymTable table;
    table.AddFile("f");
    table.AddSymbolLine("A,y");
    TSymTable::SortAndIndex(*table.Current());
    // The copy keeps its own current entry and lines, so deselecting in the original leaves the
    // copy still answering.
    TSymTable copy = table;
    table.SelectFile("none");
    EXPECT_EQ(copy.LookupPrefix("A,"), "y");
    EXPECT_EQ(table.LookupPrefix("A,"), "");
}

TEST(SymTable, FloatValuesUseEightSignificantDigits)
{
    // Values get eight significant digits with trailing zeros dropped. Large and small magnitudes
    // switch to an E exponent with no plus sign or leading zeros, while 0.00001 stays fixed, and
    // 99999999.6 rounds up to 1E8.
    EXPECT_EQ(FormatFloatGeneral(1.5), "1.5");
    EXPECT_EQ(FormatFloatGeneral(-2.0), "-2");
    EXPECT_EQ(FormatFloatGeneral(0.0), "0");
    EXPECT_EQ(FormatFloatGeneral(3.14159265358979), "3.1415927");
    EXPECT_EQ(FormatFloatGeneral(12345678.0), "12345678");
    EXPECT_EQ(FormatFloatGeneral(99999999.6), "1E8");
    EXPECT_EQ(FormatFloatGeneral(1.5e10), "1.5E10");
    EXPECT_EQ(FormatFloatGeneral(0.00001), "0.00001");
    EXPECT_EQ(FormatFloatGeneral(1.25e-6), "1.25E-6");
    EXPECT_EQ(FormatFloatGeneral(-3.4028234663852886e38), "-3.4028235E38");
}

// ---------------------------------------------------------------------------------------
// The index of a compiled program.

TEST(SymTable, ProgramLinesDescribeEverySymbolKind)
{
    TIndexedProgram p({{"Main.spin", kMain}, {"Child.spin", kChild}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    // Files are listed in load order, the top file before its child, each under its full path.
    EXPECT_EQ(p.table.FileNames(), (std::vector<std::string>{p.path("Main.spin"), p.path("Child.spin")}));

    TPObject &main = p.object("Main");
    const auto sym = [&](const char *name) { return FindSymbol(main, name); };
    p.table.SelectFile(p.path("Main.spin"));
    // Constants show their decimal value, then the eight hex digits of their 32-bit pattern, so -2
    // is $FFFFFFFE. Floats show their IEEE single bits (1.5 is $3FC00000) and are tagged Floating
    // Point.
    EXPECT_EQ(p.table.LookupPrefix("BAUD,"), "CON Baud = 9600 ($00002580)");
    EXPECT_EQ(p.table.LookupPrefix("MINUS,"), "CON Minus = -2 ($FFFFFFFE)");
    EXPECT_EQ(p.table.LookupPrefix("RATIO,"), "CON Ratio = 1.5 ($3FC00000) Floating Point");
    EXPECT_EQ(p.table.LookupPrefix("COUNT,"), "VAR count = ADDR[VBASE+$0000] SIZE [4] bytes");
    // buf follows the four-byte count, hence VBASE+$0004, and ten words make 20 bytes.
    EXPECT_EQ(p.table.LookupPrefix("BUF,"), "VAR buf = ADDR[VBASE+$0004] SIZE [20] bytes");
    ASSERT_NE(sym("Start"), nullptr);
    // A method symbol's extra field holds the size that its line reports in bytes.
    EXPECT_GT(sym("Start")->extra, 0);
    EXPECT_EQ(p.table.LookupPrefix("START,"), "PUB : Start = " + std::to_string(sym("Start")->extra) + " bytes");
    EXPECT_EQ(p.table.LookupPrefix("GO,"), "PUB : go = " + std::to_string(sym("go")->extra) + " bytes");
    EXPECT_EQ(p.table.LookupPrefix("HELPER,"), "PRI : helper = " + std::to_string(sym("helper")->extra) + " bytes");
    const PToken table = sym("table");
    ASSERT_NE(table, nullptr);
    // A DAT label shows value as a four-digit object offset and info divided by four as a
    // three-digit cog address.
    EXPECT_EQ(p.table.LookupPrefix("TABLE,"),
              "DAT : table = OBJ[$" + hex(static_cast<std::uint32_t>(table->value), 4) + "] COG[$" +
                  hex(static_cast<std::uint32_t>(table->info / 4), 3) + "]");
    // Apart from the symbol fields, this pins the object offset below $100.
    EXPECT_EQ(p.table.LookupPrefix("TABLE,").substr(0, 21), "DAT : table = OBJ[$00");
    // An object line ends in the child's full path, which a later test cuts out to reach its
    // exports.
    EXPECT_EQ(p.table.LookupPrefix("CHILD,"), "OBJ child : " + p.path("Child.spin"));
    // Locals are not indexed.
    EXPECT_EQ(p.table.LookupPrefix("X,"), "");
    EXPECT_EQ(p.table.LookupPrefix("N,"), "");

    p.table.SelectFile(p.path("Child.spin"));
    EXPECT_EQ(p.table.LookupPrefix("RUN,").rfind("PUB : run = ", 0), 0u);
    // Each file has its own entry, so Main's constants are absent from Child's.
    EXPECT_EQ(p.table.LookupPrefix("BAUD,"), "");
}

TEST(SymTable, LinesAreSortedAndIndexedPerFile)
{
    TIndexedProgram p({{"Main.spin", kMain}, {"Child.spin", kChild}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    const TSymTableEntry &entry = p.entry("Main.spin");
    EXPECT_TRUE(std::is_sorted(entry.symbolLines.begin(), entry.symbolLines.end()));
    std::vector<std::string> keys;
    for (const std::string &line : entry.symbolLines)
        keys.push_back(line.substr(0, line.find(',')));
    // Keys come out upper-cased and in byte order, and firstIndex points at the first key for each
    // letter: CHILD at 2 after BAUD and BUF, and TABLE last at 9. No key starts with A.
    EXPECT_EQ(keys, (std::vector<std::string>{"BAUD", "BUF", "CHILD", "COUNT", "GO", "HELPER", "MINUS", "RATIO",
                                              "START", "TABLE"}));
    EXPECT_EQ(entry.firstIndex['B'], 0);
    EXPECT_EQ(entry.firstIndex['C'], 2);
    EXPECT_EQ(entry.firstIndex['T'], 9);
    EXPECT_EQ(entry.firstIndex['A'], -1);
}

TEST(SymTable, ExportsOfATwoObjectProgram)
{
    TIndexedProgram p({{"Main.spin", kMain}, {"Child.spin", kChild}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    const std::vector<std::string> *main = p.table.GetExports(p.path("Main.spin"));
    ASSERT_NE(main, nullptr);
    // Exports are a header naming the path, a dashed rule, then one line per PUB method. The PRI
    // method helper is left out, and the parenthesised names come from the method's frame, locals
    // included.
    EXPECT_EQ(*main, (std::vector<std::string>{"Object " + p.path("Main.spin"), "------------",
                                               "PUB Start(x, y)", "PUB go(a, buf2)"}));
    const std::vector<std::string> *child = p.table.GetExports(p.path("Child.spin"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(*child,
              (std::vector<std::string>{"Object " + p.path("Child.spin"), "------------", "PUB run(a, b)"}));
    // GetExports needs the exact full path; a different letter case or a bare file name gives
    // null.
    EXPECT_EQ(p.table.GetExports(p.path("child.spin")), nullptr);
    EXPECT_EQ(p.table.GetExports("Child.spin"), nullptr);
}

TEST(SymTable, CodeHelpFollowsAnObjectDescriptionToItsExports)
{
    TIndexedProgram p({{"Main.spin", kMain}, {"Child.spin", kChild}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    TSymTable table = std::move(p.table); // the environment takes the index over
    ReleaseCompilation();                 // and the compiler's records go
    table.SelectFile(p.path("Main.spin"));
    // Keys are upper case, so the word under the caret is upper-cased and given its comma before
    // the lookup.
    const std::string description = table.LookupPrefix(UpperCase("Child") + ",");
    ASSERT_EQ(description.rfind("OBJ", 0), 0u);
    // The path after " : " is the same key that GetExports takes, and the lines are still there
    // after the compiler's records are released.
    const std::string file = description.substr(description.find(" : ") + 3);
    const std::vector<std::string> *exports = table.GetExports(file);
    ASSERT_NE(exports, nullptr);
    EXPECT_EQ(exports->back(), "PUB run(a, b)");
}

TEST(SymTable, AnObjectSharedByTwoParentsIsDescribedInBoth)
{
    // Other asks for "child" in lower case, yet the expected line carries Child.spin's path as it
    // is spelled on disk.
    TIndexedProgram p({{"Main.spin", "OBJ\n  a : \"Child\"\n  b : \"Other\"\nPUB main\n  a.run(1, 2)\n  b.go\n"},
                       {"Child.spin", kChild},
                       {"Other.spin", "OBJ\n  c : \"child\"\nPUB go\n  c.run(3, 4)\n"}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    p.table.SelectFile(p.path("Main.spin"));
    EXPECT_EQ(p.table.LookupPrefix("A,"), "OBJ a : " + p.path("Child.spin"));
    // Child was loaded before Other, and Other's symbol still finds it.
    p.table.SelectFile(p.path("Other.spin"));
    EXPECT_EQ(p.table.LookupPrefix("C,"), "OBJ c : " + p.path("Child.spin"));
}

TEST(SymTable, OneFileUnderTwoObjectNamesSharesAnEntry)
{
    TIndexedProgram p({{"Main.spin", "OBJ\n  a : \"Child\"\n  b : \"Child.spin\"\nPUB main\n  a.run(1, 2)\n  b.run(3, 4)\n"},
                       {"Child.spin", kChild}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    // "Child" and "Child.spin" reach one file, so only one entry is added for it. It is described
    // once per name, though, so its symbol line appears twice and its export block repeats.
    EXPECT_EQ(p.table.FileNames().size(), 2u);
    const TSymTableEntry &child = p.entry("Child.spin");
    EXPECT_EQ(child.symbolLines.size(), 2u);
    EXPECT_EQ(child.symbolLines[0], child.symbolLines[1]);
    EXPECT_EQ(child.exportLines,
              (std::vector<std::string>{"Object " + p.path("Child.spin"), "------------", "PUB run(a, b)",
                                        "Object " + p.path("Child.spin"), "------------", "PUB run(a, b)"}));
}

TEST(SymTable, ParameterListsStopAtTheFirstGapInTheFrame)
{
    TIndexedProgram p({{"Main.spin", "PUB go | x, y\n  x := y\nPUB run(a) | buf[4], n\n  n := a\n"
                                     "PUB none\nPUB result : r\n  r := 1\n"}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    const std::vector<std::string> *exports = p.table.GetExports(p.path("Main.spin"));
    ASSERT_NE(exports, nullptr);
    // go lists both locals, and run lists a and the array buf but stops before n, which lies past
    // buf's four longs. none has an empty list, and "result : r" shows no r.
    EXPECT_EQ(std::vector<std::string>(exports->begin() + 2, exports->end()),
              (std::vector<std::string>{"PUB go(x, y)", "PUB run(a, buf)", "PUB none()", "PUB result()"}));
}

TEST(SymTable, NamesAreFoundWhateverTheCaseUnderTheCaret)
{
    TIndexedProgram p({{"Main.spin", "VAR\n  long myVar\nPUB main\n  myVar := 1\n"}});
    ASSERT_TRUE(p.compile("Main")) << p.firstError();
    p.table.SelectFile(p.path("Main.spin"));
    // Any spelling works once upper-cased, while the reported line keeps the declared myVar.
    for (const char *word : {"MYVAR", "myvar", "MyVar"})
        EXPECT_EQ(p.table.LookupPrefix(UpperCase(word) + ","), "VAR myVar = ADDR[VBASE+$0000] SIZE [4] bytes");
    // A tab whose name differs in case from the located path finds nothing.
    p.table.SelectFile(p.path("main.spin"));
    EXPECT_EQ(p.table.LookupPrefix("MYVAR,"), "");
}

TEST(SymTable, BuildingAddsToAnExistingTable)
{
    TSymTable table;
    table.AddFile("/elsewhere/Old.spin");
    TIndexedProgram p({{"Main.spin", "PUB main\n"}});
    ASSERT_TRUE(p.compile("Main"));
    // The overload that takes a table appends to it: the earlier file stays first and the new
    // program's file follows it.
    BuildSymbolTable(table);
    EXPECT_EQ(table.FileNames(), (std::vector<std::string>{"/elsewhere/Old.spin", p.path("Main.spin")}));
    table.SelectFile(p.path("Main.spin"));
    EXPECT_EQ(table.LookupPrefix("MAIN,").rfind("PUB : main = ", 0), 0u);
}
