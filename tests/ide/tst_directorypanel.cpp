// The directory panel beside the editor: roots, selecting a nested folder,
// refreshing, the filtered file list, letters and double clicks, the
// remembered folder, and reading a folder of ten thousand files while the
// window keeps running.
#include "DirectoryTreeview.h"
#include "scripted_window.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QSplitter>
#include <QTimer>
#include <QtTest>

namespace {

// Upper bound in milliseconds for each wait on the tree and the list. If a wait runs out, select()
// and settled() return false and the check fails instead of hanging.
constexpr int kWaitMs = 10000;

// Reads the row texts in display order, so a comparison checks the order as well as the names. An
// empty list gives an empty QStringList.
QStringList listed(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

// Collects the column-0 text of the direct children only. The loop tests item first, so a null
// item gives an empty list instead of crashing.
QStringList childTitles(const QTreeWidgetItem *item)
{
    QStringList titles;
    for (int i = 0; item && i < item->childCount(); ++i)
        titles << item->child(i)->text(0);
    return titles;
}

// A folder tree under a temporary folder: project/src with four files,
// project/.hidden, and a project file naming one source.
struct TPanelRig : TScriptedWindow {
    // Holds the whole tree of test folders. QTemporaryDir removes it when the rig is destroyed, so
    // tests never see each other's files.
    QTemporaryDir files;
    QString project;
    QString src;

    // The ini text goes to TScriptedWindow before any folder exists. a.spin and B.SPIN differ only
    // in case, and c.txt, notes and demo.sprj differ by extension, so the filters can be told
    // apart. The window is shown only after every file is written.
    explicit TPanelRig(const QByteArray &ini = {}) : TScriptedWindow(ini)
    {
        project = files.filePath("project");
        src = project + "/src";
        QDir().mkpath(src);
        QDir().mkpath(project + "/.hidden");
        for (const char *name : {"a.spin", "B.SPIN", "c.txt", "notes"})
            writeFile(src + "/" + name, kBlink);
        writeFile(src + "/demo.sprj", "[IamaqonProjectFile]\nIamthemagicnumber=1\n[Main]\nNumSubs=0\n");
        window->show();
    }
    TDirectoryTreeview *tree() const { return window->directoryTree(); }
    QListWidget *list() const { return window->fileList(); }
    // Selects `folder` and waits until the tree and the list have caught up.
    bool select(const QString &folder)
    {
        window->selectFolder(folder);
        // Both the tree and the file list must stop being busy before the path is compared. It
        // returns false if the wait times out or if the selection ended somewhere other than
        // folder.
        return QTest::qWaitFor([&] { return !tree()->busy() && !window->fileListBusy(); }, kWaitMs) &&
               tree()->SelectedPath() == folder;
    }
    // Uses the same idle condition as select() but checks no path, for steps such as refresh and
    // filter changes.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !tree()->busy() && !window->fileListBusy(); }, kWaitMs);
    }
    void chooseFilter(int entry)
    {
        // Changing the combo index starts a new fill of the list. The result of settled() is
        // ignored here, so a timeout shows up later as wrong list contents.
        window->filterBox()->setCurrentIndex(entry);
        settled();
    }
};

} // namespace

class TestDirectoryPanel : public QObject {
    Q_OBJECT
private slots:
    void panelSitsBesideTheEditor()
    {
        TPanelRig rig;
        auto *splitter = rig.window->findChild<QSplitter *>("VerticalSplitter");
        QVERIFY(splitter);
        QCOMPARE(splitter->widget(0)->findChild<TDirectoryTreeview *>("DirectoryTreeview1"), rig.tree());
        QVERIFY(splitter->widget(0)->findChild<QListWidget *>("ListBox1"));
        QVERIFY(splitter->widget(1)->findChild<QWidget *>("TabClientSpace"));
        // The filter box offers seven entries.
        QCOMPARE(rig.window->filterBox()->count(), 7);
        QCOMPARE(rig.window->filterBox()->currentIndex(), 1); // FilterIndex default
    }

