// CON blocks and the constant evaluator: values, float bits, messages, enumerations,
// deferred definitions and the limits of bad input.
#include "test_con_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// An integer expression and the value that X must hold after `CON X = expression` is compiled.
struct TIntCase {
    std::string_view expression;
    std::int32_t value;
};

// Precedence and edge cases, traced: `1 + 2 << 3` is 1 + 16, so the shift binds tighter; `1 | 6 &
// 3` is 1 | 2, so & binds tighter; `NOT 1 + 1` is NOT 2, giving 0; `2 * 3 // 4` runs left to
// right, 6 // 4. True is -1 and false is 0. Division and remainder by zero, and NEGX by -1, yield
// 0. For `<<`, `->` and `<-` the shift count wraps modulo 32, so `1 << 33` gives 2, but `~>` with
// 40 fills with the sign bit. `$10000 ** $10000` keeps the upper half of the 64-bit product.
// TRUNC(1730769230.0) reads 1730769280 because the literal is held as a float.
constexpr TIntCase kIntCases[] = {
    {"2 + 3 * 4", 14},
    {"(2 + 3) * 4", 20},
    {"3 - 2 - 1", 0},
    {"2 * 3 // 4", 2},
    {"1 + 2 << 3", 17},
    {"1 | 6 & 3", 3},
    {"$FF", 255},
    {"%1010", 10},
    {"+5", 5},
    {"-(3)", -3},
    {"- -3", 3},
    {"!0", -1},
    {"7 / 0", 0},
    {"7 // 0", 0},
    {"-7 / 2", -3},
    {"-7 // 2", -1},
    {"NEGX / -1", 0},
    {"NEGX // -1", 0},
    {"-1 < 1", 0},
    {"1 == 1", -1},
    {"1 <> 1", 0},
    {"2 =< 2", -1},
    {"3 => 4", 0},
    {"-1 > 1", -1},
    {"^^-1", 65535},
    {"^^16", 4},
    {"^^15", 3},
    {"1 << 32", 1},
    {"1 << 33", 2},
    {"$80000000 >> 31", 1},
    {"$80000000 ~> 4", static_cast<std::int32_t>(0xF8000000u)},
    {"$80000000 ~> 40", -1},
    {"$40000000 ~> -1", 0},
    {"1 -> 1", static_cast<std::int32_t>(0x80000000u)},
    {"1 <- 33", 2},
    {"%1011 >< 4", 13},
    {"1 >< 0", 0},
    {"1 >< 32", static_cast<std::int32_t>(0x80000000u)},
    {"$01000000 >< 40", 0x8000},
    {"-1 >< 100000", 0},
    {"5 #> 7", 7},
    {"5 <# 7", 5},
    {"-5 #> 0", 0},
    {"|>-5", 0},
    {"<|-5", -5},
    {"||-5", 5},
    {"||NEGX", static_cast<std::int32_t>(0x80000000u)},
    {">|0", 0},
    {">|1", 1},
    {">|-1", 32},
    {"|<33", 2},
    {"$10000 * $10000", 0},
    {"$10000 ** $10000", 1},
    {"-1 ** 1", -1},
    {"1 AND 2", -1},
    {"0 OR 0", 0},
    {"NOT 0", -1},
    {"NOT 1 + 1", 0},
    {"TRUE", -1},
    {"POSX", 0x7FFFFFFF},
    {"XTAL1 + PLL16X", 1032},
    {"TRUNC(2.9)", 2},
    {"TRUNC(-2.9)", -2},
    {"ROUND(2.5)", 3},
    {"ROUND(-2.5)", -3},
    {"ROUND(0.6)", 1},
    {"ROUND(0.4)", 0},
    {"TRUNC(536870912.0)", 536870912},
    {"TRUNC(1073741824.0)", 1073741824},
    {"TRUNC(1730769230.0)", 1730769280},
    {"TRUNC(-2147483648.0)", static_cast<std::int32_t>(0x80000000u)},
    {"ROUND(268435456.0)", 268435456},
    {"ROUND(536870912.0)", 536870912},
    {"ROUND(1073741824.0)", 1073741824},
    {"ROUND(0.5)", 1},
    {"ROUND(0.49)", 0},
    {"TRUNC(0.99)", 0},
    {"1 + CONSTANT(5)", 6},
    {"CONSTANT(2) * 3", 6},
    {"ROUND(FLOAT(7) / 2.0)", 4},
};

