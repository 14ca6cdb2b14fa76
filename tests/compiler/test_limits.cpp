// Inputs at and past the sizes people write: deep nesting, huge files, very long lines,
// many symbols, many objects, and bytes that are no source at all. Each must end in a
// result (a program or diagnostics) within bounded time, never in a crash or a hang.
// The big variants carry the label `slow`; the everyday suite runs the small ones.
#include "test_limits_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace {

// Every single-method generator goes through this, so main always has locals x and y. The body
// must carry its own indent and newlines.
std::string method(const std::string &body)
{
    return "PUB main | x, y\n" + body;
}

// Wraps 1 in depth pairs of parentheses. For example, depth 2 gives "  x := ((1))".
std::string nestedParentheses(int depth)
{
    return method("  x := " + std::string(static_cast<std::size_t>(depth), '(') + "1" +
                  std::string(static_cast<std::size_t>(depth), ')') + "\n");
}

// Line i is indented i spaces, so each repeat sits inside the one above. The innermost statement
// gets depth+1 spaces. Depth 2 gives " repeat 2", "  repeat 2" and "   x++".
std::string nestedRepeats(int depth)
{
    std::string body;
    for (int i = 1; i <= depth; ++i)
        body += std::string(static_cast<std::size_t>(i), ' ') + "repeat 2\n";
    body += std::string(static_cast<std::size_t>(depth + 1), ' ') + "x++\n";
    return method(body);
}

// Same indentation scheme as nestedRepeats. Each condition compares with its own level number, so
// depth 3 tests x < 1, x < 2 and x < 3.
std::string nestedIfs(int depth)
{
    std::string body;
    for (int i = 1; i <= depth; ++i)
        body += std::string(static_cast<std::size_t>(i), ' ') + "if x < " + std::to_string(i) + "\n";
    body += std::string(static_cast<std::size_t>(depth + 1), ' ') + "y := x\n";
    return method(body);
}

// A program padded with comment lines to about `bytes`.
std::string bigSource(std::size_t bytes)
{
    std::string text = method("  x := 1\n");
    const std::string line = "' padding padding padding padding padding padding padding padding\n";
    // Reserves once so the ten-megabyte variant does not regrow repeatedly. The loop stops at the
    // first size at or above bytes, so the result can overshoot by less than one padding line.
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    // A second method after all the padding, so the compiler must read past every comment line to
    // reach code.
    return text + "PUB second\n  result := 2\n";
}

// Defines c0 to c(count-1), each equal to its index, and main uses the first and last. This needs
// count of at least 1.
std::string manyConstants(int count)
{
    std::string text = "CON\n";
    for (int i = 0; i < count; ++i)
        text += "  c" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return text + method("  x := c0 + c" + std::to_string(count - 1) + "\n");
}

// Labels l0 upward, each with a byte. The value i % 256 keeps it in byte range, so l300 gets 44.
// main takes the address of l0.
std::string manyDatLabels(int count)
{
    std::string text = method("  x := @l0\n") + "DAT\n";
    for (int i = 0; i < count; ++i)
        text += "l" + std::to_string(i) + " byte " + std::to_string(i % 256) + "\n";
    return text;
}

// Declares count locals; count must be at least 1, since v0 is always written and assigned.
std::string manyLocals(int count)
{
    std::string text = "PUB main | v0";
    for (int i = 1; i < count; ++i)
        text += ", v" + std::to_string(i);
    return text + "\n  v0 := 1\n";
}

// main calls only m0; the other PRI methods are compiled but never called.
std::string manyMethods(int count)
{
    std::string text = method("  m0\n");
    for (int i = 0; i < count; ++i)
        text += "PRI m" + std::to_string(i) + "\n  result := " + std::to_string(i) + "\n";
    return text;
}

