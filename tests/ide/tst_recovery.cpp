// Crash recovery: the recovery file's layout, its atomic user-only write,
// damaged files, and the main window's writes (before a compile, on the
// auto-save tick) and its restore at start-up.
#include "compiler.h"
#include "scripted_window.h"
#include "Recovery.h"

#include <Qsci/qsciscintilla.h>

#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Checks the recovery format helpers (BuildRecovery, ParseRecovery, RecoveryDamageText,
// WriteRecoveryFile) against hand-built bytes. It then drives a TWindow whose temporary home
// folder already holds a prepared recovery file. Expected files are a one-byte entry count
// followed, for each entry, by block(name) and block(text); block puts a four-byte little-endian
// length before the bytes. Window slots compare what the window said through its notices list, as
// plain text. Each slot builds its own window or temporary folder, so no state passes between
// slots.
QByteArray block(const QByteArray &bytes)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(quint32(bytes.size()), out.data());
    return out + bytes;
}

// Returns the permission bits of path, such as 0600, or -1 when stat fails, so a missing file
// never matches an expected mode.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A main window that starts with `recovery` as its recovery file.
struct TWindow : TScriptedWindow {
    // The recovery bytes are written only when withRecovery is true, so an empty QByteArray can
    // still stand for an existing, empty file (the "empty" damaged row).
    explicit TWindow(const QByteArray &recovery = {}, bool withRecovery = false)
    {
        if (withRecovery)
            writeFile(recoveryPath(), recovery);
    }
    // The window writes and reads its recovery file here, as the tests that read this path after
    // WriteRecovery show.
    QString recoveryPath() const { return home.filePath(".qon.recover"); }
    QString caption(int i) const { return tabBar()->tabText(i); }
};

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT
private slots:
    void fileLayout()
    {
        const QByteArray bytes = BuildRecovery({{"/p/a.spin", "CON\n"}, {"./Untitled1.spin", ""}});
        // The leading byte 2 is the entry count. An untitled tab is stored under
        // "./Untitled1.spin", and its empty text still gets a four-byte zero length.
        QCOMPARE(bytes, QByteArray(1, 2) + block("/p/a.spin") + block("CON\n") + block("./Untitled1.spin") + block(""));
        const TRecoveryRead read = ParseRecovery(bytes);
        QVERIFY(!read.damaged());
        QCOMPARE(read.entries.size(), 2u);
        QCOMPARE(read.entries[1].name, QByteArray("./Untitled1.spin"));
    }

    void countNeverDisagreesWithEntries()
    {
        // 300 entries do not fit one count byte, so the builder writes 255 as the count and only
        // 255 entries, keeping count and body in step and the parse undamaged.
        std::vector<TRecoveryEntry> many(300, TRecoveryEntry{"n", "t"});
        const QByteArray bytes = BuildRecovery(many);
        QCOMPARE(quint8(bytes[0]), quint8(255));
        const TRecoveryRead read = ParseRecovery(bytes);
        QCOMPARE(read.entries.size(), 255u);
        QVERIFY(!read.damaged());
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("restored");
        QTest::addColumn<QString>("told");
        const QByteArray whole = BuildRecovery({{"/p/a.spin", "AAA"}, {"/p/b.spin", "BBBB"}});
        QTest::newRow("empty") << QByteArray() << 0 << "It ends before its first entry";
        // Keeps the count byte, all of the first entry (4+9 for "/p/a.spin", 4+3 for "AAA") and 6
        // bytes of the second (its length and two name bytes), so only the first entry comes back.
        QTest::newRow("cut in a name") << whole.left(1 + (4 + 9) + (4 + 3) + 6) << 1 << "1 of 2 unsaved files";
        // Dropping the last byte of "BBBB" leaves the second name whole, which lets the message
        // name the lost file.
        QTest::newRow("cut in a text") << whole.left(whole.size() - 1) << 1 << "Lost: /p/b.spin";
        // Count 1 followed by a length of 0xffffffff, far past the five bytes present, so nothing
        // is restored.
        QTest::newRow("absurd length") << QByteArray("\x01\xff\xff\xff\xff", 5) << 0 << "1 of 1 unsaved files";
        // Both entries parse, yet the four trailing bytes of "junk" still mark the file damaged.
        QTest::newRow("bytes after the entries") << whole + "junk" << 2 << "4 bytes after the files it lists";
    }

    void damagedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, restored);
        QFETCH(QString, told);
        const TRecoveryRead read = ParseRecovery(bytes);
        QVERIFY(read.damaged());
        QCOMPARE(int(read.entries.size()), restored);
        QVERIFY2(RecoveryDamageText("/h/.qon.recover", read).contains(told),
                 qPrintable(RecoveryDamageText("/h/.qon.recover", read)));

        // qon starts, restores what is whole and says what happened.
        TWindow w(bytes, true);
        // In these rows ReadRecovery returns true only when no entry was restored, and each
        // restored entry opens as a tab.
        QCOMPARE(w.window->ReadRecovery(), restored == 0);
        QCOMPARE(w.window->tabCount(), restored);
        QVERIFY2(w.notices.join('\n').contains(told), qPrintable(w.notices.join('\n')));
    }

    void writeIsAtomicAndPrivate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(".qon.recover");
        // A good write leaves a user-only 0600 file and no "-new" sibling behind.
        QVERIFY(WriteRecoveryFile(path, "first"));
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(!QFile::exists(path + "-new"));
        // A "-new" that cannot be replaced (here a folder) fails the write and
        // leaves the previous file as it was.
        QVERIFY(QDir(dir.path()).mkdir(".qon.recover-new"));
        QVERIFY(QFile::exists(path + "-new/"));
        // The file inside makes the "-new" folder non-empty. With it in place the write must
        // return false and the old content "first" must survive.
        QVERIFY(writeFile(path + "-new/x", "x"));
        QVERIFY(!WriteRecoveryFile(path, "second"));
        QCOMPARE(readFile(path), QByteArray("first"));
    }

    void twoModifiedTabsComeBack()
    {
        QByteArray written;
        QString onDisk;
        {
            // The first window lives in its own scope, so it is destroyed before the second window
            // reads what it wrote.
            TWindow w;
            onDisk = w.home.filePath("a.spin");
            writeFile(onDisk, "CON\n");
            w.window->OpenFile(onDisk);
            // append adds to the text loaded from disk, so tab 0 is recovered as "CON\n" plus the
            // edit, not as the disk copy.
            w.window->tab(0)->Editor->append("  x = 1\n");
            w.window->MenuNewClick(nullptr);
            // The é checks that text is stored as UTF-8 bytes.
            w.window->tab(1)->Editor->setText(QString::fromUtf8("PUB main ' é\n"));
            w.window->WriteRecovery();
            written = readFile(w.recoveryPath());
            QCOMPARE(modeOf(w.recoveryPath()), 0600);
        }
        // Tab 0 is stored under its absolute path, and the new tab under "./Untitled1.spin".
        QCOMPARE(written, BuildRecovery({{onDisk.toUtf8(), "CON\n  x = 1\n"},
                                         {"./Untitled1.spin", QString::fromUtf8("PUB main ' é\n").toUtf8()}}));

        TWindow w(written, true);
        QVERIFY(!w.window->ReadRecovery());
        QCOMPARE(w.notices, QStringList{"It would appear we are recovering from a crash.\nWe recovered 2 Unsaved files"});
        QCOMPARE(w.window->tabCount(), 2);
        // The leading "*" marks each restored tab as modified.
        QCOMPARE(w.caption(0), QString("*a.spin"));
        QCOMPARE(w.caption(1), QString("*Untitled1.spin"));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(w.window->tab(i)->Modified);
            QVERIFY(!w.window->tab(i)->OnDisk);
            // Restored tabs take FileType ftOther whatever their name ends in.
            QCOMPARE(w.window->tab(i)->FileType, int(ftOther));
        }
        QCOMPARE(editorBytes(w.window->tab(0)->Editor), QByteArray("CON\n  x = 1\n"));
        QCOMPARE(editorBytes(w.window->tab(1)->Editor), QString::fromUtf8("PUB main ' é\n").toUtf8());
        // The next new tab does not reuse a restored tab's number.
        w.window->MenuNewClick(nullptr);
        // With Untitled1 restored, the next new tab is expected to be Untitled3.
        QCOMPARE(w.window->tab(2)->Title, QString("Untitled3"));
        // The file stays until the next write or a normal exit.
        QVERIFY(QFile::exists(w.recoveryPath()));
    }

    void lastProjectStaysClosedAfterARestore()
    {
        // The restore happens with OpenLastProject on and a valid project file present. After show
        // the project must stay closed, with only the restored tab open.
        TWindow w(BuildRecovery({{"./Untitled1.spin", "x"}}), true);
        const QString project = w.home.filePath("p.sprj");
        writeFile(project, "[Main]\nTreePath=/\n");
        w.window->settings().openLastProject = true;
        w.window->settings().projectName = project;
        QVERIFY(!w.window->ReadRecovery());
        w.window->show();
        QVERIFY(w.window->projectName().isEmpty());
        QCOMPARE(w.window->tabCount(), 1);
    }

    void tickWithNothingModifiedRemovesTheFile()
    {
        TWindow w;
        writeFile(w.recoveryPath(), "stale");
        writeFile(w.recoveryPath() + "-new", "stale");
        w.window->MenuNewClick(nullptr);
        // The only tab is fresh and unmodified, so the tick has nothing to save and must delete
        // both the recovery file and its "-new" sibling.
        w.window->AutoSaveTimerTimer();
        QVERIFY(!QFile::exists(w.recoveryPath()));
        QVERIFY(!QFile::exists(w.recoveryPath() + "-new"));
    }

    void autoSaveTimerFollowsTheSetting()
    {
        // RecoverySaveTimer counts minutes: 3 must give an active timer of 3 × 60000 = 180000 ms.
        TScriptedWindow w("[Main]\nRecoverySaveTimer=3\n");
        auto timers = w.window->findChildren<QTimer *>();
        QVERIFY(std::any_of(timers.begin(), timers.end(),
                            [](QTimer *t) { return t->isActive() && t->interval() == 3 * 60000; }));
    }

    void compileWritesTheRecoveryFirst()
    {
        TWindow w;
        w.window->MenuNewClick(nullptr);
        w.window->tab(0)->Editor->setText("PUB main\n");
        // The hook runs once the compile form exists, before the compiler. It silences device
        // messages and checks that the recovery file already holds the one modified tab.
        w.window->setCompileFormHook([&](TCompilerForm &form) {
            form.deviceHooks().message = [](const std::string &) {};
            // The file is there before the compiler runs.
            QCOMPARE(ParseRecovery(readFile(w.recoveryPath())).entries.size(), 1u);
        });
        w.window->Compile(TCompileMode::Compile, 0);
        QVERIFY(QFile::exists(w.recoveryPath()));
    }

    void moreThan255ModifiedTabs()
    {
        TWindow w;
        // 256 modified tabs, one more than the count byte can hold.
        for (int i = 0; i < 256; ++i) {
            w.window->MenuNewClick(nullptr);
            w.window->tab(i)->Editor->setText("x");
        }
        w.window->WriteRecovery();
        const TRecoveryRead read = ParseRecovery(readFile(w.recoveryPath()));
        // The file keeps the first 255 tabs with a matching count, and the window reports the cut
        // in a single notice.
        QCOMPARE(read.entries.size(), 255u);
        QVERIFY(!read.damaged());
        QCOMPARE(w.notices.size(), 1);
        QVERIFY(w.notices[0].startsWith("Only the first 255 of 256 modified tabs"));
    }

    void unwritableHomeSaysSo()
    {
        TWindow w;
        w.window->MenuNewClick(nullptr);
        w.window->tab(0)->Editor->setText("x");
        // A non-empty folder at the recovery path cannot be replaced by a file, so the write fails
        // and the notice names the path.
        QVERIFY(QDir(w.home.path()).mkdir(".qon.recover"));
        QVERIFY(writeFile(w.recoveryPath() + "/keep", "x"));
        w.window->WriteRecovery();
        QCOMPARE(w.notices, QStringList{"Can not save autorecover data to " + w.recoveryPath() + "\nPlease report this!"});
    }
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
