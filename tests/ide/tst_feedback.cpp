// What the main window tells a user without being asked: the toolbar and its
// tooltips, which commands are enabled, the status line after a command, the
// icon and title of a message box, and the scroll bar of a fresh tab.  The
// rules themselves are tables in tests/idecore; here the window shows them.
#include "ToolBarItems.h"
#include "newfiletype.h"
#include "scripted_window.h"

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

namespace {

// A scripted window, shown.
struct TWindow : TScriptedWindow {
    explicit TWindow(const QByteArray &ini = {}) : TScriptedWindow(ini) { window->show(); }
    QsciScintilla *editor() const { return window->tab(window->currentTabIndex())->Editor; }
    bool enabled(const char *name) const { return window->action(name)->isEnabled(); }
};

} // namespace

class TestFeedback : public QObject {
    Q_OBJECT
private slots:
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
        QStringList tips, failing;
        for (QAction *a : bar->actions()) {
            tips << a->toolTip();
            // SVGs render offscreen too.
            if (a->icon().isNull() || a->icon().pixmap(24, 24).isNull())
                failing << a->objectName();
        }
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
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
