// Find, replace and go to line: the word under the caret, searches in each
// direction with each option, Replace All as one undo step, prompts, the
// line-number rules, and the same through the main window's dialogs and keys.
#include "EditorSearch.h"
#include "GotoFormUnit.h"
#include "KeyBindings.h"
#include "SearchDialogs.h"
#include "editor_aids_rig.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// positions:     0     6    11    17    22       31
const char kText[] = "alpha Beta alpha beta\nalphabet alpha";

// SCI_GOTOPOS takes a byte position and drops any selection, which is why the tests use positions
// counted in bytes, as in the kText comment.
void placeCaret(QsciScintilla &editor, long position)
{
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(position));
}

// With no selection the selection start equals the caret, so the not-found checks use it to see
// that the caret stayed put.
long selectionStart(QsciScintilla &editor)
{
    return editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
}

// Returns the 0-based line of the caret and drops the column.
int caretLine(QsciScintilla *editor)
{
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    return line;
}

// Builds lines "text 1\n" through "text count\n". Because the last one ends in a newline, an
// editor given this text holds count + 1 lines, the final one empty.
QByteArray numberedLines(int count, const QByteArray &text)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += text + " " + QByteArray::number(i) + "\n";
    return out;
}

} // namespace

// Slots above the divider drive TEditorSearch and the free functions on a bare QsciScintilla.
// Those below it go through a TAidsRig main window, its menu actions, dialogs and keys.
class TestEditorSearch : public QObject {
    Q_OBJECT
private slots:
    void wordUnderTheCaret_data();
    void wordUnderTheCaret();
    void prefillPrefersSelectionThenWord();
    void findNext_data();
    void findNext();
    void replaceAllIsOneUndoStep();
    void editGroupsCutAtTheWidestGaps_data();
    void editGroupsCutAtTheWidestGaps();
    void replaceAllOfManyScatteredMatches();
    void replaceAllFromTheCaret_data();
    void replaceAllFromTheCaret();
    void replaceReplacesTheSelectedMatchFirst();
    void promptAnswers();
    void lineNumbers_data();
    void lineNumbers();
    void gotoLineCentresTheLine();

    void findDialogPrefill_data();
    void findDialogPrefill();
    void findDialogAndFindNextKey();
    void replaceAllCountMessage();
    void gotoLineWindow_data();
    void gotoLineWindow();
};

void TestEditorSearch::wordUnderTheCaret_data()
{
    // A word is the run of letters, digits and underscores around the index, and the index may sit
    // on its first letter. A blank, or an index at the end of the line, gives an empty word, and a
    // non-ASCII byte ends a word.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("word");
    QTest::newRow("inside pin_count") << QByteArray("x := pin_count + 1") << 8 << QByteArray("pin_count");
    QTest::newRow("first letter") << QByteArray("x := pin_count + 1") << 5 << QByteArray("pin_count");
    QTest::newRow("digits belong") << QByteArray("led2_on(3)") << 0 << QByteArray("led2_on");
    QTest::newRow("on a blank") << QByteArray("x := pin_count + 1") << 4 << QByteArray();
    QTest::newRow("after the end") << QByteArray("abc") << 3 << QByteArray();
    QTest::newRow("non-ASCII ends a word") << QByteArray("a\xC3\xA9z") << 0 << QByteArray("a");
}

void TestEditorSearch::wordUnderTheCaret()
{
    QFETCH(QByteArray, line);
    QFETCH(int, index);
    QFETCH(QByteArray, word);
    QCOMPARE(wordAtIndex(line, index), word);
}

// searchPrefill takes the selected text first, then the word at the caret. When the caret is on a
// character that is not part of a word, such as '=' at column 3, it keeps the earlier text, here
// "old".
void TestEditorSearch::prefillPrefersSelectionThenWord()
{
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText("x := pin_count + 1\n");
    editor.setCursorPosition(0, 8);
    QCOMPARE(searchPrefill(&editor, "old"), QString("pin_count"));
    editor.setSelection(0, 0, 0, 6);
    QCOMPARE(searchPrefill(&editor, "old"), QString("x := p"));
    editor.setCursorPosition(0, 3);
    QCOMPARE(searchPrefill(&editor, "old"), QString("old"));
}

