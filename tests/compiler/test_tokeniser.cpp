// The tokeniser: token kinds, spellings and values for the lexical edge cases, the float
// conversion, groups, comments, block keywords and every lexical error.
#include "reserved_words.h"
#include "test_records_fixture.h"
#include "token_dump.h"
#include "tokeniser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace {
// "text:kind" for each token of a list (groups as "(...)"), line ends as "|".
std::string shape(PToken first)
{
    // Renders a token list as space-separated text so a whole tokenisation can be compared as one
    // string. A group is printed as its own text followed by its child list in square brackets.
    // Inside a child list, the closing "EOL" token shows as ")". So "foo(a, [b])" renders as "foo
    // ([a , [[b )] )] |". An empty "()" has no child list at all, so it renders as "([]".
    std::string out;
    for (PToken t = first; t; t = t->next) {
        if (!out.empty())
            out += ' ';
        // Line ends are tested by flag, and then told apart by text. Any other end-of-line
        // spelling, such as the "!EOL" that ends a source line, is printed as "|".
        if (t->kind & tkEndOfLine) {
            out += t->text == "EOL" ? ")" : "|";
            continue;
        }
        // Recurses into the group's own list, so nested groups nest their brackets in the same
        // way.
        if (t->kind & (tkParen | tkBracket)) {
            out += std::string(t->text) + "[" + shape(t->child0) + "]";
            continue;
        }
        out += t->text;
    }
    return out;
}

// Starts after the list head and follows only top-level links, so a group counts as one entry and
// its children are not flattened in. The indexes in the tests below count this way.
std::vector<PToken> tokensOf(TPObject &obj)
{
    std::vector<PToken> out;
    for (PToken t = obj.conList->next; t; t = t->next)
        out.push_back(t);
    return out;
}
} // namespace

// One tokeniser case: the source text and the shape() string its constant list must render to.
struct TShapeCase {
    const char *source;
    const char *tokens;
};

class TokeniserShape : public ::testing::TestWithParam<TShapeCase> {};

// Each case must tokenise without error and give exactly the expected rendering of the constant
// list.
TEST_P(TokeniserShape, SplitsAsExpected)
{
    TCompileFixture f;
    TPObject &obj = f.tokenise(GetParam().source);
    // Starts at conList->next because the head node is not a source token. With no block keyword,
    // every case lands in the constant list.
    EXPECT_EQ(shape(obj.conList->next), GetParam().tokens) << GetParam().source;
    EXPECT_EQ(f.errorCount(), 0) << f.firstError();
}

// The cases cover longest-match operators ("===" splits as "==" then "="), "<>" as one token but
// "< >" as two, and "+=" staying split at this stage. Nested "{ }" comments vanish whole, and so
// do "{{ }}" and "'" comments. Blank lines and comment-only lines leave no line end behind.
// Decimal underscores are dropped from the spelling. A string becomes one token per character,
// joined by commas.
INSTANTIATE_TEST_SUITE_P(Cases, TokeniserShape, ::testing::Values(
    TShapeCase{"x := -1", "x := - 1 |"},
    TShapeCase{"1..5", "1 .. 5 |"},
    TShapeCase{"1.5", "1.5 |"},
    TShapeCase{"a === b", "a == = b |"},
    TShapeCase{"a <> b < > c", "a <> b < > c |"},
    TShapeCase{"a += 1", "a + = 1 |"},
    TShapeCase{"@@@x @@y @z", "@@@ x @@ y @ z |"},
    TShapeCase{"foo(a, [b])", "foo ([a , [[b )] )] |"},
    TShapeCase{"f()", "f ([] |"},
    TShapeCase{"\"AB\"", "A , B |"},
    TShapeCase{"a { b { c } d } e", "a e |"},
    TShapeCase{"a {{ b { c }} d", "a d |"},
    TShapeCase{"a ' comment }\nb '' doc", "a | b |"},
    TShapeCase{"\n\n  \n{ only }\nx\n", "x |"},
    TShapeCase{"1_000 $1F %%3 %1", "1000 $1F %%3 %1 |"},
    TShapeCase{"#define X", "# define X |"},
    TShapeCase{"a\n\tb", "a | b |"}));

