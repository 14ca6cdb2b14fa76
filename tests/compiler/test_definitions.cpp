// Definition positions and values the compiler hands to the editor: every kind of name
// of a two-object program, the values of constants, and what survives a failed compile.
#include "compile_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {
const char *const kChild = "CON\n"
                           "  Rate = 115_200\n"
                           "PUB Start(pin) : ok\n"
                           "  ok := pin\n";

// The trailing comments number each line from 0, and the expected lines in the tests use that
// count. Columns are also 0-based. The text covers an integer and a float constant, an enumeration
// starting at 2, plain and array variables, a child object, PUB and PRI methods with parameters,
// result and locals, and DAT global and local labels.
const char *const kMain = "CON\n"                          // 0
                          "  _clkmode = xtal1 + pll16x\n"  // 1
                          "  Scale = 1.5\n"                // 2
                          "  #2, Red, Green\n"             // 3
                          "VAR\n"                          // 4
                          "  long count, buffer[4]\n"      // 5
                          "OBJ\n"                          // 6
                          "  io : \"child\"\n"             // 7
                          "PUB Main | i, tmp[2]\n"         // 8
                          "  i := io.Start(Green)\n"       // 9
                          "PRI Helper(a, b) : r\n"         // 10
                          "  r := a + b + count\n"         // 11
                          "DAT\n"                          // 12
                          "entry   mov  t, #0\n"           // 13
                          ":loop   jmp  #:loop\n"          // 14
                          "t       long 0\n";              // 15

// The temporary directory lives as long as the result, because object() looks up definitions by
// the full path of a file inside that directory. object() can return null when no such file was
// recorded.
struct TCompiled {
    TempDir dir;
    TCompileResult result;
    const TObjectDefinitions *object(const std::string &file) const
    {
        return result.definitions.Find((dir.path() / file).string());
    }
};

// Writes both sources into the same directory and compiles main.spin. The only setting changed is
// DefinitionsWanted; without it the definitions stay empty, as the last test shows.
void compile(TCompiled &c, const std::string &mainText)
{
    c.dir.write("main.spin", mainText);
    c.dir.write("child.spin", kChild);
    TCompileSettings settings;
    settings.DefinitionsWanted = true;
    c.result = CompileProgram(settings, (c.dir.path() / "main.spin").string());
}

// Linear search for the first definition with exactly this name; returns nullptr when there is
// none. The second test dereferences the result without checking it.
const TDefinition *named(const TObjectDefinitions &o, const std::string &name)
{
    for (const TDefinition &d : o.definitions)
        if (d.name == name)
            return &d;
    return nullptr;
}
} // namespace

TEST(Definitions, EveryKindOfNameHasItsPositionAndValue)
{
    TCompiled c;
    compile(c, kMain);
    ASSERT_TRUE(c.result.success) << (c.result.errors.empty() ? "" : c.result.errors[0].text);
    const TObjectDefinitions *main = c.object("main.spin");
    ASSERT_NE(main, nullptr);
    struct Case {
        const char *name;
        TDefinitionKind kind;
        int line, column;
        const char *scope;
    };
    // Worked position: in "  #2, Red, Green", Red starts after 6 characters ("  #2, ") and Green
    // at index 11. A local's scope is its method's name. A DAT local label's scope is the global
    // label before it.
    const Case cases[] = {
        {"Scale", TDefinitionKind::FloatConstant, 2, 2, ""},
        {"Red", TDefinitionKind::Constant, 3, 6, ""},
        {"Green", TDefinitionKind::Constant, 3, 11, ""},
        {"count", TDefinitionKind::Variable, 5, 7, ""},
        {"buffer", TDefinitionKind::Variable, 5, 14, ""},
        {"io", TDefinitionKind::Object, 7, 2, ""},
        {"Main", TDefinitionKind::PubMethod, 8, 4, ""},
        {"i", TDefinitionKind::Local, 8, 11, "Main"},
        {"tmp", TDefinitionKind::Local, 8, 14, "Main"},
        {"Helper", TDefinitionKind::PriMethod, 10, 4, ""},
        {"a", TDefinitionKind::Local, 10, 11, "Helper"},
        {"r", TDefinitionKind::Local, 10, 19, "Helper"},
        {"entry", TDefinitionKind::DatLabel, 13, 0, ""},
        {":loop", TDefinitionKind::DatLocalLabel, 14, 0, "entry"},
        {"t", TDefinitionKind::DatLabel, 15, 0, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const TDefinition *d = named(*main, k.name);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->kind, k.kind);
        EXPECT_EQ(d->line, k.line); // the definition, not the last use
        EXPECT_EQ(d->column, k.column);
        EXPECT_EQ(d->scope, k.scope);
    }
    // Source order, built-in names left out.
    for (std::size_t i = 1; i < main->definitions.size(); ++i)
        EXPECT_LE(main->definitions[i - 1].line, main->definitions[i].line);
    // xtal1 appears in _clkmode's expression, but built-in names get no definition of their own.
    EXPECT_EQ(named(*main, "xtal1"), nullptr);
}

