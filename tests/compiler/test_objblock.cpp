// OBJ blocks, the object table, child constants and child method calls, through a
// parent and a child object loaded as the driver loads them.
#include "test_con_fixture.h"

#include "object_tree.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// A child "uart" with an integer and a float constant, one PUB and one PRI method.
struct TTwoObjects : TConFixture {
    // Set by the constructor to the compiled "uart" object, which is also registered among the
    // loaded objects under that name.
    TPObject *child = nullptr;

    // Builds the child in the state the parent's lookups need. Its CON symbols come from
    // compiling, and its method symbols are added by hand. It gets PUB and PRI counts of 1 each
    // and a VAR size of 12. It is then registered under the name "uart", so a parent that names it
    // in an OBJ block finds it.
    TTwoObjects()
    {
        child = loadAndCompile("CON\n  BAUD = 9600\n  RATE = 1.5\n", "uart");
        // start is PUB method 1 with two parameters. The call tests expect index 1 as the last
        // byte of a call, and they reject any other argument count.
        addMethod(child, "start", kBlockPub, 1, 2);
        // hidden is PRI, so a parent that reaches it with a dot gets the not-public error.
        addMethod(child, "hidden", kBlockPri, 2, 0);
        child->pubCount = 1;
        child->priCount = 1;
        // Each copy of this child in a parent adds 12 bytes to the parent's VAR size, and the
        // object table entries step by 12 per copy.
        child->varSize = 12;
        addLoaded(child, "uart", 1);
    }

    // Method symbols as declaring the child's methods makes them.
    static void addMethod(TPObject *obj, const char *name, int block, int index, int parameters)
    {
        // value holds the method index and info holds the parameter count; these are the fields
        // the call compiler reads.
        PToken m = AddSymbol(*obj, name, tkMethod);
        m->block = block;
        m->value = index;
        m->info = parameters;
    }
};

struct TObjErrorCase {
    std::string_view source;
    std::string_view message;
};

// Each source must give exactly this first error. The count limit is checked just outside both
// ends of the allowed 1 to 255, at 0 and at 256.
const TObjErrorCase kObjErrorCases[] = {
    {"OBJ\n  x : uart\n", "Expected object name in quotes(\")"},
    {"OBJ\n  x : \"a\" 1.5\n", "Expected object name in quotes(\")"},
    {"OBJ\n  x :\n", "Expected object name in quotes(\")"},
    {"OBJ\n  x \"uart\"\n", "Expected \":\""},
    {"OBJ\n  5 : \"uart\"\n", "Expected Object definition"},
    {"OBJ\n  x : \"a\"\n  x : \"b\"\n", "Symbol x is already defined!"},
    {"CON\n  K = 1\nOBJ\n  k : \"a\"\n", "Symbol k is already defined!"},
    {"OBJ\n  x[0] : \"a\"\n", "Object count must be from 1 to 255"},
    {"OBJ\n  x[256] : \"a\"\n", "Object count must be from 1 to 255"},
    {"OBJ\n  x[N] : \"a\"\n", "Unresolved Symbol - N"},
    {"OBJ\n  x[1.0] : \"a\"\n", "Float not allowed in Integer Expression"},
    {"  OBJ\n  x : \"a\"\n", "Block must start in column 0"},
};

} // namespace

TEST(ObjBlock, EntryWithCountAndFileName)
{
    TConFixture f;
    TPObject *obj = f.load("CON\n  N = 3\nOBJ\n  SERIAL[N] : \"uart\"\n  disp : \"Display.spin\"\n");
    EXPECT_EQ(f.firstError(), "");
    // Lookups ignore case, while text keeps the spelling as written.
    PToken s = FindSymbol(*obj, "serial");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, tkObject);
    EXPECT_EQ(s->text, "SERIAL");
    // info holds the copy count taken from N; an entry without brackets gets 1.
    EXPECT_EQ(s->info, 3);
    EXPECT_EQ(s->fileText, "uart");
    EXPECT_EQ(s->line, 3);
    EXPECT_EQ(s->column, 2);
    PToken d = FindSymbol(*obj, "DISP");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->info, 1);
    EXPECT_EQ(d->fileText, "Display.spin");
}

