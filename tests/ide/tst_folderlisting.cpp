// The directory panel's and the IDE preferences' plain rules: tree roots,
// node paths, folder reads (hidden folders, vanished and unreadable ones,
// aborting), the file-list filter and letter search, the preference ranges,
// taking the values over and the Parallax font check.
#include "FolderListing.h"
#include "IdePrefValues.h"
#include "ide_test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Two spin names differ only in case, each other keyed extension has one file, and two names match
// no entry. The filter tests count against this list.
const QStringList kFolderFiles{"a.spin", "B.SPIN", "c.txt", "notes", "d.pbas", "e.sprj", "f.binary", "g.eeprom"};

// A folder holding the files above, the folders "sub" (with "deeper" in it),
// "empty" and the hidden ".git".
struct TFolder {
    // Removes itself and everything in it when the fixture goes out of scope.
    QTemporaryDir dir;
    TFolder()
    {
        for (const QString &name : kFolderFiles)
            writeFile(dir.filePath(name), "x");
        // mkpath creates sub and deeper in one call, so sub has a subfolder and empty does not.
        // .git counts as hidden because of its leading dot.
        QDir(dir.path()).mkpath("sub/deeper");
        QDir(dir.path()).mkpath("empty");
        QDir(dir.path()).mkpath(".git/objects");
    }
};

// markExpandable asks for the expandable list. Passing the atomic flag as false lets the scan run
// to the end; the abort test passes true and gets an aborted result with nothing read.
TFolderScan scan(const QString &path, bool wantFiles = false)
{
    TFolderOptions options;
    options.wantFiles = wantFiles;
    options.markExpandable = true;
    const std::atomic_bool keepGoing{false};
    return scanFolder(path, options, keepGoing);
}

} // namespace

class TestFolderListing : public QObject {
    Q_OBJECT
private slots:
    // Roots are stored as flat title, path, state triples. A list whose length is not a multiple
    // of three is refused, an empty one gives no roots, and a state such as "x" is kept as given.
    // imageIndices accepts exactly two comma-separated numbers.
    void rootsComeInTriples()
    {
        const auto roots = rootsFromTriples({"Root", "/", "0,1", "Work", "/home/me/work", "x"});
        QVERIFY(roots);
        QCOMPARE(int(roots->size()), 2);
        QCOMPARE((*roots)[1].title, QString("Work"));
        QCOMPARE((*roots)[1].path, QString("/home/me/work"));
        QCOMPARE(triplesFromRoots(*roots), QStringList({"Root", "/", "0,1", "Work", "/home/me/work", "x"}));
        QVERIFY(!rootsFromTriples({"Root", "/"}));
        QVERIFY(!rootsFromTriples({"Root", "/", "0,1", "Work"}));
        QVERIFY(rootsFromTriples({}));
        QCOMPARE(imageIndices("0,1"), std::optional(std::pair{0, 1}));
        QVERIFY(!imageIndices("x"));
        QVERIFY(!imageIndices("1,2,3"));
    }

    // Names below the root are joined with single slashes, whether the root is / itself or ends in
    // a slash.
    void nodePaths_data()
    {
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QString>("path");
        QTest::newRow("the root itself") << QStringList{"/"} << "/";
        QTest::newRow("below the root / takes one slash") << QStringList{"/", "home", "user"} << "/home/user";
        QTest::newRow("below another root") << QStringList{"/home/me", "work", "src"} << "/home/me/work/src";
        QTest::newRow("root with a trailing slash") << QStringList{"/home/me/", "work"} << "/home/me/work";
    }
    void nodePaths()
    {
        QFETCH(QStringList, chain);
        QFETCH(QString, path);
        QCOMPARE(nodePath(chain), path);
    }

    // Containment goes by whole path components, so /homework is not inside /home, while a folder
    // counts as within itself.
    void pathsWithinFolders()
    {
        QVERIFY(isPathWithin("/home/user", "/"));
        QVERIFY(isPathWithin("/home/user", "/home"));
        QVERIFY(isPathWithin("/home", "/home"));
        QVERIFY(!isPathWithin("/homework", "/home"));
        QVERIFY(!isPathWithin("/home", "/home/user"));
    }

    void readsShownFoldersSortedAndWhichExpand()
    {
        TFolder folder;
        const TFolderScan s = scan(folder.dir.path());
        QVERIFY(s.readable);
        // The default options hide ".", ".." and the dot-folder and sort the names. sub can expand
        // because it holds deeper; empty cannot.
        QCOMPARE(s.folders, QStringList({"empty", "sub"})); // no ".", "..", ".git"
        QCOMPARE(s.expandable, std::vector<bool>({false, true}));
        QVERIFY(s.files.isEmpty());
        // With wantFiles all eight files are listed, including those no filter matches.
        QCOMPARE(scan(folder.dir.path(), true).files.size(), kFolderFiles.size());

        TFolderOptions all;
        // Turning on hidden, self and parent adds ".", ".." and ".git", sorted ahead of the plain
        // names.
        all.showHidden = all.showSelf = all.showParent = true;
        const std::atomic_bool keepGoing{false};
        QCOMPARE(scanFolder(folder.dir.path(), all, keepGoing).folders,
                 QStringList({".", "..", ".git", "empty", "sub"}));
    }