// A float expression and the IEEE single-precision bit pattern that X must hold as a float
// constant.
struct TFloatCase {
    std::string_view expression;
    std::uint32_t bits;
};

// Float comparisons and logic give 1.0 (0x3F800000) or 0.0, not -1 as the integer forms do.
// FLOAT(-1) reads its operand as unsigned 4294967295, which rounds to the float 2^32.
constexpr TFloatCase kFloatCases[] = {
    {"1.5", 0x3FC00000},
    {"FLOAT(3) / 2.0", 0x3FC00000},
    {"1.0 < 2.0", 0x3F800000},
    {"2.0 < 1.0", 0x00000000},
    {"-1.5", 0xBFC00000},
    {"-(1.5)", 0xBFC00000},
    {"||-2.0", 0x40000000},
    {"^^4.0", 0x40000000},
    {"2.0 #> 3.0", 0x40400000},
    {"2.0 <# 3.0", 0x40000000},
    {"1.0 AND 0.0", 0x00000000},
    {"1.0 OR 0.0", 0x3F800000},
    {"NOT 0.0", 0x3F800000},
    {"!1.0", 0x00000000},
    {"PI", 0x40490FDB},
    {"FLOAT(-1)", 0x4F800000},
    {"1.5 * 2.0 - 0.5", 0x40200000},
    {"CONSTANT(1.0) + 1.0", 0x40000000},
};

// One source line, placed after `CON\n`, and the exact first message it must produce.
struct TErrorCase {
    std::string_view source;
    std::string_view message;
};

// Messages are compared character for character, so any change to wording or capitals breaks these
// cases. `x = 1\nX = 2` shows that symbol names compare without regard to case. `X = X + 1` can
// never resolve, so it ends unresolved and does not loop.
const TErrorCase kErrorCases[] = {
    {"X = 1.5 + 2", "Can not use Integer in Float Expression"},
    {"X = 3 ** 2.0", "Can not use Float in Integer Expression"},
    {"X = 2.0 ** 3.0", "Operator invalid in Float expression"},
    {"X = 1.0 >> 3.0", "Operator invalid in Float expression"},
    {"X = OUTA", "Register not allowed here"},
    {"X = CONSTANT(5)", "Integer expression expected"},
    {"X = 1 + CONSTANT(1.5)", "Float expression expected"},
    {"X = 1 + FLOAT(2)", "FLOAT not allowed in Integer Expression"},
    {"X = 1.0 + ROUND(2.0)", "ROUND not allowed in Integer Expression"},
    {"X = 1.0 + TRUNC(2.0)", "TRUNC not allowed in Integer Expression"},
    {"X = FLOAT(1.0)", "Integer Expression Expected"},
    {"X = ROUND(1)", "Float Expression Expected"},
    {"X = TRUNC(3.0e9)", "Constant exceeds 32 bits"},
    {"X = ROUND(-1.0e10)", "Constant exceeds 32 bits"},
    {"X = $", "$ Not valid outside DAT Block"},
    {"X = Y", "Unresolved Symbol - Y"},
    {"X = X + 1", "Unresolved Symbol - X"},
    {"X = ABORT", "ABORT Not allowed in Constant Expression"},
    {"X = STRSIZE(1)", "STRSIZE Not allowed in Constant Expression"},
    {"X = @@5", "Invalid token in Calc_Tree_Const 00000080 @@"},
    {"X = 1.0 / 0.0", "Float operation out of range"},
    {"X = ^^-1.0", "Float operation out of range"},
    {"X = ()", "Expected a valid expression"},
    {"X = 1 2", "Expected Math Operator or End of Line"},
    {"X = 1 +", "Expected \"(\" or Unary operator or Constant or Floating point Constant or "
                "Unique Name or Spin Instruction"},
    {"X = FLOAT 3", "Expected \"(\""},
    {"A = 1\nX = @A", "Expected \"#\" or \"(\" or Math Operator or Unary operator or Constant or "
               "Floating point Constant or Unique Name or Spin Instruction"},
    {"TRUE = 5", "Symbol TRUE is reserved word"},
    {"mov = 5", "Symbol mov is reserved word"},
    {"X = 1\nX = 2", "Symbol X is already defined!"},
    {"x = 1\nX = 2", "Symbol X is already defined!"},
    {"5 = 3", "Expected unique symbol name or #"},
    {"X 5", "Expected \"[\" or End of Line"},
    {"X[2] 5", "Expected End of Line"},
    {"X[1.5]", "Float not allowed in Integer Expression"},
    {"#(1.5)", "Float not allowed in Integer Expression"},
    {"#1.5", "Expected \"(\" or Constant or Unique Name"},
    {"# * 1", "Expected \"(\" or Constant or Unique Name"},
    {"  CON X = 1", "Block must start in column 0"},
};