TEST(Tokeniser, OperatorContextDecidesUnaryOrBinary)
{
    TCompileFixture f;
    // Reading order is x(0) :=(1) -(2) 1(3) |(4) a(5) -(6) 1(7) |(8) foo(9) group(10) |(11) x(12)
    // :=(13) NOT(14) y(15) AND(16). The assertions below pick tokens by these positions.
    TPObject &obj = f.tokenise("x := -1\na - 1\nfoo(-1)\nx := NOT y AND z\n");
    auto all = tokensOf(obj);
    // x := - 1 | a - 1 | foo (...) | ...
    EXPECT_EQ(all[2]->kind, tkUnaryOperator);
    // After ":=" the minus takes the unary entry, whose value is 6. After a name, at index 6, it
    // takes the binary entry, whose value is 13.
    EXPECT_EQ(all[2]->value, 6);
    EXPECT_EQ(all[6]->kind, tkMathOperator);
    EXPECT_EQ(all[6]->value, 13);
    PToken group = all[10];
    ASSERT_EQ(group->kind, tkParen);
    EXPECT_EQ(group->child0->kind, tkMathOperator) << "a group keeps the flag of the word before it";
    // NOT follows ":=", so it is unary. AND follows the name y, so it gets the binary operator
    // entry with value 16.
    PToken notWord = all[14];
    EXPECT_EQ(notWord->text, "NOT");
    EXPECT_EQ(notWord->kind, tkUnaryOperator);
    EXPECT_EQ(all[16]->kind, tkMathOperator);
    EXPECT_EQ(all[16]->value, 16);
}

TEST(Tokeniser, WordsTakeTheirReservedEntry)
{
    TCompileFixture f;
    // Tokens are true(0) WaitCnt(1) PI(2) result(3) foo(4) byte(5) if_z(6) wc(7). Only "result"
    // and "foo" are not taken from the reserved table here.
    TPObject &obj = f.tokenise("true WaitCnt PI result foo byte if_z wc");
    auto all = tokensOf(obj);
    EXPECT_EQ(all[0]->kind, tkConstant);
    // The constant true carries all bits set, stored as -1.
    EXPECT_EQ(all[0]->value, -1);
    EXPECT_EQ(all[1]->kind, tkSpinInstruction | tkAsmInstruction);
    EXPECT_EQ(all[1]->info, 0x3003E);
    EXPECT_EQ(all[2]->kind, tkFloatConstant);
    // The reserved PI carries 0x40490FDB. The literal 3.14159265 converts to 0x40490FDA in the
    // number cases below. So the two differ in the last bit.
    EXPECT_EQ(static_cast<std::uint32_t>(all[2]->value), 0x40490FDBu);
    EXPECT_FLOAT_EQ(static_cast<float>(all[2]->real()), 3.14159265f);
    // "result" comes out as an ordinary unique name, the same as foo.
    EXPECT_EQ(all[3]->kind, tkUniqueName);
    EXPECT_EQ(all[4]->kind, tkUniqueName);
    EXPECT_EQ(all[4]->text, "foo");
    EXPECT_EQ(all[5]->kind, tkSize);
    EXPECT_EQ(all[5]->value, 1);
    EXPECT_EQ(all[6]->kind, tkAsmCondition);
    EXPECT_EQ(all[6]->value, 10);
    EXPECT_EQ(all[7]->kind, tkAsmEffect);
}

// One numeric literal and the kind and raw 32-bit value its first token must carry.
struct TNumberCase {
    const char *text;
    std::uint32_t kind;
    std::uint32_t value;
};

class TokeniserNumber : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(TokeniserNumber, GivesTheLiteralsKindAndValue)
{
    TCompileFixture f;
    TPObject &obj = f.tokenise(GetParam().text);
    PToken t = obj.conList->next;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(f.errorCount(), 0) << f.firstError();
    EXPECT_EQ(t->kind, GetParam().kind) << GetParam().text;
    // The value is cast to unsigned so that results stored as negative numbers, such as $ giving
    // -1, compare as 0xFFFFFFFF.
    EXPECT_EQ(static_cast<std::uint32_t>(t->value), GetParam().value) << GetParam().text;
}

