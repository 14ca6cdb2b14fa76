// Statement code: control flow, jumps and their fix-ups, as raw bytes of small methods.
#include "test_codegen_fixture.h"

#include <gtest/gtest.h>

namespace {

// x and y the first two VAR longs, i the first local of a method without parameters.
std::string method(const std::string &body)
{
    // Bodies bring their own indentation, two spaces for each statement of main, and are appended
    // after main's header unchanged.
    return "VAR\n  long x, y\nPUB main | i\n" + body;
}

// One row of the byte table: a method body, the optimisation flags handed to the fixture, and the
// expected code as hexBytes prints it, upper-case pairs separated by single spaces.
struct TStatementCase {
    const char *name;
    const char *body;
    std::uint32_t optimisations;
    const char *bytes;
};

// In the if rows the byte after 0A counts the bytes it skips: in "if with one-byte block" it is
// 02, the length of 46 2E, and in "if else" 04 skips 46 2E 04 02 and lands on the else block. The
// two "quit in case" rows share their body, so their only difference, 37 02 against 38 08, is what
// kOptGenericSafe changes.
const TStatementCase kCases[] = {
    {"if with one-byte block", "  if x\n    y++\n", 0, "40 0A 02 46 2E"},
    {"ifnot", "  ifnot x\n    y++\n", 0, "40 0B 02 46 2E"},
    {"if else", "  if x\n    y++\n  else\n    y--\n", 0, "40 0A 04 46 2E 04 02 46 3E"},
    {"if elseif", "  if x\n    y++\n  elseif y\n    y--\n", 0, "40 0A 04 46 2E 04 05 44 0A 02 46 3E"},
    {"repeat count empty", "  repeat 10\n", 0, "38 0A 08 02 09 7E"},
    {"repeat plain", "  repeat\n    x++\n", 0, "42 2E 04 7C"},
    {"repeat from to", "  repeat i from 0 to 9\n    x++\n", 0, "35 65 42 2E 35 38 09 66 02 78"},
    {"repeat from to step", "  repeat i from 0 to 9 step 2\n    x++\n", 0,
     "35 65 42 2E 37 00 35 38 09 66 06 76"},
    {"repeat while", "  repeat while x\n    y++\n", 0, "40 0A 04 46 2E 04 79"},
    {"repeat until", "  repeat until x\n    y++\n", 0, "40 0B 04 46 2E 04 79"},
    {"repeat post while", "  repeat\n    y++\n  while x\n", 0, "46 2E 40 0B 7B"},
    {"repeat post until", "  repeat\n    y++\n  until x\n", 0, "46 2E 40 0A 7B"},
    {"quit in count", "  repeat 3\n    quit\n", 0, "37 21 08 04 0B 02 09 7C"},
    {"next in plain", "  repeat\n    next\n", 0, "04 7E 04 7C"},
    {"quit in plain", "  repeat\n    quit\n", 0, "04 02 04 7C"},
    {"next in count", "  repeat 3\n    next\n", 0, "37 21 08 04 04 00 09 7C"},
    {"quit in case in repeat", "  repeat\n    case x\n      1: quit\n", 0,
     "38 15 40 36 0D 01 0C 37 02 14 04 03 0C 04 71"},
    {"quit in case with safe", "  repeat\n    case x\n      1: quit\n", kOptGenericSafe,
     "38 15 40 36 0D 01 0C 38 08 14 04 03 0C 04 71"},
    {"case with other", "  case x\n    1: y := 1\n    other: y := 0\n", 0, "38 14 40 36 0D 03 35 45 0C 36 45 0C"},
    {"case range", "  case x\n    1..3, 7: y := 1\n", 0, "38 18 40 36 37 21 0E 05 37 22 0D 01 0C 36 45 0C"},
    {"return and appended return", "  return\n", 0, "32"},
};

TEST(StatementBytes, Table)
{
    // Each row compiles in its own fixture, and SCOPED_TRACE adds the row's name to every failure
    // raised inside the loop.
    for (const TStatementCase &c : kCases) {
        SCOPED_TRACE(std::string(c.name));
        TCodegenFixture f(method(c.body), c.optimisations);
        const bool compiled = f.compile();
        // A failed compile reports its first error, if there is one, and the loop moves to the
        // next row without comparing bytes.
        EXPECT_TRUE(compiled) << (f.errors().empty() ? "" : f.errors()[0]);
        if (!compiled)
            continue;
        EXPECT_EQ(hexBytes(f.code()), c.bytes) << c.name;
    }
}

TEST(StatementBytes, ForwardJumpOf63TakesTwoBytes)
{
    // 31 two-byte statements and one one-byte statement: a 63-byte block.
    std::string block;
    for (int i = 0; i < 31; ++i)
        block += "    x++\n";
    std::string body63 = "  if x\n" + block + "    abort\n";
    TCodegenFixture f(method(body63));
    ASSERT_TRUE(f.compile());
    std::vector<int> code = f.code();
    ASSERT_GE(code.size(), 4u);
    // code[1] is the conditional jump seen in the table's if rows. With 63 bytes to skip, its
    // operand grows to two bytes: 80, then 3F, which is 63.
    EXPECT_EQ(code[1], 0x0A);
    EXPECT_EQ(code[2], 0x80);
    EXPECT_EQ(code[3], 0x3F);
    // The same 31 increments without abort give a 62-byte block, whose operand is the single byte
    // 62. So 62 and 63 sit on either side of the change to two bytes.
    std::string body62 = "  if x\n" + block + "\n";
    TCodegenFixture g(method(body62));
    ASSERT_TRUE(g.compile());
    EXPECT_EQ(g.code()[2], 62);
}

TEST(StatementBytes, LongBackwardJump)
{
    std::string block;
    for (int i = 0; i < 40; ++i)
        block += "    x++\n";
    // Forty increments at two bytes each make the 80-byte block. A plain repeat ends in one
    // backward jump with nothing after it, which is why the code is exactly 83 bytes.
    TCodegenFixture f(method("  repeat\n" + block));
    ASSERT_TRUE(f.compile());
    std::vector<int> code = f.code();
    // JMP back over 80 bytes of block and its own 3 bytes: -83 = $FF $AD.
    ASSERT_EQ(code.size(), 83u);
    EXPECT_EQ(hexBytes({code[80], code[81], code[82]}), "04 FF AD");
}

TEST(StatementBytes, SixtyFourClausesCompile)
{
    std::string body = "  if x\n    y++\n";
    // The IF, these 62 ELSEIFs and the ELSE make 64 clauses, and they compile.
    for (int i = 0; i < 62; ++i)
        body += "  elseif x\n    y++\n";
    body += "  else\n    y--\n";
    TCodegenFixture f(method(body));
    EXPECT_TRUE(f.compile());
    TCodegenFixture g(method(body + "  elseif x\n    y++\n"));
    // An ELSEIF after the ELSE is not a clause of this IF.
    EXPECT_FALSE(g.compile());
    // The IF and 64 ELSEIFs make 65 clauses, one more than the 64 that compile above, and the
    // first error names the limit.
    std::string over = "  if x\n    y++\n";
    for (int i = 0; i < 64; ++i)
        over += "  elseif x\n    y++\n";
    TCodegenFixture h(method(over));
    EXPECT_FALSE(h.compile());
    ASSERT_FALSE(h.errors().empty());
    EXPECT_EQ(h.errors()[0], "Exceeded limit of 64 ELSEIF statements");
}

TEST(StatementErrors, Messages)
{
    // Each body must fail with the given first message. For example, a FROM loop must continue
    // with TO, and only STEP may follow TO, so an UNTIL there yields "Expected STEP".
    struct TCase {
        const char *body;
        const char *message;
    } cases[] = {
        {"  next\n", "NEXT/QUIT must be used in a REPEAT block"},
        {"  if\n    x++\n", "Expected condition for \"IF\""},
        {"  case x\n    other: y := 0\n", "No Case statements"},
        {"  repeat i to 3\n", "Expected FROM"},
        {"  repeat i from 1 step 3\n", "Expected TO"},
        {"  repeat i from 1 to 2 until 3\n", "Expected STEP"},
        {"  repeat from\n", "Expected Expression, WHILE or UNTIL"},
        {"  else\n", "Expected Variable or Instruction"},
    };
    for (const TCase &c : cases)
        expectCompileError(method(c.body), c.message, c.body);
}

TEST(StatementErrors, RepeatNestingIsBounded)
{
    std::string body;
    // Each repeat sits one column deeper than the last, from 2 to 102 spaces, so the 101 loops
    // nest rather than follow one another; 101 is one past the limit.
    for (int i = 0; i < 101; ++i)
        body += std::string(static_cast<std::size_t>(2 + i), ' ') + "repeat\n";
    // 104 spaces put the increment deeper than the innermost repeat at 102, so it becomes that
    // repeat's body.
    body += std::string(104, ' ') + "x++\n";
    TCodegenFixture f(method(body));
    EXPECT_FALSE(f.compile());
    ASSERT_FALSE(f.errors().empty());
    EXPECT_EQ(f.errors()[0], "Exceeded limit of 100 nested REPEAT blocks");
}

TEST(StatementNotes, UnusedParameterAndLocals)
{
    // The parameter a and the locals t and u are never read, while the named result r is assigned,
    // so only those three are listed, with the plural wording.
    TCodegenFixture f("PUB main(a) : r | t, u\n  r := 1\n");
    ASSERT_TRUE(f.compile());
    ASSERT_EQ(f.notes().size(), 1u);
    EXPECT_EQ(f.notes()[0], "Local variables : a, t, u appear unused");
    // Here result is Spin's implicit return value and counts as used, so a is the only name
    // listed, with the singular wording.
    TCodegenFixture g("PUB main(a)\n  result := 1\n");
    ASSERT_TRUE(g.compile());
    ASSERT_EQ(g.notes().size(), 1u);
    EXPECT_EQ(g.notes()[0], "Local variable : a appears unused");
}

TEST(StatementProgram, HandWorkedObject)
{
    // Two methods; main calls double in a counted loop and keeps the sum.
    TCodegenFixture f("VAR\n  long total\n"
                      "PUB main | n\n"
                      "  total := 0\n"
                      "  repeat n from 1 to 4\n"
                      "    total += double(n)\n"
                      "PRI double(v)\n"
                      "  return v * 2\n");
    ASSERT_TRUE(f.compile()) << (f.errors().empty() ? "" : f.errors()[0]);
    // Header: size, 3 longs before the object table, no entries.
    EXPECT_EQ(f.longAt(0) >> 16, 3u);
    EXPECT_EQ(f.longAt(0) & 0xFFFF, 36u);
    // main at 12 with one local long, double after it.
    EXPECT_EQ(f.longAt(4), 0x0004000Cu);
    // Main's sixteen listed bytes run from 12 to 27, so its RETURN at 28 is not among them.
    EXPECT_EQ(hexBytes(f.code(1)), "35 41 36 65 00 64 05 02 42 4C 36 37 01 66 02 74");
    EXPECT_EQ(hexBytes(f.code(2, true)), "64 37 00 F4 33 32");
    EXPECT_EQ(f.longAt(8) & 0xFFFF, 29u); // main ends with its RETURN at 28
}

} // namespace