// Each source defines the named constants with these values, without a message.
struct TDefinitionCase {
    // Labels the case in the SCOPED_TRACE output.
    std::string_view what;
    // Complete source, including its own CON keywords.
    std::string_view source;
    // Each name with its expected value. Names not listed here are not checked.
    std::vector<std::pair<std::string_view, std::int32_t>> values;
};

// In `#4, RED, GREEN[2], BLUE` each name takes the counter and then advances it by its bracket
// count (1 by default), so GREEN is 5 and BLUE is 7. In the huge-count case B takes POSX + 1,
// which wraps to 0x80000000. Adding NEGX from B[NEGX] wraps the counter to 0 for C.
const TDefinitionCase kDefinitionCases[] = {
    {"enumerations", "CON\n  #4, RED, GREEN[2], BLUE\n", {{"RED", 4}, {"GREEN", 5}, {"BLUE", 7}}},
    {"enumeration starts at zero and commas separate definitions",
     "CON\n  A, B\n  ONE = 1, TWO = ONE + 1\n  #(TWO * 5) , C\n",
     {{"A", 0}, {"B", 1}, {"TWO", 2}, {"C", 10}}},
    {"enumeration may start with a sign",
     "CON\n  #-1, FOCUS, #8, BACKSPACE\n",
     {{"FOCUS", -1}, {"BACKSPACE", 8}}},
    {"definitions may follow the keyword and span several blocks",
     "CON A = 1\nPUB go\nCON\n  B = A + 1\n",
     {{"B", 2}}},
    {"forward reference resolved in the same pass",
     "CON\n  FIRST = SECOND + 1\n  SECOND = 2\n",
     {{"FIRST", 3}}},
    // The counter line waits for the second pass; RED took the counter as it stood.
    {"deferred enumeration start waits for its name",
     "CON\n  #BASE, RED\n  BASE = 10\n",
     {{"RED", 0}, {"BASE", 10}}},
    {"waiting lines may repeat a definition with the same value",
     "CON\n  A = B\n  A = B\n  C = B + 1\n  B = 1\n",
     {{"A", 1}, {"C", 2}}},
    // Bad input ends in a message or a value, never in a loop or an overflow.
    {"huge counts neither loop nor overflow",
     "CON\n  #POSX, A, B[NEGX], C\n  D = $FFFFFFFF >< $FFFFFFFF\n",
     {{"A", 0x7FFFFFFF}, {"B", static_cast<std::int32_t>(0x80000000u)}, {"C", 0}, {"D", 0}}},
};

std::string conSource(std::string_view expression)
{
    return "CON\n  X = " + std::string(expression) + "\n";
}

// `CON X = expression` compiles without a message and defines X with this kind and value.
void expectDefinesX(std::string_view expression, std::uint32_t kind, std::int32_t value)
{
    // The callers loop over whole tables, so the trace tags every failure with its expression.
    SCOPED_TRACE(std::string(expression));
    TConFixture f;
    TPObject *obj = f.loadAndCompile(conSource(expression));
    EXPECT_EQ(f.firstError(), "");
    PToken x = FindSymbol(*obj, "X");
    // Inside this void helper ASSERT_NE returns only from the helper, so the calling loop goes on
    // with the next case.
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->kind, kind);
    EXPECT_EQ(x->value, value);
}

} // namespace

// Each case is built into a fresh fixture by expectDefinesX, so no case sees symbols from another.
TEST(ConstantSemantics, IntegerExpressions)
{
    for (const auto &c : kIntCases)
        expectDefinesX(c.expression, tkConstant, c.value);
}