// Objects O1..On, each naming the next: a chain `depth` objects deep.
TSources objectChain(int depth)
{
    // Top uses O1, each Oi uses Oi+1, and the last file has no OBJ block and returns 1. Depth 3
    // gives Top, O1, O2 and O3.
    TSources files;
    files["Top.spin"] = "OBJ\n  o : \"O1\"\nPUB main\n  o.go\n";
    for (int i = 1; i <= depth; ++i) {
        std::string text;
        if (i < depth)
            text += "OBJ\n  o : \"O" + std::to_string(i + 1) + "\"\n";
        text += "PUB go\n";
        text += i < depth ? "  o.go\n" : "  result := 1\n";
        files["O" + std::to_string(i) + ".spin"] = text;
    }
    return files;
}

// A top with `width` children, each with `fanOut` children of its own.
TSources objectTree(int width, int fanOut)
{
    // Produces 1 + width + width*fanOut files: (10, 9) gives 101 and (40, 24) gives 1001. Only a0
    // and each b0 are called.
    TSources files;
    std::string top = "OBJ\n";
    for (int i = 0; i < width; ++i)
        top += "  a" + std::to_string(i) + " : \"A" + std::to_string(i) + "\"\n";
    files["Top.spin"] = top + "PUB main\n  a0.go\n";
    for (int i = 0; i < width; ++i) {
        std::string text = "OBJ\n";
        for (int k = 0; k < fanOut; ++k)
            text += "  b" + std::to_string(k) + " : \"B" + std::to_string(i) + "_" + std::to_string(k) + "\"\n";
        files["A" + std::to_string(i) + ".spin"] = text + "PUB go\n  b0.go\n";
        for (int k = 0; k < fanOut; ++k)
            files["B" + std::to_string(i) + "_" + std::to_string(k) + ".spin"] = "PUB go\n  result := 1\n";
    }
    return files;
}

// A fixed seed makes the bytes the same on every run, so a failure can be repeated. Each byte is
// the low eight bits of one draw.
std::string garbage(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// One row per input: its name, the program (top file first) and whether it must fail.
struct TLimitCase {
    const char *name;
    // A builder rather than text, so the large inputs are made only when their case runs.
    std::function<TSources()> sources;
    // kEitherWay accepts a program or diagnostics. Rows set kMustFail where only a failed compile
    // is accepted.
    TExpectation expectation = kEitherWay;
};

// Captures the builder by value and calls it only when the case runs, giving a single-file tree
// named Top.spin.
std::function<TSources()> top(std::function<std::string()> text)
{
    return [text] { return TSources{{"Top.spin", text()}}; };
}

// Ones joined by plus signs: terms 3 gives "1+1+1".
std::string longSum(int terms)
{
    std::string sum = "1";
    for (int i = 1; i < terms; ++i)
        sum += "+1";
    return sum;
}

const TLimitCase kEverydayCases[] = {
    // nesting
    {"NestedParentheses", top([] { return nestedParentheses(12); })},
    {"DeepParentheses", top([] { return nestedParentheses(300); }), kMustFail},
    {"UnbalancedDeepParentheses", top([] { return method("  x := " + std::string(5000, '(') + "1\n"); }),
     kMustFail},
    {"DeepBlocks", top([] { return nestedRepeats(64); })},
    {"DeepIfs", top([] { return nestedIfs(64); })},
    // size
    {"HalfMegabyteSource", top([] { return bigSource(512 * 1024); })},
    {"LongCommentLine", top([] { return method("  x := 1 ' " + std::string(200000, 'c') + "\n"); })},
    {"LongIdentifier", top([] { return method("  " + std::string(100000, 'v') + " := 1\n"); }), kMustFail},
    {"LongNumber", top([] { return method("  x := " + std::string(100000, '9') + "\n"); }), kMustFail},
    {"LongString", top([] { return method("  x := string(\"" + std::string(20000, 's') + "\")\n"); })},
    {"LongExpressionLine", top([] { return method("  x := " + longSum(20001) + "\n"); })},
    // counts
    {"TwoThousandConstants", top([] { return manyConstants(2000); })},
    {"ThousandDatLabels", top([] { return manyDatLabels(1000); })},
    {"ThousandLocals", top([] { return manyLocals(1000); })},
    {"ThousandMethods", top([] { return manyMethods(1000); })},
    {"HundredObjectChain", [] { return objectChain(100); }},
    {"HundredObjectTree", [] { return objectTree(10, 9); }},
};

// Every slow row keeps the default kEitherWay.
const TLimitCase kSlowCases[] = {
    {"VeryDeepParentheses", top([] { return nestedParentheses(100000); })},
    {"VeryDeepBlocks", top([] { return nestedRepeats(5000); })},
    {"VeryDeepIfs", top([] { return nestedIfs(5000); })},
    {"TenMegabyteSource", top([] { return bigSource(10 * 1024 * 1024); })},
    {"MegabyteLine", top([] { return method("  x := 1 ' " + std::string(10 * 1024 * 1024, 'c') + "\n"); })},
    {"TenThousandConstants", top([] { return manyConstants(10000); })},
    {"TenThousandDatLabels", top([] { return manyDatLabels(10000); })},
    {"ThousandObjectChain", [] { return objectChain(1000); }},
    {"ThousandObjectTree", [] { return objectTree(40, 24); }},
};

// The row name becomes the test name suffix, so names must be unique and usable as test names.
std::string caseName(const ::testing::TestParamInfo<TLimitCase> &info)
{
    return info.param.name;
}

} // namespace