// Float cases give IEEE single bits, for example 1.5 is 0x3FC00000. "%%" is base four, so %%3210 =
// 3*64 + 2*16 + 1*4 + 0 = 228 = 0xE4. Leading zeros may push a hex literal past eight digits. A
// lone "$" is the here marker with value -1. 1e-40 yields a subnormal pattern.
INSTANTIATE_TEST_SUITE_P(Cases, TokeniserNumber, ::testing::Values(
    TNumberCase{"0", tkConstant, 0},
    TNumberCase{"4_294_967_295", tkConstant, 0xFFFFFFFF},
    TNumberCase{"$FFFF_FFFF", tkConstant, 0xFFFFFFFF},
    TNumberCase{"$00000000000000001", tkConstant, 1},
    TNumberCase{"$abc", tkConstant, 0xABC},
    TNumberCase{"%1010", tkConstant, 10},
    TNumberCase{"%%3210", tkConstant, 0xE4},
    TNumberCase{"%12", tkConstant, 2},
    TNumberCase{"%11111111111111111111111111111111", tkConstant, 0xFFFFFFFF},
    TNumberCase{"$", tkHere, 0xFFFFFFFF},
    TNumberCase{"1.5", tkFloatConstant, 0x3FC00000},
    TNumberCase{"0.1", tkFloatConstant, 0x3DCCCCCD},
    TNumberCase{"6.02e23", tkFloatConstant, 0x66FEF4F9},
    TNumberCase{"3.14159265", tkFloatConstant, 0x40490FDA},
    TNumberCase{"1e5", tkFloatConstant, 0x47C35000},
    TNumberCase{"1.0e-3", tkFloatConstant, 0x3A83126E},
    TNumberCase{"2.5E+2", tkFloatConstant, 0x437A0000},
    TNumberCase{"0.0", tkFloatConstant, 0},
    TNumberCase{"1.0", tkFloatConstant, 0x3F800000},
    TNumberCase{"100.0", tkFloatConstant, 0x42C80000},
    TNumberCase{"1e-40", tkFloatConstant, 0x000116C2},
    TNumberCase{"1_000.000_1", tkFloatConstant, 0x447A0001}));

// One faulty source and the exact first error text it must produce.
struct TErrorCase {
    const char *source;
    const char *error;
};

class TokeniserError : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(TokeniserError, IsReported)
{
    TCompileFixture f;
    f.tokenise(GetParam().source);
    // At least one error must be reported. Only the first message is compared, and it gives a
    // one-based line and column.
    ASSERT_GE(f.errorCount(), 1) << GetParam().source;
    EXPECT_EQ(f.firstError(), GetParam().error);
}

// Errors about a bad representation point one past the literal, as in "x = 12AB" at column 9. The
// first three overflow cases point at the literal's start, column 5. The longest hex run is
// instead reported as a bad representation at its end, column 27. The unclosed brace case carries
// no position.
INSTANTIATE_TEST_SUITE_P(Cases, TokeniserError, ::testing::Values(
    TErrorCase{"x = %", "Test - Error at (1,6) Invalid numeric representation"},
    TErrorCase{"x = %%", "Test - Error at (1,7) Invalid numeric representation"},
    TErrorCase{"x = $1.5", "Test - Error at (1,9) Invalid numeric representation"},
    TErrorCase{"x = 12AB", "Test - Error at (1,9) Invalid numeric representation"},
    TErrorCase{"x = 4294967296", "Test - Error at (1,5) Constant exceeds 32 bits"},
    TErrorCase{"x = %111111111111111111111111111111111", "Test - Error at (1,5) Constant exceeds 32 bits"},
    TErrorCase{"x = $1_0000_0000", "Test - Error at (1,5) Constant exceeds 32 bits"},
    TErrorCase{"x = $1_0000_0000_0000_0000", "Test - Error at (1,27) Invalid numeric representation"},
    TErrorCase{"x = 1e99", "Test - Error at (1,9) Invalid numeric representation"},
    TErrorCase{"x = \"\"", "Test - Error at (1,5) Nil char/string length!"},
    TErrorCase{"x = \"abc\ny", "Test - Error at (1,5) String missing '\"'"},
    TErrorCase{"a }", "Test - Error at (1,3) \"}\" must be preceeded by \"{\""},
    TErrorCase{"a := foo(1\nb", "Test - Error at (1,11) Missing Bracket"},
    TErrorCase{"a := 1)", "Test - Error at (1,7) Parentheses count mismatch"},
    TErrorCase{"a := 1 ` b", "Test - Error at (1,8) Tokeniser Error - Unrecognised Value (`)"},
    TErrorCase{"VARX\n  long a", "Test - Error at (1,1) Unknown Block Descriptor"},
    TErrorCase{"a { open", "Test - Mismatched Braces"}));