TEST(ObjBlock, NumbersAfterTheColonAreCharacterCodes)
{
    TConFixture f;
    TPObject *obj = f.load("OBJ\n  x : 65, 66\n  y : \"lib\", 50\n");
    EXPECT_EQ(f.firstError(), "");
    // Numbers after the colon append their character codes to the file name: 65 and 66 give "AB",
    // and "lib" followed by 50 gives "lib2".
    EXPECT_EQ(FindSymbol(*obj, "x")->fileText, "AB");
    EXPECT_EQ(FindSymbol(*obj, "y")->fileText, "lib2");
}

TEST(ObjBlock, Messages)
{
    for (const auto &c : kObjErrorCases) {
        SCOPED_TRACE(std::string(c.source));
        TConFixture f;
        TPObject *obj = f.load(std::string(c.source));
        EXPECT_EQ(f.firstError(), c.message);
        // A faulty entry defines no object symbol.
        if (c.message.find("already") == std::string_view::npos &&
            c.message.find("column") == std::string_view::npos) {
            EXPECT_EQ(FindSymbol(*obj, "x"), nullptr);
        }
    }
}

TEST(ObjBlock, SymbolsInDefinitionOrderForTheDriver)
{
    TConFixture f;
    TPObject *obj = f.load("OBJ\n  b : \"second\"\n  a : \"first\"\nOBJ\n  c : \"third\"\n");
    std::vector<std::string> files;
    // The walk starts after the list's first node and keeps only symbols whose kind has the
    // tkObject bit. The order is the order of definition, even across two OBJ blocks.
    for (PToken s = obj->symbolList->next; s; s = s->next)
        if (s->kind & tkObject)
            files.push_back(s->fileText);
    EXPECT_EQ(files, (std::vector<std::string>{"second", "first", "third"}));
}

TEST(ObjectTable, IndicesEntriesAndVarCopies)
{
    TTwoObjects f;
    TPObject *empty = f.loadAndCompile("CON\n  Z = 0\n", "empty");
    empty->included = 0; // no method left in the image
    f.addLoaded(empty, "empty", 2);
    // UART matches the child loaded as "uart", so "one" is a fourth copy of the same object.
    TPObject *parent = f.load("OBJ\n  ser[3] : \"uart\"\n  none : \"empty\"\n  one : \"UART\"\n");
    parent->pubCount = 2;
    parent->priCount = 1;
    parent->varSize = 8;
    // Three copies of ser plus one give 4 entries; "none" gives no entry, because its child has
    // nothing included.
    EXPECT_EQ(ObjectTableEntryCount(*parent), 4);
    // Indices follow the parent's own method entries: 1 + 2 PUB + 1 PRI puts ser at 4, its three
    // copies take 4 to 6, and one gets 7.
    ASSERT_TRUE(AssignObjectIndices(*parent));
    EXPECT_EQ(FindSymbol(*parent, "ser")->value, 4);
    EXPECT_EQ(FindSymbol(*parent, "one")->value, 7);
    ASSERT_TRUE(WriteObjectTable(*parent));
    auto entry = [&](int index) {
        const auto *b = &parent->image[static_cast<std::size_t>(4 * index)];
        // Reads four image bytes lowest first, as a little-endian long.
        return static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
    };
    // The upper 16 bits grow by the child's VAR size, starting from the parent's own 8: they are
    // 8, 20, 32 and 44 for the four copies.
    EXPECT_EQ(entry(4), 0x00085501u);
    EXPECT_EQ(entry(5), 0x00145501u);
    EXPECT_EQ(entry(6), 0x00205501u);
    EXPECT_EQ(entry(7), 0x002C5501u);
    // No entry follows the last copy.
    EXPECT_EQ(entry(8), 0u);
    // The parent's VAR size grows by one child VAR block per copy: 8 + 4 * 12 = 56.
    EXPECT_EQ(parent->varSize, 8 + 4 * 12);
    EXPECT_EQ(f.ctx.ErrorList.count, 0);
}