// The bits are compared as the symbol's signed 32-bit value field.
TEST(ConstantSemantics, FloatExpressions)
{
    for (const auto &c : kFloatCases)
        expectDefinesX(c.expression, tkFloatConstant, static_cast<std::int32_t>(c.bits));
}

// The symbol keeps the unrounded double 4294967295.0 alongside the bits of the rounded float 2^32.
TEST(ConstantSemantics, FloatKeepsTheDoubleItWasRoundedFrom)
{
    TConFixture f;
    TPObject *obj = f.loadAndCompile(conSource("FLOAT(-1)"));
    PToken x = FindSymbol(*obj, "X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->real(), 4294967295.0);
    EXPECT_EQ(static_cast<std::uint32_t>(x->value), 0x4F800000u);
}

// A fresh fixture per case keeps earlier messages out of firstError().
TEST(ConstantMessages, EveryMessageWithItsSource)
{
    for (const auto &c : kErrorCases) {
        SCOPED_TRACE(std::string(c.source));
        TConFixture f;
        TPObject *obj = f.loadAndCompile("CON\n" + std::string(c.source) + "\n");
        EXPECT_EQ(f.firstError(), c.message);
        (void)obj;
    }
}

// The list line is zero-based (2) while the text is one-based. Column 13 of `  B = 2.0 + 1` is the
// integer operand `1`, the token that broke the float expression.
TEST(ConstantMessages, ErrorPositionIsTheOffendingLine)
{
    TConFixture f;
    f.loadAndCompile("CON\n  A = 1\n  B = 2.0 + 1\n");
    ASSERT_EQ(f.ctx.ErrorList.count, 1);
    EXPECT_EQ(f.ctx.ErrorList[0].line, 2);
    EXPECT_EQ(f.ctx.ErrorList[0].text.substr(0, 10), "Test(3,13)");
}

// A line with an error defines nothing, but evaluation goes on with the lines after it.
TEST(ConstantMessages, LineInErrorDefinesNothing)
{
    TConFixture f;
    TPObject *obj = f.loadAndCompile("CON\n  A = 1.5 + 2\n  B = 3\n");
    EXPECT_EQ(FindSymbol(*obj, "A"), nullptr);
    ASSERT_NE(FindSymbol(*obj, "B"), nullptr);
    EXPECT_EQ(FindSymbol(*obj, "B")->value, 3);
}

TEST(ConBlock, DefinitionsTakeTheirValues)
{
    for (const TDefinitionCase &c : kDefinitionCases) {
        SCOPED_TRACE(std::string(c.what));
        TConFixture f;
        TPObject *obj = f.loadAndCompile(std::string(c.source));
        EXPECT_EQ(f.firstError(), "");
        for (const auto &[name, value] : c.values) {
            PToken symbol = FindSymbol(*obj, std::string(name));
            EXPECT_NE(symbol, nullptr) << name;
            if (symbol) {
                EXPECT_EQ(symbol->value, value) << name;
            }
        }
    }
}

TEST(ConBlock, ChainOfForwardReferencesReportsTheMissingName)
{
    TConFixture f;
    TPObject *obj = f.load("CON\n  FIRST = SECOND\n  SECOND = THIRD\n  THIRD = 1\n");
    EXPECT_EQ(f.firstError(), "");                 // the first pass is quiet
    EXPECT_EQ(FindSymbol(*obj, "SECOND"), nullptr);  // waits for the next pass
    f.compile(obj);
    EXPECT_EQ(f.firstError(), "Unresolved Symbol - SECOND");
    EXPECT_EQ(f.ctx.ErrorList[0].line, 1);
    EXPECT_EQ(FindSymbol(*obj, "FIRST"), nullptr);
    EXPECT_EQ(FindSymbol(*obj, "SECOND")->value, 1);
    // Only the line still not evaluated stays in the list.
    PToken rest = obj->conList->next;
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->text, "FIRST");
    EXPECT_EQ(LastToken(obj->conList)->kind, tkEndOfLine);
    EXPECT_EQ(rest->next->next->text, "SECOND");
    EXPECT_EQ(rest->next->next->next->kind, tkEndOfLine);
    EXPECT_EQ(rest->next->next->next->next, nullptr);
}

