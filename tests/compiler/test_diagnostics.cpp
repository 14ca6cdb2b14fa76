// Diagnostic texts, duplicate suppression, the 50-entry bound, warning and note switches,
// the '!W marker and ExpectToken's messages.
#include "test_records_fixture.h"

#include <gtest/gtest.h>

namespace {
// Builds a bare token at a 0-based position, with the start column equal to the column. The
// ...AtToken reporters take their position from these fields.
PToken tokenAt(int line, int column)
{
    PToken t = NewToken();
    t->line = line;
    t->column = column;
    t->startColumn = column;
    return t;
}
} // namespace

// The name becomes the test's suffix. The capture-less lambda, converted to a function pointer,
// issues exactly one diagnostic, and text is its full expected formatted form.
struct TTextCase {
    const char *name;
    void (*report)();
    const char *text;
};

class DiagnosticText : public ::testing::TestWithParam<TTextCase> {};

TEST_P(DiagnosticText, IsFormattedAsListed)
{
    TCompileFixture f;
    // Both switches are on so that warnings and notes are recorded. Without them those lists stay
    // empty, as a later test shows.
    f.ctx.settings.DoWarn = true;
    f.ctx.settings.DoInfo = true;
    f.ctx.CurrentObjectName = "Main";
    f.ctx.CurrentSourcePath = "/src/Main.spin";
    GetParam().report();
    const TErrorList *lists[] = {&f.ctx.ErrorList, &f.ctx.WarningList, &f.ctx.NoteList};
    const TError *found = nullptr;
    // Takes the list that holds exactly one entry. If several did, the last in error, warning,
    // note order would win.
    for (const TErrorList *list : lists)
        if (list->count == 1)
            found = &(*list)[0];
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text, GetParam().text);
    EXPECT_EQ(found->objectName, "Main");
    EXPECT_EQ(found->sourcePath, "/src/Main.spin");
}