TEST(ObjectTable, MissingChildEndsTheObject)
{
    TTwoObjects f;
    // gone names a file that no test loaded, so writing the table fails at that entry.
    TPObject *parent = f.load("OBJ\n  ser : \"uart\"\n  gone : \"missing\"\n");
    parent->pubCount = 1;
    ASSERT_TRUE(AssignObjectIndices(*parent));
    EXPECT_FALSE(WriteObjectTable(*parent));
    ASSERT_EQ(f.ctx.ErrorList.count, 1);
    // The message begins with the current object's name.
    EXPECT_EQ(f.ctx.ErrorList[0].text, "Test - Failed to find sub-object missing");
}

TEST(ObjectTable, IndexAboveOneByteIsReported)
{
    TTwoObjects f;
    // Indices start at 2, after the parent's one PUB. a takes 2 to 201, and b would run to 301,
    // beyond what one byte holds.
    TPObject *parent = f.load("OBJ\n  a[200] : \"uart\"\n  b[100] : \"uart\"\n");
    parent->pubCount = 1;
    EXPECT_FALSE(AssignObjectIndices(*parent));
    EXPECT_EQ(f.ctx.ErrorList.count, 1);
}

TEST(ChildConstants, ReadThroughTheObjectName)
{
    TTwoObjects f;
    TPObject *parent =
        f.load("CON\n  X = ser#BAUD + 1\n  Y = ser#RATE\n  Z = -ser#BAUD\nOBJ\n  ser : \"uart\"\n");
    EXPECT_EQ(f.firstError(), "");
    EXPECT_EQ(FindSymbol(*parent, "X"), nullptr); // the child is not known in the first pass
    // Compiling again resolves the child's constants. X is 9600 + 1, Y keeps the float kind and
    // the single-precision bits of 1.5, and Z negates the child's value.
    f.compile(parent);
    EXPECT_EQ(f.firstError(), "");
    EXPECT_EQ(FindSymbol(*parent, "X")->value, 9601);
    EXPECT_EQ(FindSymbol(*parent, "Y")->kind, tkFloatConstant);
    EXPECT_EQ(static_cast<std::uint32_t>(FindSymbol(*parent, "Y")->value), 0x3FC00000u);
    EXPECT_EQ(FindSymbol(*parent, "Z")->value, -9600);
    // A lookup through the parent marks the child constant as used.
    EXPECT_GT(FindSymbolInChild("UART", "baud", nullptr)->useCount, 0);
}

TEST(ChildConstants, Messages)
{
    struct TCase {
        std::string_view line;
        std::string_view message;
    };
    // The last case names an OBJ entry whose child was never loaded; the message carries that file
    // name and the constant asked for.
    const TCase cases[] = {
        {"X = ser#NOPE", "Unable to locate method/constant in Object"},
        {"X = ser", "Expected \"#\""},
        {"X = ser#5", "Expected Unique Name"},
        {"X = ser#start", "Expected Constant or Floating point Constant"},
        {"X = 1 + ser#RATE", "Float expression expected"},
        {"X = gone#A", "Unable to locate object referenced! missing A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line));
        TTwoObjects f;
        f.loadAndCompile("CON\n  " + std::string(c.line) +
                         "\nOBJ\n  ser : \"uart\"\n  gone : \"missing\"\n");
        EXPECT_EQ(f.firstError(), c.message);
    }
}

TEST(ChildConstants, KindDifferingFromTheModeWarns)
{
    TTwoObjects f;
    // The float child constant inside an integer expression yields this warning.
    f.loadAndCompile("CON\n  X = 1 + ser#RATE\nOBJ\n  ser : \"uart\"\n");
    EXPECT_EQ(f.firstWarning(), "SPIN expression contains raw Float");
}

TEST(ChildSymbols, FirstMatchInDefinitionOrder)
{
    TTwoObjects f;
    f.ctx.CurrentObject = f.load("OBJ\n  ser : \"uart\"\n");
    // Child and symbol names match without regard to case, and a successful lookup counts one use
    // on the fresh child.
    PToken start = FindSymbolInChild("uart", "START", nullptr);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->kind, tkMethod);
    EXPECT_EQ(start->useCount, 1);
}

