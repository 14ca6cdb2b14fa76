// The terminal screen driven byte by byte: display, hex lines, command lines
// and capture files.
#include "TerminalScreen.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A case's name as a test name: every character but letters and digits becomes '_'.
const auto kCaseName = [](const auto &info) {
    // gtest test names allow only letters, digits and '_'.
    std::string name = info.param.name;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
};

// Feeds `input` in chunks of `chunk` bytes (0: all at once).
void feed(TTerminalScreen &screen, std::string_view input, std::size_t chunk = 0)
{
    // A chunk size of 0 sends the input in a single receive call.
    if (chunk == 0) {
        screen.receive(input);
        return;
    }
    // The last chunk may be shorter than `chunk`, because substr stops at the end of the input.
    for (std::size_t i = 0; i < input.size(); i += chunk)
        screen.receive(input.substr(i, chunk));
}

struct TDisplayCase {
    const char *name;
    std::string_view input;
    std::string_view screen; // lines joined with '\n'
    int column, line;
};
// A CR followed by LF, or an LF followed by CR, is one line end, while a repeated CR or LF is two.
// After a backspace the next character overwrites and cuts the rest of the line: in "ABCD" three
// backspaces put the cursor on column 2, and X gives "AX" with column 3. A backspace between CR
// and LF breaks the pair. Each unprintable byte shows as '?' and takes one column.
const TDisplayCase kDisplayCases[] = {
    {"CR LF is one line end", "A\r\nB", "A\nB", 2, 2},
    {"CR CR leaves a blank line", "A\r\rB", "A\n\nB", 2, 3},
    {"LF CR is one line end", "A\n\rB", "A\nB", 2, 2},
    {"LF LF leaves a blank line", "A\n\nB", "A\n\nB", 2, 3},
    {"CR LF CR LF leaves a blank line", "A\r\n\r\nB", "A\n\nB", 2, 3},
    {"lone CR starts a line", "A\rB", "A\nB", 2, 2},
    {"backspace replaces the last character", "ABC\bX", "ABX", 4, 1},
    {"backspace cuts the rest of the line", "ABCD\b\b\bX", "AX", 3, 1},
    {"backspace stops at column 1", "A\b\b\bB", "B", 2, 1},
    {"backspace between CR and LF makes LF a line end", "A\r\bB\nC", "A\nB\nC", 2, 3},
    {"bell shows a question mark", "a\x07" "b", "a?b", 4, 1},
    {"byte 200 shows a question mark", "\xc8", "?", 2, 1},
    {"byte 127 shows a question mark", "\x7f", "?", 2, 1},
    {"NUL shows a question mark", std::string_view("\0z", 2), "?z", 3, 1},
    {"tab shows a question mark", "\tx", "?x", 3, 1},
    {"star line that is no command is shown", "*hello\r\n", "*hello\n", 1, 2},
    {"Begin line with a bad name is still shown", "*Begin Dump:a/b\r\nx", "*Begin Dump:a/b\nx", 2, 2},
};

class TerminalDisplay : public ::testing::TestWithParam<TDisplayCase> {};