TEST(Tokeniser, UnrecognisedCharacterSkipsTheRestOfItsLineOnly)
{
    TCompileFixture f;
    // Each line has its own bad character, so there are two errors. The rest of each line after
    // the character is dropped, but its line end is kept.
    TPObject &obj = f.tokenise("a ` b ` c\nd ` e");
    EXPECT_EQ(f.errorCount(), 2);
    EXPECT_EQ(shape(obj.conList->next), "a | d |");
}

TEST(Tokeniser, MissingBracketClosesTheGroupAtTheLineEnd)
{
    TCompileFixture f;
    TPObject &obj = f.tokenise("a := foo(1\nb\n");
    // The unclosed group takes the line end as its ")". So b stays a top-level token on the next
    // line rather than joining the group.
    EXPECT_EQ(shape(obj.conList->next), "a := foo ([1 )] b |");
}

TEST(Tokeniser, ThirtyNestedGroupsAreTheLimit)
{
    TCompileFixture f;
    // Thirty opening parentheses are accepted without error.
    f.tokenise("x := " + std::string(30, '(') + "1" + std::string(30, ')') + "\n");
    EXPECT_EQ(f.errorCount(), 0) << f.firstError();
    TPObject &obj = f.tokenise("x := " + std::string(31, '(') + "1" + std::string(31, ')') + "\ny\n");
    // "x := " is five characters, so the 31st "(" sits at zero-based index 35, reported as column
    // 36.
    EXPECT_EQ(f.firstError(), "Test - Error at (1,36) Too many nested brackets");
    EXPECT_EQ(f.errorCount(), 1);
    // Tokenising goes on after the nesting error. The final token is the line end after y, so y is
    // the token just before it.
    EXPECT_EQ(LastToken(obj.conList)->prev->text, "y");
}

TEST(Tokeniser, ArbitraryBytesNeverCrash)
{
    // A fixed seed makes every run generate the same 300 texts.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    const std::string alphabet = "{}()[]\"'$%_.e+-#:=<>|@~!^&*/?\n\r\t 0123456789ABCDEFxyzPUBDATCONVAR,";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Lengths run from 0 to 199 characters.
        const int length = static_cast<int>(next() % 200);
        for (int i = 0; i < length; ++i)
            text += (next() % 4 == 0) ? static_cast<char>(next() >> 8) : alphabet[(next() >> 8) % alphabet.size()];
        // Each text is run both without options and with extensions, since VARX and other handling
        // depend on them. The test only requires that no call crashes.
        for (std::uint32_t options : {0u, static_cast<std::uint32_t>(kOptExtensions)}) {
            TCompileFixture f;
            f.ctx.settings.Optimisations = options;
            f.tokenise(text);
        }
    }
}

TEST(Tokeniser, UnclosedDocumentationCommentIsNotReported)
{
    TCompileFixture f;
    // Unlike an unclosed single brace, which reports "Mismatched Braces", an unclosed "{{" comment
    // produces no error.
    f.tokenise("a {{ never closed");
    EXPECT_EQ(f.errorCount(), 0);
}

TEST(Tokeniser, BlockKeywordsRouteSectionsToTheirLists)
{
    TCompileFixture f;
    // Lines before any keyword go to the constant list. A later CON block appends to that same
    // list. Each other keyword starts its own list, and a PRI joins the PUB methods.
    TPObject &obj = f.tokenise("x = 1\nVAR long a\nPUB main\n  a := 1\nDAT\n  nop\nOBJ s : \"S\"\n"
                               "PRI p\nCON y = 2\n");
    EXPECT_EQ(shape(obj.conList->next), "x = 1 | CON y = 2 |");
    EXPECT_EQ(shape(obj.varList->next), "VAR long a |");
    EXPECT_EQ(shape(obj.methodList->next), "PUB main | a := 1 | PRI p |");
    EXPECT_EQ(shape(obj.datList->next), "DAT | nop |");
    EXPECT_EQ(shape(obj.objList->next), "OBJ s : S |");
    EXPECT_EQ(obj.methodList->next->block, kBlockPub);
    EXPECT_EQ(obj.methodList->next->next->block, kBlockPub);
    // The third DAT-list token, after "DAT" and the line end, is "nop". It carries the DAT block
    // tag.
    EXPECT_EQ(obj.datList->next->next->next->block, kBlockDat);
    EXPECT_EQ(obj.tail, obj.conList) << "the tail goes back to the head at the end";
}