namespace {

// A look-up whose end label would fall on 255: without "safe" the address is pushed as
// 256 in three bytes, which moves the label to 256; with "safe" 255 fits in two bytes.
TEST(StatementBytes, EndAddressNeverStaysAt255)
{
    std::string padding = "  BYTECODE(1";
    // One value before the loop and 238 from it make 239 one-byte values, so the look-up's code
    // starts at offset 239.
    for (int i = 1; i < 239; ++i)
        padding += ",1";
    padding += ")\n";
    const std::string source = "VAR\n  long x, y\nPUB main\n" + padding + "  y := LOOKUP(x : 10)\n";
    TCodegenFixture f(source);
    ASSERT_TRUE(f.compile());
    std::vector<int> code = f.code();
    // 249 total minus the 239 padding bytes leaves ten bytes for the look-up statement.
    ASSERT_EQ(code.size(), 249u);
    // The slice from 239 drops the padding. 39 01 00 is the three-byte push of 256 described
    // above, where the safe build has 38 FF, so its tail is one byte shorter.
    EXPECT_EQ(hexBytes(std::vector<int>(code.begin() + 239, code.end())), "36 39 01 00 40 38 0A 10 0F 45");
    TCodegenFixture g(source, kOptGenericSafe);
    ASSERT_TRUE(g.compile());
    code = g.code();
    EXPECT_EQ(hexBytes(std::vector<int>(code.begin() + 239, code.end())), "36 38 FF 40 38 0A 10 0F 45");
}

} // namespace

