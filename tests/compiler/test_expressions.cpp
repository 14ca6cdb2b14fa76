// Expression code: each row is one statement in the first method of a small object
// (x and y the first and second long of VAR, a and b the method's parameters, go the
// method with index 3) and the bytes it must compile to.
#include "test_codegen_fixture.h"

#include <gtest/gtest.h>

namespace {

// Short alias for kOptGenericSafe. Some rows compile the same statement with and without it and
// expect different bytes, as the two "x := 3" rows show.
constexpr std::uint32_t kSafe = kOptGenericSafe;

// One table row. The statement is placed in main by program(), the optimisation bits go to the
// fixture, and the expected bytes are compared only after both sides pass through hexBytes.
struct TByteCase {
    const char *name;
    const char *statement;
    std::uint32_t optimisations;
    std::vector<int> bytes;
};

// Builds the same object around every statement. The statement becomes the single body line of
// main, after two spaces of indent, so it must be one line with no newline of its own. The VAR
// block, the other methods and the DAT long stay fixed, so addresses and method indices agree
// across all rows.
std::string program(const std::string &statement)
{
    // Changing this text, such as the order of the VAR names or the parameter count of go, changes
    // the expected bytes of many rows. It also changes the error rows, which reuse this wrapper.
    return "VAR\n  long x, y\n  byte c\n  word w[4]\n"
           "PUB main(a, b) | i\n  " + statement + "\n"
           "PUB two\n"
           "PUB go(p, q)\n  return p + q\n"
           "DAT\nlabel long 7\n";
}

// Each row's expected bytes cover only main's code, as returned by f.code() with no arguments.
// Pairs with the same statement but different optimisation bits check that the option changes the
// output: "x := -6", "x := 3" and "x := 2 + 3".
const TByteCase kByteCases[] = {
    {"small constant", "x := 5", 0, {0x38, 0x05, 0x41}},
    {"power of two", "x := 1024", 0, {0x37, 0x09, 0x41}},
    {"minus one", "x := -1", 0, {0x34, 0x41}},
    {"small negative complemented", "x := -6", 0, {0x38, 0x05, 0xE7, 0x41}},
    {"fast constants", "x := -6", kOptFastConstants, {0x3B, 0xFF, 0xFF, 0xFF, 0xFA, 0x41}},
    {"mask form without safe", "x := 3", 0, {0x37, 0x21, 0x41}},
    {"byte form with safe", "x := 3", kSafe, {0x38, 0x03, 0x41}},
    {"parameters and result", "result := a + b", 0, {0x64, 0x68, 0xEC, 0x61}},
    {"register bit write", "OUTA[3] := 1", 0, {0x36, 0x37, 0x21, 0x3D, 0xB4}},
    {"post increment statement", "x++", 0, {0x42, 0x2E}},
    {"post increment in expression", "y := x++", 0, {0x42, 0xAE, 0x45}},
    {"call as statement", "go(1, 2)", 0, {0x01, 0x36, 0x37, 0x00, 0x05, 0x03}},
    {"trapped call with result", "x := \\go(1, 2)", 0, {0x02, 0x36, 0x37, 0x00, 0x05, 0x03, 0x41}},
    {"negate in place", "-x", 0, {0x42, 0x46}},
    {"not register in place", "!OUTA", 0, {0x3F, 0xD4, 0x47}},
    {"folded sum", "x := 2 + 3", kOptFoldConstants, {0x38, 0x05, 0x41}},
    {"unfolded sum", "x := 2 + 3", 0, {0x37, 0x00, 0x37, 0x21, 0xEC, 0x41}},
    // End address: code at 20 (three methods, one DAT long) plus 11.
    {"lookup range", "y := LOOKDOWNZ(x : 1..3)", 0, {0x35, 0x38, 0x1D, 0x40, 0x36, 0x37, 0x21, 0x13, 0x0F, 0x45}},
    {"chained assignment", "x := y := 0", 0, {0x35, 0x46, 0x80, 0x41}},
    {"compound assignment", "x += 1", 0, {0x36, 0x42, 0x4C}},
    {"compound assignment kept", "y := x += 1", 0, {0x36, 0x42, 0xCC, 0x45}},
    {"comparison assignment", "x =>= 1", 0, {0x36, 0x42, 0x5E}},
    {"pre decrement", "--x", 0, {0x42, 0x36}},
    {"sign extend byte", "~x", 0, {0x42, 0x10}},
    {"post set", "x~~", 0, {0x42, 0x1C}},
    {"random reverse kept", "y := x?", 0, {0x42, 0x8C, 0x45}},
    {"byte variable", "c := 1", 0, {0x36, 0x89, 0x10}},
    {"word array", "w[i] := c", 0, {0x88, 0x10, 0x6C, 0xB9, 0x08}},
    {"word increment size", "w[0]++", 0, {0x35, 0xBA, 0x08, 0x2C}},
    {"address of variable", "x := @y", 0, {0x47, 0x41}},
    {"address of local", "x := @i", 0, {0x6F, 0x41}},
    {"DAT label read", "x := label", 0, {0xC4, 0x10, 0x41}},
    {"memory read", "x := BYTE[a]", 0, {0x64, 0x80, 0x41}},
    {"memory indexed write", "LONG[a][2] := 0", 0, {0x35, 0x64, 0x37, 0x00, 0xD1}},
    {"size override", "x.BYTE[1] := 0", 0, {0x35, 0x36, 0x99, 0x00}},
    {"register range", "x := INA[7..4]", 0, {0x37, 0x22, 0x37, 0x01, 0x3E, 0x92, 0x41}},
    {"spr read", "x := SPR[4]", 0, {0x37, 0x01, 0x24, 0x41}},
    {"precedence", "x := a + b * 2", 0, {0x64, 0x68, 0x37, 0x00, 0xF4, 0xEC, 0x41}},
    {"left grouping", "x := a - b - 1", 0, {0x64, 0x68, 0xED, 0x36, 0xED, 0x41}},
    {"parentheses", "x := (a + b) * 2", 0, {0x64, 0x68, 0xEC, 0x37, 0x00, 0xF4, 0x41}},
    {"unary operator", "x := -a", 0, {0x64, 0xE6, 0x41}},
    {"logical not", "x := NOT a AND b", 0, {0x64, 0xFF, 0x68, 0xF0, 0x41}},
    {"fold constant unary pair", "x := -(5)", kOptFoldConstantUnaryPairs, {0x37, 0x41, 0x41}},
    {"strsize statement drops value", "STRSIZE(a)", 0, {0x64, 0x16, 0x37, 0x01, 0x14}},
    {"strcomp", "x := STRCOMP(a, b)", 0, {0x64, 0x68, 0x17, 0x41}},
    {"bytemove", "BYTEMOVE(a, b, 4)", 0, {0x64, 0x68, 0x37, 0x01, 0x1C}},
    {"waitcnt", "WAITCNT(CNT + 100)", 0, {0x3F, 0x91, 0x38, 0x64, 0xEC, 0x23}},
    {"locknew value", "x := LOCKNEW", 0, {0x29, 0x41}},
    {"locknew statement", "LOCKNEW", 0, {0x2D}},
    {"lockset statement", "LOCKSET(1)", 0, {0x36, 0x2E}},
    {"lockclr value", "x := LOCKCLR(1)", 0, {0x36, 0x2B, 0x41}},
    {"cogid", "x := COGID", 0, {0x3F, 0x89, 0x41}},
    {"clkmode", "x := CLKMODE", 0, {0x38, 0x04, 0x80, 0x41}},
    {"clkfreq", "x := CLKFREQ", 0, {0x35, 0xC0, 0x41}},
    {"chipver", "x := CHIPVER", 0, {0x34, 0x80, 0x41}},
    {"reboot", "REBOOT", 0, {0x37, 0x06, 0x35, 0x20}},
    {"return value", "return a", 0, {0x64, 0x33}},
    {"abort plain", "abort", 0, {0x30}},
    {"constant instruction", "x := CONSTANT(3 * 4)", kSafe, {0x38, 0x0C, 0x41}},
    {"float instruction", "x := FLOAT(3) / 2.0", 0, {0x3B, 0x3F, 0xC0, 0x00, 0x00, 0x41}},
    {"trunc instruction", "x := TRUNC(2.9)", 0, {0x37, 0x00, 0x41}},
    {"bytecode", "BYTECODE(1, 258)", 0, {0x01, 0x02}},
    {"cognew assembly", "x := COGNEW(a, b)", 0, {0x34, 0x64, 0x68, 0x28, 0x41}},
    {"cognew spin method", "COGNEW(go(1, 2), @y)", 0,
     {0x36, 0x37, 0x00, 0x39, 0x02, 0x03, 0x47, 0x15, 0x2C}},
    {"coginit spin method", "COGINIT(1, go(1, 2), @y)", 0,
     {0x36, 0x37, 0x00, 0x39, 0x02, 0x03, 0x47, 0x15, 0x36, 0x3F, 0x8F, 0x37, 0x61, 0xD1, 0x2C}},
    {"unary limit against zero", "x := |>a", 0, {0x64, 0x35, 0xE4, 0x41}},
    {"object base", "x := @@a", 0, {0x64, 0x97, 0x00, 0x41}},
    {"true constant", "x := TRUE", 0, {0x34, 0x41}},
};

// Runs every row in one test rather than one test per row. A failing row therefore does not stop
// the rows after it.
TEST(ExpressionBytes, TableOfStatements)
{
    for (const TByteCase &c : kByteCases) {
        // Tags every failure inside this iteration with the row name, so a failing expectation
        // points to its row.
        SCOPED_TRACE(std::string(c.name));
        // A fresh fixture per row, so nothing from an earlier compile carries over.
        TCodegenFixture f(program(c.statement), c.optimisations);
        const bool compiled = f.compile();
        // errors()[0] is read only when the list is non-empty. A failed compile with no messages
        // prints an empty string.
        EXPECT_TRUE(compiled) << (f.errors().empty() ? "" : f.errors()[0]);
        // Skips the byte check after a failed compile, so one bad row reports one failure rather
        // than a second one about empty code.
        if (!compiled)
            continue;
        // Compared as hex text, so a mismatch prints both sequences readably. The row name and
        // statement are streamed again next to the mismatch.
        EXPECT_EQ(hexBytes(f.code()), hexBytes(c.bytes)) << c.name << " (" << c.statement << ")";
    }
}

TEST(ExpressionBytes, LookupEndAddress)
{
    // The only method of an object without DAT and OBJ blocks: code at offset 8; the
    // end address 19 follows $36 and the write of y comes after the end label.
    TCodegenFixture f("VAR\n  long x, y\nPUB main\n  y := LOOKUP(x : 10, 20)\n");
    // ASSERT ends the test on failure, so code() is never read from a failed compile.
    ASSERT_TRUE(f.compile());
    EXPECT_EQ(hexBytes(f.code()), "36 38 13 40 38 0A 10 38 14 10 0F 45");
}

TEST(ExpressionBytes, StringGoesBehindTheCode)
{
    // Code at offset 8: $87 and the two-byte address 13, the write, the RETURN, then
    // "hi" and its 0.
    TCodegenFixture f("VAR\n  long x\nPUB main\n  x := STRING(\"hi\")\n");
    ASSERT_TRUE(f.compile());
    // Unlike the table, this call passes (1, true), and the expected text includes the bytes
    // placed after the method's code.
    std::vector<int> code = f.code(1, true);
    EXPECT_EQ(hexBytes(code), "87 80 0D 41 32 68 69 00");
}

TEST(ExpressionBytes, StringAddressOneByteWithSafe)
{
    TCodegenFixture f("VAR\n  long x\nPUB main\n  x := STRING(\"hi\")\n", kOptGenericSafe);
    ASSERT_TRUE(f.compile());
    // With kOptGenericSafe the address takes one byte instead of two, so the string starts one
    // byte earlier. The code starts at 8 and runs four bytes, so the string starts at 12, the 0C
    // that follows 87.
    EXPECT_EQ(hexBytes(f.code(1, true)), "87 0C 41 32 68 69 00");
}

// One error row: a statement for program() and the exact message expectCompileError must find.
struct TErrorCase {
    const char *name;
    const char *statement;
    const char *message;
};

// "-FOO" relies on FOO being a constant from the CON block added in Messages. "go(1)" relies on go
// taking two parameters in program().
const TErrorCase kErrorCases[] = {
    {"abort in expression", "x := ABORT", "Expected Instruction, Method, Unary Operator or Variable"},
    {"clkfreq as statement", "CLKFREQ", "Expected Variable, Constant or Register"},
    {"dollar", "x := $", "$ Not valid outside DAT Block"},
    {"string value range", "x := STRING(0)", "Expected value between 1 & 255"},
    {"unknown name", "x := nothing", "Unresolved Symbol - nothing"},
    {"constant is no variable", "-FOO", "Invalid Variable in SPIN FOO"},
    {"bare variable statement", "x", "Expected Operator"},
    {"value instruction in expression", "x := WAITCNT(1)", "Expected Instruction, Method, Unary Operator or Variable"},
    {"wrong argument count", "go(1)", "Wrong number of parameters, 2 expected"},
    {"empty lookup", "x := LOOKUP(a :)", "Expected a valid expression"},
};

// The CON block is added only here, so FOO exists for the error rows while the byte table never
// defines it.
TEST(ExpressionErrors, Messages)
{
    for (const TErrorCase &c : kErrorCases)
        expectCompileError("CON\n  FOO = 1\n" + program(c.statement), c.message, c.name);
}

TEST(ExpressionWarnings, RawFloatInSpinExpression)
{
    // Default optimisations. The program must still compile despite the warning, and its bytes are
    // checked too.
    TCodegenFixture f(program("x := 1.5 + 2"));
    ASSERT_TRUE(f.compile());
    // Exactly one warning is allowed, so any extra warning this statement starts to produce fails
    // the test.
    ASSERT_EQ(f.warnings().size(), 1u);
    EXPECT_EQ(f.warnings()[0], "SPIN expression contains raw Float");
    EXPECT_EQ(hexBytes(f.code()), "3B 3F C0 00 00 37 00 EC 41");
}

TEST(ExpressionBytes, EncodeConstantForms)
{
    // Expected forms differ in length by value: zero takes one byte, the next rows take two, and
    // 0x12345 takes four.
    EXPECT_EQ(EncodeConstant(0, false, false, false), std::string("\x35"));
    EXPECT_EQ(EncodeConstant(0x7FFFFFFF, false, false, false), std::string("\x37\x3E"));
    EXPECT_EQ(EncodeConstant(0xFFFFFFFD, false, false, false), std::string("\x37\x40"));
    EXPECT_EQ(EncodeConstant(0xFFFFFF00, false, false, false), std::string("\x37\x67"));
    EXPECT_EQ(EncodeConstant(16, true, false, false), std::string("\x38\x10"));
    EXPECT_EQ(EncodeConstant(0x12345, false, false, false), std::string("\x3A\x01\x23\x45"));
    // Round trip over every mask index. Only values that encode as a two-byte mask push are
    // checked; other encodings are skipped.
    for (int m = 0; m < 128; ++m) {
        std::string bytes = EncodeConstant(MaskConstantValue(static_cast<std::uint8_t>(m)), false, false, false);
        if (bytes.size() == 2 && static_cast<std::uint8_t>(bytes[0]) == kOpPushMask) {
            // Compares values, not indices, so a different index that yields the same value still
            // passes.
            EXPECT_EQ(MaskConstantValue(static_cast<std::uint8_t>(bytes[1])), MaskConstantValue(static_cast<std::uint8_t>(m)));
        }
    }
}

TEST(ExpressionBytes, JumpOffsets)
{
    // Tested edges: 62 and -2 take one byte, while 63 and -65 take two.
    EXPECT_EQ(*EncodeJumpOffset(62), std::string("\x3E"));
    EXPECT_EQ(*EncodeJumpOffset(63), std::string("\x80\x3F"));
    EXPECT_EQ(*EncodeJumpOffset(-2), std::string("\x7E"));
    EXPECT_EQ(*EncodeJumpOffset(-65), std::string("\xFF\xBF"));
    EXPECT_EQ(*EncodeJumpOffset(0x3FFF), std::string("\xBF\xFF"));
    // 0x3FFF still encodes, but 0x4000 and -0x4001 return an empty optional rather than a wrong
    // encoding.
    EXPECT_FALSE(EncodeJumpOffset(0x4000).has_value());
    EXPECT_FALSE(EncodeJumpOffset(-0x4001).has_value());
}

} // namespace