    void defaultRootAndNestedFolder()
    {
        TPanelRig rig;
        // A window with no roots set shows a single top-level item titled Root.
        QCOMPARE(rig.tree()->topLevelItemCount(), 1);
        QCOMPARE(rig.tree()->topLevelItem(0)->text(0), QString("Root"));
        QVERIFY(rig.select(rig.src));
        QCOMPARE(rig.window->settings().currentPath, rig.src);
        // With the default filter only the two .spin files are listed; c.txt, notes and demo.sprj
        // are left out. a.spin comes before B.SPIN, so the list is sorted without regard to case.
        QCOMPARE(listed(rig.list()), QStringList({"a.spin", "B.SPIN"}));
        // Folders whose name starts with "." stay out of the tree.
        const QTreeWidgetItem *project = rig.tree()->currentItem()->parent();
        // project holds both src and .hidden, yet only src is expected.
        QCOMPARE(childTitles(project), QStringList({"src"}));
    }

    void rootsAsTriples()
    {
        TPanelRig rig;
        // Roots are a flat list of triples: title, path and a third field. Here two triples give
        // two top-level items, and a third field of "x" is still accepted.
        QVERIFY(rig.tree()->SetRoots({"Work", rig.project, "0,1", "Files", rig.files.path(), "x"}));
        QCOMPARE(rig.tree()->topLevelItemCount(), 2);
        QCOMPARE(rig.tree()->topLevelItem(1)->text(0), QString("Files"));
        // Children are read while the tree is busy, so the test waits before counting them.
        QVERIFY(rig.settled());
        QCOMPARE(childTitles(rig.tree()->topLevelItem(0)), QStringList({"src"}));
        // Two entries are not a whole triple, so SetRoots returns false, shows one notice and
        // leaves the tree with no top-level items at all.
        QVERIFY(!rig.tree()->SetRoots({"Work", rig.project}));
        QCOMPARE(rig.notices, QStringList({"Invalid root directories!"}));
        QCOMPARE(rig.tree()->topLevelItemCount(), 0);
    }

    void missingRootStaysEmpty()
    {
        TPanelRig rig;
        // A root whose path does not exist still gets its item, with no children. The second root
        // next to it is read normally.
        QVERIFY(rig.tree()->SetRoots({"Gone", rig.files.filePath("gone"), "0,1", "Work", rig.project, "0,1"}));
        QVERIFY(rig.settled());
        QCOMPARE(rig.tree()->topLevelItem(0)->childCount(), 0);
        QCOMPARE(childTitles(rig.tree()->topLevelItem(1)), QStringList({"src"}));
    }