// An empty fixture. The slow suite derives from it so the same body runs under a second suite
// name.
class CompilerLimits : public ::testing::TestWithParam<TLimitCase> {};
// The big inputs: the suite name gives them the label `slow`.
class CompilerLimitsSlow : public CompilerLimits {};

TEST_P(CompilerLimits, EndsInBoundedTime)
{
    // Sources are built fresh on each run from the row's builder.
    checkBounded(compileSources(GetParam().sources()), GetParam().expectation);
}
TEST_P(CompilerLimitsSlow, EndsInBoundedTime)
{
    checkBounded(compileSources(GetParam().sources()), GetParam().expectation);
}
INSTANTIATE_TEST_SUITE_P(Inputs, CompilerLimits, ::testing::ValuesIn(kEverydayCases), caseName);
INSTANTIATE_TEST_SUITE_P(Inputs, CompilerLimitsSlow, ::testing::ValuesIn(kSlowCases), caseName);

// ---------------------------------------------------------------- not source at all

TEST(CompilerLimitsGarbage, BinaryGarbageFromEditor)
{
    // Eight seeds of 16 KiB each, passed through expectBoundedResult rather than saved to disk.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectBoundedResult(garbage(16 * 1024, seed));
    }
}

TEST(CompilerLimitsGarbage, BinaryGarbageFromDisk)
{
    // From disk the encoding is guessed from the first bytes: try each guess.
    for (const std::string &start : {std::string(), std::string("\xFF\xFE"), std::string("\xFE\xFF"),
                                     std::string("\xEF\xBB\xBF")})
        for (unsigned seed = 1; seed <= 3; ++seed) {
            // The size grows with the seed, 16 KiB plus seed, so lengths differ across runs. The
            // trace names the mark length and the seed.
            SCOPED_TRACE("mark of " + std::to_string(start.size()) + " bytes, seed " + std::to_string(seed));
            expectBoundedFile(start + garbage(16 * 1024 + seed, seed));
        }
}

TEST(CompilerLimitsGarbage, NulBytesAndLoneSurrogates)
{
    // Built with explicit lengths because the strings contain zero bytes, which would end a plain
    // literal early.
    expectBoundedFile(std::string("\xFF\xFE", 2) + std::string(4096, '\0'));
    expectBoundedFile(std::string("\xFF\xFE\x00\xD8\x00\xD8\x41\x00", 8));
    expectBoundedFile(std::string("\xFE\xFF\xDC\x00", 4));
    // Zeros with no mark go through expectBoundedResult, not the disk path.
    expectBoundedResult(std::string(4096, '\0'));
}