TEST(Tokeniser, VarxIsABlockKeywordWithExtensions)
{
    TCompileFixture f;
    // Without extensions, VARX is an unknown block descriptor, as in the error cases.
    f.ctx.settings.Optimisations = kOptExtensions;
    TPObject &obj = f.tokenise("VARX long a\n");
    EXPECT_EQ(f.errorCount(), 0);
    EXPECT_EQ(shape(obj.varList->next), "VARX long a |");
    EXPECT_EQ(obj.varList->next->block, kBlockVarX);
}

TEST(Tokeniser, PositionsAreZeroBasedLineAndColumn)
{
    TCompileFixture f;
    TPObject &obj = f.tokenise("\n  abc := \"xy\"\n");
    auto all = tokensOf(obj);
    EXPECT_EQ(all[0]->line, 1);
    EXPECT_EQ(all[0]->column, 2);
    EXPECT_EQ(all[0]->startColumn, 2);
    EXPECT_EQ(all[0]->block, kBlockCon);
    // The ":=" starts at index 6 of "  abc := ".
    EXPECT_EQ(all[1]->column, 6);
    // Every token of a string carries the quote's position.
    EXPECT_EQ(all[2]->column, 9);
    EXPECT_EQ(all[3]->column, 9);
    EXPECT_EQ(all[4]->column, 9);
    // The closing quote is at index 12, so the line end after it is at column 13.
    EXPECT_EQ(all[5]->text, "!EOL");
    EXPECT_EQ(all[5]->column, 13);
}

TEST(Tokeniser, ObjectAddressOperatorIsNoted)
{
    TCompileFixture f;
    f.tokenise("a := @x");
    // A single @ does not set the flag. Only the triple form does, after the fixture is tokenised
    // again.
    EXPECT_FALSE(f.ctx.UsesObjectAddress);
    f.tokenise("a := @@@x");
    EXPECT_TRUE(f.ctx.UsesObjectAddress);
}

TEST(Tokeniser, ErrorsOnSeveralLinesAreAllListed)
{
    TCompileFixture f;
    // Three lines, each with its own fault, give three reported errors, so tokenising carries on
    // past each faulty line.
    f.tokenise("a = %\nb = \"\"\nc = 1)\n");
    EXPECT_EQ(f.errorCount(), 3);
}

TEST(FloatConversion, MultiplicationOfPositiveSingles)
{
    // The arguments and results are raw IEEE single bit patterns.
    EXPECT_EQ(MultiplyFloats(0x3F800000, 0x3F800000), 0x3F800000u); // 1 * 1
    EXPECT_EQ(MultiplyFloats(0x40000000, 0x40400000), 0x40C00000u); // 2 * 3
    // 0x41700000 is 15. 15 times the rounded 0.1 lands exactly on 1.5.
    EXPECT_EQ(MultiplyFloats(0x41700000, 0x3DCCCCCD), 0x3FC00000u); // 15 * 0.1
}