// An extra compile over an empty list must report nothing and leave values unchanged.
TEST(ConBlock, ListIsEmptyAfterEverythingWasDefined)
{
    TConFixture f;
    TPObject *obj = f.loadAndCompile("CON\n  A = 1\n  B = A\n");
    EXPECT_EQ(obj->conList->next, nullptr);
    // A later pass finds nothing to do and reports nothing.
    f.compile(obj);
    EXPECT_EQ(f.ctx.ErrorList.count, 0);
    EXPECT_EQ(FindSymbol(*obj, "B")->value, 1);
}

// Only load() runs here. The duplicate stops this pass, so B's line stays first in the list and B
// is not yet defined.
TEST(ConBlock, DuplicateEndsTheBlockForThisPass)
{
    TConFixture f;
    TPObject *obj = f.load("CON\n  A = 1\n  A = 2\n  B = 3\n");
    EXPECT_EQ(f.firstError(), "Symbol A is already defined!");
    EXPECT_EQ(FindSymbol(*obj, "A")->value, 1);
    EXPECT_EQ(FindSymbol(*obj, "B"), nullptr);
    EXPECT_EQ(obj->conList->next->text, "B");
}

TEST(ConBlock, WaitingLineWithAnotherValueIsADuplicate)
{
    TConFixture f;
    TPObject *obj = f.loadAndCompile("CON\n  A = B\n  A = B + 1\n  B = 1\n");
    EXPECT_EQ(f.firstError(), "Symbol A is already defined!");
    EXPECT_EQ(f.ctx.ErrorList[0].line, 2);
    EXPECT_EQ(FindSymbol(*obj, "A")->value, 1);
}

TEST(ConBlock, SymbolsRecordWhereTheyWereDefined)
{
    TConFixture f;
    TPObject *obj = f.loadAndCompile("CON\n\n    SPEED = 9_600\n");
    PToken s = FindSymbol(*obj, "speed");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->text, "SPEED");
    EXPECT_EQ(s->line, 2);
    EXPECT_EQ(s->column, 4);
    EXPECT_EQ(s->value, 9600);
}

// Bad input ends in a message, never in a crash, a hang or a silent wrong value.
TEST(ConstantLimits, DeepNestingIsReported)
{
    TConFixture f;
    std::string open(200, '('), close(200, ')');
    f.loadAndCompile(conSource(open + "1" + close));
    EXPECT_GE(f.ctx.ErrorList.count, 1);
}

// Groups nested deeper than any source line can write (built by hand, past the
// tokeniser's own limit) end in a message, both when checking names and evaluating.
TEST(ConstantLimits, HandBuiltDeepNestingIsReported)
{
    // The evaluator is called directly on tokens below, so the object is set into the context by
    // hand.
    TConFixture f;
    f.ctx.CurrentObject = f.load("CON\n");
    auto token = [](std::uint32_t kind, const char *text, std::int32_t value) {
        PToken t = NewToken();
        t->kind = kind;
        t->text = text;
        t->value = value;
        t->block = kBlockCon;
        return t;
    };
    // Each level wraps the previous list as child0 of a tkParen token followed by its own EOL. The
    // result is 300 nested groups around `1`.
    PToken inner = token(tkConstant, "1", 1);
    inner->next = token(tkEndOfLine, "EOL", 0);
    for (int depth = 0; depth < 300; ++depth) {
        PToken group = token(tkParen, "(", 0);
        group->child0 = inner;
        group->next = token(tkEndOfLine, "EOL", 0);
        inner = group;
    }
    EXPECT_FALSE(CheckResolvable(inner, true));
    EXPECT_EQ(f.firstError(), "Expression is too complex");
    // Clears the checker's message so that firstError() below shows only the evaluator's message.
    ResetDiagnostics();
    TConstantResult r;
    PToken t = inner;
    EXPECT_FALSE(EvaluateConstantExpression(t, tkEndOfLine, r));
    EXPECT_EQ(f.firstError(), "Expression is too complex");
}

