// What the main window tells a user without being asked: the toolbar and its
// tooltips, which commands are enabled, the status line after a command, the
// icon and title of a message box, and the scroll bar of a fresh tab.  The
// rules are checked as tables first, then as the window shows them.
#include "MenuStates.h"
#include "MessageStyle.h"
#include "scripted_window.h"
#include "StatusSummary.h"
#include "ToolBarItems.h"
#include "newfiletype.h"

#include <Qsci/qsciscintilla.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <map>

namespace {

// A scripted window, shown.
struct TWindow : TScriptedWindow {
    explicit TWindow(const QByteArray &ini = {}) : TScriptedWindow(ini) { window->show(); }
    QsciScintilla *editor() const { return window->tab(window->currentTabIndex())->Editor; }
    bool enabled(const char *name) const { return window->action(name)->isEnabled(); }
};

std::map<std::string, bool> statesOf(const TMenuContext &context)
{
    std::map<std::string, bool> states;
    for (const TMenuState &s : MenuStates(context))
        states[std::string(s.name)] = s.enabled;
    return states;
}

const char *const kEmDash = "\xE2\x80\x94";

} // namespace

class TestFeedback : public QObject {
    Q_OBJECT
private slots:
    void summaryTexts()
    {
        QCOMPARE(DurationText(0), std::string("0 ms"));
        QCOMPARE(DurationText(12), std::string("12 ms"));
        QCOMPARE(DurationText(999), std::string("999 ms"));
        QCOMPARE(DurationText(1000), std::string("1.0 s"));
        QCOMPARE(DurationText(1449), std::string("1.4 s"));
        QCOMPARE(DurationText(1450), std::string("1.5 s"));
        QCOMPARE(DurationText(61234), std::string("61.2 s"));
        TImageInfo info;
        info.programLongs = 11;
        info.variableLongs = 1;
        info.stackLongs = 8176;
        QCOMPARE(CompiledSummary(info, 12),
                 "Compiled: 11 longs program, 1 longs variables, 8176 longs free " + std::string(kEmDash) + " 12 ms");
        QCOMPARE(LoadedSummary(1, "/dev/ttyUSB0", 1400),
                 "Loaded into RAM over /dev/ttyUSB0 " + std::string(kEmDash) + " 1.4 s");
        QCOMPARE(LoadedSummary(3, "/dev/ttyUSB0", 3210),
                 "Loaded into EEPROM over /dev/ttyUSB0 " + std::string(kEmDash) + " 3.2 s");
        QCOMPARE(ArchiveSummary("/p/a.zip"), std::string("Archive written: /p/a.zip"));
    }

