// The listing window: filled by a compile while visible, keeping its place
// across recompiles, saving, font size and the shared command keys.
#include "../../ide/compiler.h"
#include "KeyBindings.h"
#include "UListForm.h"
#include "temp_dir.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>


namespace {

QStringList numbered(int count, const QString &prefix = "line")
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return lines;
}

// A shown listing window with its dialogs answered by the test.
struct TListRig {
    // TListRig fields: told collects each message the form shows. saveAs is what the save dialog
    // returns, and an empty string stands for a cancelled dialog.
    TListForm form;
    QStringList told;
    QString saveAs;
    TListRig()
    {
        form.setMessageHook([this](const QString &text) { told << text; });
        form.setSaveDialogHook([this] { return saveAs; });
        form.resize(600, 300);
        form.show();
    }
};

} // namespace

class TestListForm : public QObject {
    Q_OBJECT
private slots:
    void captionAndMenu();
    void showingEmptiesTheText();
    void keepsItsPlaceAcrossRecompiles();
    void shorterListingDoesNotScrollPastItsEnd();
    void aCompileFillsTheVisibleListing();
    void savesTheText();
    void reportsAFailedSave();
    void fontSizeStopsAtOne();
    void userCommands();
    void editorIsReadOnly();
};

void TestListForm::captionAndMenu()
{
    TListForm form;
    QCOMPARE(form.windowTitle(), QString("Compiled Listing"));
    const QList<QAction *> top = form.menuBar()->actions();
    QCOMPARE(top.size(), 1);
    QCOMPARE(top[0]->text(), QString("File"));
    QStringList items;
    for (QAction *action : top[0]->menu()->actions())
        items << (action->isSeparator() ? QString("-") : action->text());
    QCOMPARE(items, (QStringList{"Save", "-", "Increase Font Size", "Decrease Font Size", "-", "Close"}));
}

// Lines added before the form is shown are discarded when it is shown.
void TestListForm::showingEmptiesTheText()
{
    TListForm form;
    form.addLines({"old"});
    QVERIFY(!form.SynMemo1->text().isEmpty());
    form.show();
    QVERIFY(form.SynMemo1->text().isEmpty());
}

void TestListForm::keepsItsPlaceAcrossRecompiles()
{
    TListRig rig;
    QsciScintilla *memo = rig.form.SynMemo1;
    rig.form.clearListing();
    rig.form.addLines(numbered(100, "summary"));
    rig.form.addLines(numbered(200));
    // 100 + 200 lines give 301, because the text ends in a newline and Scintilla counts the empty
    // line after it.
    QCOMPARE(memo->lines(), 301);
    QCOMPARE(memo->text(0), QString("summary 0\n"));
    memo->setFirstVisibleLine(120);
    QCOMPARE(memo->firstVisibleLine(), 120);

    rig.form.clearListing();
    QVERIFY(memo->text().isEmpty());
    rig.form.addLines(numbered(100, "summary"));
    rig.form.addLines(numbered(210));
    QCOMPARE(memo->firstVisibleLine(), 120);
    int line = -1, column = -1;
    memo->getCursorPosition(&line, &column);
    QCOMPARE(line, 120);
    QCOMPARE(column, 0);
}

void TestListForm::shorterListingDoesNotScrollPastItsEnd()
{
    TListRig rig;
    QsciScintilla *memo = rig.form.SynMemo1;
    rig.form.addLines(numbered(300));
    memo->setFirstVisibleLine(250);
    rig.form.clearListing();
    rig.form.addLines(numbered(20));
    int line = -1, column = -1;
    memo->getCursorPosition(&line, &column);
    QVERIFY(line < 21);
}

void TestListForm::aCompileFillsTheVisibleListing()
{
    TempDir dir;
    const auto file = dir.write("Main.spin", "PUB main | x\n  x := 3\n  repeat\n");
    TListRig rig;
    TCompilerForm compiler;
    compiler.setFileName(QString::fromStdString(file.string()));
    // The first callback clears the listing and the second adds lines. A recompile must call the
    // clear first, so the second text equals the first instead of doubling.
    compiler.setListingReceiver([&rig] { rig.form.clearListing(); },
                                [&rig](const QStringList &lines) { rig.form.addLines(lines); });
    QVERIFY(compiler.CompileFile(false));
    QVERIFY(rig.form.SynMemo1->lines() > 3);
    const QString first = rig.form.SynMemo1->text();
    QVERIFY(compiler.CompileFile(false));
    QCOMPARE(rig.form.SynMemo1->text(), first); // refilled, not appended
}