// Positions print 1-based: tokenAt(11, 4) gives "Main(12,5)". Token reports, and warnings and
// notes at a position, use the "Name(l,c) Kind : msg" form. ErrorAtPosition uses "Name - Error at
// (l,c) msg", and an error without position uses "Name - msg". The name is CurrentObjectName, not
// the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiagnosticText,
    ::testing::Values(
        TTextCase{"ErrorAtToken", [] { ErrorAtToken(tokenAt(11, 4), "Bad"); }, "Main(12,5) Error : Bad"},
        TTextCase{"ErrorAtPosition", [] { ErrorAtPosition(11, 4, "Bad"); }, "Main - Error at (12,5) Bad"},
        TTextCase{"ErrorNoPosition", [] { ErrorNoPosition("Bad"); }, "Main - Bad"},
        TTextCase{"WarningAtToken", [] { WarningAtToken(tokenAt(0, 0), "Hm"); }, "Main(1,1) Warning : Hm"},
        TTextCase{"WarningAtPosition", [] { WarningAtPosition(2, 3, "Hm"); }, "Main(3,4) Warning : Hm"},
        TTextCase{"NoteAtToken", [] { NoteAtToken(tokenAt(9, 0), "Fyi"); }, "Main(10,1) Note : Fyi"},
        TTextCase{"NoteAtPosition", [] { NoteAtPosition(9, 1, "Fyi"); }, "Main(10,2) Note : Fyi"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(Diagnostics, OnlyTheFirstErrorOfALineIsListedWhateverTheObject)
{
    TCompileFixture f;
    ErrorAtPosition(3, 1, "first");
    ErrorAtPosition(3, 9, "second");
    f.ctx.CurrentObjectName = "Other";
    ErrorAtToken(tokenAt(3, 0), "third");
    EXPECT_EQ(f.ctx.ErrorList.count, 1);
    EXPECT_EQ(f.ctx.ErrorList[0].message, "first");
    EXPECT_EQ(f.ctx.ErrorList[0].line, 3);
    EXPECT_EQ(f.ctx.ErrorList[0].column, 1);
}

TEST(Diagnostics, AnErrorWithoutPositionNeverSuppressesAnother)
{
    TCompileFixture f;
    ErrorNoPosition("a");
    ErrorNoPosition("b");
    ErrorAtPosition(-1, 1, "c");
    ErrorAtPosition(0, 0, "d");
    EXPECT_EQ(f.ctx.ErrorList.count, 4);
    EXPECT_EQ(f.ctx.ErrorList[0].line, -1);
    EXPECT_EQ(f.ctx.ErrorList[0].column, 0);
    EXPECT_EQ(f.ctx.ErrorList[1].text, "Test - b");
}

// Seventy lines each give one error and one warning. Both lists stop at 50, so the last kept error
// is e49, and HasErrors stays true.
TEST(Diagnostics, AtMostFiftyMessagesAreListed)
{
    TCompileFixture f;
    f.ctx.settings.DoWarn = true;
    for (int line = 0; line < 70; ++line) {
        ErrorAtPosition(line, 0, std::string("e").append(std::to_string(line)));
        WarningAtPosition(line, 0, "w");
    }
    EXPECT_EQ(f.ctx.ErrorList.count, 50);
    EXPECT_EQ(f.ctx.ErrorList[49].message, "e49");
    EXPECT_EQ(f.ctx.WarningList.count, 50);
    EXPECT_TRUE(HasErrors());
}

// Warnings and notes are suppressed by line and column together: "b" at (1,2) is dropped and "c"
// at (1,3) is kept. The lists are separate, so the note at (1,2) is not blocked by the warning
// there.
TEST(Diagnostics, WarningsAndNotesAreDroppedOncePerPosition)
{
    TCompileFixture f;
    f.ctx.settings.DoWarn = true;
    f.ctx.settings.DoInfo = true;
    WarningAtPosition(1, 2, "a");
    WarningAtPosition(1, 2, "b");
    WarningAtPosition(1, 3, "c");
    NoteAtPosition(1, 2, "a");
    NoteAtPosition(1, 2, "b");
    EXPECT_EQ(f.ctx.WarningList.count, 2);
    EXPECT_EQ(f.ctx.NoteList.count, 1);
    EXPECT_FALSE(HasErrors());
}

// The fixture leaves DoWarn and DoInfo off, so only the error is recorded.
TEST(Diagnostics, SwitchesControlWarningsAndNotesButNotErrors)
{
    TCompileFixture f;
    WarningAtPosition(1, 2, "w");
    NoteAtPosition(1, 2, "n");
    ErrorAtPosition(1, 2, "e");
    EXPECT_EQ(f.ctx.WarningList.count, 0);
    EXPECT_EQ(f.ctx.NoteList.count, 0);
    EXPECT_EQ(f.ctx.ErrorList.count, 1);
}

TEST(Diagnostics, SourceLineMarkerSilencesItsWarnings)
{
    TCompileFixture f;
    f.ctx.settings.DoWarn = true;
    TPObject &obj = f.tokenise("a := 1 '!W unused\nb := 2\n");
    f.ctx.CurrentObject = &obj;
    WarningAtPosition(0, 0, "w");
    WarningAtPosition(1, 0, "w");
    ASSERT_EQ(f.ctx.WarningList.count, 1);
    EXPECT_EQ(f.ctx.WarningList[0].line, 1);
}

TEST(Diagnostics, ResetClearsEveryList)
{
    TCompileFixture f;
    f.ctx.settings.DoWarn = true;
    ErrorNoPosition("e");
    WarningAtPosition(0, 0, "w");
    // After the reset no errors are reported and the warning list is empty.
    ResetDiagnostics();
    EXPECT_FALSE(HasErrors());
    EXPECT_EQ(f.ctx.WarningList.count, 0);
    EXPECT_EQ(f.ctx.ErrorList.items[0].line, -1);
}

struct TExpectCase {
    // A set of token-kind bits, and the text ExpectedKindsText must give for it.
    std::uint32_t kinds;
    const char *text;
};

class ExpectedKinds : public ::testing::TestWithParam<TExpectCase> {};

TEST_P(ExpectedKinds, AreNamedInTheFixedOrder)
{
    // The order of the names is fixed and does not depend on the order of the bits: the first two
    // cases give the same kinds in opposite order and get the same text, with the comma listed
    // first and the parenthesis last.
    EXPECT_EQ(ExpectedKindsText(GetParam().kinds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpectedKinds, ::testing::Values(
    TExpectCase{tkComma | tkEndOfLine, "\",\" or End of Line"},
    TExpectCase{tkEndOfLine | tkComma, "\",\" or End of Line"},
    TExpectCase{tkParen | tkHash | tkBracket | tkBar | tkColon | tkComma,
                "\",\" or \"#\" or \"[\" or \"|\" or \":\" or \"(\""},
    TExpectCase{tkAsmEffect | tkOperator | tkSpinInstruction | tkMethod | tkUniqueName,
                "Unique Name or Spin Method or Spin Instruction or Operator or PASM Effect"},
    TExpectCase{tkMathOperator | tkUnaryOperator | tkAsmInstruction | tkSize | tkAsmCondition,
                "Math Operator or Unary operator or Assembly Instruction or BYTE, WORD, LONG or "
                "Assembly Conditional"},
    TExpectCase{tkFlowControl | tkConstant | tkFloatConstant,
                "Flow control operator or Constant or Floating point Constant"}));

TEST(ExpectToken, EarlyEndOfList)
{
    TCompileFixture f;
    PToken t = nullptr;
    // A null token has no position of its own. The message still comes in the "Error at" form, at
    // (0,2).
    EXPECT_FALSE(ExpectToken(t, tkComma, 0));
    EXPECT_EQ(f.firstError(), "Test - Error at (0,2) Early EOL!");
}

TEST(ExpectToken, AdvancesAsTheFlagsSay)
{
    TCompileFixture f;
    TPObject &obj = f.tokenise("a , b");
    PToken t = obj.conList->next;
    // kExpectAdvanceAfter checks "a" and then steps on to ",". kExpectAdvanceFirst steps from ","
    // to "b" before checking.
    EXPECT_TRUE(ExpectToken(t, tkUniqueName, kExpectAdvanceAfter));
    EXPECT_EQ(t->text, ",");
    EXPECT_TRUE(ExpectToken(t, tkUniqueName, kExpectAdvanceFirst));
    EXPECT_EQ(t->text, "b");
    EXPECT_FALSE(HasErrors());
}

TEST(ExpectToken, ReportsAtTheTokenOrTheGivenOne)
{
    TCompileFixture f;
    TPObject &obj = f.tokenise("a b\n c");
    PToken t = obj.conList->next;
    // With no flags the current token "a" itself is checked, at 0-based (0,0), so the error reads
    // (1,1).
    EXPECT_FALSE(ExpectToken(t, tkComma | tkEndOfLine, 0));
    EXPECT_EQ(f.firstError(), "Test - Error at (1,1) Expected \",\" or End of Line");
    // The tokens are a, b, end of line, c. c sits at 0-based (1,1), and the error is reported
    // there instead of at t, giving (2,2).
    PToken c = obj.conList->next->next->next->next;
    EXPECT_FALSE(ExpectToken(t, tkConstant, 0, c));
    EXPECT_EQ(f.ctx.ErrorList[1].text, "Test - Error at (2,2) Expected Constant");
}

// "and" and "or" are read as math operators. Where an assembly instruction is expected,
// ExpectToken rewrites the token in place to tkAsmInstruction with its instruction info. "-" has
// no such counterpart and fails with a token-form error at 1-based column 3.
TEST(ExpectToken, TurnsAndOrIntoInstructionsWhereOneIsWanted)
{
    TCompileFixture f;
    TPObject &obj = f.tokenise("and or +");
    PToken t = obj.conList->next;
    ASSERT_EQ(t->kind, tkMathOperator);
    EXPECT_TRUE(ExpectToken(t, tkAsmInstruction, kExpectAdvanceAfter));
    EXPECT_EQ(obj.conList->next->kind, tkAsmInstruction);
    EXPECT_EQ(obj.conList->next->info, 0x30018);
    EXPECT_TRUE(ExpectToken(t, tkAsmInstruction, kExpectAdvanceAfter));
    EXPECT_EQ(obj.conList->next->next->info, 0x3001A);
    TPObject &other = f.tokenise("a -");
    PToken minus = other.conList->next->next;
    ASSERT_EQ(minus->kind, tkMathOperator);
    EXPECT_FALSE(ExpectToken(minus, tkAsmInstruction, 0));
    EXPECT_EQ(f.firstError(), "Test(1,3) Error : Expected an Assembly Operator");
}
