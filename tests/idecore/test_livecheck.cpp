// The plain classes under live checking: the debounced background check with its stale
// results, and reading the name at a column.
#include "CodeNavigation.h"
#include "LiveCheck.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {
// Results as the receiver sees them, with a way to wait for the next one.
struct TResults {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<TCheckResult> list;

    void add(TCheckResult r)
    {
        std::lock_guard lock(mutex);
        list.push_back(std::move(r));
        arrived.notify_all();
    }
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
    // True once the compile has reached the gate (within five seconds).
    bool reached() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!entered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return entered;
    }
};

TCheckRequest request(const TempDir &dir, const std::string &text, TGate *gate = nullptr)
{
    TCheckRequest r;
    r.topFile = (dir.path() / "main.spin").string();
    r.settings.SearchPaths = {dir.path().string()};
    r.settings.EditorSource = [text, gate,
                               top = r.topFile](const std::string &path) -> std::optional<std::string> {
        if (path != top)
            return std::nullopt;
        if (gate)
            gate->wait();
        return text;
    };
    return r;
}
} // namespace

TEST(LiveCheck, EditsWithinThePauseGiveOneCheckOfTheNewestText)
{
    TempDir dir;
    TResults results;
    TBackgroundCheck check([&](TCheckResult r) { results.add(std::move(r)); },
                           std::chrono::milliseconds(100));
    check.Schedule(request(dir, "PUB main\n  a := 1\n"));
    check.Schedule(request(dir, "PUB main\n  b := 1\n"));
    const std::uint64_t last = check.Schedule(request(dir, "PUB main\n  c := 1\n"));
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_FALSE(results.waitFor(2, 400));
    EXPECT_EQ(results.list[0].generation, last);
    ASSERT_EQ(results.list[0].marks.size(), 1u);
    EXPECT_EQ(results.list[0].marks[0].message, "Unresolved Symbol - c");
    EXPECT_EQ(results.list[0].marks[0].line, 1);
    EXPECT_EQ(results.list[0].marks[0].column, 2);
    EXPECT_TRUE(check.IsCurrent(last));
}

TEST(LiveCheck, ANewEditDuringASlowCompileDiscardsItsResult)
{
    TempDir dir;
    TResults results;
    TGate gate;
    TBackgroundCheck check([&](TCheckResult r) { results.add(std::move(r)); }, std::chrono::milliseconds(10));
    check.Schedule(request(dir, "PUB main\n  old := 1\n", &gate));
    ASSERT_TRUE(gate.reached());
    // The compile is stuck at the gate; scheduling must not wait for it.
    const std::uint64_t newest = check.Schedule(request(dir, "PUB main\n  new := 1\n"));
    EXPECT_FALSE(check.IsCurrent(newest - 1));
    gate.release();
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_FALSE(results.waitFor(2, 300));
    EXPECT_EQ(results.list[0].generation, newest);
    ASSERT_FALSE(results.list[0].marks.empty());
    EXPECT_EQ(results.list[0].marks[0].message, "Unresolved Symbol - new");
}

TEST(LiveCheck, CancelDropsTheWaitingCheck)
{
    TempDir dir;
    TResults results;
    TBackgroundCheck check([&](TCheckResult r) { results.add(std::move(r)); }, std::chrono::milliseconds(50));
    check.Schedule(request(dir, "PUB main\n"));
    check.Cancel();
    EXPECT_FALSE(results.waitFor(1, 300));
}

TEST(LiveCheck, ACheckWritesNoFiles)
{
    TempDir dir;
    TCheckRequest r = request(dir, "PUB main\n");
    r.settings.ListingWanted = true;
    r.settings.ArchiveWanted = true;
    const TCheckResult result = RunCheck(r);
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LiveCheck, WarningsAreMarkedApart)
{
    TempDir dir;
    const std::string text = "PUB main\nDAT\nentry  jmp entry\n";
    TCheckRequest quiet = request(dir, text);
    EXPECT_TRUE(RunCheck(quiet).marks.empty());
    TCheckRequest r = request(dir, text);
    r.settings.DoWarn = true;
    const TCheckResult result = RunCheck(r);
    ASSERT_EQ(result.marks.size(), 1u);
    EXPECT_EQ(result.marks[0].severity, TMarkSeverity::Warning);
    EXPECT_EQ(result.marks[0].message, "JMP/DJNZ without #");
    EXPECT_EQ(result.marks[0].line, 2);
}

TEST(CodeNavigation, NameAtAColumn)
{
    struct TRow {
        const char *name;
        std::string line;
        int column;
        std::string expectedName, qualifier;
    };
    const TRow rows[] = {
        {"plain", "  x := count + 1", 9, "count", ""},
        {"at its end", "  x := count + 1", 12, "count", ""},
        {"method of an object", "  io.Start(3)", 6, "Start", "io"},
        {"object of an array", "  io[2].Start(3)", 9, "Start", "io"},
        {"constant of an object", "  x := io#Rate", 11, "Rate", "io"},
        {"local label", "        jmp #:loop", 15, ":loop", ""},
        {"not on a name", "  x := 1 +  2", 10, "", ""},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.name);
        const TNameAt at = NameAt(row.line, row.column);
        EXPECT_EQ(at.name, row.expectedName);
        EXPECT_EQ(at.qualifier, row.qualifier);
    }
}

TEST(CodeNavigation, CommentLinesAboveAMethod)
{
    const TLines lines{"VAR", "  long x", "", "' Sets x.", "''  Returns nothing.", "PUB set"};
    EXPECT_EQ(CommentAbove(lines, 5), (std::vector<std::string>{"Sets x.", "Returns nothing."}));
    EXPECT_TRUE(CommentAbove(lines, 1).empty());
}