namespace {

// Broken and truncated statements are reported, never followed past the end of a list.
TEST(StatementErrors, TruncatedStatementsAreReported)
{
    const char *const bodies[] = {
        "x :=", "if", "repeat i from", "repeat i from 1 to", "case", "case x\n    1", "x := lookup(",
        "x := lookup(x", "x := (", "go(", "\\", "x := @", "byte", "byte[", "x := outa[1..", "x := spr",
        "cognew(", "coginit(1,", "x := string()", "x := -", "x++ ++", "next 1", "repeat\n    quit x",
        "repeat while", "repeat until", "return (", "x := 1 +", "x := constant(", "x := float(",
        "bytemove(1, 2)", "x := strsize()", "x~ := 1", "repeat\n  while", "x := @@",
        "elseif x", "other", "x := go", "x := 1 2", "lockset", "x := \\x",
    };
    for (const char *body : bodies) {
        // Every body sits two spaces into main. go(a) follows so that bodies naming go have a
        // method to find, and each body must fail and leave at least one error.
        TCodegenFixture f(std::string("VAR\n  long x\nPUB main | i\n  ") + body + "\nPUB go(a)\n");
        EXPECT_FALSE(f.compile()) << body;
        EXPECT_FALSE(f.errors().empty()) << body;
    }
}

} // namespace