// Each row gives the byte position where the selected match must start, against the kText comment.
// Forward search ignores a match that starts before the caret, so caret 1 goes on to 11, and
// backward search from 11 ignores the match at 11. Entire scope wraps: forward from 32 back to 0,
// and backward from 0 to the last lower-case beta at 17.
void TestEditorSearch::findNext_data()
{
    QTest::addColumn<long>("caret");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeWord");
    QTest::addColumn<bool>("entireScope");
    QTest::addColumn<long>("found"); // start of the selected match, -1 none
    QTest::newRow("forward from the start") << 0L << "alpha" << true << false << false << false << 0L;
    QTest::newRow("forward skips the caret's word") << 1L << "alpha" << true << false << false << false << 11L;
    QTest::newRow("backward") << 11L << "alpha" << false << false << false << false << 0L;
    QTest::newRow("any case") << 0L << "beta" << true << false << false << false << 6L;
    QTest::newRow("match case") << 0L << "beta" << true << true << false << false << 17L;
    QTest::newRow("inside a word") << 17L << "alpha" << true << false << false << false << 22L;
    // Whole word skips the alpha inside alphabet at 22, which the row above finds, and lands on
    // 31.
    QTest::newRow("whole word") << 17L << "alpha" << true << false << true << false << 31L;
    QTest::newRow("nothing after the caret") << 32L << "alpha" << true << false << false << false << -1L;
    QTest::newRow("entire scope wraps forward") << 32L << "alpha" << true << false << false << true << 0L;
    QTest::newRow("nothing before the caret") << 0L << "beta" << false << false << false << false << -1L;
    QTest::newRow("entire scope wraps backward") << 0L << "beta" << false << true << false << true << 17L;
}

void TestEditorSearch::findNext()
{
    QFETCH(long, caret);
    QFETCH(QString, text);
    QFETCH(bool, down);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeWord);
    QFETCH(bool, entireScope);
    QFETCH(long, found);
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText(kText);
    placeCaret(editor, caret);
    TEditorSearch search;
    search.setText(text);
    search.options() = {down, matchCase, wholeWord, entireScope, false};
    // findNext reports whether a match was found, and selects the match when it finds one.
    QCOMPARE(search.findNext(&editor), found >= 0);
    if (found >= 0) {
        QCOMPARE(selectionStart(editor), found);
        // The comparison is in lower case because rows without match case may select "Beta" for
        // "beta".
        QCOMPARE(editor.selectedText().toLower(), text.toLower());
    } else {
        QVERIFY(!editor.hasSelectedText()); // the caret stays
        QCOMPARE(selectionStart(editor), caret);
    }
}

void TestEditorSearch::replaceAllIsOneUndoStep()
{
    QsciScintilla editor;
    editor.setUtf8(true);
    const QString original = "count := count + 1\nrepeat count\ncounter := 0\n";
    editor.setText(original);
    // Emptying the undo buffer drops the setText step, so the single undo below must bring back
    // the original and leave nothing else to undo.
    editor.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    TEditorSearch search;
    search.setText("COUNT");
    search.setReplacement("n");
    search.options().wholeWord = true;
    search.options().entireScope = true;
    placeCaret(editor, 20);
    // Entire scope lets the match before the caret at 20 count too. Case is ignored, so COUNT
    // finds count, and whole word leaves counter alone: 3 replacements.
    QCOMPARE(search.replace(&editor, true), 3);
    QCOMPARE(editor.text(), QString("n := n + 1\nrepeat n\ncounter := 0\n"));
    editor.undo();
    QCOMPARE(editor.text(), original);
    QVERIFY(!editor.isUndoAvailable());
}

// editGroups returns the index of the first match in each group and splits at the widest gaps
// between neighbours. With gaps 1, 97, 1, 397 and 3 groups it cuts before match 4 (gap 397) and
// match 2 (gap 97), giving 0, 2, 4. A single group is just match 0, and a limit above the 5
// matches gives each match its own group.
void TestEditorSearch::editGroupsCutAtTheWidestGaps_data()
{
    QTest::addColumn<int>("maxGroups");
    QTest::addColumn<QList<int>>("firsts");
    QTest::newRow("one edit") << 1 << QList<int>{0};
    QTest::newRow("the two widest gaps") << 3 << QList<int>{0, 2, 4};
    QTest::newRow("more edits than matches") << 8 << QList<int>{0, 1, 2, 3, 4};
}