    void refreshShowsNewFoldersAndKeepsTheSelection()
    {
        TPanelRig rig;
        QVERIFY(rig.select(rig.src));
        // The item pointer is kept to prove that refresh reuses the same node instead of
        // rebuilding it.
        QTreeWidgetItem *selected = rig.tree()->currentItem();
        QVERIFY(QDir().mkpath(rig.project + "/docs"));
        QVERIFY(QDir(rig.src).mkdir("inner"));
        QAction *refresh = rig.window->action("RefreshDirTree"); // the tree's pop-up menu
        QCOMPARE(refresh->text(), QString("Refresh"));
        refresh->trigger();
        QVERIFY(rig.settled());
        QCOMPARE(rig.tree()->SelectedPath(), rig.src);
        QCOMPARE(rig.tree()->currentItem(), selected);
        // The new docs folder appears beside src, in sorted order.
        QCOMPARE(childTitles(selected->parent()), QStringList({"docs", "src"}));
        QCOMPARE(listed(rig.list()), QStringList({"a.spin", "B.SPIN"}));
        QCOMPARE(rig.tree()->currentItem()->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    }

    void vanishedFolderLeavesTheTreeAtTheNextRead()
    {
        TPanelRig rig;
        // The root is set on the temporary folder itself, so project is a direct child of the
        // root.
        QVERIFY(rig.tree()->SetRoots({"Files", rig.files.path(), "0,1"}));
        QVERIFY(rig.select(rig.src));
        QVERIFY(QDir(rig.project).removeRecursively());
        rig.window->RefreshDirTreeClick();
        QVERIFY(rig.settled());
        // After project is deleted, one refresh removes it from the root's children.
        QCOMPARE(childTitles(rig.tree()->topLevelItem(0)), QStringList());
        // Expanding a node whose folder went away leaves it empty.
        QVERIFY(QDir().mkpath(rig.src));
        rig.window->RefreshDirTreeClick();
        QVERIFY(rig.select(rig.src));
        QVERIFY(QDir(rig.src).removeRecursively());
        QTreeWidgetItem *src = rig.tree()->currentItem();
        rig.tree()->collapseItem(src);
        rig.tree()->expandItem(src);
        QVERIFY(rig.settled());
        QCOMPARE(rig.tree()->currentItem()->childCount(), 0);
    }

    void filterEntries()
    {
        TPanelRig rig;
        QVERIFY(rig.select(rig.src));
        // Filter 0 adds demo.sprj to the .spin files. Filter 6 lists all five files, and the
        // choice is saved in settings().filterIndex.
        rig.chooseFilter(0);
        QCOMPARE(listed(rig.list()), QStringList({"a.spin", "B.SPIN", "demo.sprj"}));
        rig.chooseFilter(6);
        QCOMPARE(listed(rig.list()), QStringList({"a.spin", "B.SPIN", "c.txt", "demo.sprj", "notes"}));
        QCOMPARE(rig.window->settings().filterIndex, 6);
    }

    void typingALetterSelects()
    {
        TPanelRig rig;
        QVERIFY(rig.select(rig.src));
        rig.list()->setFocus();
        // Typing B moves to the entry starting with B. The second key, Z, matches nothing, so the
        // current row stays on B.SPIN.
        QTest::keyClick(rig.list(), Qt::Key_B, Qt::NoModifier);
        QVERIFY(rig.list()->currentItem());
        QCOMPARE(rig.list()->currentItem()->text(), QString("B.SPIN"));
        QTest::keyClick(rig.list(), Qt::Key_Z, Qt::NoModifier);
        QCOMPARE(rig.list()->currentItem()->text(), QString("B.SPIN"));
    }

    void doubleClickOpensSourcesAndProjects()
    {
        TPanelRig rig;
        QVERIFY(rig.select(rig.src));
        rig.chooseFilter(0);
        // The tab count is taken first so the test can show that the double click opened exactly
        // one tab.
        const int tabs = rig.window->tabCount();
        rig.list()->setCurrentRow(0);
        rig.window->ListBox1DblClick();
        QCOMPARE(rig.window->tabCount(), tabs + 1);
        QCOMPARE(rig.window->tab(rig.window->currentTabIndex())->FileName, rig.src + "/a.spin");
        // Opening a file from the list does not add it to recentFiles.
        QVERIFY(!rig.window->settings().recentFiles.contains(rig.src + "/a.spin"));
        // Under filter 0, row 2 is demo.sprj. The prepared answers decline the message boxes that
        // opening a project may show.
        rig.list()->setCurrentRow(2);
        rig.answers = {QMessageBox::No, QMessageBox::No};
        rig.window->ListBox1DblClick();
        QCOMPARE(rig.window->projectName(), rig.src + "/demo.sprj");
        // A file gone since the list was filled is not opened.
        QFile::remove(rig.src + "/B.SPIN");
        // Row 1 still shows B.SPIN, whose file was just removed. The double click must not show
        // any notice.
        rig.list()->setCurrentRow(1);
        rig.notices.clear();
        rig.window->ListBox1DblClick();
        QVERIFY(rig.notices.isEmpty());
    }

    void rememberedFolderComesBack()
    {
        // keep lives outside the rig's own temporary folder and outlasts the inner block, so the
        // remembered folder still exists while the rig shuts down.
        QTemporaryDir keep;
        const QString folder = keep.filePath("work");
        QDir().mkpath(folder);
        writeFile(folder + "/x.spin", kBlink);
        {
            // The starting ini names the remembered folder and filter 6, so the window should open
            // on work/ with every file listed.
            TPanelRig rig("[Main]\nCurrentPath=" + folder.toUtf8() + "\nFilterIndex=6\n");
            QVERIFY(rig.settled());
            QCOMPARE(rig.tree()->SelectedPath(), folder);
            QCOMPARE(listed(rig.list()), QStringList({"x.spin"}));
            QCOMPARE(rig.window->filterBox()->currentIndex(), 6);
            QVERIFY(rig.select(rig.src));
            // Closing the window writes the settings file. It must now hold the folder selected
            // last, not the starting one, and the filter that was kept.
            rig.window->close();
            const QByteArray ini = readFile(rig.path(".qon.ini"));
            QVERIFY(ini.contains("CurrentPath=" + rig.src.toUtf8() + "\n"));
            QVERIFY(ini.contains("FilterIndex=6\n"));
        }
    }

    void selectFilesDirectoryFromTheTabMenu()
    {
        TPanelRig rig;
        rig.window->OpenFile(rig.src + "/a.spin");
        // The tab menu action is enabled once a file is open in a tab.
        QAction *selectDir = rig.window->action("MenuPop2SelectDir");
        QVERIFY(selectDir->isEnabled());
        // The action selects the open file's folder in the tree and stores it as the current path.
        selectDir->trigger();
        QVERIFY(rig.settled());
        QCOMPARE(rig.tree()->SelectedPath(), rig.src);
        QCOMPARE(rig.window->settings().currentPath, rig.src);
    }

    void treeSplitterPositionIsRestored()
    {
        // The fifth and sixth Geometry values are expected back as the first sizes of the
        // horizontal splitter (180) and the vertical splitter (240).
        TPanelRig rig("[Main]\nGeometry=50,60,600,900,180,240,120\n");
        // The splitters may give or take a pixel for their handles.
        QTRY_VERIFY(qAbs(rig.window->findChild<QSplitter *>("HorizontalSplitter")->sizes().front() - 180) <= 2);
        QVERIFY(qAbs(rig.window->findChild<QSplitter *>("VerticalSplitter")->sizes().front() - 240) <= 2);
    }

    void tenThousandFilesListWhileTheWindowRuns()
    {
        TPanelRig rig;
        const QString big = rig.files.filePath("big");
        QDir().mkpath(big);
        // Creates 10000 empty files named with a five-digit zero-padded number, so f00000.spin
        // sorts first.
        for (int i = 0; i < 10000; ++i) {
            QFile f(big + QString("/f%1.spin").arg(i, 5, 10, QChar('0')));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        int ticks = 0;
        qint64 longestGapMs = 0;
        QElapsedTimer sinceTick;
        QTimer timer;
        // A 1 ms timer counts event-loop turns and records the longest gap between them. Any tick
        // at all proves that the window kept running while the folder was read.
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, [&] {
            ++ticks;
            longestGapMs = qMax(longestGapMs, sinceTick.restart());
        });
        sinceTick.start();
        timer.start();
        rig.window->selectFolder(big);
        // The list is still busy right after selectFolder returns, so the folder is read
        // asynchronously.
        QVERIFY(rig.window->fileListBusy());
        QVERIFY(rig.settled());
        timer.stop();
        QCOMPARE(rig.list()->count(), 10000);
        QCOMPARE(rig.list()->item(0)->text(), QString("f00000.spin"));
        QVERIFY2(ticks > 0, "the window stood still while the folder was read");
        qInfo("10000 files: %d timer ticks, longest pause %lld ms", ticks, longestGapMs);

        // Stop ends a read; the list stays empty and nothing is left running.
        rig.window->PopulateFileSelectBox(big);
        // The StopListing widget is clicked through the meta-object system, in the middle of a
        // read that PopulateFileSelectBox has just started.
        rig.window->findChild<QWidget *>("StopListing")->metaObject()->invokeMethod(
            rig.window->findChild<QWidget *>("StopListing"), "click");
        QVERIFY(rig.settled());
        QCOMPARE(rig.list()->count(), 0);
    }
};

QTEST_MAIN(TestDirectoryPanel)
#include "tst_directorypanel.moc"