TEST_P(TerminalDisplay, ShowsBytesAsTheTerminalScreen)
{
    const TDisplayCase &c = GetParam();
    // Whole, and byte by byte: the chunking must not matter.
    for (std::size_t chunk : {std::size_t(0), std::size_t(1)}) {
        TempDir dir;
        TTerminalScreen screen(dir.path());
        feed(screen, c.input, chunk);
        EXPECT_EQ(screen.text(), c.screen) << "chunk " << chunk;
        EXPECT_EQ(screen.cursorColumn(), c.column) << "chunk " << chunk;
        EXPECT_EQ(screen.cursorLine(), c.line) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalDisplay, ::testing::ValuesIn(kDisplayCases), kCaseName);

TEST(TerminalScreen, HexModeWritesSixteenValuesPerLine)
{
    TTerminalScreen screen;
    screen.setHexMode(true);
    std::string bytes;
    for (int i = 0; i <= 0x11; ++i)
        bytes += static_cast<char>(i);
    screen.receive(bytes);
    ASSERT_EQ(screen.lines().size(), 2u);
    EXPECT_EQ(screen.lines()[0], "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
    // The cursor column 7 is 1-based, just after the six characters of "10 11 ".
    EXPECT_EQ(screen.lines()[1], "10 11 ");
    EXPECT_EQ(screen.cursorColumn(), 7);
}

TEST(TerminalScreen, HexModeShowsUpperCaseAndIgnoresCommands)
{
    TempDir dir;
    TTerminalScreen screen(dir.path());
    screen.setHexMode(true);
    screen.receive("*Begin Dump:x\r");
    // In hex mode the command text is shown as 14 hex values and starts no dump.
    EXPECT_EQ(screen.lines()[0], "2A 42 65 67 69 6E 20 44 75 6D 70 3A 78 0D ");
    EXPECT_FALSE(screen.dumpActive());
    screen.receive("\xff");
    // The 14 earlier values take 3 characters each, 42 in all, so 0xFF shows upper-case at offset
    // 42 on the same line.
    EXPECT_EQ(screen.lines()[0].substr(42), "FF ");
}

TEST(TerminalScreen, SwitchingModesBreaksTheLine)
{
    TTerminalScreen screen;
    screen.receive("ab");
    screen.setHexMode(true);
    screen.processString("\r\r");
    screen.receive("AB");
    // The expected text keeps "ab" on its own line, then an empty line, then only "41 42 ". The CR
    // bytes given to processString show no hex values.
    EXPECT_EQ(screen.text(), "ab\n\n41 42 ");
}

TEST(TerminalScreen, TextDisplayKeepsTheNewestThousandLines)
{
    TTerminalScreen screen;
    std::string input;
    for (int i = 0; i < 1500; ++i)
        input += "line " + std::to_string(i) + "\r\n";
    // 1500 lines, each ending in CR LF, leave an empty current line after the last one.
    screen.receive(input);
    ASSERT_EQ(screen.lines().size(), TTerminalScreen::kTextLineLimit);
    EXPECT_EQ(screen.lines().front(), "line 501");
    EXPECT_EQ(screen.lines()[998], "line 1499");
    EXPECT_EQ(screen.cursorLine(), 1000);
    TScreenChanges changes = screen.takeChanges();
    EXPECT_EQ(changes.droppedTop, 501u);
    EXPECT_EQ(changes.firstChanged, 0u);
}

TEST(TerminalScreen, HexDisplayKeepsTenThousandLines)
{
    TTerminalScreen screen;
    screen.setHexMode(true);
    // 16 × 12000 bytes make 12000 full hex lines, which are cut down to kHexLineLimit.
    screen.receive(std::string(16 * 12000, 'A'));
    EXPECT_EQ(screen.lines().size(), TTerminalScreen::kHexLineLimit);
}

TEST(TerminalScreen, ChangesNameTheLinesToRedraw)
{
    TTerminalScreen screen;
    screen.receive("one\r\ntwo\r\n");
    screen.takeChanges();
    screen.receive("th");
    TScreenChanges changes = screen.takeChanges();
    EXPECT_EQ(changes.droppedTop, 0u);
    // Line numbers in the changes are 0-based, and "th" lands on the third line, index 2.
    EXPECT_EQ(changes.firstChanged, 2u);
    EXPECT_EQ(changes.firstColumn, 0u);
    screen.receive("ree");
    changes = screen.takeChanges();
    EXPECT_EQ(changes.firstChanged, 2u);
    // "ree" follows "th", so redrawing starts at column 2.
    EXPECT_EQ(changes.firstColumn, 2u);
    screen.receive("\b\b");
    changes = screen.takeChanges();
    // Two backspaces after the five characters of "three" move the cursor back to column index 3.
    EXPECT_EQ(changes.firstColumn, 3u);
    screen.receive("\r\nfour");
    changes = screen.takeChanges();
    EXPECT_EQ(changes.firstChanged, 3u);
    EXPECT_EQ(changes.firstColumn, 0u);
    changes = screen.takeChanges();
    // With no new input, firstChanged equals the line count, which means there is nothing to
    // redraw.
    EXPECT_EQ(changes.firstChanged, screen.lines().size());
    EXPECT_EQ(changes.firstColumn, 0u);
}

TEST(TerminalScreen, ClearLeavesTheUnderscoreLine)
{
    TTerminalScreen screen;
    screen.receive("abc\r\ndef");
    screen.clear();
    EXPECT_EQ(screen.text(), "_");
    EXPECT_EQ(screen.cursorColumn(), 1);
    EXPECT_EQ(screen.cursorLine(), 1);
    screen.receive("xy");
    // Text is inserted before the underscore, which stays at the end of the line.
    EXPECT_EQ(screen.text(), "xy_");
}

TEST(TerminalScreen, LostPortAfterMoreThanAHundredEmptyEvents)
{
    TTerminalScreen screen;
    // A receive event with data reports false and resets the count.
    EXPECT_FALSE(screen.noteReceiveEvent(true));
    for (int i = 0; i < 99; ++i)
        EXPECT_FALSE(screen.noteReceiveEvent(false));
    // After a data event, 99 empty events report false and the next empty event reports the port
    // lost.
    EXPECT_TRUE(screen.noteReceiveEvent(false));
    EXPECT_FALSE(screen.noteReceiveEvent(true));
}

TEST(TerminalScreen, SaveLogWritesEveryLine)
{
    TempDir dir;
    TTerminalScreen screen;
    screen.receive("a\r\nb");
    ASSERT_TRUE(screen.saveLog(dir.path() / "log.txt"));
    EXPECT_EQ(fileContents(dir.path() / "log.txt"), "a\nb\n");
    // The write fails and returns false when the folder does not exist.
    EXPECT_FALSE(screen.saveLog(dir.path() / "missing" / "log.txt"));
}

// ---- capture files ---------------------------------------------------------

struct TDumpCase {
    const char *name;
    std::string_view input;
    std::string_view file;   // contents of "cap.txt" afterwards
    std::string_view screen; // what the display shows
};
// The capture starts right after the Begin command's text, so the file begins with that line's own
// line end, while the End Dump line is never written. Only a line starting with '*' can be a
// command. An End Dump line with trailing spaces is data. A quiet dump hides the captured lines
// from the screen. A second Begin closes the first file.
const TDumpCase kDumpCases[] = {
    {"dump holds the bytes after the Begin line", "*Begin Dump:cap.txt\r\nhello\r\nworld\r\n*End Dump\r\nafter",
     "\r\nhello\r\nworld\r\n",
     "*Begin Dump:cap.txt\nhello\nworld\n*End Dump\nafter"},
    {"LF line ends are kept", "*Begin Dump:cap.txt\nA\nB\n*End Dump\n", "\nA\nB\n",
     "*Begin Dump:cap.txt\nA\nB\n*End Dump\n"},
    {"control bytes are captured unchanged", "*Begin Dump:cap.txt\r\x01\x02\xff\b\r*End Dump\r",
     "\r\x01\x02\xff\b\r", "*Begin Dump:cap.txt\n??\n*End Dump\n"},
    {"End Dump with trailing spaces is captured and does not end",
     "*Begin Dump:cap.txt\r\n*End Dump  \r\nx\r\n*End Dump\r\n", "\r\n*End Dump  \r\nx\r\n",
     "*Begin Dump:cap.txt\n*End Dump  \nx\n*End Dump\n"},
    {"other star lines are captured", "*Begin Dump:cap.txt\r\n*note\x01 1\r\n*End Dump\r\n",
     "\r\n*note\x01 1\r\n", "*Begin Dump:cap.txt\n*note? 1\n*End Dump\n"},
    {"a star inside a line is data", "*Begin Dump:cap.txt\nab*End Dump\n*End Dump\n", "\nab*End Dump\n",
     "*Begin Dump:cap.txt\nab*End Dump\n*End Dump\n"},
    {"quiet dump shows only the Begin line and the end", "*Begin QuietDump:cap.txt\r\nsecret 1\r\nsecret 2\r\n*End Dump\r\nafter",
     "\r\nsecret 1\r\nsecret 2\r\n", "*Begin QuietDump:cap.txt\n*End Dump\nafter"},
    {"quiet status dump behaves the same", "*Begin QuietStatusDump:cap.txt\nsecret\n*End Dump\nafter",
     "\nsecret\n", "*Begin QuietStatusDump:cap.txt\n*End Dump\nafter"},
    {"quiet dump ends on a lone CR", "*Begin QuietDump:cap.txt\rs\r*End Dump\rafter\r", "\rs\r",
     "*Begin QuietDump:cap.txt\n*End Dump\nafter\n"},
    {"quiet dump keeps star lines and mid-line stars", "*Begin QuietDump:cap.txt\n*x\nab*End Dump\n*End Dump\n",
     "\n*x\nab*End Dump\n", "*Begin QuietDump:cap.txt\n*End Dump\n"},
    {"a second Begin closes the first file", "*Begin Dump:cap.txt\nfirst\n*Begin Dump:other.txt\nsecond\n*End Dump\n",
     "\nfirst\n", "*Begin Dump:cap.txt\nfirst\n*Begin Dump:other.txt\nsecond\n*End Dump\n"},
    {"End Dump without a dump is shown only", "*End Dump\r\n", "", "*End Dump\n"},
};

class TerminalDump : public ::testing::TestWithParam<TDumpCase> {};

TEST_P(TerminalDump, CapturesExactly)
{
    const TDumpCase &c = GetParam();
    // Chunk sizes of 3 and 7 split the command lines across receive calls at different points.
    for (std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(7)}) {
        TempDir dir;
        {
            TTerminalScreen screen(dir.path());
            feed(screen, c.input, chunk);
            EXPECT_EQ(screen.text(), c.screen) << "chunk " << chunk;
            EXPECT_TRUE(screen.takeMessages().empty());
        }
        EXPECT_EQ(fileContents(dir.path() / "cap.txt"), c.file) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalDump, ::testing::ValuesIn(kDumpCases), kCaseName);

TEST(TerminalScreen, DumpStateFollowsTheCommands)
{
    TempDir dir;
    TTerminalScreen screen(dir.path());
    screen.receive("*Begin QuietDump:q.txt\r\n");
    EXPECT_EQ(screen.dumpMode(), TDumpMode::QuietDump);
    EXPECT_TRUE(screen.dumpActive());
    screen.receive("partial *End");
    // "*End" in the middle of a line is data and is not held as a command.
    EXPECT_EQ(screen.commandBuffer(), "");
    screen.receive("\r\n*End Du");
    // A line that starts with '*' is held until it is complete. The held bytes do not reach the
    // file, as the final contents show.
    EXPECT_EQ(screen.commandBuffer(), "*End Du");
    screen.receive("mp\r\n");
    EXPECT_EQ(screen.dumpMode(), TDumpMode::None);
    EXPECT_FALSE(screen.dumpActive());
    EXPECT_EQ(fileContents(dir.path() / "q.txt"), "\r\npartial *End\r\n");
}

TEST(TerminalScreen, DumpNameIsTheRestOfTheLineUpToAHundredCharacters)
{
    TempDir dir;
    TTerminalScreen screen(dir.path());
    const std::string name(120, 'n');
    screen.receive("*Begin Dump:" + name + "\r\nx\r\n*End Dump\r\n");
    // The name is cut to its first 100 characters.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / name.substr(0, 100)));
    screen.receive("*Begin Dump: spaced name\r\ny*End Dump\n*End Dump\n");
    // The space after the colon becomes part of the name.
    EXPECT_EQ(fileContents(dir.path() / " spaced name"), "\r\ny*End Dump\n");
}

TEST(TerminalScreen, BeginTruncatesAnExistingFile)
{
    TempDir dir;
    dir.write("cap.txt", "old contents that are longer");
    TTerminalScreen screen(dir.path());
    screen.receive("*Begin Dump:cap.txt\nnew\n*End Dump\n");
    EXPECT_EQ(fileContents(dir.path() / "cap.txt"), "\nnew\n");
}

struct TRefusedName {
    const char *name;
    std::string_view fileName;
};
// Any name containing "..", even "a..b", is refused, as are empty names, absolute paths and names
// with '/' or '\\'.
const TRefusedName kRefusedNames[] = {
    {"empty", ""},
    {"absolute", "/tmp/qon-dump-test"},
    {"separator", "sub/file.txt"},
    {"parent", ".."},
    {"parent inside", "a..b"},
    {"parent path", "../escape.txt"},
    {"backslash", "sub\\file.txt"},
    {"dot", "."},
};

TEST(TerminalScreen, RefusesDumpNamesThatAreNoPlainFileName)
{
    for (const TRefusedName &c : kRefusedNames) {
        TempDir dir;
        std::filesystem::create_directory(dir.path() / "sub");
        TTerminalScreen screen(dir.path() / "sub");
        // The line after the refused Begin must still be shown as lines()[1], and no file may
        // appear outside the "sub" folder.
        screen.receive("*Begin QuietDump:" + std::string(c.fileName) + "\r\nshown\r\n");
        EXPECT_EQ(screen.takeMessages(), std::vector<std::string>{"Dump unable to open file - " + std::string(c.fileName)})
            << c.name;
        EXPECT_FALSE(screen.dumpActive()) << c.name;
        EXPECT_EQ(screen.dumpMode(), TDumpMode::None) << c.name;
        // Nothing captured, so nothing hidden either.
        EXPECT_EQ(screen.lines()[1], "shown") << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape.txt")) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/qon-dump-test"));
}

TEST(TerminalScreen, NeverFollowsASymlinkToCreateADump)
{
    TempDir dir;
    const auto target = dir.write("target.txt", "keep me");
    std::filesystem::create_directory(dir.path() / "dumps");
    std::filesystem::create_symlink(target, dir.path() / "dumps" / "link.txt");
    TTerminalScreen screen(dir.path() / "dumps");
    // A symlink already sitting at the dump name is refused with the write message, and its target
    // keeps its contents.
    screen.receive("*Begin Dump:link.txt\r\noverwrite\r\n*End Dump\r\n");
    EXPECT_EQ(screen.takeMessages(), std::vector<std::string>{"Dump unable to write to file - link.txt"});
    EXPECT_EQ(fileContents(target), "keep me");
}

TEST(TerminalScreen, RefusesToCaptureIntoAFifoOrAFolder)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder");
    TTerminalScreen screen(dir.path());
    // Both Begin lines arrive in one receive call and each produces its own message.
    screen.receive("*Begin Dump:fifo\n*Begin Dump:folder\n");
    EXPECT_EQ(screen.takeMessages(), (std::vector<std::string>{"Dump unable to write to file - fifo",
                                                               "Dump unable to write to file - folder"}));
    EXPECT_FALSE(screen.dumpActive());
}

