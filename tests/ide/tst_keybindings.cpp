// The key table, menu shortcuts, editor bindings and the routing of keys to
// commands from editors and from other controls of the main window.
#include "KeyBindings.h"
#include "compiler.h"
#include "ide_test_util.h"
#include "newfiletype.h"
#include "qonmain.h"

#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// A main window with its own temporary home folder and its message boxes routed to hooks. Notices
// are recorded, and each question is answered No, so no dialog blocks the test.
struct TWindow {
    QTemporaryDir home;
    Tqonmainform window;
    // The text of every notice the window showed, in order. Tests require it to be empty or to
    // match exactly.
    QStringList notices;

    TWindow()
    {
        window.setNoticeHook([this](const QString &text) { notices << text; });
        window.setQuestionHook([](const QString &, const QString &, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        });
    }
    // HOME is set before FormLoad, so anything FormLoad reads under HOME comes from the empty
    // temporary folder. Each MenuNewClick adds one tab. The window must be active for QTest key
    // clicks to reach it.
    void load(int tabs)
    {
        qputenv("HOME", home.path().toUtf8());
        window.FormLoad();
        for (int i = 0; i < tabs; ++i)
            window.MenuNewClick(nullptr);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    QsciScintilla *editor() const { return window.tab(window.currentTabIndex())->Editor; }
};

} // namespace

