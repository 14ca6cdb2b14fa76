// Live error marks, go to definition, hovers and the outline, as the user meets them in
// the main window: type, pause, look at the marks; jump with F12 and back with Alt+Left;
// hover over names; click in the outline.
#include "LiveEditing.h"
#include "ideprefs.h"
#include "scripted_window.h"

#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

namespace {
// A child object in the program's folder and one in a library folder.
const char *const kChild = "CON\n"
                           "  Rate = 9600\n"
                           "PUB Start(pin) : ok\n"
                           "  ok := pin + lib.Twice(pin)\n"
                           "OBJ\n"
                           "  lib : \"libobj\"\n";
// The library object is found only through the compiler search path, because child.spin names
// "libobj" and the file lives outside prog.
const char *const kLibrary = "CON\n"
                             "  Size = 16\n"
                             "PUB Twice(x)\n"
                             "  return x * 2\n";
// The numbers on the right are zero-based line numbers; tests give positions as (line, column)
// against them.
const char *const kMain = "CON\n"                              // 0
                          "  _clkmode = xtal1 + pll16x\n"      // 1
                          "  Scale = 2.5\n"                    // 2
                          "  #1, First, Second\n"              // 3
                          "VAR\n"                              // 4
                          "  long count\n"                     // 5
                          "OBJ\n"                              // 6
                          "  io : \"child\"\n"                 // 7
                          "' Runs the demo.\n"                 // 8
                          "' Never returns.\n"                 // 9
                          "PUB Main | i\n"                     // 10
                          "  i := io.Start(Second) + io#Rate\n" // 11
                          "  count := Helper(i)\n"             // 12
                          "  cognew(@entry, 0)\n"              // 13
                          "PRI Helper(a) : r\n"                // 14
                          "  r := a * First\n"                 // 15
                          "DAT\n"                              // 16
                          "entry   mov  t, #0\n"               // 17
                          ":loop   jmp  #:loop\n"              // 18
                          "t       long 0\n";                  // 19

struct TLiveWindow : TScriptedWindow {
    QString folder, library;
    // The default ini turns live marks on. The search path is set to the lib folder before the
    // window is shown.
    explicit TLiveWindow(const QByteArray &ini = "[Editor]\nLiveErrorMarks=1\n") : TScriptedWindow(ini)
    {
        folder = path("prog");
        library = path("lib");
        QDir().mkpath(folder);
        QDir().mkpath(library);
        writeFile(folder + "/main.spin", kMain);
        writeFile(folder + "/child.spin", kChild);
        writeFile(library + "/libobj.spin", kLibrary);
        window->settings().compilerSearchPath = {library};
        window->show();
    }
    TLiveEditing &live() const { return *window->liveEditing(); }
    // Opens `file` and waits for the check of its program.
    bool open(const QString &file)
    {
        QSignalSpy checked(&live(), &TLiveEditing::checked);
        window->OpenFile(file);
        return checked.wait(5000);
    }
    QsciScintilla *current() const { return window->tab(window->currentTabIndex())->Editor; }
    int position(int line, int column) const
    {
        return static_cast<int>(current()->positionFromLineIndex(line, column));
    }
    QString hover(int line, int column) const { return live().hoverText(current(), position(line, column)); }
    // Edits and waits for the check that follows the pause.
    bool edit(const std::function<void()> &change)
    {
        // As open, the spy comes first. change must cause a check, or the wait fails after 5 s.
        QSignalSpy checked(&live(), &TLiveEditing::checked);
        change();
        return checked.wait(5000);
    }
};

// The live marks' own margin symbols on a line (the window's change marks left out).
unsigned markSymbols(QsciScintilla *editor, int line)
{
    return editor->markersAtLine(line) & ((1u << 5) | (1u << 6));
}

int caretLine(QsciScintilla *editor)
{
    // Returns the caret's zero-based line; the index within the line is ignored.
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    return line;
}
} // namespace