// Method calls: the expression compiler supplies the code of each value; here every
// value is a constant pushed as one byte.
namespace {
// Evaluates each argument as an integer constant and returns a one-token node whose code is the
// value's low byte, so the code of a call can be compared byte for byte. It returns null when the
// evaluation fails.
PToken constantByte(PToken &cursor, std::uint32_t terminators)
{
    std::int32_t v = 0;
    if (!EvaluateIntegerConstantExpression(cursor, terminators, v))
        return nullptr;
    PToken node = NewToken();
    node->code = std::string(1, static_cast<char>(v));
    return node;
}

std::string bytesOf(PToken code)
{
    std::string bytes;
    // Joins the code of every node in the list, in list order.
    for (PToken t = code; t; t = t->next)
        bytes += t->code;
    return bytes;
}

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}
} // namespace

TEST(ChildCalls, PlainAndIndexedCalls)
{
    struct TCase {
        std::string_view statement;
        bool resultWanted;
        bool abortTrap;
        std::string expected;
    };
    // The first byte is 0x01 with no result wanted, 0x00 with a result and 0x02 with the abort
    // trap. The arguments follow, then the index for an indexed call, then 0x06 or 0x07. Last come
    // object index 2 (after the parent's one PUB) and start's method index 1.
    const TCase cases[] = {
        {"ser.start(1, 2)", false, false, bytes({0x01, 1, 2, 0x06, 2, 1})},
        {"ser.start(1, 2)", true, false, bytes({0x00, 1, 2, 0x06, 2, 1})},
        {"ser.start(1, 2)", true, true, bytes({0x02, 1, 2, 0x06, 2, 1})},
        {"ser[5].start(3, 4)", false, false, bytes({0x01, 3, 4, 5, 0x07, 2, 1})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.statement));
        TTwoObjects f;
        TPObject *parent = f.load("OBJ\n  ser[6] : \"uart\"\nPUB go\n  " +
                                  std::string(c.statement) + "\n");
        parent->pubCount = 1;
        // Indices must be assigned before the call is compiled, because the call code carries
        // ser's index.
        const bool indexed = AssignObjectIndices(*parent);
        EXPECT_TRUE(indexed);
        if (!indexed)
            continue;
        f.ctx.CurrentObject = parent;
        PToken t = TConFixture::firstTokenNamed(parent->methodList, "ser");
        TObjectReference ref;
        const bool compiled = CompileObjectReference(t, c.resultWanted, c.abortTrap, constantByte, ref);
        EXPECT_TRUE(compiled) << f.firstError();
        if (!compiled)
            continue;
        EXPECT_FALSE(ref.isConstant);
        EXPECT_EQ(bytesOf(ref.code), c.expected);
        ASSERT_NE(t, nullptr);
        // The cursor has moved past the whole statement.
        EXPECT_EQ(t->kind, tkEndOfLine);
    }
}

TEST(ChildCalls, ConstantReference)
{
    TTwoObjects f;
    TPObject *parent = f.load("OBJ\n  ser : \"uart\"\nPUB go\n  x := ser#RATE\n");
    f.ctx.CurrentObject = parent;
    PToken t = TConFixture::firstTokenNamed(parent->methodList, "ser");
    TObjectReference ref;
    // A # reference yields a constant rather than code: RATE comes back as the float bits of 1.5,
    // together with its name token.
    ASSERT_TRUE(CompileObjectReference(t, true, false, constantByte, ref));
    EXPECT_TRUE(ref.isConstant);
    EXPECT_TRUE(ref.constant.isFloat);
    EXPECT_EQ(static_cast<std::uint32_t>(ref.constant.value), 0x3FC00000u);
    EXPECT_EQ(ref.constantName->text, "RATE");
    EXPECT_EQ(t->kind, tkEndOfLine);
}