class TestKeyBindings : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a key, its modifiers and the command number KeyToCommand must return. A 0
    // means the table leaves the key unbound: Ctrl+Home stays with the editor, and Ctrl+Shift+O
    // shows that the modifiers must match exactly, not merely include Ctrl.
    void table_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("command");
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        QTest::newRow("open") << int(Qt::Key_O) << ctrl << 1002;
        QTest::newRow("save all") << int(Qt::Key_S) << ctrl + shift << 1006;
        QTest::newRow("redo") << int(Qt::Key_Z) << ctrl + shift << 1011;
        QTest::newRow("bigger font") << int(Qt::Key_Up) << ctrl + shift << 1017;
        QTest::newRow("find next") << int(Qt::Key_F3) << 0 << 1028;
        QTest::newRow("detect") << int(Qt::Key_F7) << 0 << 1019;
        QTest::newRow("compile information") << int(Qt::Key_F8) << 0 << 1026;
        QTest::newRow("compile") << int(Qt::Key_F9) << 0 << 1020;
        QTest::newRow("load ram") << int(Qt::Key_F10) << 0 << 1021;
        QTest::newRow("load eeprom") << int(Qt::Key_F11) << 0 << 1022;
        QTest::newRow("fold all") << int(Qt::Key_U) << ctrl << 1030;
        QTest::newRow("code help") << int(Qt::Key_Space) << ctrl << 1032;
        QTest::newRow("next tab") << int(Qt::Key_Tab) << ctrl << 1033;
        // Qt delivers Ctrl+Shift+Tab as Key_Backtab, so the table has to list the binding under
        // that key.
        QTest::newRow("previous tab as backtab") << int(Qt::Key_Backtab) << ctrl + shift << 1034;
        QTest::newRow("editor's own key") << int(Qt::Key_Home) << ctrl << 0;
        QTest::newRow("unbound") << int(Qt::Key_F12) << 0 << 0;
        QTest::newRow("modifiers matter") << int(Qt::Key_O) << ctrl + shift << 0;
    }
    void table()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, command);
        QCOMPARE(KeyToCommand(key, Qt::KeyboardModifiers(modifiers)), command);
    }

    // Fixes the first entry, the last entry and the count of 38, so any binding that is added,
    // removed or moved to either end fails here.
    void tableEndsAsBuilt()
    {
        const auto table = KeyBindings();
        QCOMPARE(table.front().command, 1002);
        QCOMPARE(table.back().command, 1034);
        QCOMPARE(int(table.size()), 38);
    }

    // Menu items are looked up by object name regardless of case. Both items without a key and
    // names missing from the table give an empty sequence.
    void menuShortcuts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("open") << "MenuOpen" << QKeySequence("Ctrl+O");
        QTest::newRow("case does not matter") << "menuopen" << QKeySequence("Ctrl+O");
        QTest::newRow("save as has no key") << "MenuSaveAs" << QKeySequence();
        QTest::newRow("recent files") << "MenuRecentFiles" << QKeySequence();
        QTest::newRow("ide preferences has no key") << "MenuIdePrefs" << QKeySequence();
        QTest::newRow("block indent") << "MenuBlockIndent" << QKeySequence("Ctrl+Shift+I");
        QTest::newRow("block unindent") << "MenuBlockOutdent" << QKeySequence("Ctrl+Shift+U");
        QTest::newRow("eeprom") << "MenuCompileandloadeeprom" << QKeySequence("F11");
        QTest::newRow("not listed") << "MenuSomethingElse" << QKeySequence();
    }
    void menuShortcuts()
    {
        QFETCH(QString, item);
        QFETCH(QKeySequence, shortcut);
        QCOMPARE(shortcutForMenuItem(item), shortcut);
    }

    // The Close action sits in a nested submenu, so this checks that ApplyMenuShortcuts reaches
    // below the top menu. MenuOther is not in the table, so the Ctrl+K it already had is cleared
    // rather than kept.
    void applyMenuShortcutsWalksSubmenus()
    {
        QMenuBar bar;
        QMenu *file = bar.addMenu("File");
        QAction *open = file->addAction("Open");
        open->setObjectName("MenuOpen");
        QMenu *sub = file->addMenu("More");
        QAction *close = sub->addAction("Close");
        close->setObjectName("MenuClose");
        QAction *other = sub->addAction("Other");
        other->setObjectName("MenuOther");
        other->setShortcut(QKeySequence("Ctrl+K"));
        ApplyMenuShortcuts(&bar);
        QCOMPARE(open->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(close->shortcut(), QKeySequence("Ctrl+W"));
        QCOMPARE(other->shortcut(), QKeySequence());
    }

    // After InstallKeyBindings, each listed key must have a Scintilla command bound to it. The
    // lambda is true for a key left unbound, and the failing keys are gathered for the message.
    // [0].toCombined() turns the first key of the sequence into the int that boundTo takes.
    void editorBindings()
    {
        QsciScintilla editor;
        InstallKeyBindings(&editor);
        QsciCommandSet *set = editor.standardCommands();
        const QStringList failing =
            failingRows({"Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A", "Ctrl+U",
                         "Ctrl+Shift+U", "Ctrl+Shift+L", "Ctrl+Tab"},
                        [&](const char *key) { return !set->boundTo(QKeySequence(key)[0].toCombined()); });
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
        // Ctrl+End must stay bound to the editor's own DocumentEnd command, not be taken by the
        // table.
        QsciCommand *end = set->boundTo(QKeySequence("Ctrl+End")[0].toCombined());
        QVERIFY(end);
        QCOMPARE(end->command(), QsciCommand::DocumentEnd);
        QVERIFY(set->boundTo(QKeySequence("Ctrl+Shift+Home")[0].toCombined()));
    }

    void windowMenusCarryTheKeys()
    {
        // Loading the window gives its menus the table's shortcuts; the status-bar item has none.
        TWindow w;
        w.load(1);
        QCOMPARE(w.window.action("MenuCompileandLoadRam")->shortcut(), QKeySequence("F10"));
        QCOMPARE(w.window.action("MenuQuit")->shortcut(), QKeySequence("Ctrl+Q"));
        QCOMPARE(w.window.action("MenuStatusBar")->shortcut(), QKeySequence());
    }

    // With three new tabs, the last one (index 2) is current. Ctrl+Tab wraps from 2 to 0,
    // Ctrl+Shift+Tab wraps from 0 back to 2, and a second Ctrl+Shift+Tab steps to 1.
    void tabCyclingFromTheEditor()
    {
        TWindow w;
        w.load(3);
        QCOMPARE(w.window.currentTabIndex(), 2);
        w.editor()->setFocus();
        QTest::keyClick(w.editor(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.window.currentTabIndex(), 0); // wraps forward
        QTest::keyClick(w.editor(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.window.currentTabIndex(), 2); // wraps backward
        QTest::keyClick(w.editor(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.window.currentTabIndex(), 1);
        // The keys must run as commands and never be typed into the editor as tab characters.
        QVERIFY(!w.editor()->text().contains('\t'));
    }

    // Ctrl+Tab must also switch tabs when focus is in the error list or on the tab bar. With two
    // tabs it goes from 1, wrapping to 0, and then back to 1.
    void tabCyclingFromAnotherControl()
    {
        TWindow w;
        w.load(2);
        auto *errors = w.window.findChild<QListWidget *>("ErrorBox");
        errors->show();
        errors->setFocus();
        QTest::keyClick(errors, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.window.currentTabIndex(), 0);
        QTest::keyClick(w.window.findChild<QTabBar *>("TabControl1"), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.window.currentTabIndex(), 1);
    }

    void functionKeysReachTheirCommands()
    {
        TWindow w;
        w.load(1);
        // Each key opens one compile window; no chip is asked for.
        int compiles = 0;
        // The hook runs once for each compile window, counting it. It answers the device question
        // No and drops device messages, so no dialog waits for input.
        w.window.setCompileFormHook([&compiles](TCompilerForm &form) {
            ++compiles;
            form.deviceHooks().question = [](const std::string &, const std::string &) { return TLocateAnswer::No; };
            form.deviceHooks().message = [](const std::string &) {};
        });
        w.editor()->setFocus();
        QTest::keyClick(w.editor(), Qt::Key_F10);
        QCOMPARE(compiles, 1);
        auto *errors = w.window.findChild<QListWidget *>("ErrorBox");
        errors->show();
        errors->setFocus();
        // F9 pressed in the error list, outside any editor, must still reach the compile command.
        QTest::keyClick(errors, Qt::Key_F9);
        QCOMPARE(compiles, 2);
        QVERIFY(w.notices.isEmpty());
        // No notice appeared and neither function key inserted text into the editor.
        QVERIFY(w.editor()->text().isEmpty());
    }

    void editorKeysGoToTheWindow()
    {
        TWindow w;
        w.load(1);
        QsciScintilla *e = w.editor();
        e->setFocus();
        // Looking at the Edit menu while nothing can be undone must not
        // switch undo off for later.
        QMenu *edit = w.window.findChild<QMenu *>("MenuEdit");
        // Emitting the signals updates the Edit menu as if it were opened and closed. Undo is
        // disabled while the history is empty, and the Ctrl+Z later must still undo the typing.
        emit edit->aboutToShow();
        QVERIFY(!w.window.action("MenuUndo")->isEnabled());
        emit edit->aboutToHide();
        QTest::keyClicks(e, "abc");
        QCOMPARE(e->text(), QString("abc"));
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier); // select all through the menu
        QVERIFY(e->hasSelectedText());
        // Ctrl+U is bound in the key table, so the editor's own lower-case command must not run;
        // the text keeps its case.
        QTest::keyClick(e, Qt::Key_U, Qt::ControlModifier); // fold all, not lower case
        QCOMPARE(e->text(), QString("abc"));
        QTest::keyClick(e, Qt::Key_Z, Qt::ControlModifier);
        // Fewer than three characters shows that at least part of the typing was undone, without
        // fixing how much one undo removes.
        QVERIFY(e->text().size() < 3);
        // Ctrl+N asks for the kind of file: a blank Spin file.
        QTimer::singleShot(0, [] {
            if (auto *chooser = qobject_cast<TNewFile *>(QApplication::activeModalWidget()))
                QTest::keyClick(chooser->findChild<QListWidget *>("ListBox1"), Qt::Key_S);
        });
        QTest::keyClick(e, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(w.window.tabCount(), 2);
    }

    void unknownCommand()
    {
        TWindow w;
        w.load(1);
        // 1031 is not one of the commands in the table test. Processing it must produce exactly
        // one notice that names the number.
        w.window.SynEdit1ProcessUserCommand(1031);
        QCOMPARE(w.notices, QStringList{"Unknown user keypress 1031"});
    }
};

QTEST_MAIN(TestKeyBindings)
#include "tst_keybindings.moc"
