// The main window: start-up tab, menus, opening, saving in each encoding,
// the save and close questions, recent files and the status bar.  Message
// boxes and file dialogs are answered through the window's hooks.
#include "scripted_window.h"
#include "qont.h"
#include "SplashScreenUnit.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>

namespace {

using TWindow = TScriptedWindow;

} // namespace

// Each slot below is a separate Qt Test case that builds its own scripted window from fresh
// settings text, so tabs, settings and notices never carry over from one case to the next.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Checks the top-level menus by their visible text, and checks the individual commands by the
    // action's object name, so renaming a menu caption does not hide a missing action.
    void showsTitleAndMenus()
    {
        TWindow w;
        w.window->show();
        QCOMPARE(w.window->windowTitle(), QString("qon"));
        QStringList titles;
        // The '&' mnemonic markers are stripped so that "&File" matches the plain name "File".
        for (QAction *action : w.window->menuBar()->actions())
            titles << action->text().remove('&');
        // failingRows yields the expected entries whose check fails; the list must be empty, and
        // its joined text becomes the failure message, so one run names every missing menu.
        QStringList failing = failingRows({"File", "Project", "Edit", "View", "Compile", "Tools", "Help"},
                                          [&](const char *expected) { return titles.contains(expected); });
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
        QVERIFY(!titles.contains("qon")); // the application menu is removed at load
        failing = failingRows({"MenuNew",
                               "MenuOpen",
                               "MenuSave",
                               "MenuSaveAs",
                               "MenuSaveAll",
                               "MenuClose",
                               "MenuCloseAll",
                               "MenuQuit",
                               "MenuUndo",
                               "MenuRedo",
                               "MenuCut",
                               "MenuCopy",
                               "MenuPaste",
                               "MenuSelectAll",
                               "MenuFind",
                               "MenuReplace",
                               "MenuFindNext",
                               "MenuGotoLine",
                               "MenuViewErrors",
                               "MenuLineNumbers",
                               "MenuStatusBar",
                               "MenuPropDetect",
                               "MenuCompileInformation",
                               "MenuCompileCurrent",
                               "MenuCompileandLoadRam",
                               "MenuCompileandloadeeprom",
                               "MenuSaveBinary",
                               "MenuSaveEEPROM",
                               "MenuTerminal1",
                               "MenuAbout",
                               "MenuIdePrefs"},
                              [&](const char *name) { return w.window->action(name) != nullptr; });
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
        // No tab has been opened in this case, and Find is expected to start disabled.
        QVERIFY(!w.window->action("MenuFind")->isEnabled());
    }

    void startsWithOneUntitledTab()
    {
        TWindow w;
        // Recovery reading must report success on a fresh window before the first untitled tab is
        // made.
        QVERIFY(w.window->ReadRecovery());
        w.window->MenuNewClick(nullptr);
        w.window->show();
        QCOMPARE(w.window->tabCount(), 1);
        QCOMPARE(w.window->tab(0)->Title, QString("Untitled1"));
        // An untitled tab gets a relative "./" name with the .spin extension, and it is not marked
        // as on disk until it is saved.
        QCOMPARE(w.window->tab(0)->FileName, QString("./Untitled1.spin"));
        QCOMPARE(w.window->tab(0)->FileType, int(ftSpin));
        QVERIFY(!w.window->tab(0)->OnDisk);
        QCOMPARE(w.tabBar()->tabText(0), QString("Untitled1"));
        // The untitled number counts up per new tab: the second one is Untitled2, not another
        // Untitled1.
        w.window->MenuNewClick(nullptr);
        QCOMPARE(w.window->tab(1)->Title, QString("Untitled2"));
    }

    void commandLineFileOpensAtFirstShow()
    {
        // The constructor argument is settings text, here asking to reopen the last project; the
        // command-line file must win over it, and the test expects the project name to be cleared.
        TWindow w("[Project]\nProjectName=/x/p.sprj\nOpenLastProject=1\n");
        const QString file = w.path("file.spin");
        writeFile(file, "PUB main\n");
        // Command-line files must be set before show(), because they are opened at the first show.
        w.window->setCommandLineFiles({file});
        w.window->show();
        QCOMPARE(w.window->tabCount(), 1);
        QCOMPARE(w.window->tab(0)->FileName, file);
        QCOMPARE(w.window->settings().recentFiles.first(), file);
        QVERIFY(w.window->settings().projectName.isEmpty());
    }

    void loadAndReopen()
    {
        TWindow w;
        const QString file = w.path("a.spin");
        writeFile(file, "CON\n  x = 1\n");
        w.window->OpenFile(file);
        QCOMPARE(w.window->tabCount(), 1);
        QCOMPARE(editorBytes(w.editor(0)), QByteArray("CON\n  x = 1\n"));
        QVERIFY(!w.window->tab(0)->Modified);
        QVERIFY(w.window->tab(0)->OnDisk);
        QCOMPARE(w.window->tab(0)->Title, QString("a.spin"));
        w.window->OpenFile(file); // already open: selects, adds nothing
        QCOMPARE(w.window->tabCount(), 1);
        // A missing file through OpenFile adds no tab and raises no notice, while LoadFile on the
        // same path returns false and posts the "can't find it" notice checked below.
        w.window->OpenFile(w.path("missing.spin"));
        QCOMPARE(w.window->tabCount(), 1);
        QVERIFY(w.notices.isEmpty());
        QVERIFY(!w.window->LoadFile(w.path("missing.spin")));
        QCOMPARE(w.notices.last(), "Won't be able to open " + w.path("missing.spin") + " as we can't find it!");
    }

    void openFromTheMenu()
    {
        TWindow w;
        const QString file = w.path("menu.spin");
        writeFile(file, "PUB main\n");
        QString filterSeen;
        // The hook takes the dialog's four strings and stands in for the user's pick by returning
        // a path; only the filter is kept, to check the pattern list handed to the dialog.
        w.window->setOpenDialogHook([&](const QString &, const QString &, const QString &filter, const QString &) {
            filterSeen = filter;
            return file;
        });
        w.window->action("MenuOpen")->trigger();
        QCOMPARE(w.window->tabCount(), 1);
        QCOMPARE(w.window->settings().recentFiles, QStringList{file});
        // The filter is written as "description|pattern|" pairs, ending with a catch-all "All
        // Files (*)".
        QCOMPARE(filterSeen, QString("All Source Files (*.spin;*.pbas)|*.spin;*.pbas|Spin Files (*.spin) |*.spin|"
                                     "Basic Files (*.pbas) |*.pbas|Binary Files (*.binary;*.eeprom) |*.binary;*.eeprom|"
                                     "All Files (*)|*"));
    }

    void insertCharacterFromTheChart()
    {
        TWindow w;
        w.window->MenuNewClick(nullptr);
        // U+2500 is stored in the editor as its three UTF-8 bytes E2 94 80; the cursor moves past
        // each insert, so 'x' lands after it rather than before.
        w.window->InsertCharacter(0x2500);
        w.window->InsertCharacter(u'x');
        QCOMPARE(editorBytes(w.editor(0)), QByteArray("\xE2\x94\x80x"));
    }

    void imagesNeverOpenTabs()
    {
        TWindow w;
        const QString image = w.path("prog.binary");
        // Sixteen zero bytes under a .binary name are enough to be routed by extension to the
        // download window.
        writeFile(image, QByteArray(16, '\0'));
        QStringList windows;
        // The dialog hook records the object name of each dialog the window shows, so the test
        // learns which window opened without a real one appearing.
        w.window->setDialogHook([&](QDialog &dialog) { windows << dialog.objectName(); });
        w.window->OpenFile(image);
        QCOMPARE(w.window->tabCount(), 0);
        QCOMPARE(windows, QStringList{"BinaryDownloadForm"}); // the download window instead
    }

    // Each row gives the file's bytes, the UTF-8 text typed at its start, the saveAsUTF8 setting,
    // the expected bytes on disk and the expected notice text (empty for none).
    void savingEachEncoding_data()
    {
        QTest::addColumn<QByteArray>("original");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<bool>("utf8Setting");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("notice");
        const QString toUnicode = "File contains new UNICODE characters and will be saved as UNICODE";
        // With saveAsUTF8 off, an ASCII file that gains é is written as UTF-16 little-endian: BOM
        // FF FE, then E9 00 for é, x 00 and \n 00, 8 bytes in all, so the length is given because
        // of the embedded zeros.
        QTest::newRow("ascii gains e acute") << QByteArray("x\n") << QByteArray("\xC3\xA9") << false
                                             << QByteArray("\xFF\xFE\xE9\0x\0\n\0", 8) << toUnicode;
        // The same edit with saveAsUTF8 on gives plain UTF-8 with no BOM, but the "saved as
        // UNICODE" notice still appears.
        QTest::newRow("ascii gains e acute, utf-8 wanted") << QByteArray("x\n") << QByteArray("\xC3\xA9") << true
                                                           << QByteArray("\xC3\xA9x\n") << toUnicode;
        QTest::newRow("plain ascii") << QByteArray("x\n") << QByteArray("y") << false << QByteArray("yx\n")
                                     << QString();
        // A UTF-8 file's characters are not new: it stays UTF-8, byte for byte.
        QTest::newRow("utf-8 file edited") << QByteArray("\xC3\xA9x\n") << QByteArray("y") << false
                                           << QByteArray("y\xC3\xA9x\n") << QString();
        QTest::newRow("utf-8 file gains a euro sign") << QByteArray("\xC3\xA9x\n") << QByteArray("\xE2\x82\xAC")
                                                      << false << QByteArray("\xE2\x82\xAC\xC3\xA9x\n") << QString();
        // Bytes that are not UTF-8 were read as 8-bit text: the old rule holds.
        QTest::newRow("8-bit file") << QByteArray("\xE9x\n") << QByteArray("y") << false
                                    << QByteArray("\xFF\xFEy\0\xFD\xFFx\0\n\0", 10) << toUnicode;
        // A big-endian file (BOM FE FF) that was already Unicode raises no notice and comes back
        // little-endian: FF FE, E9 00 for the typed é, then A 00.
        QTest::newRow("utf-16 big-endian saved little-endian") << QByteArray("\xFE\xFF\0A", 4) << QByteArray("\xC3\xA9")
                                                               << false << QByteArray("\xFF\xFE\xE9\0A\0", 6)
                                                               << QString();
    }
    // Loads the row's bytes, inserts the typed bytes at document position 0, saves the tab, and
    // compares the disk bytes, the joined notices and the cleared modified mark.
    void savingEachEncoding()
    {
        QFETCH(QByteArray, original);
        QFETCH(QByteArray, typed);
        QFETCH(bool, utf8Setting);
        QFETCH(QByteArray, saved);
        QFETCH(QString, notice);
        TWindow w;
        w.window->settings().saveAsUTF8 = utf8Setting;
        const QString file = w.path("enc.spin");
        writeFile(file, original);
        QVERIFY(w.window->LoadFile(file));
        QsciScintilla *e = w.editor(0);
        // SCI_INSERTTEXT puts the raw bytes into the editor's buffer at position 0, which also
        // marks the tab modified.
        e->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, typed.constData());
        QVERIFY(w.window->tab(0)->Modified);
        QVERIFY(w.window->SaveFile(0, false));
        QCOMPARE(readFile(file), saved);
        QCOMPARE(w.notices.join("/"), notice);
        QVERIFY(!w.window->tab(0)->Modified);
        // The tab text loses its "*" prefix once the save clears the modified state.
        QCOMPARE(w.tabBar()->tabText(0), QString("enc.spin"));
    }

    void unchangedUtf16FileIsNotRewritten()
    {
        TWindow w;
        const QString file = w.path("u16.spin");
        // The file holds the FF FE BOM followed by "AB" as two 16-bit units, 6 bytes in all.
        const QByteArray bytes("\xFF\xFE" "A\0B\0", 6);
        writeFile(file, bytes);
        QVERIFY(w.window->LoadFile(file));
        QCOMPARE(editorBytes(w.editor(0)), QByteArray("AB"));
        QVERIFY(w.window->tab(0)->Unicode);
        // An unmodified tab is not written: SaveFile returns false and the bytes on disk stay
        // exactly as loaded.
        QVERIFY(!w.window->SaveFile(0, false));
        QCOMPARE(readFile(file), bytes);
        QVERIFY(w.notices.isEmpty());
    }

    void unicodeRemovedSavesPlainText()
    {
        TWindow w;
        const QString file = w.path("u.spin");
        // A UTF-16 little-endian file holding é then x, so the tab loads with its Unicode flag
        // set.
        writeFile(file, QByteArray("\xFF\xFE\xE9\0x\0", 6));
        QVERIFY(w.window->LoadFile(file));
        QVERIFY(w.window->tab(0)->Unicode);
        QsciScintilla *e = w.editor(0);
        // In the editor é takes the two UTF-8 bytes at positions 0 and 1, so deleting 2 bytes from
        // 0 leaves only "x".
        e->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, 0, 2);
        QVERIFY(w.window->SaveFile(0, false));
        // With no non-ASCII left, the file is written as plain "x" with no BOM, and the tab's
        // Unicode flag is cleared.
        QCOMPARE(readFile(file), QByteArray("x"));
        QCOMPARE(w.notices, QStringList({"File previously contained UNICODE characters and no longer does\n"
                                         "File will be saved as PLAINTEXT"}));
        QVERIFY(!w.window->tab(0)->Unicode);
    }

    void propBasicStaysAscii()
    {
        TWindow w;
        const QString file = w.path("b.pbas");
        writeFile(file, "x\n");
        QVERIFY(w.window->LoadFile(file));
        QCOMPARE(w.window->tab(0)->FileType, int(ftPropBasic));
        // é is inserted into a PropBasic tab; the two UTF-8 bytes become one '?', both on disk and
        // in the editor.
        w.editor(0)->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "\xC3\xA9");
        QVERIFY(w.window->SaveFile(0, false));
        QCOMPARE(readFile(file), QByteArray("?x\n"));
        QCOMPARE(editorBytes(w.editor(0)), QByteArray("?x\n"));
        QCOMPARE(w.notices, QStringList({"Basic file contains non-ASCII characters and it's not allowed to!. Fixing"}));
    }

    void newTabSaveQuestions()
    {
        TWindow w;
        w.window->MenuNewClick(nullptr);
        w.editor(0)->setText("PUB main\n");
        QVERIFY(w.window->tab(0)->Modified);
        // The tab text gains a "*" prefix while the tab is modified.
        QCOMPARE(w.tabBar()->tabText(0), QString("*Untitled1"));

        // Cancelled dialog: nothing written, still modified.
        QVERIFY(!w.window->SaveFile(0, false));
        QVERIFY(w.window->tab(0)->Modified);

        // Existing name, answer No: still modified, file untouched.
        const QString existing = w.path("there.spin");
        writeFile(existing, "old");
        // saveNames feeds the save dialog's answers in order and answers feeds the message boxes;
        // each question is recorded as "title|text".
        w.saveNames = {existing};
        w.answers = {QMessageBox::No};
        QVERIFY(!w.window->SaveFile(0, false));
        QCOMPARE(w.questions, QStringList({"Save As|File already exists. Overwrite?"}));
        QCOMPARE(readFile(existing), QByteArray("old"));
        QVERIFY(w.window->tab(0)->Modified);

        // Yes: written, renamed, recent.
        w.saveNames = {existing};
        w.answers = {QMessageBox::Yes};
        QVERIFY(w.window->SaveFile(0, false));
        QCOMPARE(readFile(existing), QByteArray("PUB main\n"));
        QCOMPARE(w.window->tab(0)->Title, QString("there.spin"));
        QCOMPARE(w.window->tab(0)->FileName, existing);
        QCOMPARE(w.window->settings().recentFiles.first(), existing);
        // After a successful save the tab is no longer modified, so Save is expected to be
        // disabled.
        QVERIFY(!w.window->action("MenuSave")->isEnabled());

        // Saving an on-disk tab under its own name never asks.
        w.questions.clear();
        // Appending text marks the tab modified again; being on disk under its own name, it skips
        // both the dialog and the overwrite question.
        w.editor(0)->append("x");
        QVERIFY(w.window->SaveFile(0, false));
        QVERIFY(w.questions.isEmpty());
    }

    void writeErrorKeepsTabModified()
    {
        TWindow w;
        w.window->MenuNewClick(nullptr);
        w.editor(0)->setText("x");
        // A path inside a folder that does not exist makes the write fail, which must leave the
        // tab modified and raise the "Unable to save file" notice.
        w.saveNames = {"/nonexistent-folder-for-qon/x.spin"};
        QVERIFY(!w.window->SaveFile(0, false));
        QCOMPARE(w.notices.last(), QString("Unable to save file \n/nonexistent-folder-for-qon/x.spin"));
        QVERIFY(w.window->tab(0)->Modified);
    }

    void closeQuestions()
    {
        TWindow w;
        // Two untitled tabs, of which only the first is modified, so exactly one question is
        // asked.
        w.window->MenuNewClick(nullptr);
        w.window->MenuNewClick(nullptr);
        w.editor(0)->setText("x");
        w.answers = {QMessageBox::Cancel};
        // Cancel stops CloseAll, which returns false and leaves both tabs open.
        QVERIFY(!w.window->CloseAll(true));
        QCOMPARE(w.questions, QStringList({"Unsaved File|Tab Untitled1 has unsaved data\n"
                                           "Do you wish to save the tab contents?"}));
        QCOMPARE(w.window->tabCount(), 2);
        w.answers = {QMessageBox::No};
        // No closes every tab without saving; with none left, the tab bar is hidden and compile
        // actions are disabled.
        QVERIFY(w.window->CloseAll(true));
        QCOMPARE(w.window->tabCount(), 0);
        QVERIFY(!w.tabBar()->isVisibleTo(w.window.get()));
        QVERIFY(!w.window->action("MenuCompileandLoadRam")->isEnabled());
    }

    void closeYesSaves()
    {
        TWindow w;
        const QString file = w.path("c.spin");
        writeFile(file, "a");
        w.window->OpenFile(file);
        w.editor(0)->setText("b");
        w.answers = {QMessageBox::Yes};
        // Answering Yes writes the new text to the tab's existing file before the tab closes.
        QVERIFY(w.window->CloseTab(0, true));
        QCOMPARE(readFile(file), QByteArray("b"));
    }

    void closingTheWindowAsksAndWritesSettings()
    {
        TWindow w;
        const QString file = w.path("q.spin");
        writeFile(file, "a");
        w.window->OpenFile(file);
        w.editor(0)->setText("b");
        w.window->show();
        w.answers = {QMessageBox::Cancel};
        // Cancel makes close() return false, the window stays visible and no settings file is
        // written yet.
        QVERIFY(!w.window->close());
        QVERIFY(w.window->isVisible());
        QVERIFY(!QFile::exists(w.path(".qon.ini")));
        w.answers = {QMessageBox::No};
        // Answering No lets the window close without saving the tab, yet the settings file is
        // written, with the opened file as a recent entry and the window geometry.
        QVERIFY(w.window->close());
        const QByteArray ini = readFile(w.path(".qon.ini"));
        QVERIFY(ini.contains("RecentFiles=" + file.toUtf8() + "\n"));
        QVERIFY(ini.contains("Geometry="));
        QCOMPARE(readFile(file), QByteArray("a"));
    }

    void sixNumberGeometryGivesDefaultErrorList()
    {
        // The geometry carries six numbers; the test expects the written geometry to end with 150
        // for the error-list value.
        TWindow w("[Main]\nGeometry=40,30,500,700,100,0\n");
        w.window->show();
        QVERIFY(w.window->close());
        QVERIFY(readFile(w.path(".qon.ini")).contains(",150\n"));
    }

    void recentMenu()
    {
        TWindow w;
        // The '&' in "b&c" checks that menu text doubles it, so it is not read as a mnemonic
        // marker.
        const QString a = w.path("a.spin"), b = w.path("b&c.spin");
        writeFile(a, "a");
        writeFile(b, "b");
        // The middle entry does not exist on disk, so it gets no menu item, but it keeps its
        // index: the items are RMenu0 and RMenu2, with mnemonics &0 and &2.
        w.window->settings().recentFiles = {a, w.path("gone.spin"), b};
        w.window->RebuildRecentMenu();
        QMenu *menu = w.window->findChild<QMenu *>("MenuRecentFiles");
        QStringList items;
        for (QAction *act : menu->actions())
            items << act->objectName() + "=" + act->text();
        QCOMPARE(items, QStringList({"RMenu0=&0 - " + a, "RMenu2=&2 - " + QString(b).replace("&", "&&")}));
        menu->actions().at(1)->trigger();
        QCOMPARE(w.window->tabCount(), 1);
        QCOMPARE(w.window->tab(0)->FileName, b);
        // Opening b from the menu moves it to the front; the missing entry is kept in the list,
        // just not shown.
        QCOMPARE(w.window->settings().recentFiles, QStringList({b, a, w.path("gone.spin")}));
    }

    // A file opened by a bare name from the command line is remembered by
    // its absolute path, so qon started in another folder still offers it.
    void recentEntryOpenedFromAnotherFolder()
    {
        const QString startFolder = QDir::currentPath();
        // The scope guard puts the working folder back even when a QCOMPARE returns early from the
        // test.
        const auto restore = qScopeGuard([&startFolder] { QDir::setCurrent(startFolder); });
        QTemporaryDir first, second;
        QVERIFY(writeFile(first.filePath("bare.spin"), "PUB main\n"));
        const QString absolute = QDir(first.path()).absoluteFilePath("bare.spin");
        QByteArray ini;
        {
            TWindow w;
            QVERIFY(QDir::setCurrent(first.path()));
            // The bare relative name resolves against the first folder, and the tab, the status
            // bar and the recent list must all hold the absolute path.
            w.window->setCommandLineFiles({"./bare.spin"});
            w.window->show();
            QCOMPARE(w.window->tabCount(), 1);
            QCOMPARE(w.window->tab(0)->FileName, absolute);
            QCOMPARE(w.window->statusLabel("StatusFileName")->text(), absolute);
            QCOMPARE(w.window->settings().recentFiles, QStringList{absolute});
            QVERIFY(w.window->close());
            ini = readFile(w.path(".qon.ini"));
        }
        // Moving to the second folder means a relative recent entry would no longer resolve, so
        // the absolute path is what gets tested.
        QVERIFY(QDir::setCurrent(second.path()));
        TWindow later(ini);
        QMenu *menu = later.window->findChild<QMenu *>("MenuRecentFiles");
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().at(0)->text(), "&0 - " + absolute);
        menu->actions().at(0)->trigger();
        QCOMPARE(later.window->tabCount(), 1);
        QCOMPARE(later.window->tab(0)->FileName, absolute);
    }

    void statusBar()
    {
        TWindow w;
        const QString file = w.path("s.spin");
        writeFile(file, "ab\ncd\n");
        w.window->OpenFile(file);
        w.window->show();
        w.editor(0)->setCursorPosition(1, 1);
        QTRY_COMPARE(w.window->statusLabel("CursorPos")->text(), QString("2 : 2"));
        QCOMPARE(w.window->statusLabel("StatusFileName")->text(), file);
        QCOMPARE(w.window->statusLabel("StatusInsert")->text(), QString("INS"));
        // The modified marker is hidden right after loading and shows once appending text makes
        // the tab modified.
        QVERIFY(!w.window->statusLabel("StatusModified")->isVisible());
        w.editor(0)->append("x");
        QVERIFY(w.window->statusLabel("StatusModified")->isVisible());
    }

    void parallaxTabKey()
    {
        TWindow w;
        w.window->MenuNewClick(nullptr);
        w.window->show();
        QsciScintilla *e = w.editor(0);
        e->setText("CON\nx\nDAT\n");
        e->setCursorPosition(1, 0);
        // A Tab at column 0 of a line under CON inserts two spaces.
        QTest::keyClick(e, Qt::Key_Tab);
        QCOMPARE(e->text(1), QString("  x\n"));
        e->setCursorPosition(1, 2);
        QTest::keyClick(e, Qt::Key_Tab);
        QCOMPARE(e->text(1), QString("        x\n")); // column 3 to stop 8
        e->setCursorPosition(2, 3);
        // The cursor sits after "DAT", and the spaces are inserted before the newline.
        QTest::keyClick(e, Qt::Key_Tab); // DAT stops 8,14,...: column 4 to stop 8
        QCOMPARE(e->text(2), QString("DAT     \n"));
    }

    void tripleClickSelectsTheLineWithoutTrailingBlanks()
    {
        TWindow w;
        w.window->MenuNewClick(nullptr);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QsciScintilla *e = w.editor(0);
        e->setText("  abc  \t\nxyz\n");
        // The point is at document position 3, on the first line, moved 3 pixels down so it lands
        // inside the line and not on its top edge.
        const QPoint onFirstLine(
            static_cast<int>(e->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, 3L)),
            static_cast<int>(e->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, 3L)) + 3);
        // A double-click followed by a single click at the same point makes a triple click; the
        // selection must drop the trailing spaces and tab.
        QTest::mouseDClick(e->viewport(), Qt::LeftButton, {}, onFirstLine);
        QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, onFirstLine);
        QTRY_COMPARE(e->selectedText(), QString("  abc"));
    }

    void terminalOpensOnceAndKeepsItsSettings()
    {
        TWindow w;
        // Pointing the terminal at /dev/null keeps the test off any real serial device.
        w.window->settings().terminalDeviceOverride = "/dev/null";
        w.window->show();
        w.window->action("MenuTerminal1")->trigger();
        Tqontform *terminal = w.window->terminal();
        QVERIFY(terminal);
        QVERIFY(terminal->isVisible());
        QCOMPARE(terminal->port(), QString("/dev/null"));
        // A second trigger must reuse the existing terminal window and not create another one.
        w.window->action("MenuTerminal1")->trigger();
        QCOMPARE(w.window->terminal(), terminal);
        const QString text = terminal->readsetting();
        QVERIFY(w.window->close());
        // The terminal's preference text is saved under a [Terminal1] section when the main window
        // closes.
        QVERIFY(readFile(w.path(".qon.ini")).contains("[Terminal1]\nPreferences=" + text.toUtf8() + "\n"));
    }

    void menuToggles()
    {
        TWindow w;
        w.window->MenuNewClick(nullptr);
        w.window->show();
        QsciScintilla *e = w.editor(0);
        QWidget *status = w.window->findChild<QWidget *>("StatusBar");
        QVERIFY(status->isVisible());
        // The test expects a 21-pixel status bar; hiding it is also stored in the settings.
        QCOMPARE(status->height(), 21);
        w.window->action("MenuStatusBar")->trigger();
        QVERIFY(!status->isVisible());
        QVERIFY(!w.window->settings().statusBar);

        // Line numbers start with a zero-width margin, and the menu toggle gives the margin a
        // width and checks the action.
        QCOMPARE(e->marginWidth(0), 0);
        w.window->action("MenuLineNumbers")->trigger();
        QVERIFY(e->marginWidth(0) > 0);
        QVERIFY(w.window->action("MenuLineNumbers")->isChecked());

        const int size = w.window->settings().editorFontSize;
        w.window->action("MenuIncFontSize")->trigger();
        QCOMPARE(w.window->settings().editorFontSize, size + 1);
        // With a lexer the font size shows in the lexer's default style, otherwise in the editor
        // font.
        const QFont shown = e->lexer() ? e->lexer()->defaultFont(0) : e->font();
        QCOMPARE(shown.pointSize(), size + 1);
        // From 3, two decreases stop at 2: the second one changes nothing and the action is
        // disabled.
        w.window->settings().editorFontSize = 3;
        w.window->action("MenuDecFontSize")->trigger();
        w.window->action("MenuDecFontSize")->trigger();
        QCOMPARE(w.window->settings().editorFontSize, 2);
        QVERIFY(!w.window->action("MenuDecFontSize")->isEnabled()); // it cannot go smaller
        QVERIFY(e->font().fixedPitch());

        w.window->action("MenuOverWrite")->trigger();
        // Overwrite mode is stored as editMode 2, and the Insert action switches the editor back.
        QCOMPARE(w.window->settings().editMode, 2);
        QVERIFY(e->overwriteMode());
        w.window->action("MenuInsert")->trigger();
        QVERIFY(!e->overwriteMode());
    }

    void splashGoesSoonAfterTheFirstShow()
    {
        TWindow w;
        QPointer<TSplashScreen> splash = new TSplashScreen;
        splash->show();
        const QString loading = splash->loadingText();
        QCOMPARE(loading, QString("      qon loading.... please wait"));
        // Nine steps wrap the dots: eight dots are the most, so the ninth step gives one dot
        // again.
        for (int i = 0; i < 9; ++i)
            splash->progressStep();
        QCOMPARE(splash->loadingText(), loading + "."); // 1..8 dots, then 1 again
        w.window->setSplashScreen(splash);
        w.window->show();
        // The window must delete the splash soon after its first show; QPointer becomes null once
        // the splash is deleted.
        QTRY_VERIFY(splash.isNull());
    }

    void closeAllOthersFromTheTabMenu()
    {
        TWindow w;
        for (int i = 0; i < 3; ++i)
            w.window->MenuNewClick(nullptr);
        w.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        QMenu *popup = w.window->findChild<QMenu *>("PopupMenu1");
        QStringList seen;
        // The timer uses the popup as its context, so it is dropped if the popup is destroyed;
        // "seen" is checked right after the emit, so this relies on the request running a nested
        // event loop in which the timer fires.
        QTimer::singleShot(50, popup, [&] {
            seen << w.window->action("MenuPopupCaption")->text();
            // The second of three tabs has neighbours on both sides, so the move-left and
            // move-right actions are enabled; an untitled tab hides the folder item.
            seen << (w.window->action("MenuPopTabLeft")->isEnabled() ? "left" : "no left");
            seen << (w.window->action("MenuPopTabRight")->isEnabled() ? "right" : "no right");
            seen << (w.window->action("MenuPop2SelectDir")->isVisible() ? "dir" : "no dir");
            popup->close();
            w.window->action("MenuCloseAllOthers")->trigger();
        });
        const QPoint onSecondTab = w.tabBar()->tabRect(1).center();
        // Emitting the tab bar's context-menu signal stands in for a right-click on the second
        // tab, which becomes the tab that is kept.
        emit w.tabBar()->customContextMenuRequested(onSecondTab);
        QCOMPARE(seen, QStringList({"Untitled2", "left", "right", "no dir"}));
        QCOMPARE(w.window->tabCount(), 1);
        QCOMPARE(w.window->tab(0)->Title, QString("Untitled2"));
    }
};

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