void TestListForm::savesTheText()
{
    TempDir dir;
    TListRig rig;
    rig.form.addLines({"one", "two"});
    rig.saveAs = QString::fromStdString((dir.path() / "listing.txt").string());
    // Each line is written followed by a newline, so {"one", "two"} becomes "one\ntwo\n".
    rig.form.MenuSaveClick();
    QCOMPARE(QString::fromStdString(fileContents(dir.path() / "listing.txt")), QString("one\ntwo\n"));
    QVERIFY(rig.told.isEmpty());

    rig.saveAs.clear(); // cancelled: nothing happens
    rig.form.MenuSaveClick();
    QVERIFY(rig.told.isEmpty());
}

void TestListForm::reportsAFailedSave()
{
    TempDir dir;
    TListRig rig;
    // The "no/such" folders do not exist, so the write fails. Exactly one message reports it, and
    // nothing else is shown.
    rig.saveAs = QString::fromStdString((dir.path() / "no" / "such" / "listing.txt").string());
    rig.form.MenuSaveClick();
    QCOMPARE(rig.told, QStringList{"Unable to save to file"});
}

void TestListForm::fontSizeStopsAtOne()
{
    TListRig rig;
    rig.form.setFontSize(3);
    rig.form.MenuIncFontSizeClick();
    QCOMPARE(rig.form.fontSize(), 4);
    // Starting from 4, six decrements give 3, 2, 1, 1, 1, 1: the size never drops below 1.
    for (int i = 0; i < 6; ++i)
        rig.form.MenuDecFontSizeClick();
    QCOMPARE(rig.form.fontSize(), 1);
    QFont font("Monospace");
    font.setPointSize(11);
    // setEditorFont takes the font's point size as the form's size, 11 here.
    rig.form.setEditorFont(font);
    QCOMPARE(rig.form.fontSize(), 11);
}

void TestListForm::userCommands()
{
    TListRig rig;
    rig.form.addLines({"alpha", "beta"});
    // ProcessUserCommand returns true for a command the listing handles and false for anything
    // else, such as 0.
    QVERIFY(rig.form.SynMemo1ProcessUserCommand(KeyCommand::SelectAll));
    QVERIFY(rig.form.SynMemo1->hasSelectedText());
    const int size = rig.form.fontSize();
    QVERIFY(rig.form.SynMemo1ProcessUserCommand(KeyCommand::IncFontSize));
    QCOMPARE(rig.form.fontSize(), size + 1);
    QVERIFY(rig.form.SynMemo1ProcessUserCommand(KeyCommand::DecFontSize));
    QCOMPARE(rig.form.fontSize(), size);
    QVERIFY(!rig.form.SynMemo1ProcessUserCommand(0));

    // The table's key for Select All reaches the listing through the editor.
    rig.form.SynMemo1->selectAll(false);
    const TKeyBinding *selectAll = bindingForCommand(KeyCommand::SelectAll);
    QVERIFY(selectAll && selectAll->key != 0);
    // The key is taken from the shared table rather than written here, so the listing follows
    // whatever key the table gives Select All.
    QTest::keyClick(rig.form.SynMemo1, static_cast<Qt::Key>(selectAll->key), selectAll->modifiers);
    QVERIFY(rig.form.SynMemo1->hasSelectedText());

    QVERIFY(rig.form.SynMemo1ProcessUserCommand(KeyCommand::Close));
    QVERIFY(!rig.form.isVisible());
}

void TestListForm::editorIsReadOnly()
{
    TListRig rig;
    rig.form.addLines({"alpha"});
    QVERIFY(rig.form.SynMemo1->isReadOnly());
    // Typing into the read-only editor must leave "alpha\n" unchanged.
    QTest::keyClicks(rig.form.SynMemo1, "zz");
    QCOMPARE(rig.form.SynMemo1->text(), QString("alpha\n"));
}

QTEST_MAIN(TestListForm)
#include "tst_listform.moc"