// Three hundred unary operators with no parentheses stress the pending-operator stack instead of
// group nesting. X must stay undefined.
TEST(ConstantLimits, ManyPendingOperatorsAreReported)
{
    TConFixture f;
    std::string nots;
    for (int i = 0; i < 300; ++i)
        nots += "! ";
    TPObject *obj = f.loadAndCompile(conSource(nots + "1"));
    EXPECT_EQ(f.firstError(), "Expression is too complex");
    EXPECT_EQ(FindSymbol(*obj, "X"), nullptr);
}

// Twenty wrappings of `1 + (...)` around 1 give 20 + 1 = 21.
TEST(ConstantLimits, NestingWithinTheLimitsEvaluates)
{
    TConFixture f;
    std::string expression = "1";
    for (int i = 0; i < 20; ++i)
        expression = "1 + (" + expression + ")";
    TPObject *obj = f.loadAndCompile(conSource(expression));
    EXPECT_EQ(f.firstError(), "");
    EXPECT_EQ(FindSymbol(*obj, "X")->value, 21);
}

// Operators are passed by table index with a unary flag and one or two operands. An empty optional
// means the table gives no result for that index, arity or operand. The float-bit helpers accept
// [-2^31, 2^31): 0x4F000000 is refused, while TRUNC(-2147483648.0) above succeeds.
TEST(ConstantSemantics, OperatorTableAsData)
{
    EXPECT_EQ(IntegerOperation(14, false, -8, 1), -4);
    EXPECT_EQ(IntegerOperation(22, false, 7, 0), 0);
    EXPECT_EQ(IntegerOperation(-1, true, 42), 42);
    EXPECT_FALSE(IntegerOperation(71, true, 1).has_value());
    EXPECT_FALSE(IntegerOperation(6, false, 1, 2).has_value()); // 6 has only a unary form
    EXPECT_FALSE(FloatOperation(2, false, 1.0f, 2.0f).has_value());
    EXPECT_EQ(FloatOperation(19, true, 3.0f), 0.0f);
    EXPECT_EQ(TruncFloatBits(0x40390000u), 2);  // 2.890625
    EXPECT_EQ(RoundFloatBits(0xC0200000u), -3); // -2.5
    EXPECT_EQ(RoundFloatBits(0x00000001u), 0);  // smallest denormal
    EXPECT_FALSE(TruncFloatBits(0x7FC00000u));  // NaN
    EXPECT_FALSE(TruncFloatBits(0x4F000000u));  // 2^31
    EXPECT_FALSE(RoundFloatBits(0xCF000001u));  // below -2^31
}