    void missingUnreadableOrAbortedFoldersGiveNothing()
    {
        TFolder folder;
        // A missing path, an empty path and a plain file all come back unreadable.
        QVERIFY(!scan(folder.dir.filePath("gone")).readable);
        QVERIFY(!scan(QString()).readable);
        QVERIFY(!scan(folder.dir.filePath("a.spin")).readable);
        if (::geteuid() != 0) { // permissions do not stop root
            const QString locked = folder.dir.filePath("sub");
            // Removing every permission makes sub unreadable. The owner rights are restored before
            // the check so the temporary folder can still be deleted.
            QFile::setPermissions(locked, QFileDevice::Permissions());
            const TFolderScan s = scan(locked);
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QVERIFY(s.folders.isEmpty());
        }
        // With the flag already set, the scan stops before reading any entry: the result is marked
        // aborted and empty, and the counter passed in stays 0.
        const std::atomic_bool stop{true};
        std::atomic_int seen{0};
        const TFolderScan aborted = scanFolder(folder.dir.path(), TFolderOptions{}, stop, &seen);
        QVERIFY(aborted.aborted);
        QVERIFY(aborted.folders.isEmpty());
        QCOMPARE(seen.load(), 0);
    }

    // The entry is an index into fileFilterNames: 0 for all qon types, 1 for spin, 2 for propbasic
    // and 6 for every file. Names come back sorted without regard to case, so a.spin comes before
    // B.SPIN although the input lists them the other way round.
    void fileFilter_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("shown");
        const QStringList files{"a.spin", "B.SPIN", "c.txt", "notes"};
        QTest::newRow("all qon files") << 0 << QStringList{"a.spin", "B.SPIN"};
        QTest::newRow("spin") << 1 << QStringList{"a.spin", "B.SPIN"};
        QTest::newRow("propbasic") << 2 << QStringList{};
        QTest::newRow("all files") << 6 << QStringList{"a.spin", "B.SPIN", "c.txt", "notes"};
    }
    void fileFilter()
    {
        QFETCH(int, entry);
        QFETCH(QStringList, shown);
        QCOMPARE(filteredFileNames({"notes", "c.txt", "B.SPIN", "a.spin"}, entry), shown);
    }

    void filterEntriesAndKeys()
    {
        QCOMPARE(fileFilterNames().size(), 7);
        QCOMPARE(fileFilterNames().front(), QString("All Files (spin, pbas, sprj, binary, eeprom)"));
        QCOMPARE(fileFilterNames().back(), QString("All files (*.*)"));
        const QStringList keyed{"a.spin", "d.pbas", "e.sprj", "f.binary", "g.eeprom"};
        QStringList failing;
        // Entries 1 to 5 each pick one extension and match one file from kFolderFiles, except
        // spin, which also takes B.SPIN. Entry 0 takes all five keyed files plus B.SPIN.
        for (int entry = 1; entry <= 5; ++entry)
            if (filteredFileNames(kFolderFiles, entry).size() != (entry == 1 ? 2 : 1))
                failing << QString("entry %1").arg(entry);
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
        QCOMPARE(filteredFileNames(kFolderFiles, 0).size(), keyed.size() + 1); // and B.SPIN
    }

    // The letter is compared with the first character of each entry without regard to case. The
    // result is the first matching index, or -1 when no entry starts with it.
    void letterSelectsTheFirstMatch()
    {
        const QStringList entries{"a.spin", "B.SPIN", "b2.spin", "c.txt"};
        QCOMPARE(entryForLetter(entries, 'b'), 1);
        QCOMPARE(entryForLetter(entries, 'A'), 0);
        QCOMPARE(entryForLetter(entries, 'z'), -1);
    }

    // A timer of 0 means timed save is off, and the dialog shows 5. Otherwise the interval is
    // clamped to 2..120; the tab width is clamped to 1..16 in every case. Applying the values back
    // writes 0 for the timer when timed save is off.
    void preferenceRanges_data()
    {
        QTest::addColumn<int>("timer");
        QTest::addColumn<int>("tabWidth");
        QTest::addColumn<bool>("timedSave");
        QTest::addColumn<int>("shownInterval");
        QTest::addColumn<int>("shownTabWidth");
        QTest::newRow("timer off shows 5") << 0 << 8 << false << 5 << 8;
        QTest::newRow("in range") << 30 << 4 << true << 30 << 4;
        QTest::newRow("too short and too narrow") << 1 << 0 << true << 2 << 1;
        QTest::newRow("too long and too wide") << 500 << 40 << true << 120 << 16;
    }
    void preferenceRanges()
    {
        QFETCH(int, timer);
        QFETCH(int, tabWidth);
        QFETCH(bool, timedSave);
        QFETCH(int, shownInterval);
        QFETCH(int, shownTabWidth);
        TQonSettings settings;
        settings.recoverySaveTimer = timer;
        settings.tabWidth = tabWidth;
        const TIdePrefValues v = idePrefsFromSettings(settings);
        QCOMPARE(v.timedSave, timedSave);
        QCOMPARE(v.saveInterval, shownInterval);
        QCOMPARE(v.tabWidth, shownTabWidth);
        applyIdePrefValues(v, settings);
        QCOMPARE(settings.recoverySaveTimer, timedSave ? shownInterval : 0);
        QCOMPARE(settings.tabWidth, shownTabWidth);
    }

    void valuesAreTakenOver()
    {
        TQonSettings settings;
        TIdePrefValues v = idePrefsFromSettings(settings);
        QCOMPARE(v.conTabs, QString("2,8,16,18,32,56,80"));
        // Rows missing a title or a path are dropped, so only Root and the second Work remain. A
        // root taken from a row gets the state 0,1.
        v.rootRows = {{"Root", "/"}, {"", "/nameless"}, {"Work", ""}, {"Work", "/w"}};
        // Tab stop text is read up to the first item that is not a number, and a blank after a
        // comma is allowed.
        v.conTabs = "4,x,9";
        v.pubTabs = "3, 6";
        // Timed save being off wins over the interval of 30, so the timer is stored as 0.
        v.timedSave = false;
        v.saveInterval = 30;
        v.overrideDevice = "/dev/ttyUSB3";
        v.fontName = "Sans";
        v.fontSize = 15;
        applyIdePrefValues(v, settings);
        QCOMPARE(int(settings.treeRoots.size()), 2);
        QCOMPARE(settings.treeRoots[1].path, QString("/w"));
        QCOMPARE(settings.treeRoots[1].state, QString("0,1"));
        QCOMPARE(settings.conTabs, std::vector<int>({4})); // stops before the bad item stay
        QCOMPARE(settings.pubTabs, std::vector<int>({3, 6}));
        QCOMPARE(settings.recoverySaveTimer, 0);
        QCOMPARE(settings.overrideDevice, QString("/dev/ttyUSB3"));
        // The device override is copied into both settings fields.
        QCOMPARE(settings.terminalDeviceOverride, QString("/dev/ttyUSB3"));
        QCOMPARE(settings.editorFontName, QString("Sans"));
        QCOMPARE(settings.editorFontSize, 15);
    }

    // Settings hold colours with red in the low byte, so 0x0000FF reads as pure red, and a round
    // trip returns the same number.
    void coloursRoundTrip()
    {
        QCOMPARE(settingFromColour(colourFromSetting(0x123456)), 0x123456);
        QCOMPARE(colourFromSetting(0x0000FF), QColor(Qt::red));
    }

    // The first two columns are measured character widths of the default and the Parallax font. A
    // default width of 2 is fatal, while a Parallax width of 1 only warns. A replacement font is
    // named only when Parallax was the chosen font.
    void parallaxFontCheck_data()
    {
        QTest::addColumn<int>("defaultWidth");
        QTest::addColumn<int>("parallaxWidth");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("fatal");
        QTest::addColumn<QString>("messageStart");
        QTest::addColumn<QString>("replacement");
        QTest::newRow("good fonts") << 8 << 9 << "Parallax" << false << "" << "";
        QTest::newRow("no usable editor font") << 2 << 9 << "Parallax" << true
                                               << "We seem to have encountered a FATAL font error. Implementing workaround"
                                               << "";
        QTest::newRow("broken Parallax chosen") << 8 << 1 << "Parallax" << false
                                                << "Your \"Parallax.ttf\" font file is badly broken." << "Sans";
        QTest::newRow("broken Parallax, other font kept") << 8 << 1 << "Monospace" << false
                                                          << "Your \"Parallax.ttf\" font file is badly broken." << "";
    }
    void parallaxFontCheck()
    {
        QFETCH(int, defaultWidth);
        QFETCH(int, parallaxWidth);
        QFETCH(QString, chosen);
        QFETCH(bool, fatal);
        QFETCH(QString, messageStart);
        QFETCH(QString, replacement);
        const TFontCheck check = checkParallaxFont(defaultWidth, parallaxWidth, chosen);
        QCOMPARE(check.fatal, fatal);
        if (messageStart.isEmpty())
            QVERIFY2(check.message.isEmpty(), qPrintable(check.message));
        else
            QVERIFY2(check.message.startsWith(messageStart), qPrintable(check.message));
        QCOMPARE(check.replacementFont, replacement);
    }
};

// QTEST_GUILESS_MAIN creates only a QCoreApplication, which is enough for these file and settings
// checks.
QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
