// The plain classes under live checking: the debounced background check with its stale
// results, and reading the name at a column.
#include "CodeNavigation.h"
#include "LiveCheck.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
// Results as the receiver sees them, with a way to wait for the next one.
struct TResults {
    // TResults fields: mutex guards list across the worker thread and the test thread, and each
    // add notifies arrived so waitFor wakes up.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<TCheckResult> list;

    void add(TCheckResult r)
    {
        std::lock_guard lock(mutex);
        list.push_back(std::move(r));
        arrived.notify_all();
    }
    // Returns false if fewer than count results have arrived after ms milliseconds. With count one
    // above the number received, a false result proves no extra result came within that time.
    bool waitFor(std::size_t count, int ms = 5000)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::milliseconds(ms), [&] { return list.size() >= count; });
    }
};

// A gate the compile waits at (inside EditorSource), to make a compile as slow as a test
// needs.
struct TGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // Atomic because it is set on the compile thread and polled by the test through QTRY_VERIFY.
    // It is set before taking the lock, so the test sees the compile reach the gate even while the
    // compile is blocked.
    std::atomic<bool> entered{false};
    void wait()
    {
        entered = true;
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

// Builds a check of main.spin in dir. EditorSource supplies text for that path only and returns
// nullopt for any other path. With a gate, the compile blocks inside EditorSource until the gate
// is released.
TCheckRequest request(const QTemporaryDir &dir, const std::string &text, TGate *gate = nullptr)
{
    TCheckRequest r;
    r.topFile = dir.filePath("main.spin").toStdString();
    r.settings.SearchPaths = {dir.path().toStdString()};
    // text, gate and the top path are captured by value or as a pointer, so the source can still
    // be called on the worker thread after request returns.
    r.settings.EditorSource = [text, gate, top = r.topFile](const std::string &path) -> std::optional<std::string> {
        if (path != top)
            return std::nullopt;
        if (gate)
            gate->wait();
        return text;
    };
    return r;
}
} // namespace

class TestLiveCheck : public QObject {
    Q_OBJECT
private slots:
    void editsWithinThePauseGiveOneCheckOfTheNewestText()
    {
        QTemporaryDir dir;
        TResults results;
        TBackgroundCheck check([&](TCheckResult r) { results.add(std::move(r)); }, std::chrono::milliseconds(100));
        check.Schedule(request(dir, "PUB main\n  a := 1\n"));
        check.Schedule(request(dir, "PUB main\n  b := 1\n"));
        const std::uint64_t last = check.Schedule(request(dir, "PUB main\n  c := 1\n"));
        QVERIFY(results.waitFor(1));
        // A further 400 ms with no second result shows that the two earlier requests were dropped,
        // not just delayed.
        QVERIFY(!results.waitFor(2, 400));
        QCOMPARE(results.list[0].generation, last);
        QCOMPARE(results.list[0].marks.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(results.list[0].marks[0].message), QString("Unresolved Symbol - c"));
        QCOMPARE(results.list[0].marks[0].line, 1);
        QCOMPARE(results.list[0].marks[0].column, 2);
        QVERIFY(check.IsCurrent(last));
    }

    void aNewEditDuringASlowCompileDiscardsItsResult()
    {
        QTemporaryDir dir;
        TResults results;
        TGate gate;
        TBackgroundCheck check([&](TCheckResult r) { results.add(std::move(r)); }, std::chrono::milliseconds(10));
        check.Schedule(request(dir, "PUB main\n  old := 1\n", &gate));
        // The first compile is now blocked on the worker thread, inside EditorSource.
        QTRY_VERIFY(gate.entered);
        // The compile is stuck at the gate; scheduling must not wait for it.
        const std::uint64_t newest = check.Schedule(request(dir, "PUB main\n  new := 1\n"));
        // Once Schedule returns, an earlier generation is no longer current, even though its
        // compile is still running.
        QVERIFY(!check.IsCurrent(newest - 1));
        gate.release();
        QVERIFY(results.waitFor(1));
        // After release, the old compile finishes but its result is discarded. The one delivered
        // result has the newest generation and reports "new".
        QVERIFY(!results.waitFor(2, 300));
        QCOMPARE(results.list[0].generation, newest);
        QCOMPARE(QString::fromStdString(results.list[0].marks[0].message), QString("Unresolved Symbol - new"));
    }

