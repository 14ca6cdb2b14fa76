// Token-list helpers, the symbol index, image emission and the per-compile arena.
#include "test_records_fixture.h"

#include <gtest/gtest.h>

namespace {
// A list of tokens with the given texts (no head).
PToken makeList(std::initializer_list<const char *> texts)
{
    // There is no head token: the result is the first text token, and an empty list gives nullptr.
    // AppendList returns the new last token, which the next append builds on.
    PToken first = nullptr, last = nullptr;
    for (const char *text : texts) {
        PToken t = NewToken();
        t->text = text;
        last = AppendList(last, t);
        if (!first)
            first = t;
    }
    return first;
}

std::string texts(PToken t)
{
    std::string out;
    // Joins the texts from t to the end of the list.
    for (; t; t = t->next)
        out += t->text;
    return out;
}
} // namespace

TEST(Records, NewTokenHasTheInitialValues)
{
    TCompileFixture f;
    PToken t = NewToken();
    // A fresh token's value and block start at -1, not 0.
    EXPECT_EQ(t->value, -1);
    EXPECT_EQ(t->block, -1);
    EXPECT_EQ(t->kind, 0u);
    EXPECT_EQ(t->fileText, "");
    EXPECT_EQ(t->next, nullptr);
}

TEST(Records, AppendListKeepsWhatFollowedTheTail)
{
    TCompileFixture f;
    PToken list = makeList({"a", "d"});
    // Appending after "a" puts b and c between a and d. It returns the last appended token, and
    // d's prev is relinked to it.
    PToken last = AppendList(list, makeList({"b", "c"}));
    EXPECT_EQ(last->text, "c");
    EXPECT_EQ(texts(list), "abcd");
    EXPECT_EQ(last->next->prev, last);
    // AppendToLast starts at "b" but walks to the end, so e goes after d. A null list gives null.
    EXPECT_EQ(AppendToLast(list->next, makeList({"e"}))->text, "e");
    EXPECT_EQ(texts(list), "abcde");
    EXPECT_EQ(AppendToLast(nullptr, list), nullptr);
}

TEST(Records, CutRangeUnlinksAndMovesLastPastTheRange)
{
    TCompileFixture f;
    PToken list = makeList({"a", "b", "c", "d"});
    PToken first = list->next;
    PToken last = first->next;
    // After the cut, a links straight to d, and `last` moves on to d. The cut tokens b and c stay
    // linked to each other as their own list.
    CutRange(first, last);
    EXPECT_EQ(texts(list), "ad");
    EXPECT_EQ(last->text, "d");
    EXPECT_EQ(last->prev, list);
    EXPECT_EQ(texts(first), "bc");
}

TEST(Records, WalkingHelpers)
{
    TCompileFixture f;
    // The tokens are hung under conList. The list ends in an "!EOL" token, and FirstToken walks
    // back to the head.
    TPObject &obj = f.tokenise("a b\nc .. d");
    PToken t = obj.conList->next;
    EXPECT_EQ(LastToken(t)->text, "!EOL");
    PToken end = LastToken(t);
    FirstToken(end);
    EXPECT_EQ(end, obj.conList);
    SkipToEndOfLine(t);
    EXPECT_EQ(t->text, "!EOL");
    SkipEndOfLine(t);
    EXPECT_EQ(t->text, "c");
    // SkipIfKind moves on only when the kind matches. c is a tkUniqueName, not a tkConstant, so
    // only the second call passes it.
    SkipIfKind(t, tkConstant);
    EXPECT_EQ(t->text, "c");
    SkipIfKind(t, tkUniqueName);
    // Here SkipEndOfLine steps over the ".." token and lands on d, as PrevToken then confirms.
    SkipEndOfLine(t);
    EXPECT_EQ(t->text, "d");
    PrevToken(t);
    EXPECT_EQ(t->text, "..");
    PToken none = nullptr;
    // Stepping from null stays null.
    NextToken(none);
    EXPECT_EQ(none, nullptr);
}

TEST(Records, FreeTokensDetachesTheRestOfTheList)
{
    TCompileFixture f;
    PToken list = makeList({"a", "b", "c"});
    PToken rest = list->next;
    // FreeTokens sets the passed pointer to nullptr and cuts a's link to what is freed.
    FreeTokens(rest);
    EXPECT_EQ(rest, nullptr);
    EXPECT_EQ(texts(list), "a");
}

TEST(Records, IsIdentifier)
{
    EXPECT_TRUE(IsIdentifier("abc_12"));
    EXPECT_TRUE(IsIdentifier("_"));
    EXPECT_FALSE(IsIdentifier("a-b"));
    EXPECT_FALSE(IsIdentifier("a b"));
}