void TestEditorSearch::editGroupsCutAtTheWidestGaps()
{
    QFETCH(int, maxGroups);
    QFETCH(QList<int>, firsts);
    // Gaps: 1, 97, 1, 397.
    const std::vector<TSpan> matches{{0, 1}, {2, 3}, {100, 101}, {102, 103}, {500, 501}};
    QList<int> got;
    for (std::size_t first : editGroups(matches, std::size_t(maxGroups)))
        got << int(first);
    QCOMPARE(got, firsts);
}

void TestEditorSearch::replaceAllOfManyScatteredMatches()
{
    // More matches than edits, at uneven distances, with multi-byte text
    // between them: every match is replaced, once, and undo restores all.
    QString text;
    // Each round adds i % 7 two-byte characters, the whole word pin, i % 3 newlines and pinned,
    // which whole word must skip. That leaves exactly 40 matches at uneven byte distances.
    for (int i = 0; i < 40; ++i)
        text += QString(i % 7, QChar(0x00E9)) + " pin " + QString(i % 3, '\n') + "pinned ";
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText(text);
    editor.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    TEditorSearch search;
    search.setText("pin");
    search.setReplacement("led_pin");
    search.options().wholeWord = true;
    QCOMPARE(search.replace(&editor, true), 40);
    QString expected = text;
    // Regular-expression word boundaries give the same result as the editor's whole-word rule
    // here, because each pin stands between blanks.
    expected.replace(QRegularExpression("\\bpin\\b"), "led_pin");
    // The caret check below counts UTF-8 bytes up to the end of the last led_pin (its index plus
    // its 7 characters). Scintilla positions are byte offsets, and each é before that point takes
    // two bytes.
    QCOMPARE(editor.text(), expected);
    // The caret ends after the last replacement.
    QCOMPARE(editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS),
             long(expected.left(expected.lastIndexOf("led_pin") + 7).toUtf8().size()));
    // One undo must revert every replacement at once.
    editor.undo();
    QCOMPARE(editor.text(), text);
}

// In "a a a a" with the caret at 4, a downward Replace All without entire scope takes only the
// matches at 4 and 6, and an upward one only those at 0 and 2.
void TestEditorSearch::replaceAllFromTheCaret_data()
{
    QTest::addColumn<bool>("down");
    QTest::addColumn<QString>("result");
    QTest::newRow("down: after the caret") << true << "a a b b";
    QTest::newRow("up: before the caret") << false << "b b a a";
}

void TestEditorSearch::replaceAllFromTheCaret()
{
    QFETCH(bool, down);
    QFETCH(QString, result);
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText("a a a a");
    placeCaret(editor, 4);
    TEditorSearch search;
    search.setText("a");
    search.setReplacement("b");
    search.options().down = down;
    QCOMPARE(search.replace(&editor, true), 2);
    QCOMPARE(editor.text(), result);
}

void TestEditorSearch::replaceReplacesTheSelectedMatchFirst()
{
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText("one two one two");
    TEditorSearch search;
    search.setText("one");
    search.setReplacement("1");
    // findNext selects the first "one". Each replace(false) then replaces one match, and the third
    // call returns 0 because none is left.
    QVERIFY(search.findNext(&editor));
    QCOMPARE(search.replace(&editor, false), 1);
    QCOMPARE(editor.text(), QString("1 two one two"));
    QCOMPARE(search.replace(&editor, false), 1);
    QCOMPARE(editor.text(), QString("1 two 1 two"));
    QCOMPARE(search.replace(&editor, false), 0);
}