TEST(TerminalScreen, DumpFolderThatCannotBeWrittenIsReported)
{
    TempDir dir;
    TTerminalScreen screen(dir.path() / "no-such-folder");
    screen.receive("*Begin Dump:cap.txt\r\n");
    // A missing dump folder gives the "write" message, not the "open" message used for refused
    // names.
    EXPECT_EQ(screen.takeMessages(), std::vector<std::string>{"Dump unable to write to file - cap.txt"});
}

TEST(TerminalScreen, SafeDumpNames)
{
    EXPECT_TRUE(TTerminalScreen::isSafeDumpName("data.txt"));
    EXPECT_TRUE(TTerminalScreen::isSafeDumpName(".hidden"));
    EXPECT_TRUE(TTerminalScreen::isSafeDumpName("a.b.c"));
    // Dots are allowed in names, but ".." is refused even between separators.
    EXPECT_FALSE(TTerminalScreen::isSafeDumpName("x/../y"));
}

} // namespace

namespace {

TEST(TerminalScreen, ShownBytesLeaveOutQuietCaptures)
{
    TempDir dir;
    TTerminalScreen screen(dir.path());
    screen.setShownBytesTap(true);
    screen.receive("a\n*Begin QuietDump:q\nsecret\n*End Dump\nb");
    // The tap records only bytes that were shown. The quiet-captured "secret" line and the End
    // Dump line that closes the capture are both left out. Taking the bytes empties the buffer.
    EXPECT_EQ(screen.takeShownBytes(), "a\n*Begin QuietDump:q\nb");
    EXPECT_EQ(screen.takeShownBytes(), "");
    screen.setShownBytesTap(false);
    // With the tap off, shown bytes are not recorded.
    screen.receive("c");
    EXPECT_EQ(screen.takeShownBytes(), "");
}

} // namespace