    void cancelDropsTheWaitingCheck()
    {
        QTemporaryDir dir;
        TResults results;
        TBackgroundCheck check([&](TCheckResult r) { results.add(std::move(r)); }, std::chrono::milliseconds(50));
        check.Schedule(request(dir, "PUB main\n"));
        // Cancelling within the 50 ms pause means no check ever runs, so nothing arrives in 300
        // ms.
        check.Cancel();
        QVERIFY(!results.waitFor(1, 300));
    }

    void aCheckWritesNoFiles()
    {
        QTemporaryDir dir;
        TCheckRequest r = request(dir, "PUB main\n");
        r.settings.ListingWanted = true;
        r.settings.ArchiveWanted = true;
        // Even with a listing and an archive wanted, RunCheck leaves the folder without files.
        const TCheckResult result = RunCheck(r);
        QVERIFY(result.success);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void warningsAreMarkedApart()
    {
        QTemporaryDir dir;
        const std::string text = "PUB main\nDAT\nentry  jmp entry\n";
        TCheckRequest quiet = request(dir, text);
        // Without DoWarn, the same text gives no marks at all.
        QVERIFY(RunCheck(quiet).marks.empty());
        TCheckRequest r = request(dir, text);
        r.settings.DoWarn = true;
        const TCheckResult result = RunCheck(r);
        QCOMPARE(result.marks.size(), std::size_t(1));
        QCOMPARE(int(result.marks[0].severity), int(TMarkSeverity::Warning));
        QCOMPARE(QString::fromStdString(result.marks[0].message), QString("JMP/DJNZ without #"));
        QCOMPARE(result.marks[0].line, 2);
    }

    void nameAtAColumn_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("qualifier");
        // Columns are zero-based. In "  x := count + 1", count covers 7 to 11, and 12, just past
        // its end, still finds it. The qualifier is the object before "." or "#", skipping an
        // array index. A local label keeps its colon. Column 10 in the last row is a blank, so
        // nothing is found.
        QTest::newRow("plain") << "  x := count + 1" << 9 << "count" << "";
        QTest::newRow("at its end") << "  x := count + 1" << 12 << "count" << "";
        QTest::newRow("method of an object") << "  io.Start(3)" << 6 << "Start" << "io";
        QTest::newRow("object of an array") << "  io[2].Start(3)" << 9 << "Start" << "io";
        QTest::newRow("constant of an object") << "  x := io#Rate" << 11 << "Rate" << "io";
        QTest::newRow("local label") << "        jmp #:loop" << 15 << ":loop" << "";
        QTest::newRow("not on a name") << "  x := 1 +  2" << 10 << "" << "";
    }
    void nameAtAColumn()
    {
        QFETCH(QString, line);
        QFETCH(int, column);
        const TNameAt at = NameAt(line.toStdString(), column);
        QTEST(QString::fromStdString(at.name), "name");
        QTEST(QString::fromStdString(at.qualifier), "qualifier");
    }

    void commentLinesAboveAMethod()
    {
        const TLines lines{"VAR", "  long x", "", "' Sets x.", "''  Returns nothing.", "PUB set"};
        // From the PUB at index 5, the comment lines directly above are gathered upward until the
        // blank line, with "'" or "''" and leading spaces removed. Index 1 has "VAR" above it,
        // which is not a comment, so the result is empty.
        QCOMPARE(CommentAbove(lines, 5), (std::vector<std::string>{"Sets x.", "Returns nothing."}));
        QVERIFY(CommentAbove(lines, 1).empty());
    }
};

QTEST_MAIN(TestLiveCheck)
#include "tst_livecheck.moc"