TEST(ReservedWords, TableIsSortedWithAStableOrderAndIndexed)
{
    auto words = ReservedWords();
    // The table holds 254 entries, sorted by name. The same name may appear more than once, as "-"
    // and "AND" do.
    ASSERT_EQ(words.size(), 254u);
    for (std::size_t i = 1; i < words.size(); ++i)
        EXPECT_LE(words[i - 1].name, words[i].name);
    // Unary + and - precede the binary ones; operator AND precedes the instruction.
    const int minus = LookupReservedWord("-");
    // Name lookup returns the first of equal names, so "-" finds the unary entry and the binary
    // one follows it directly.
    EXPECT_EQ(words[static_cast<std::size_t>(minus)].kind, tkUnaryOperator);
    EXPECT_EQ(words[static_cast<std::size_t>(minus) + 1].kind, tkMathOperator);
    EXPECT_EQ(ReservedWord(LookupReservedWord("and")).kind, tkMathOperator);
    EXPECT_EQ(ReservedWord(LookupOperator("-", false)).value, 13);
    EXPECT_EQ(ReservedWord(LookupOperator("-", true)).value, 6);
    // AND has no unary form, so the unary lookup returns -1. The instruction entry is reached only
    // by asking for that kind.
    EXPECT_EQ(LookupOperator("AND", true), -1);
    EXPECT_EQ(ReservedWord(LookupReservedWordOfKind("And", tkAsmInstruction)).info, 0x30018);
    // For every byte, the index table must point at the first entry whose name starts with that
    // byte, or be negative if there is none.
    for (unsigned c = 0; c < 256; ++c) {
        const int i = ReservedWordIndex(static_cast<unsigned char>(c));
        if (i < 0)
            continue;
        EXPECT_EQ(static_cast<unsigned char>(words[static_cast<std::size_t>(i)].name[0]), c);
        if (i > 0) {
            EXPECT_NE(static_cast<unsigned char>(words[static_cast<std::size_t>(i) - 1].name[0]), c);
        }
    }
}

TEST(ReservedWords, LookupIgnoresCaseAndRejectsUnknownWords)
{
    EXPECT_GE(LookupReservedWord("waitcnt"), 0);
    EXPECT_EQ(LookupReservedWord("WaitCnt"), LookupReservedWord("WAITCNT"));
    // Empty names, names longer than a reserved word, unknown names and non-ASCII bytes all return
    // -1.
    EXPECT_EQ(LookupReservedWord(""), -1);
    EXPECT_EQ(LookupReservedWord("WAITCNTX"), -1);
    EXPECT_EQ(LookupReservedWord("zzz"), -1);
    EXPECT_EQ(LookupReservedWord("\xff"), -1);
    EXPECT_EQ(ReservedWord(LookupReservedWord("if_be")).value, 14);
}

TEST(ReservedWords, EveryEntryIsFoundByItsOwnName)
{
    auto words = ReservedWords();
    // Duplicate names resolve to their first entry, so each entry only has to find some entry with
    // the same name.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const int found = LookupReservedWord(words[i].name);
        ASSERT_GE(found, 0) << words[i].name;
        EXPECT_EQ(words[static_cast<std::size_t>(found)].name, words[i].name);
    }
}

TEST(TokenDump, DescribesKindsAndValues)
{
    // Flag names are joined with "|" in this order, and a kind of zero prints as "None".
    EXPECT_EQ(KindNames(tkMathOperator | tkBar), "MathOperator|Bar");
    EXPECT_EQ(KindNames(0), "None");
    TCompileFixture f;
    TPObject &obj = f.tokenise("x = 1.5");
    EXPECT_EQ(DescribeToken(*obj.conList->next->next->next), "1:5      FloatConstant \"1.5\" value=$3FC00000 (1.5)");
}

// The corpus lists every float literal whose converted bits differ from the correctly
// rounded ones, with the bits this conversion must give.
TEST(FloatConversion, MatchesTheCorpusListOfConvertedLiterals)
{
    // The file is tab-separated with a title row. Each row holds a literal, a reference value and
    // the expected converted bits in hex. Only the last column is compared.
    std::ifstream list(corpusDir() / "float_literals.tsv");
    ASSERT_TRUE(list) << "corpus not found at " << corpusDir();
    std::string line;
    std::getline(list, line); // column titles
    int checked = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string literal, reference, converted;
        fields >> literal >> reference >> converted;
        std::erase(literal, '_'); // the scanner drops them before converting
        std::uint32_t bits = 0;
        const bool convertible = ConvertFloatLiteral(literal, bits);
        EXPECT_TRUE(convertible) << literal;
        if (!convertible)
            continue;
        EXPECT_EQ(bits, std::stoul(converted, nullptr, 16)) << literal;
        ++checked;
    }
    // Requiring more than 100 rows guards against an empty or cut-down list passing silently.
    EXPECT_GT(checked, 100);
}