// Blanks separate the x's, so matches start at 0, 2, 4, 6 and 8. No skips 0, Yes replaces 2, and
// All replaces 4, 6 and 8 without asking again: four replacements after three prompts.
void TestEditorSearch::promptAnswers()
{
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText("x x x x x");
    std::deque<TReplaceAnswer> answers{TReplaceAnswer::No, TReplaceAnswer::Yes, TReplaceAnswer::All};
    QStringList shown;
    TEditorSearch search;
    search.setText("x");
    search.setReplacement("y");
    search.options().prompt = true;
    search.setPrompt([&] {
        shown << QString::number(selectionStart(editor));
        return nextAnswer(answers, TReplaceAnswer::Cancel);
    });
    QCOMPARE(search.replace(&editor, true), 4);
    QCOMPARE(editor.text(), QString("x y y y y"));
    QCOMPARE(shown, (QStringList{"0", "2", "4"})); // "All" stops asking

    // The lambda captures answers by reference, so the new queue feeds the second run. Yes
    // replaces the first x and Cancel stops before the second, leaving 1.
    editor.setText("x x");
    answers = {TReplaceAnswer::Yes, TReplaceAnswer::Cancel};
    QCOMPARE(search.replace(&editor, true), 1);
    QCOMPARE(editor.text(), QString("y x"));
}

// Surrounding blanks are allowed and a negative number parses. Trailing text or an empty string
// gives no value, shown as -1 in the table, and no row that parses uses -1.
void TestEditorSearch::lineNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line"); // -1: not a number
    QTest::newRow("number") << "50" << 50;
    QTest::newRow("blanks around") << " 7 " << 7;
    QTest::newRow("negative") << "-3" << -3;
    QTest::newRow("text") << "abc" << -1;
    QTest::newRow("trailing text") << "12x" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestEditorSearch::lineNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    const std::optional<int> parsed = parseLineNumber(text);
    QCOMPARE(parsed.value_or(-1), line);
}

void TestEditorSearch::gotoLineCentresTheLine()
{
    // The top line sits half a screen above the target, 50 − 20 / 2 = 40.
    QCOMPARE(centredTopLine(50, 20), 40);
    QsciScintilla editor;
    editor.setUtf8(true);
    editor.setText(QString::fromUtf8(numberedLines(100, "line")));
    editor.resize(400, 300);
    // SCI_LINESONSCREEN depends on the real widget height, hence the shown and exposed window.
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const int visible = int(editor.SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
    QVERIFY(visible > 2);
    editor.setCursorPosition(2, 3);
    gotoLine(&editor, 50);
    int line = 0, index = 0;
    editor.getCursorPosition(&line, &index);
    QCOMPARE(line, 49);
    QCOMPARE(index, 3); // the column stays
    QCOMPARE(editor.firstVisibleLine(), 50 - visible / 2 - 1);
    gotoLine(&editor, 500);
    QCOMPARE(caretLine(&editor), 100); // the empty line after the last newline
}

// --- through the main window ------------------------------------------------

void TestEditorSearch::findDialogPrefill_data()
{
    QTest::addColumn<int>("selectTo"); // selection end on line 0, -1 none
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("shown");
    QTest::newRow("selection") << 6 << 0 << "x := p";
    QTest::newRow("word") << -1 << 8 << "pin_count";
    QTest::newRow("neither keeps the last text") << -1 << 4 << "earlier";
}

void TestEditorSearch::findDialogPrefill()
{
    QFETCH(int, selectTo);
    QFETCH(int, caret);
    QFETCH(QString, shown);
    TAidsRig rig;
    QsciScintilla *editor = rig.open("prefill.spin", "x := pin_count + 1\n");
    // This seeds the text an earlier search would have left. The dialog keeps it when there is
    // neither a selection nor a word at the caret; column 4 is the blank before pin_count.
    rig.window->editorSearch().setText("earlier");
    if (selectTo >= 0)
        editor->setSelection(0, 0, 0, selectTo);
    else
        editor->setCursorPosition(0, caret);
    rig.window->action("MenuFind")->trigger();
    TSearchDialog *dialog = rig.window->findDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QString("Find"));
    QCOMPARE(dialog->FindText->text(), shown);
}