TEST(Definitions, ValuesSignaturesAndObjects)
{
    TCompiled c;
    compile(c, kMain);
    ASSERT_TRUE(c.result.success);
    const TObjectDefinitions &main = *c.object("main.spin");
    EXPECT_EQ(named(main, "_clkmode")->value, 0x408); // xtal1 + pll16x, evaluated
    EXPECT_DOUBLE_EQ(named(main, "Scale")->real, 1.5);
    // The value holds the single-precision bits of 1.5: exponent 127 gives 0x3F800000, and the .5
    // mantissa bit adds 0x400000, which makes 0x3FC00000.
    EXPECT_EQ(static_cast<std::uint32_t>(named(main, "Scale")->value), 0x3FC00000u);
    EXPECT_EQ(named(main, "Red")->value, 2);
    EXPECT_EQ(named(main, "Green")->value, 3);
    // Four longs of 4 bytes each.
    EXPECT_EQ(named(main, "buffer")->sizeBytes, 16u);
    EXPECT_EQ(named(main, "buffer")->value, 4); // after count
    const TDefinition &helper = *named(main, "Helper");
    EXPECT_EQ(helper.resultName, "r");
    EXPECT_EQ(helper.parameters, (std::vector<std::string>{"a", "b"}));
    EXPECT_GT(helper.value, 0); // code bytes
    // Locals are listed as written, with any array size kept.
    EXPECT_EQ(named(main, "Main")->locals, (std::vector<std::string>{"i", "tmp[2]"}));
    // Each DAT line takes one long of cog memory: entry is at 0, :loop at 1, t at 2.
    EXPECT_EQ(named(main, "t")->cogAddress, 2);
    // The object path is the resolved full path of the child file, not the quoted name.
    EXPECT_EQ(named(main, "io")->objectPath, (c.dir.path() / "child.spin").string());

    const TObjectDefinitions *child = c.object("child.spin");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(named(*child, "Rate")->value, 115200);
    EXPECT_EQ(named(*child, "Start")->line, 2);
    // The top file's object comes first in the definitions.
    EXPECT_EQ(c.result.definitions.objects.front().path, main.path);
}

TEST(Definitions, AFailedCompileKeepsWhatWasRead)
{
    TCompiled c;
    // The appended method uses an undefined name, so the compile fails, but the definitions read
    // before the failure must still be returned.
    compile(c, std::string(kMain) + "PUB Broken\n  undefinedName := 1\n");
    ASSERT_FALSE(c.result.success);
    const TObjectDefinitions *main = c.object("main.spin");
    ASSERT_NE(main, nullptr);
    EXPECT_NE(named(*main, "Green"), nullptr);
}

TEST(Definitions, OnlyWhenAskedFor)
{
    TempDir dir;
    dir.write("main.spin", kMain);
    dir.write("child.spin", kChild);
    // Default settings leave DefinitionsWanted off: the compile succeeds and no definitions are
    // collected.
    const TCompileResult r = CompileProgram({}, (dir.path() / "main.spin").string());
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.definitions.objects.empty());
}