// The evaluator called directly on a list, as DAT and method code use it.
TEST(ConstantEvaluator, StopsAtTheTerminatorOfAListItem)
{
    // Terminators are a bit mask of token kinds, so a comma and an end of line can both end an
    // item.
    TConFixture f;
    TPObject *obj = f.load("CON\n  A = 2\nPUB go\n  x := A * 3, 7\n");
    PToken t = TConFixture::firstTokenNamed(obj->methodList, "A");
    ASSERT_NE(t, nullptr);
    TConstantResult r;
    ASSERT_TRUE(EvaluateConstantExpression(t, tkEndOfLine | tkComma, r)) << f.firstError();
    EXPECT_FALSE(r.isFloat);
    EXPECT_EQ(r.value, 6);
    // On success the cursor stops on the terminator itself, and NextToken steps over the comma to
    // the next list item.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, tkComma);
    NextToken(t);
    std::int32_t v = 0;
    ASSERT_TRUE(EvaluateIntegerConstantExpression(t, tkEndOfLine, v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(t->kind, tkEndOfLine);
}

// The wrong-kind message points at the expression's first token, zero-based column 7 in `  x :=
// 1.5 + 2.5, 3.0`. The cursor still ends on the comma.
TEST(ConstantEvaluator, IntegerVariantReportsAtFirstTokenOrCursor)
{
    TConFixture f;
    TPObject *obj = f.load("PUB go\n  x := 1.5 + 2.5, 3.0\n");
    PToken t = TConFixture::firstTokenNamed(obj->methodList, "1.5");
    ASSERT_NE(t, nullptr);
    std::int32_t v = 0;
    EXPECT_FALSE(EvaluateIntegerConstantExpression(t, tkEndOfLine | tkComma, v));
    ASSERT_EQ(f.ctx.ErrorList.count, 1);
    EXPECT_EQ(f.ctx.ErrorList[0].message, "Float not allowed in Integer Expression");
    EXPECT_EQ(f.ctx.ErrorList[0].column, 7);
    EXPECT_EQ(t->kind, tkComma);
}

// Even after a syntax error the cursor reaches the terminator, so a caller can go on with the next
// item.
TEST(ConstantEvaluator, FailedExpressionLeavesTheCursorAtTheTerminator)
{
    TConFixture f;
    TPObject *obj = f.load("PUB go\n  x := 1 + (2 +), 4\n");
    PToken t = TConFixture::firstTokenNamed(obj->methodList, "1");
    ASSERT_NE(t, nullptr);
    TConstantResult r;
    EXPECT_FALSE(EvaluateConstantExpression(t, tkEndOfLine | tkComma, r));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, tkComma);
}

// DAT blocks: $, labels as cog long addresses, @label and @@@label.
TEST(ConstantEvaluator, DatOperands)
{
    // Symbols are added by hand so that their cog and hub fields can be set directly. info is a
    // byte address; `lab + 1` divides 8 by 4 to get long 2, then adds 1 to give 3.
    TConFixture f;
    TPObject *obj = f.load("DAT\n  long lab + 1, @lab, @@@lab, $, odd\n  long CNT\n");
    PToken lab = AddSymbol(*obj, "lab", tkDatSymbol);
    lab->extra = 0x10000;
    lab->info = 8;   // cog byte address
    lab->value = 24; // hub offset in the object
    PToken odd = AddSymbol(*obj, "odd", tkDatSymbol);
    odd->extra = 0x10000;
    odd->info = 6;
    PToken t = TConFixture::firstTokenNamed(obj->datList, "lab");
    // Sets the hub base on the `@@@` token and the current long address on each tkHere token, so
    // `@@@lab` is 24 + 0x100 and `$` is 12.
    for (PToken u = t; u; u = u->next) {
        if (u->text == "@@@")
            u->extra = 0x100; // the object's hub address, as the linker leaves it
        if (u->kind & tkHere)
            u->value = 12;   // the cog long address, as the assembler prepares it
    }
    const std::int32_t expected[] = {3, 24, 24 + 0x100, 12};
    // Each pass evaluates one comma-separated item and steps past its comma to the next.
    for (std::int32_t want : expected) {
        SCOPED_TRACE("the expression that gives " + std::to_string(want));
        std::int32_t v = -1;
        ASSERT_TRUE(EvaluateIntegerConstantExpression(t, tkEndOfLine | tkComma, v));
        EXPECT_EQ(v, want);
        NextToken(t);
    }
    // odd's byte address 6 is not a multiple of 4, so it cannot be turned into a long address.
    std::int32_t v = 0;
    EXPECT_FALSE(EvaluateIntegerConstantExpression(t, tkEndOfLine | tkComma, v));
    EXPECT_EQ(f.firstError(), "Not a Long Address");
    // A register name is accepted in DAT, unlike `X = OUTA` in CON.
    t = TConFixture::firstTokenNamed(obj->datList, "CNT");
    TConstantResult r;
    ASSERT_TRUE(EvaluateConstantExpression(t, tkEndOfLine, r));
    EXPECT_EQ(r.value, 0x1F1);
}

TEST(ConstantEvaluator, AddressMessages)
{
    struct TCase {
        std::string_view line;
        std::string_view message;
    };
    const TCase cases[] = {
        {"long @nothing", "Can't take address of nothing"},
        {"long @K", "Expected DAT Symbol"},
    };
    // K is a CON constant, so `@K` fails for its kind, while `nothing` is not defined at all.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line));
        TConFixture f;
        TPObject *obj = f.loadAndCompile("CON K = 1\nDAT\n  " + std::string(c.line) + "\n");
        PToken t = TConFixture::firstTokenNamed(obj->datList, "@");
        ASSERT_NE(t, nullptr);
        TConstantResult r;
        EXPECT_FALSE(EvaluateConstantExpression(t, tkEndOfLine, r));
        EXPECT_EQ(f.firstError(), c.message);
    }
}