TEST(Records, EmitBytesIsLittleEndianAndBounded)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    std::int32_t pos = 3;
    // Four bytes from position 3 fill 3 to 6, lowest byte first, and pos ends at 7. AlignPos then
    // rounds 7 up to 8 and leaves 8 as it is.
    EmitBytes(*obj, 4, 0x12345678, pos);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(obj->image[3], 0x78);
    EXPECT_EQ(obj->image[6], 0x12);
    AlignPos(4, pos);
    EXPECT_EQ(pos, 8);
    AlignPos(2, pos);
    EXPECT_EQ(pos, 8);
    pos = 32766;
    // From 32766 the write would pass the object's memory. pos stops at 32767, and an error names
    // the object "Test".
    EmitBytes(*obj, 4, 0xFFFFFFFF, pos);
    EXPECT_EQ(pos, 32767);
    EXPECT_EQ(f.firstError(),
              "Test - Bytecode of object exceeds size of memory - Report this bug please");
}

TEST(Records, NewObjectHasHeadsAndDefaults)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    // Each of the six list heads exists with kind 0. The tail starts at conList, the hub base is
    // 16, and the image reads zero.
    for (auto [name, head] : {std::pair{"conList", obj->conList},
                              {"datList", obj->datList},
                              {"varList", obj->varList},
                              {"methodList", obj->methodList},
                              {"objList", obj->objList},
                              {"symbolList", obj->symbolList}}) {
        SCOPED_TRACE(name);
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->kind, 0u);
    }
    EXPECT_EQ(obj->tail, obj->conList);
    EXPECT_EQ(obj->currentBlock, 1);
    EXPECT_EQ(obj->hubBase, 16);
    EXPECT_EQ(obj->included, 1);
    EXPECT_EQ(obj->image[100], 0);
}

TEST(Symbols, DefineFindAndCase)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    PToken name = NewToken();
    name->text = "Speed";
    PToken sym = nullptr;
    // DefineSymbol sets sym and links the new symbol first in symbolList. The lookup matches it
    // regardless of case.
    EXPECT_TRUE(DefineSymbol(sym, *obj, name, tkConstant));
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->text, "Speed");
    EXPECT_EQ(FindSymbol(*obj, "speed"), sym);
    EXPECT_EQ(obj->symbolList->next, sym);
    name->text = "SPEED";
    // Redefining in another case fails, resets sym to nullptr, and the error quotes the new
    // spelling.
    EXPECT_FALSE(DefineSymbol(sym, *obj, name, tkConstant));
    EXPECT_EQ(sym, nullptr);
    EXPECT_EQ(f.ctx.ErrorList[0].message, "Symbol SPEED is already defined!");
}

TEST(Symbols, BuiltInConstantsCannotBeRedefined)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    PToken name = NewToken();
    name->text = "True";
    PToken sym = nullptr;
    // True is a built-in, so it cannot be defined. posx is entered as a constant 0x7FFFFFFF, but
    // PI is not entered.
    EXPECT_FALSE(DefineSymbol(sym, *obj, name, tkConstant));
    EXPECT_EQ(f.ctx.ErrorList[0].message, "Symbol True is already defined!");
    PToken posx = FindSymbol(*obj, "posx");
    ASSERT_NE(posx, nullptr);
    EXPECT_EQ(posx->value, 0x7FFFFFFF);
    EXPECT_EQ(posx->kind, tkConstant);
    EXPECT_EQ(FindSymbol(*obj, "PI"), nullptr) << "only integer built-ins are entered";
}

TEST(Symbols, MostRecentDefinitionWins)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    AddSymbol(*obj, "x", tkConstant)->value = 1;
    AddSymbol(*obj, "X", tkConstant)->value = 2;
    // Both spellings share one key, and the later definition is found.
    EXPECT_EQ(FindSymbol(*obj, "x")->value, 2);
}

TEST(Symbols, DatBlockIgnoresPlainNames)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    AddSymbol(*obj, "name", tkUniqueName);
    EXPECT_NE(FindSymbol(*obj, "name"), nullptr);
    // Inside a DAT block, a tkUniqueName symbol is not found.
    obj->currentBlock = kBlockDat;
    EXPECT_EQ(FindSymbol(*obj, "name"), nullptr);
}

TEST(Symbols, IndexHoldsThousandsOfOneInitial)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    // 2500 names, all starting with S, are all indexed and each is still found.
    for (int i = 0; i < 2500; ++i)
        AddSymbol(*obj, std::string("S").append(std::to_string(i)), tkConstant)->value = i;
    EXPECT_EQ(obj->symbolIndex.size(), 2500u);
    EXPECT_EQ(FindSymbol(*obj, "s1999")->value, 1999);
}