class TestLiveEditing : public QObject {
    Q_OBJECT
private slots:
    void errorMarkAppearsAndGoesWhenFixed()
    {
        TLiveWindow w;
        QVERIFY(w.open(w.folder + "/main.spin"));
        QsciScintilla *editor = w.current();
        QVERIFY(w.live().marks(editor).empty());
        const QStringList filesBefore = QDir(w.folder).entryList(QDir::Files);

        QVERIFY(w.edit([&] { editor->insertAt("  count := missing\n", 13, 0); }));
        const std::vector<TLiveMark> marks = w.live().marks(editor);
        QCOMPARE(marks.size(), std::size_t(1));
        QCOMPARE(marks[0].line, 13);
        QCOMPARE(QString::fromStdString(marks[0].message), QString("Unresolved Symbol - missing"));
        // The squiggle lies under the name, the margin shows the line, the tooltip says why.
        const long under = editor->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 8,
                                                 static_cast<long>(w.position(13, 12)));
        QVERIFY(under != 0);
        QCOMPARE(editor->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 8,
                                       static_cast<long>(w.position(13, 2))),
                 0L);
        QVERIFY(markSymbols(editor, 13) != 0);
        QCOMPARE(w.hover(13, 13), QString("Unresolved Symbol - missing"));
        // Nothing reaches the error list or the disk.
        QCOMPARE(w.window->errorBox()->count(), 0);
        QCOMPARE(QDir(w.folder).entryList(QDir::Files), filesBefore);

        QVERIFY(w.edit([&] {
            // Columns 11 to 18 select exactly "missing", which is replaced with the declared
            // count.
            editor->setSelection(13, 11, 13, 18);
            editor->replaceSelectedText("count");
        }));
        QVERIFY(w.live().marks(editor).empty());
        QCOMPARE(markSymbols(editor, 13), 0u);
    }

    void errorsInAChildAreMarkedInItsTab()
    {
        TLiveWindow w;
        QVERIFY(w.open(w.folder + "/main.spin"));
        QVERIFY(w.open(w.folder + "/child.spin"));
        QsciScintilla *child = w.current();
        QVERIFY(w.edit([&] { child->insertAt("  ok := nothing\n", 4, 0); }));
        QCOMPARE(w.live().marks(child).size(), std::size_t(1));
        QCOMPARE(w.live().marks(child)[0].line, 4);
    }

    void theSwitchTurnsMarksOff()
    {
        TLiveWindow w;
        QVERIFY(w.open(w.folder + "/main.spin"));
        QsciScintilla *editor = w.current();
        QVERIFY(w.edit([&] { editor->insertAt("  count := missing\n", 13, 0); }));
        QVERIFY(!w.live().marks(editor).empty());
        // Triggering the menu item turns the setting off and clears both the marks and their
        // margin symbols.
        w.window->action("MenuLiveErrorMarks")->trigger();
        QVERIFY(!w.window->settings().liveErrorMarks);
        QVERIFY(w.live().marks(editor).empty());
        QCOMPARE(markSymbols(editor, 13), 0u);
        QSignalSpy checked(&w.live(), &TLiveEditing::checked);
        editor->insertAt(" ", 0, 0);
        // With the setting off, an edit starts no check within 800 ms.
        QVERIFY(!checked.wait(800));

        // The setting is read at start-up.
        TLiveWindow off("[Editor]\nLiveErrorMarks=0\n");
        QVERIFY(!off.window->action("MenuLiveErrorMarks")->isChecked());
        QSignalSpy offChecked(&off.live(), &TLiveEditing::checked);
        off.window->OpenFile(off.folder + "/main.spin");
        QVERIFY(!offChecked.wait(800));
    }

    void theIdePreferencesSwitchMarksOff()
    {
        TLiveWindow w;
        QVERIFY(w.open(w.folder + "/main.spin"));
        QsciScintilla *editor = w.current();
        QVERIFY(w.edit([&] { editor->insertAt("  count := missing\n", 13, 0); }));
        // The hook gets the dialog before it is used. It fixes the character-width hook at 8, then
        // unticks the box, which must already be ticked from the setting. Afterwards the setting,
        // the menu check and the marks must all be off.
        w.window->setIdePrefsHook([](TFIdePrefs &d) {
            d.hooks().editorCharWidth = [](const std::optional<QFont> &) { return 8; };
            QCheckBox *box = d.findChild<QCheckBox *>("LiveErrorMarks");
            QVERIFY(box && box->isChecked());
            box->setChecked(false);
        });
        w.window->action("MenuIdePrefs")->trigger();
        QVERIFY(!w.window->settings().liveErrorMarks);
        QVERIFY(!w.window->action("MenuLiveErrorMarks")->isChecked());
        QVERIFY(w.live().marks(editor).empty());
    }

    void goToDefinitionOfEachKindAndBack()
    {
        TLiveWindow w;
        QVERIFY(w.open(w.folder + "/main.spin"));
        const QString main = w.folder + "/main.spin";
        struct Case {
            int line, column;
            QString file;
            int targetLine;
        } cases[] = {
            {15, 12, main, 3},                         // enumeration member
            {12, 4, main, 5},                          // VAR variable
            {12, 12, main, 14},                        // method
            {12, 19, main, 10},                        // local
            {15, 8, main, 14},                         // parameter
            {13, 11, main, 17},                        // DAT label
            {18, 15, main, 18},                        // local label
            {11, 20, main, 3},                         // constant as an argument
            {11, 11, w.folder + "/child.spin", 2},     // obj.method in the child
            {11, 31, w.folder + "/child.spin", 1},     // obj#CONST
            {11, 8, w.folder + "/child.spin", 0},      // the object itself
        };
        QStringList failing;
        for (const Case &c : cases) {
            // Tab 0 is selected each time, because a jump into child.spin leaves that tab current.
            w.window->selectTab(0);
            w.current()->setCursorPosition(c.line, c.column);
            w.window->action("MenuGoToDefinition")->trigger();
            const QString file = w.window->tab(w.window->currentTabIndex())->FileName;
            if (file != c.file || caretLine(w.current()) != c.targetLine)
                failing << QString("%1:%2 went to %3:%4")
                               .arg(c.line)
                               .arg(c.column)
                               .arg(file)
                               .arg(caretLine(w.current()));
            // Go Back must return to main.spin at the starting line after every jump, including
            // jumps into another file.
            w.window->action("MenuGoBack")->trigger();
            QCOMPARE(w.window->tab(w.window->currentTabIndex())->FileName, main);
            QCOMPARE(caretLine(w.current()), c.line);
        }
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
        // Into the library object from the child.
        w.window->selectTab(1);
        w.current()->setCursorPosition(3, 20);
        w.window->action("MenuGoToDefinition")->trigger();
        QCOMPARE(w.window->tab(w.window->currentTabIndex())->FileName, w.library + "/libobj.spin");
        QCOMPARE(caretLine(w.current()), 2);
    }

    void ctrlClickJumps()
    {
        TLiveWindow w;
        QVERIFY(w.open(w.folder + "/main.spin"));
        QsciScintilla *editor = w.current();
        // Position (12, 13) is inside Helper in "  count := Helper(i)". The (2, 4) offset moves
        // the click off the character's top-left corner and into its cell.
        const long position = w.position(12, 13);
        const int x = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position));
        const int y = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position));
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(x + 2, y + 4));
        // QTRY_COMPARE waits for the jump to happen through the event loop after the Ctrl+click.
        QTRY_COMPARE(caretLine(w.current()), 14);
    }

    void hoverTexts()
    {
        TLiveWindow w;
        QVERIFY(w.open(w.folder + "/main.spin"));
        // Constants show decimal and hexadecimal values: 9600 is $00002580. A constant from
        // another object also names its file.
        QCOMPARE(w.hover(11, 32), QString("CON Rate = 9600 ($00002580)\n(child.spin)"));
        QCOMPARE(w.hover(15, 12), QString("CON First = 1 ($00000001)"));
        // A float constant shows its IEEE 754 single bits: 2.5 is $40200000.
        QCOMPARE(w.hover(2, 3), QString("CON Scale = 2.5 (float, $40200000)"));
        QVERIFY(w.hover(12, 12).startsWith("PRI Helper(a) : r  ("));
        const QString method = w.hover(10, 5);
        QVERIFY2(method.startsWith("PUB Main | i  (") && method.endsWith(" bytes)\nRuns the demo.\nNever returns."),
                 qPrintable(method));
        QCOMPARE(w.hover(11, 9), QString("OBJ io : ") + w.folder + "/child.spin");
        // t is the third long in DAT, after the mov and the jmp, so its cog address is $002. (0,
        // 1) is on the CON keyword, which gives no hover.
        QVERIFY2(w.hover(19, 0).startsWith("DAT t : object offset $"), qPrintable(w.hover(19, 0)));
        QVERIFY(w.hover(19, 0).endsWith("cog address $002"));
        QCOMPARE(w.hover(0, 1), QString());
    }

    void outlineListsItemsAndTheObjectTree()
    {
        TLiveWindow w;
        QVERIFY(w.open(w.folder + "/main.spin"));
        QTreeWidget *tree = w.live().outline();
        // There are two top-level items: the open file's items and the object tree, in which
        // child.spin's lib appears under io.
        QVERIFY(tree->topLevelItemCount() == 2);
        QTreeWidgetItem *items = tree->topLevelItem(0);
        QCOMPARE(items->text(0), QString("main.spin"));
        QStringList texts;
        for (int i = 0; i < items->childCount(); ++i)
            texts << items->child(i)->text(0);
        QCOMPARE(texts, QStringList({"CON _clkmode", "CON Scale", "CON First", "CON Second", "VAR count",
                                     "OBJ io : child.spin", "PUB Main | i", "PRI Helper(a) : r", "DAT entry",
                                     "DAT t"}));
        QTreeWidgetItem *objects = tree->topLevelItem(1);
        QCOMPARE(objects->child(0)->text(0), QString("main.spin"));
        QCOMPARE(objects->child(0)->child(0)->text(0), QString("io : child.spin"));
        QCOMPARE(objects->child(0)->child(0)->child(0)->text(0), QString("lib : libobj.spin"));
        // A click jumps to the item, or opens the child.
        emit tree->itemClicked(items->child(7), 0);
        QCOMPARE(caretLine(w.current()), 14);
        // The object tree is fetched again after events have run, so a pointer taken before the
        // click is not used.
        QTest::qWait(10);
        objects = tree->topLevelItem(1);
        emit tree->itemClicked(objects->child(0)->child(0)->child(0), 0);
        QCOMPARE(w.window->tab(w.window->currentTabIndex())->FileName, w.library + "/libobj.spin");
    }

    void outlineOfACorpusProgram()
    {
        TScriptedWindow w;
        // QON_CORPUS_DIR is a build-time macro. Its lib folder is given as the search path, so the
        // demo's objects can be resolved.
        w.window->settings().compilerSearchPath = {QStringLiteral(QON_CORPUS_DIR "/lib")};
        w.window->show();
        QSignalSpy checked(w.window->liveEditing(), &TLiveEditing::checked);
        const QString file = QStringLiteral(QON_CORPUS_DIR "/src/1-wire Routines/OW-SearchDemo.spin");
        w.window->OpenFile(file);
        QVERIFY(checked.wait(5000));
        QTreeWidget *tree = w.window->liveEditing()->outline();
        QTreeWidgetItem *items = tree->topLevelItem(0);
        QStringList methods, objects;
        for (int i = 0; i < items->childCount(); ++i) {
            const QString text = items->child(i)->text(0);
            if (text.startsWith("PUB "))
                methods << text.section('(', 0, 0).section(' ', 1, 1);
            if (text.startsWith("OBJ "))
                objects << text;
        }
        QCOMPARE(methods, QStringList({"main", "printAddress", "displayString", "setPosition", "setColor"}));
        QCOMPARE(objects, QStringList({"OBJ term : VGA_Text.spin", "OBJ ow : OneWire.spin",
                                       "OBJ fp : FloatString.spin", "OBJ f : FloatMath.spin"}));
        // The corpus program must check without any live error mark.
        QVERIFY(w.window->liveEditing()->marks(w.window->tab(0)->Editor).empty());
    }
};

QTEST_MAIN(TestLiveEditing)
#include "tst_liveediting.moc"