void TestEditorSearch::findDialogAndFindNextKey()
{
    TAidsRig rig;
    QsciScintilla *editor = rig.open("find.spin", kText);
    rig.window->action("MenuFind")->trigger();
    TSearchDialog *dialog = rig.window->findDialog();
    dialog->FindText->setText("ALPHA");
    dialog->WholeWord->setChecked(true);
    // Whole word, with case not matched, finds ALPHA at 0 and then at 11, skipping the alpha
    // inside alphabet.
    dialog->FindButton->click();
    QCOMPARE(selectionStart(*editor), 0L);
    dialog->FindButton->click();
    QCOMPARE(selectionStart(*editor), 11L);
    dialog->close();
    // A second Find while the dialog is open does not open another one.
    rig.window->action("MenuFind")->trigger();
    rig.window->action("MenuFind")->trigger();
    QCOMPARE(rig.window->findChildren<TSearchDialog *>().size(), 1);
    dialog->close();
    // F3 without the dialog repeats the last search with its options.
    QTest::keyClick(editor, Qt::Key_F3);
    QCOMPARE(selectionStart(*editor), 31L);
    QTest::keyClick(editor, Qt::Key_F3);
    QCOMPARE(selectionStart(*editor), 31L); // not found: the caret stays
    // The dialog object outlives close, so its options can still be set. With entire scope and Up
    // the search runs backward from 31 and finds 11.
    dialog->EntireScope->setChecked(true);
    dialog->Up->setChecked(true);
    dialog->FindButton->click();
    QCOMPARE(selectionStart(*editor), 11L);
    // None of the searches, the failed F3 included, posts a notice.
    QVERIFY(rig.notices.isEmpty());
}

void TestEditorSearch::replaceAllCountMessage()
{
    TAidsRig rig;
    QsciScintilla *editor = rig.open("replace.spin", "led := led + 1\nled~\nledger\n");
    editor->setCursorPosition(1, 0);
    QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    TSearchDialog *dialog = rig.window->replaceDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->FindText->text(), QString("led")); // the word under the caret
    dialog->ReplaceText->setText("pin");
    dialog->WholeWord->setChecked(true);
    // Whole word leaves ledger out, while led followed by ~ still counts, so three matches are
    // replaced.
    dialog->EntireScope->setChecked(true);
    dialog->ReplaceAllButton->click();
    QCOMPARE(editorBytes(editor), QByteArray("pin := pin + 1\npin~\nledger\n"));
    QCOMPARE(rig.notices, QStringList{"Replaced 3 Instances of led"});
    dialog->ReplaceAllButton->click(); // nothing left: no message
    QCOMPARE(rig.notices.size(), 1);
    // One Undo restores the text from before the whole Replace All.
    rig.window->action("MenuUndo")->trigger();
    QCOMPARE(editorBytes(editor), QByteArray("led := led + 1\nled~\nledger\n"));
}

void TestEditorSearch::gotoLineWindow_data()
{
    QTest::addColumn<QStringList>("typed"); // each typed text, then Go
    QTest::addColumn<int>("caretLine");     // 0-based
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("number") << QStringList{"50"} << 49 << QStringList{};
    QTest::newRow("text keeps the window open")
        << QStringList{"fifty", "12"} << 11 << QStringList{"Invalid Line Number"};
    // 5000 is past the end, so the caret ends on the last, empty line, 100.
    QTest::newRow("beyond the end") << QStringList{"5000"} << 100 << QStringList{};
}

void TestEditorSearch::gotoLineWindow()
{
    QFETCH(QStringList, typed);
    QFETCH(int, caretLine);
    QFETCH(QStringList, notices);
    TAidsRig rig;
    QsciScintilla *editor = rig.open("goto.spin", numberedLines(100, "PUB x"));
    QStringList seen;
    // onDialog runs while the modal go-to-line window is open; it types each entry in turn and
    // presses Go.
    rig.onDialog = [&](QDialog &dialog) {
        auto *form = qobject_cast<TGotoForm *>(&dialog);
        QVERIFY(form);
        seen << form->windowTitle() + "|" + form->Edit1->text();
        for (const QString &text : typed) {
            form->Edit1->setText(text);
            form->GoBtn->click();
        }
    };
    QTest::keyClick(editor, Qt::Key_G, Qt::ControlModifier);
    // The window opens exactly once, titled "Go to line", with 0 in its field.
    QCOMPARE(seen, QStringList{"Go to line|0"});
    QCOMPARE(rig.notices, notices);
    // ::caretLine names the helper, because the fetched local of the same name hides it.
    QCOMPARE(::caretLine(editor), caretLine);
}

// QTEST_MAIN creates a full QApplication, which the shown editors and dialogs need.
QTEST_MAIN(TestEditorSearch)
#include "tst_editorsearch.moc"