TEST(ChildCalls, Messages)
{
    struct TCase {
        std::string_view statement;
        std::string_view message;
    };
    // The PRI method and the constant reached with a dot are both refused as not public. The
    // object name in the message keeps the case it was written in.
    const TCase cases[] = {
        {"SER.hidden", "hidden is not a public symbol inside object SER"},
        {"ser.BAUD", "BAUD is not a public symbol inside object ser"},
        {"ser.nothing", "Unable to locate method/constant in Object"},
        {"ser.start(1)", "Wrong number of parameters, 2 expected"},
        {"ser.start(1, 2, 3)", "Wrong number of parameters, 2 expected"},
        {"ser.5", "Expected Unique Name"},
        {"ser start", "Expected \"#\" or \".\""},
        {"ser[1] start", "Expected \".\""},
        {"ser[].start(1, 2)", "Expected a valid expression"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.statement));
        TTwoObjects f;
        TPObject *parent =
            f.load("OBJ\n  ser[2] : \"uart\"\nPUB go\n  " + std::string(c.statement) + "\n");
        f.ctx.CurrentObject = parent;
        PToken t = TConFixture::firstTokenNamed(parent->methodList, "ser");
        // The first case spells the object SER, so the lowercase search may find nothing.
        if (!t)
            t = TConFixture::firstTokenNamed(parent->methodList, "SER");
        TObjectReference ref;
        EXPECT_FALSE(CompileObjectReference(t, false, false, constantByte, ref));
        EXPECT_EQ(f.firstError(), c.message);
    }
}

// The whole way: files on disk, the driver loading the child through the OBJ block, the
// parent's constants and code reading the child's constants.
TEST(ChildConstants, ThroughTheCompileDriver)
{
    TempDir dir;
    // OBJ "child" is looked up through the search path and loads Child.spin.
    dir.write("Child.spin", "CON\n  BAUD = 9600\n  RATE = 2.5\nVAR\n  long a, b\nPUB start\n");
    dir.write("Main.spin", "CON\n  SPEED = ser#BAUD * 2\n  HALF = ser#RATE / 2.0\n"
                           "OBJ\n  ser[2] : \"child\"\nPUB go\n  ser[1].start\n");
    TCompileContext ctx;
    TCompilationScope scope(ctx);
    ctx.settings.SearchPaths = {dir.path().string()};
    ASSERT_TRUE(CompileTopFile("Main"));
    EXPECT_EQ(ctx.ErrorList.count, 0);
    TPObject *top = FindLoadedObject("Main")->object();
    // 9600 * 2 = 19200, and 2.5 / 2.0 = 1.25, whose single-precision bits are 0x3FA00000.
    EXPECT_EQ(FindSymbol(*top, "SPEED")->value, 19200);
    EXPECT_EQ(static_cast<std::uint32_t>(FindSymbol(*top, "HALF")->value), 0x3FA00000u);
    EXPECT_EQ(FindSymbol(*top, "ser")->info, 2);
    EXPECT_EQ(FindSymbol(*top, "ser")->fileText, "child");
}

TEST(ChildConstants, DriverReportsAMissingChildConstant)
{
    TempDir dir;
    dir.write("Child.spin", "CON\n  BAUD = 9600\nPUB start\n");
    dir.write("Main.spin", "CON\n  SPEED = ser#BAUDRATE\nOBJ\n  ser : \"child\"\nPUB go\n");
    TCompileContext ctx;
    TCompilationScope scope(ctx);
    ctx.settings.SearchPaths = {dir.path().string()};
    EXPECT_FALSE(CompileTopFile("Main"));
    ASSERT_GE(ctx.ErrorList.count, 1);
    EXPECT_EQ(ctx.ErrorList[0].text, "Main(2,15) Error : Unable to locate method/constant in Object");
}
