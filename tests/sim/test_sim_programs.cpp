// Spin programs run through `qonc --run`, printing over FullDuplexSerial; every
// expected output is worked out from the language's rules.
#include "sim_test_util.h"

#include <gtest/gtest.h>

namespace {

struct TProgramCase {
    const char *name;
    const char *body;          // statements of the first method, indented two blanks
    const char *declarations;  // methods, VAR, DAT after it
    const char *output;
};

const TProgramCase kPrograms[] = {
    {"binary operators",
     "  a := 13\n"
     "  b := 5\n"
     "  n(a + b)\n  n(a - b)\n  n(a * b)\n  n(a / b)\n  n(a // b)\n  n(-a / b)\n  n(-a // b)\n"
     "  n(a ** b)\n  n($7FFF_FFFF ** (b - 1))\n  n(a << b)\n  n(a >> 1)\n  n(-a ~> 1)\n  n(-a >> 28)\n"
     "  n(a -> 1)\n  n(a <- 1)\n  n(a >< 4)\n  n(a & b)\n  n(a | b)\n  n(a ^ b)\n"
     "  n(a #> 20)\n  n(a <# 10)\n  n(a / 0)\n"
     "  n(a < b)\n  n(a > b)\n  n(a <> b)\n  n(a == b)\n  n(a =< 13)\n  n(a => 14)\n  n(-a < b)\n"
     "  n(a AND 0)\n  n(a OR 0)\n",
     "VAR\n  long a, b\n",
     "18 8 65 2 3 -2 -3 0 1 416 6 -7 15 -2147483642 26 11 5 13 8 20 10 0 0 -1 -1 0 -1 0 -1 0 -1 "},
    {"unary operators and assignments",
     "  a := 13\n"
     "  n(-a)\n  n(!a)\n  n(||(-a))\n  n(>|a)\n  n(|<a)\n  n(^^a)\n  n(NOT a)\n  n(NOT z)\n"
     "  c := $80\n  ~c\n  n(c)\n  c := $8000\n  ~~c\n  n(c)\n"
     "  n(a++)\n  n(a)\n  n(++a)\n  n(a--)\n  n(--a)\n  n(a~)\n  n(a)\n  n(a~~)\n  n(a)\n"
     "  a := 7\n  a += 3\n  n(a)\n  a *= a\n  n(a)\n  a -= 1\n  n(a)\n  a //= 7\n  n(a)\n  -a\n  n(a)\n"
     "  n(c := z := 4)\n  n(c + z)\n  bb := 255\n  bb++\n  n(bb)\n  bb--\n  n(bb)\n",
     "VAR\n  long a, c, z\n  byte bb\n",
     "-13 -14 13 4 8192 3 0 -1 -128 -32768 13 14 15 15 13 13 0 0 -1 10 100 99 1 -1 4 8 0 255 "},
    {"repeat forms",
     "  repeat 3\n    ser.tx(\"a\")\n"
     "  repeat i from 1 to 3\n    n(i)\n"
     "  repeat i from 3 to 1\n    n(i)\n"
     "  repeat i from 0 to 10 step 5\n    n(i)\n"
     "  n(i)\n"
     "  i := 0\n  repeat while i < 3\n    i++\n  n(i)\n"
     "  repeat until i == 0\n    i--\n  n(i)\n"
     "  repeat\n    i += 2\n  while i < 7\n  n(i)\n"
     "  repeat\n    i -= 3\n  until i < 0\n  n(i)\n"
     "  repeat i from 1 to 9\n    if i == 2\n      next\n    if i == 4\n      quit\n    n(i)\n"
     "  j := 0\n  repeat 10\n    if ++j == 3\n      quit\n  n(j)\n"
     "  repeat 0\n    ser.tx(\"x\")\n",
     "VAR\n  long i, j\n",
     "aaa1 2 3 3 2 1 0 5 10 15 3 0 8 -1 1 3 3 "},
    {"case lookup and lookdown",
     "  repeat i from 0 to 6\n    case i\n      0: ser.tx(\"z\")\n      1, 3: ser.tx(\"o\")\n"
     "      4..5: ser.tx(\"r\")\n      other: ser.tx(\"?\")\n"
     "  ser.tx(\" \")\n"
     "  n(lookup(2: 10, 20, 30))\n  n(lookupz(2: 10, 20, 30))\n  n(lookup(5: 10, 20, 30))\n"
     "  n(lookup(4: 1..3, 7..9))\n  n(lookup(3: 5..1))\n"
     "  n(lookdown(30: 10, 20, 30))\n  n(lookdownz(30: 10, 20, 30))\n  n(lookdown(8: 1..3, 7..9))\n"
     "  n(lookdown(99: 1, 2))\n",
     "VAR\n  long i\n",
     "zo?orr? 20 30 0 7 3 3 2 5 0 "},
    {"strings and memory",
     "  n(strsize(string(\"hello\")))\n"
     "  n(strcomp(string(\"abc\"), string(\"abc\")))\n  n(strcomp(string(\"abc\"), string(\"abd\")))\n"
     "  bytefill(@buf, 0, 16)\n  bytemove(@buf, string(\"Propeller\"), 4)\n  ser.str(@buf)\n  ser.tx(\" \")\n"
     "  bytemove(@buf + 1, @buf, 3)\n  ser.str(@buf)\n  ser.tx(\" \")\n"
     "  longfill(@longs, 7, 4)\n  n(longs[0] + longs[1] + longs[2] + longs[3])\n"
     "  wordmove(@words, @longs, 2)\n  n(words[0] + words[1] + words[2])\n"
     "  n(byte[@buf][3])\n  n(word[@longs][0])\n",
     "VAR\n  byte buf[16]\n  long longs[4]\n  word words[4]\n",
     "5 -1 0 Prop PPro 28 7 111 7 "},
    {"abort and trap",
     "  n(\\fails(1))\n  n(\\fails(5))\n  n(\\outer(7))\n  n(\\outer(1))\n  n(\\quiet)\n  \\fails(9)\n  n(fails(2))\n",
     "PRI fails(x)\n  if x > 2\n    abort x * 10\n  return x\n"
     "PRI outer(x)\n  result := fails(x) + 100\n"
     "PRI quiet\n  result := 4\n  abort\n",
     "1 50 70 101 4 2 "},
    {"cognew of a Spin method and of PASM, and locks",
     "  lock := locknew\n  n(lock)\n  n(lockset(lock))\n  n(lockset(lock))\n  lockclr(lock)\n  n(lockset(lock))\n"
     "  lockret(lock)\n"
     "  n(cognew(worker(5), @stack) > 0)\n  repeat until done\n  n(total)\n"
     "  value := 0\n  n(cognew(@entry, @value) > 0)\n  repeat until value\n  n(value)\n",
     "VAR\n  long lock, total, done, value\n  long stack[32]\n"
     "PRI worker(count) | k\n  repeat k from 1 to count\n    total += k\n  done := true\n"
     "DAT\n  org 0\nentry  mov t, #42\n  wrlong t, par\n  cogid t\n  cogstop t\nt  long 0\n",
     "0 0 -1 0 -1 15 -1 42 "},
    {"coginit of a Spin method into a chosen cog",
     "  coginit(6, setter(40), @stack)\n  repeat until done\n  n(value)\n",
     "VAR\n  long value, done\n  long stack[16]\n"
     "PRI setter(base)\n  value := base + cogid\n  done := true\n",
     "46 "},
    {"object arrays",
     "  repeat i from 0 to 2\n    counters[i].bump(i * 10)\n    counters[i].bump(1)\n"
     "  repeat i from 0 to 2\n    n(counters[i].get)\n  n(counters[1].get + counters#BIAS)\n",
     "VAR\n  long i\nOBJ\n  counters[3] : \"Counter\"\n",
     "1 11 21 111 "},
};

class SimProgram : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(SimProgram, PrintsWhatTheLanguageSays)
{
    const TProgramCase &c = GetParam();
    TempDir dir;
    dir.write("Counter.spin", "CON\n  BIAS = 100\nVAR\n  long value\nPUB bump(x)\n  value += x\nPUB get\n  return value\n");
    dir.write("test.spin", SerialProgram(c.body, c.declarations));
    const TQoncRun run = RunQonc(dir, "--run --seconds 2 test.spin");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(Spin, SimProgram, ::testing::ValuesIn(kPrograms), [](const auto &row) {
    std::string name;
    for (const char *p = row.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

} // namespace