    void messageStyles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        const int info = int(TMessageIcon::Information), warning = int(TMessageIcon::Warning),
                  critical = int(TMessageIcon::Critical);
        QTest::newRow("compile") << "Compile Error" << critical << "Compile failed";
        QTest::newRow("ram verify") << "Ram verify error" << critical << "Load into RAM failed";
        QTest::newRow("eeprom program") << "EEPROM Program Error" << critical << "EEPROM programming failed";
        QTest::newRow("eeprom verify") << "EEPROM Verify Error" << critical << "EEPROM verify failed";
        QTest::newRow("open") << "Unable to open /x/a.spin" << critical << "Open failed";
        QTest::newRow("missing file") << "Won't be able to open /x as we can't find it!" << warning << "Open failed";
        QTest::newRow("save") << "Unable to save file \n/x/a.spin" << critical << "Save failed";
        QTest::newRow("image file") << "Unable to write file /x/a.binary" << critical << "Save failed";
        QTest::newRow("terminal port") << "Unable to open port /dev/ttyUSB0" << critical << "Serial port failed";
        QTest::newRow("no chip") << "No Propeller found on port : /dev/ttyS0" << warning << "No Propeller";
        QTest::newRow("settings") << "Unable to save settings to /h/.qon.ini" << warning << "Settings not saved";
        QTest::newRow("good news") << "Detected a Propeller Version : 1" << info << "";
        QTest::newRow("encoding notice") << "File contains new UNICODE characters and will be saved as UNICODE"
                                         << info << "";
    }
    void messageStyles()
    {
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(QString, title);
        const TMessageStyle style = MessageStyleFor(text.toStdString());
        QCOMPARE(int(style.icon), icon);
        QCOMPARE(QString::fromStdString(style.title), title);
    }

    // What the user sees: the box itself, with its icon and title.
    void failureBoxesLookLikeFailures()
    {
        QTemporaryDir dir;
        TWindow w;
        w.window->setNoticeHook(nullptr);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title, text;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            icon = box->icon();
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
        QVERIFY(!w.window->LoadFile(dir.path())); // a folder cannot be read as a file
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(title, QString("Open failed"));
        QCOMPARE(text, "Unable to open " + dir.path());
    }

    void menuRules()
    {
        TMenuContext none;
        auto states = statesOf(none);
        for (const char *name : {"MenuSave", "MenuSaveAs", "MenuSaveAll", "MenuCut", "MenuCopy", "MenuPaste",
                                 "MenuUndo", "MenuCompileCurrent", "MenuRecentFiles"})
            QVERIFY2(!states.at(name), name);

        TMenuContext clean;
        clean.hasTab = true;
        clean.canPaste = true;
        states = statesOf(clean);
        QVERIFY(!states.at("MenuSave"));
        QVERIFY(states.at("MenuSaveAs"));
        QVERIFY(!states.at("MenuCut"));
        QVERIFY(!states.at("MenuCopy"));
        QVERIFY(states.at("MenuPaste"));
        QVERIFY(states.at("MenuCompileandLoadRam"));

        TMenuContext selected = clean;
        selected.modified = selected.anyModified = selected.hasSelection = true;
        states = statesOf(selected);
        QVERIFY(states.at("MenuSave"));
        QVERIFY(states.at("MenuSaveAll"));
        QVERIFY(states.at("MenuCut"));
        QVERIFY(states.at("MenuCopy"));

        TMenuContext readOnly = selected;
        readOnly.readOnly = true;
        readOnly.canUndo = true;
        states = statesOf(readOnly);
        QVERIFY(!states.at("MenuCut"));
        QVERIFY(states.at("MenuCopy"));
        QVERIFY(!states.at("MenuPaste"));
        QVERIFY(!states.at("MenuUndo"));
        QVERIFY(!states.at("MenuBlockIndent"));
        QVERIFY(!states.at("MenuDecFontSize"));
        readOnly.canShrinkFont = true;
        QVERIFY(statesOf(readOnly).at("MenuDecFontSize"));
    }

    void menuStatesFollowTheEditor()
    {
        TWindow w;
        QCOMPARE(w.window->tabCount(), 0);
        QVERIFY(!w.enabled("MenuSave"));
        QVERIFY(!w.enabled("MenuSaveAs"));
        QVERIFY(!w.enabled("MenuCompileCurrent"));
        QVERIFY(!w.enabled("MenuRecentFiles"));

        w.window->MenuNewClick(nullptr);
        QVERIFY(!w.enabled("MenuSave"));
        QVERIFY(!w.enabled("MenuCut"));
        QVERIFY(!w.enabled("MenuCopy"));
        QVERIFY(!w.enabled("MenuUndo"));
        QVERIFY(w.enabled("MenuSaveAs"));

        w.editor()->insert("abc");
        QVERIFY(w.enabled("MenuSave"));
        QVERIFY(w.enabled("MenuUndo"));
        QVERIFY(!w.enabled("MenuCopy"));
        w.editor()->setSelection(0, 0, 0, 2);
        QVERIFY(w.enabled("MenuCut"));
        QVERIFY(w.enabled("MenuCopy"));
        w.editor()->setCursorPosition(0, 3);
        QVERIFY(!w.enabled("MenuCut"));

        QApplication::clipboard()->clear();
        QVERIFY(!w.enabled("MenuPaste"));
        QApplication::clipboard()->setText("x");
        QVERIFY(w.enabled("MenuPaste"));

        // The keys follow the menu: Ctrl+S with nothing to save does nothing.
        QVERIFY(w.window->CloseTab(0, false));
        QVERIFY(!w.enabled("MenuSave"));
        QVERIFY(!w.enabled("MenuSaveAs"));
    }

    void emptyTabHasNoHorizontalScrollBar()
    {
        TWindow w;
        w.window->MenuNewClick(nullptr);
        QsciScintilla *e = w.editor();
        QTRY_VERIFY(e->isVisible());
        QVERIFY(!e->horizontalScrollBar()->isVisible());
        e->setText(QString(400, 'x'));
        QTRY_VERIFY(e->horizontalScrollBar()->isVisible());
        QVERIFY(e->horizontalScrollBar()->maximum() > 0);
    }

    void toolBarOffersTheEverydayCommands()
    {
        TWindow w;
        auto *bar = w.window->findChild<QToolBar *>("ToolBar1");
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QStringList tips;
        for (QAction *a : bar->actions()) {
            tips << a->toolTip();
            QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName()));
            QVERIFY2(!a->icon().pixmap(24, 24).isNull(), qPrintable(a->objectName())); // SVGs render offscreen
        }
        QCOMPARE(tips, (QStringList{"New (Ctrl+N)", "Open (Ctrl+O)", "Save (Ctrl+S)", "Compile (F9)",
                                    "Load RAM (F10)", "Load EEPROM (F11)", "Identify (F7)", "Terminal"}));
        QCOMPARE(ToolTipText("Terminal", ""), std::string("Terminal"));

        // The toolbar runs the menu's own commands.
        auto *newButton = qobject_cast<QToolButton *>(bar->widgetForAction(w.window->action("MenuNew")));
        QVERIFY(newButton);
        // New asks for the kind of file: a blank Spin file.
        QTimer::singleShot(0, [] {
            if (auto *chooser = qobject_cast<TNewFile *>(QApplication::activeModalWidget()))
                QTest::keyClick(chooser->findChild<QListWidget *>("ListBox1"), Qt::Key_S);
        });
        QTest::mouseClick(newButton, Qt::LeftButton);
        QCOMPARE(w.window->tabCount(), 1);
    }

    void toolBarCanBeHiddenAndStaysHidden()
    {
        QByteArray ini;
        {
            TWindow w;
            QAction *toggle = w.window->action("MenuToolBar");
            QVERIFY(toggle->isCheckable());
            QVERIFY(toggle->isChecked());
            toggle->trigger();
            QVERIFY(!w.window->findChild<QToolBar *>("ToolBar1")->isVisible());
            QVERIFY(w.window->close());
            ini = readFile(w.home.filePath(".qon.ini"));
        }
        QVERIFY(ini.contains("\nToolBar=0\n"));
        TWindow later(ini);
        QVERIFY(!later.window->findChild<QToolBar *>("ToolBar1")->isVisible());
        QVERIFY(!later.window->action("MenuToolBar")->isChecked());
    }
};

QTEST_MAIN(TestFeedback)
#include "tst_feedback.moc"