TEST(Symbols, NamesMatchOnlyByTheCaseOfLetters)
{
    EXPECT_TRUE(SameName("LongerThan_8_bytes_x", "lONGERtHAN_8_BYTES_X"));
    EXPECT_FALSE(SameName("LongerThan_8_bytes_x", "LongerThan_8_bytes_y"));
    // Bytes one bit 5 apart that are no letters stay different: _ and DEL, @ and `, [ and {.
    EXPECT_FALSE(SameName("A_B", "A\x7F" "B"));
    EXPECT_FALSE(SameName("@", "`"));
    EXPECT_FALSE(SameName("abc[defgh", "ABC{DEFGH"));
    // Bytes above 127 are not treated as letters, so they neither match nor change in UpperCase.
    EXPECT_FALSE(SameName("\xC1", "\xE1"));
    EXPECT_EQ(UpperCase("mixed_Case_Name_1\xE1z"), "MIXED_CASE_NAME_1\xE1Z");

    TCompileFixture f;
    TPObject *obj = NewObject();
    PToken caret = AddSymbol(*obj, "A^", tkConstant);
    PToken tilde = AddSymbol(*obj, "A~", tkConstant);
    // ^ and ~ are one bit 5 apart but are not letters, so A^ and A~ stay two symbols.
    EXPECT_EQ(FindSymbol(*obj, "a^"), caret);
    EXPECT_EQ(FindSymbol(*obj, "a~"), tilde);
}

TEST(Symbols, OneKeyDefinedTwice)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    PToken first = AddSymbol(*obj, "twice", tkConstant);
    PToken second = AddSymbol(*obj, "TWICE", tkConstant);
    bool several = false;
    // Two symbols under one key make FindOnlyIndexedSymbol return null and set `several`. After
    // the second is removed, the first comes back and `several` is cleared.
    EXPECT_EQ(FindOnlyIndexedSymbol(*obj, "TWICE", several), nullptr);
    EXPECT_TRUE(several);
    RemoveSymbol(*obj, second);
    EXPECT_EQ(FindSymbol(*obj, "Twice"), first);
    EXPECT_EQ(FindOnlyIndexedSymbol(*obj, "TWICE", several), first);
    EXPECT_FALSE(several);
    EXPECT_FALSE(IsIndexed(*obj, second));
    EXPECT_TRUE(IsIndexed(*obj, first));
}

TEST(Symbols, ResolveCountsUsesAndSearchesMethodLocals)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    // ResolveSymbol searches the current object's symbols and CurrentMethodLocals.
    f.ctx.CurrentObject = obj;
    PToken method = AddSymbol(*obj, "Main", tkMethod);
    PToken constant = AddSymbol(*obj, "K", tkConstant);
    PToken local = NewToken();
    local->text = "I";
    f.ctx.CurrentMethodLocals = local;

    PToken use = NewToken();
    use->text = "k";
    use->line = 7;
    // Resolving raises useCount and copies the use's line into a constant. A method keeps its own
    // line of 0.
    EXPECT_EQ(ResolveSymbol(use, false), constant);
    EXPECT_EQ(constant->useCount, 1);
    EXPECT_EQ(constant->line, 7);

    use->text = "main";
    EXPECT_EQ(ResolveSymbol(use, false), method);
    EXPECT_EQ(method->line, 0) << "a method keeps its own line";

    use->text = "i";
    use->block = kBlockCon;
    // In a CON block the method local is not searched, and true asks for no error, so the result
    // is nullptr with nothing reported.
    EXPECT_EQ(ResolveSymbol(use, true), nullptr);
    use->block = kBlockPub;
    EXPECT_EQ(ResolveSymbol(use, false), local);
    EXPECT_FALSE(HasErrors());
}

TEST(Symbols, ResolvingAgainSeesSymbolsAddedAndRemovedSince)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    f.ctx.CurrentObject = obj;
    PToken older = AddSymbol(*obj, "k", tkConstant);
    PToken use = NewToken();
    use->text = "k";
    EXPECT_EQ(ResolveSymbol(use, false), older);
    PToken newer = AddSymbol(*obj, "K", tkConstant);
    // Each resolve looks again: the newer symbol wins, and its removal restores the older one.
    // useCount 2 counts only the two resolves that reached the older symbol.
    EXPECT_EQ(ResolveSymbol(use, false), newer);
    RemoveSymbol(*obj, newer);
    EXPECT_EQ(ResolveSymbol(use, false), older);
    EXPECT_EQ(older->useCount, 2);
}