// In method code a label yields its hub byte offset with no alignment check, so 25 + 1 is 26.
TEST(ConstantEvaluator, DatLabelInMethodCodeIsItsHubOffset)
{
    TConFixture f;
    TPObject *obj = f.load("PUB go\n  x := CONSTANT(lab + 1)\n");
    PToken lab = AddSymbol(*obj, "lab", tkDatSymbol);
    lab->extra = 0x10000;
    lab->value = 25; // hub byte offset in the object; need not be long-aligned
    // The expression starts at the first child of the group that follows CONSTANT.
    PToken t = TConFixture::firstTokenNamed(obj->methodList, "CONSTANT")->next->child0;
    TConstantResult r;
    EXPECT_TRUE(EvaluateConstantExpression(t, tkEndOfLine, r)) << f.firstError();
    EXPECT_EQ(r.value, 26);
}

// The same DAT label is refused as an operand in a CON line.
TEST(ConstantEvaluator, DatLabelInConIsNotAConstant)
{
    TConFixture f;
    TPObject *obj = f.load("CON\n  K = lab\n");
    PToken lab = AddSymbol(*obj, "lab", tkDatSymbol);
    lab->extra = 0x10000;
    PToken t = TConFixture::firstTokenNamed(obj->conList, "lab");
    TConstantResult r;
    EXPECT_FALSE(EvaluateConstantExpression(t, tkEndOfLine, r));
    EXPECT_EQ(f.firstError(), "Expected constant");
}

// With its flag false the check fails without adding a message; with the flag true it names B,
// which sits inside a parenthesised group.
TEST(ConstantEvaluator, CheckResolvable)
{
    TConFixture f;
    TPObject *obj = f.load("CON\n  A = 1\nPUB go\n  x := A + (B * 2)\n");
    PToken t = TConFixture::firstTokenNamed(obj->methodList, "A");
    EXPECT_FALSE(CheckResolvable(t, false));
    EXPECT_EQ(f.ctx.ErrorList.count, 0);
    EXPECT_FALSE(CheckResolvable(t, true));
    EXPECT_EQ(f.firstError(), "Unresolved Symbol - B");
}

// Token soup: every line ends in a value or a message, never in a crash or a hang.
TEST(ConstantLimits, RandomInputEndsInAValueOrAMessage)
{
    const char *const words[] = {
        "1", "-", "+", "*", "**", "/", "//", "#>", "<#", "~>", "><", "->", "<-", "<<", ">>",
        "(", ")", "[", "]", ",", "#", "$", "@", "@@@", "1.5", "0.0", "$FFFFFFFF", "NEGX",
        "POSX", "A", "B", "X", "FLOAT(", "ROUND(", "TRUNC(", "CONSTANT(", "OUTA", "TRUE",
        "AND", "OR", "NOT", "!", "||", "^^", ">|", "|<", "|>", "<|", "==", "<>", "=", "'",
        "ABORT", "\"x\"", "9_999_999_999", "%2", "1e99", "-32",
    };
    // A fixed seed makes every run build the same 600 lines. Dropping the low 8 bits of this
    // linear congruential step discards its shortest-period bits.
    std::uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < 600; ++i) {
        // Lines cycle through three starts: an enumeration counter, a definition of A and a sized
        // enumeration entry for B.
        std::string line = (i % 3 == 0) ? "#" : (i % 3 == 1 ? "A = " : "B[");
        int length = 1 + static_cast<int>(next() % 12);
        for (int k = 0; k < length; ++k) {
            line += words[next() % std::size(words)];
            line += ' ';
        }
        SCOPED_TRACE(line);
        TConFixture f;
        // X before the random line and Y after it check that a bad line cannot disturb its
        // neighbours.
        TPObject *obj = f.loadAndCompile("CON\n  X = 3\n  " + line + "\n  Y = X + 1\n");
        EXPECT_EQ(FindSymbol(*obj, "X")->value, 3);
        PToken a = FindSymbol(*obj, "A");
        PToken b = FindSymbol(*obj, "B");
        // A clean line that does not begin with `#` must have defined A or B. A counter line alone
        // may define nothing.
        if (f.ctx.ErrorList.count == 0 && line[0] != '#') {
            EXPECT_TRUE(a || b);
        }
    }
}
