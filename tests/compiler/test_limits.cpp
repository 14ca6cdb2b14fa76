// Inputs at and past the sizes people write: deep nesting, huge files, very long lines,
// many symbols, many objects, and bytes that are no source at all. Each must end in a
// result (a program or diagnostics) within bounded time, never in a crash or a hang.
// The big variants carry the label `slow`; the everyday suite runs the small ones.
#include "test_limits_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string method(const std::string &body)
{
    return "PUB main | x, y\n" + body;
}

std::string nestedParentheses(int depth)
{
    return method("  x := " + std::string(static_cast<std::size_t>(depth), '(') + "1" +
                  std::string(static_cast<std::size_t>(depth), ')') + "\n");
}

std::string nestedRepeats(int depth)
{
    std::string body;
    for (int i = 1; i <= depth; ++i)
        body += std::string(static_cast<std::size_t>(i), ' ') + "repeat 2\n";
    body += std::string(static_cast<std::size_t>(depth + 1), ' ') + "x++\n";
    return method(body);
}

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
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text + "PUB second\n  result := 2\n";
}

std::string manyConstants(int count)
{
    std::string text = "CON\n";
    for (int i = 0; i < count; ++i)
        text += "  c" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return text + method("  x := c0 + c" + std::to_string(count - 1) + "\n");
}

std::string manyDatLabels(int count)
{
    std::string text = method("  x := @l0\n") + "DAT\n";
    for (int i = 0; i < count; ++i)
        text += "l" + std::to_string(i) + " byte " + std::to_string(i % 256) + "\n";
    return text;
}

std::string manyLocals(int count)
{
    std::string text = "PUB main | v0";
    for (int i = 1; i < count; ++i)
        text += ", v" + std::to_string(i);
    return text + "\n  v0 := 1\n";
}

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

std::string garbage(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------- nesting

TEST(CompilerLimits, NestedParentheses) { expectBoundedResult(nestedParentheses(12)); }
TEST(CompilerLimits, DeepParentheses) { expectBoundedResult(nestedParentheses(300), kMustFail); }
TEST(CompilerLimitsSlow, VeryDeepParentheses) { expectBoundedResult(nestedParentheses(100000)); }
TEST(CompilerLimits, UnbalancedDeepParentheses)
{
    expectBoundedResult(method("  x := " + std::string(5000, '(') + "1\n"), kMustFail);
}
TEST(CompilerLimits, DeepBlocks) { expectBoundedResult(nestedRepeats(64)); }
TEST(CompilerLimits, DeepIfs) { expectBoundedResult(nestedIfs(64)); }
TEST(CompilerLimitsSlow, VeryDeepBlocks) { expectBoundedResult(nestedRepeats(5000)); }
TEST(CompilerLimitsSlow, VeryDeepIfs) { expectBoundedResult(nestedIfs(5000)); }

// ---------------------------------------------------------------- size

TEST(CompilerLimits, HalfMegabyteSource) { expectBoundedResult(bigSource(512 * 1024)); }
TEST(CompilerLimitsSlow, TenMegabyteSource) { expectBoundedResult(bigSource(10 * 1024 * 1024)); }

TEST(CompilerLimits, LongCommentLine)
{
    expectBoundedResult(method("  x := 1 ' " + std::string(200000, 'c') + "\n"));
}
TEST(CompilerLimits, LongIdentifier)
{
    expectBoundedResult(method("  " + std::string(100000, 'v') + " := 1\n"), kMustFail);
}
TEST(CompilerLimits, LongNumber)
{
    expectBoundedResult(method("  x := " + std::string(100000, '9') + "\n"), kMustFail);
}
TEST(CompilerLimits, LongString)
{
    expectBoundedResult(method("  x := string(\"" + std::string(20000, 's') + "\")\n"));
}
TEST(CompilerLimits, LongExpressionLine)
{
    std::string sum = "1";
    for (int i = 0; i < 20000; ++i)
        sum += "+1";
    expectBoundedResult(method("  x := " + sum + "\n"));
}
TEST(CompilerLimitsSlow, MegabyteLine)
{
    expectBoundedResult(method("  x := 1 ' " + std::string(10 * 1024 * 1024, 'c') + "\n"));
}

// ---------------------------------------------------------------- counts

TEST(CompilerLimits, TwoThousandConstants) { expectBoundedResult(manyConstants(2000)); }
TEST(CompilerLimitsSlow, TenThousandConstants) { expectBoundedResult(manyConstants(10000)); }
TEST(CompilerLimits, ThousandDatLabels) { expectBoundedResult(manyDatLabels(1000)); }
TEST(CompilerLimitsSlow, TenThousandDatLabels) { expectBoundedResult(manyDatLabels(10000)); }
TEST(CompilerLimits, ThousandLocals) { expectBoundedResult(manyLocals(1000)); }
TEST(CompilerLimits, ThousandMethods) { expectBoundedResult(manyMethods(1000)); }

TEST(CompilerLimits, HundredObjectChain) { expectBoundedTree(objectChain(100)); }
TEST(CompilerLimitsSlow, ThousandObjectChain) { expectBoundedTree(objectChain(1000)); }
TEST(CompilerLimits, HundredObjectTree) { expectBoundedTree(objectTree(10, 9)); }
TEST(CompilerLimitsSlow, ThousandObjectTree) { expectBoundedTree(objectTree(40, 24)); }

// ---------------------------------------------------------------- not source at all

TEST(CompilerLimits, BinaryGarbageFromEditor)
{
    for (unsigned seed = 1; seed <= 8; ++seed)
        expectBoundedResult(garbage(16 * 1024, seed));
}

TEST(CompilerLimits, BinaryGarbageFromDisk)
{
    // From disk the encoding is guessed from the first bytes: try each guess.
    for (const std::string &start : {std::string(), std::string("\xFF\xFE"), std::string("\xFE\xFF"),
                                     std::string("\xEF\xBB\xBF")})
        for (unsigned seed = 1; seed <= 3; ++seed)
            expectBoundedFile(start + garbage(16 * 1024 + seed, seed));
}

TEST(CompilerLimits, NulBytesAndLoneSurrogates)
{
    expectBoundedFile(std::string("\xFF\xFE", 2) + std::string(4096, '\0'));
    expectBoundedFile(std::string("\xFF\xFE\x00\xD8\x00\xD8\x41\x00", 8));
    expectBoundedFile(std::string("\xFE\xFF\xDC\x00", 4));
    expectBoundedResult(std::string(4096, '\0'));
}
