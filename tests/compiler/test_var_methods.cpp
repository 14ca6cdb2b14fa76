// VAR layout, method declarations, local layout and the object header.
#include "test_codegen_fixture.h"

#include <gtest/gtest.h>

namespace {

// Sizes are mixed and in no size order, so grouping by size and declaration order give different
// layouts.
const char *const kVarLines = "  byte a\n  long b\n  word c[3]\n  byte d\n";

TEST(VarLayout, GroupedBySize)
{
    // Under VAR, longs come first, then words, then bytes, each in declaration order. So b is at 0
    // and c[3] at 4..9. Then a is at 10 and d at 11, for 12 bytes in all.
    TCodegenFixture f(std::string("VAR\n") + kVarLines + "PUB main\n");
    ASSERT_TRUE(f.compile());
    EXPECT_EQ(f.symbol("b")->value, 0);
    EXPECT_EQ(f.symbol("c")->value, 4);
    EXPECT_EQ(f.symbol("a")->value, 10);
    EXPECT_EQ(f.symbol("d")->value, 11);
    EXPECT_EQ(f.obj->varSize, 12);
}

TEST(VarLayout, DeclarationOrderReportsAlignment)
{
    // Under VARX with extensions, declaration order is kept. This gives a=0, b=1, c=1+4=5 and
    // d=5+6=11. The misaligned long and word are each reported, and compilation fails.
    TCodegenFixture f(std::string("VARX\n") + kVarLines + "PUB main\n", kOptExtensions);
    EXPECT_FALSE(f.compile());
    EXPECT_EQ(f.symbol("a")->value, 0);
    EXPECT_EQ(f.symbol("b")->value, 1);
    EXPECT_EQ(f.symbol("c")->value, 5);
    EXPECT_EQ(f.symbol("d")->value, 11);
    ASSERT_EQ(f.errors().size(), 2u);
    EXPECT_EQ(f.errors()[0], "b not Long aligned");
    EXPECT_EQ(f.errors()[1], "c not Word aligned");
}

TEST(VarLayout, Errors)
{
    struct TCase {
        const char *source;
        const char *message;
    } cases[] = {
        {"VAR\n  long a, a\nPUB main\n", "Symbol a is already defined!"},
        {"VAR\n  a\nPUB main\n", "Expected Long, Word or Byte"},
        {"VAR\n long a b\nPUB main\n", "Expected \",\" or End of Line"},
        {" VAR\n  long a\nPUB main\n", "Block must start in column 0"},
    };
    for (const TCase &c : cases)
        expectCompileError(c.source, c.message, c.source);
}

TEST(VarLayout, Listing)
{
    // The third constructor argument turns on the listing, which is indexed line by line below.
    TCodegenFixture f("VAR\n  long b\n  byte a\nPUB main\n", 0, true);
    ASSERT_TRUE(f.compile());
    const std::vector<std::string> &l = f.listing();
    ASSERT_GE(l.size(), 6u);
    EXPECT_EQ(l[1], "VBASE Global Variables");
    EXPECT_EQ(l[3], "VBASE : 0000 LONG Size 0004 Variable b");
    EXPECT_EQ(l[4], "VBASE : 0004 BYTE Size 0001 Variable a");
}

TEST(MethodDeclaration, FrameOfParametersAliasAndLocals)
{
    // Result sits at 0 and the parameters x and y at 4 and 8. The alias r shares offset 0 with
    // Result. Locals follow at 12: t, then buf[4] at 16..31, then u at 32.
    TCodegenFixture f("PUB go(x, y) : r | t, buf[4], u\n  r := x + y + t + buf[1] + u\n");
    ASSERT_TRUE(f.compile()) << f.errors()[0];
    PToken m = f.method(1);
    ASSERT_NE(m, nullptr);
    std::vector<std::pair<std::string, int>> frame;
    for (PToken l = m->child1; l; l = l->next)
        frame.emplace_back(l->text, l->value);
    std::vector<std::pair<std::string, int>> expected = {{"Result", 0}, {"x", 4},  {"y", 8}, {"r", 0},
                                                         {"t", 12},     {"buf", 16}, {"u", 32}};
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(m->info, 2);
    // The high half of the method's table entry holds the local size. Here that is t (4) + buf
    // (16) + u (4) = 24 bytes.
    EXPECT_EQ(f.longAt(4) >> 16, 24u);
}

TEST(MethodDeclaration, Errors)
{
    struct TCase {
        const char *source;
        const char *message;
    } cases[] = {
        {"PUB go()\n", "Expected unique parameter name"},
        {"PUB go(a, a)\n", "Symbol a is already defined!"},
        {"PUB go(result)\n", "Symbol result is already defined!"},
        {"PUB go\nPUB go\n", "Symbol go is already defined!"},
        {"PRI go\n", "Object requires at least one PUB block"},
        {"PUB go | a, a\n", "Symbol a is already defined!"},
        {"PUB go : x extra\n", "Expected End of Line"},
    };
    for (const TCase &c : cases)
        expectCompileError(c.source, c.message, c.source);
}

TEST(MethodDeclaration, ResultAlias)
{
    TCodegenFixture f("PUB go : result\n  result := 1\nPUB two : ok\n  ok := 2\n");
    ASSERT_TRUE(f.compile());
    int locals = 0;
    // Naming the alias "result" adds no frame entry, so only Result remains.
    for (PToken l = f.method(1)->child1; l; l = l->next)
        ++locals;
    EXPECT_EQ(locals, 1);
    EXPECT_EQ(hexBytes(f.code(2)), "37 00 61");
}

TEST(MethodDeclaration, IndicesPubFirstAndHeader)
{
    TCodegenFixture f("PRI p\nPUB a\nPUB b\n");
    ASSERT_TRUE(f.compile());
    // PUB methods are numbered before PRI ones, whatever the source order. So p comes last.
    EXPECT_EQ(f.symbol("a")->value, 1);
    EXPECT_EQ(f.symbol("b")->value, 2);
    EXPECT_EQ(f.symbol("p")->value, 3);
    // Header: 16 bytes of tables plus three one-byte methods, rounded to 20; 4 in byte 2.
    EXPECT_EQ(f.longAt(0), 0x00040014u);
    // Each method entry's low half gives its code offset. The three one-byte bodies start at 16,
    // 17 and 18, just after the 16-byte table.
    EXPECT_EQ(f.longAt(4) & 0xFFFF, 16u);
    EXPECT_EQ(f.longAt(8) & 0xFFFF, 17u);
    EXPECT_EQ(f.longAt(12) & 0xFFFF, 18u);
}

TEST(MethodDeclaration, AssignmentOperatorsMerge)
{
    TCodegenFixture f("VAR\n  long x\nPUB go\n  x += 1\n  x := x == 1\n");
    ASSERT_TRUE(f.compile());
    // The body starts at x, so its next token is the merged "+=" operator, which is one token by
    // the time compilation has run.
    PToken body = f.method(1)->child0;
    ASSERT_NE(body->next, nullptr);
    EXPECT_EQ(body->next->text, "+=");
    EXPECT_EQ(body->next->kind, static_cast<std::uint32_t>(tkOperator));
    EXPECT_EQ(body->next->value, 12);
    EXPECT_EQ(body->next->info, 12);
    EXPECT_EQ(hexBytes(f.code()), "36 42 4C 40 36 FC 41");
}

TEST(MethodDeclaration, TooManyMethodsReported)
{
    std::string source;
    // Produces 255 PUB methods, one more than the limit in the message.
    for (int i = 0; i < 255; ++i)
        source += "PUB m" + std::to_string(i) + "\n";
    TCodegenFixture f(source);
    EXPECT_FALSE(f.compile());
    ASSERT_FALSE(f.errors().empty());
    EXPECT_EQ(f.errors()[0], "Object exceeds the limit of 254 methods");
}

TEST(MethodDeclaration, LocalArrayCountFromConstant)
{
    TCodegenFixture f("CON\n  N = 3\nPUB go | buf[N], z\n  z := buf[2]\n");
    ASSERT_TRUE(f.compile());
    // With N = 3, buf takes 12 bytes and z takes 4, giving 16 bytes of locals.
    EXPECT_EQ(f.longAt(4) >> 16, 16u);
    EXPECT_EQ(hexBytes(f.code()), "37 00 DC 04 71");
}

TEST(MethodDeclaration, ListingHeader)
{
    TCodegenFixture f("PUB main | x\n  x := 5\n", 0, true);
    ASSERT_TRUE(f.compile());
    const std::vector<std::string> &l = f.listing();
    ASSERT_GE(l.size(), 7u);
    // The local x is counted as one extra stack long.
    EXPECT_EQ(l[1], "Spin Block main with 0 Parameters and 1 Extra Stack Longs. Method 1");
    EXPECT_EQ(l[2], "PUB main | x");
    EXPECT_EQ(l[3], "");
    EXPECT_EQ(l[4], "Local Parameter DBASE:0000 - Result");
    EXPECT_EQ(l[5], "Local Variable  DBASE:0004 - x");
}

} // namespace