TEST(Symbols, UnresolvedNamesAreReported)
{
    TCompileFixture f;
    f.ctx.CurrentObject = NewObject();
    PToken use = NewToken();
    use->text = "missing";
    // true gives nullptr without an error, while false records "Unresolved Symbol".
    EXPECT_EQ(ResolveSymbol(use, true), nullptr);
    EXPECT_FALSE(HasErrors());
    EXPECT_EQ(ResolveSymbol(use, false), nullptr);
    EXPECT_EQ(f.ctx.ErrorList[0].message, "Unresolved Symbol - missing");
    // A name of this form is reported by its part after the last dash, written as ":next".
    use->text = "LOOP-Local-next";
    use->line = 5;
    ResolveSymbol(use, false);
    EXPECT_EQ(f.ctx.ErrorList[1].message, "Unresolved Symbol - :next");
}

TEST(Symbols, RemoveTakesOutExactlyThatSymbol)
{
    TCompileFixture f;
    TPObject *obj = NewObject();
    PToken a = AddSymbol(*obj, "A1", tkConstant);
    PToken b = AddSymbol(*obj, "A2", tkConstant);
    RemoveSymbol(*obj, a);
    EXPECT_EQ(obj->symbolIndex.size(), 1u);
    EXPECT_EQ(FindSymbol(*obj, "A2"), b);
    EXPECT_EQ(FindSymbol(*obj, "A1"), nullptr);
    RemoveSymbol(*obj, b);
    EXPECT_TRUE(obj->symbolIndex.empty());
    // Removing a symbol that is not in the index throws TCompilerFailure with the text checked
    // below.
    EXPECT_THROW(RemoveSymbol(*obj, b), TCompilerFailure);
    try {
        RemoveSymbol(*obj, a);
    } catch (const TCompilerFailure &e) {
        EXPECT_STREQ(e.what(), "We have a problem, can't find symbol in Index!! ");
    }
}

TEST(Compilation, ScopesNestAndReleaseFreesEverything)
{
    EXPECT_FALSE(HasCompilation());
    TCompileContext outer;
    {
        // A scope makes its context the current one. An inner scope shadows it and gives it back
        // on exit. Outside every scope, Compilation() throws std::logic_error.
        TCompilationScope a(outer);
        NewToken();
        {
            TCompileContext inner;
            TCompilationScope b(inner);
            EXPECT_EQ(&Compilation(), &inner);
        }
        EXPECT_EQ(&Compilation(), &outer);
        NewObject();
        // Release empties both arenas of the outer context while its scope is still open.
        ReleaseCompilation();
        EXPECT_TRUE(outer.tokenArena.empty());
        EXPECT_TRUE(outer.objectArena.empty());
    }
    EXPECT_FALSE(HasCompilation());
    EXPECT_THROW(Compilation(), std::logic_error);
}

// A release gives back the tokens made since the mark, also across blocks, and the
// places are used again; the tokens made before stay as they were.
TEST(Compilation, ArenaReleaseReusesThePlacesOfLaterTokens)
{
    TTokenArena arena;
    PToken kept = arena.make();
    kept->fileText = std::string("kept");
    for (int round = 0; round < 2; ++round) {
        // Release goes back to the mark: tokens made after it are given back, while `kept`, made
        // before, keeps its text.
        const TTokenArena::TMark mark = arena.mark();
        PToken first = arena.make();
        for (int i = 0; i < 20000; ++i) { // more than the first block and a later one hold
            PToken t = arena.make();
            t->fileText = std::string(40, 'x'); // a heap block each, which a release frees
            t->code = std::string(12, 'y');
        }
        arena.release(mark);
        // The first make after a release returns the place of the first token made after the mark,
        // holding a fresh token.
        EXPECT_EQ(arena.make(), first) << "round " << round;
        EXPECT_EQ(first->fileText, "") << "a place used again holds a fresh token";
    }
    EXPECT_EQ(kept->fileText, "kept");
}

TEST(Compilation, StartSeedsTheDefineListInUpperCase)
{
    TCompileContext ctx;
    ctx.settings.Defines = {"debug", "Board"};
    TCompilationScope scope(ctx);
    // The error recorded before StartCompilation is gone after it. The defines are upper-cased, in
    // their given order.
    ErrorNoPosition("old");
    StartCompilation();
    EXPECT_FALSE(HasErrors());
    EXPECT_EQ(ctx.DefineList, (std::vector<std::string>{"DEBUG", "BOARD"}));
}
