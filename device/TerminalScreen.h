// The serial terminal's screen and capture logic, without any widget.
//
// Bytes received from the chip (or typed and echoed) go in through receive();
// the screen keeps the lines the terminal window shows, the cursor, the line
// being typed out (the "pending run"), and the capture state driven by the
// program on the chip with in-band command lines:
//
//   *Begin Dump:NAME             capture into NAME and keep displaying
//   *Begin QuietDump:NAME        capture into NAME without displaying
//   *Begin QuietStatusDump:NAME  same as QuietDump
//   *End Dump                    stop capturing (the whole line, exactly)
//
// A command line is a line whose first byte, in column 1, is '*'. Capture
// files receive the bytes between the Begin line and the End line unchanged
// (line ends included), but never the command lines themselves.
//
// Capture names come from the chip, so they are treated as outside input:
// only plain names are accepted (no path separators, no "..", not empty) and
// the file is created inside the dump folder without following a symbolic
// link at the final name.
//
// The window mirrors the screen by asking takeChanges() after each call: the
// number of lines dropped from the top and the first line that may differ.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class TDumpMode {
    None = 0,
    Dump = 1,            // capture and display
    QuietDump = 2,       // capture only
    QuietStatusDump = 3, // capture only (the chip uses it for status output)
};

// What changed on the screen since the last takeChanges().
struct TScreenChanges {
    std::size_t droppedTop = 0;   // lines removed from the top, oldest first
    std::size_t firstChanged = 0; // index (after the drop) of the first line that may differ;
                                  // equal to the line count when nothing else changed
    std::size_t firstColumn = 0;  // offset in that line before which nothing changed
};

class TTerminalScreen {
public:
    static constexpr std::size_t kTextLineLimit = 1000;
    static constexpr std::size_t kHexLineLimit = 10000;
    static constexpr std::size_t kDumpNameLimit = 100;
    // Receive events in a row without data after which the port counts as lost:
    // a vanished device keeps its descriptor readable with nothing to read.
    static constexpr int kLostPortEvents = 100;

    explicit TTerminalScreen(std::filesystem::path dumpFolder = ".");
    ~TTerminalScreen();
    TTerminalScreen(const TTerminalScreen &) = delete;
    TTerminalScreen &operator=(const TTerminalScreen &) = delete;

    // Received (or echoed) bytes: shown as hex in hex mode, captured silently
    // in the quiet dump modes, else shown as text. The mode may change in the
    // middle of a chunk (a Begin or End line); the rest follows the new mode.
    void receive(std::string_view bytes);
    // The text display alone (used for the line breaks after a mode switch).
    void processString(std::string_view text);
    void processHex(std::string_view bytes);
    void processQuiet(std::string_view text);

    void setHexMode(bool on) { m_hexMode = on; }
    bool hexMode() const { return m_hexMode; }
    void setDumpFolder(std::filesystem::path folder) { m_dumpFolder = std::move(folder); }
    const std::filesystem::path &dumpFolder() const { return m_dumpFolder; }

    // Empties the screen to one line holding "_" with the cursor at (1, 1).
    void clear();

    const std::deque<std::string> &lines() const { return m_lines; }
    std::string text() const; // the lines joined with '\n'
    int cursorColumn() const { return m_column; }
    int cursorLine() const { return m_line; }
    int lastLineEnd() const { return m_lastLineEnd; }
    const std::string &commandBuffer() const { return m_command; }
    TDumpMode dumpMode() const { return m_dumpMode; }
    bool dumpActive() const { return m_dumpFd >= 0; }

    // When on, the bytes that went to a display (not to a quiet capture) are
    // kept for the hex input window's log until takeShownBytes().
    void setShownBytesTap(bool on) { m_tapShown = on; }
    std::string takeShownBytes() { return std::exchange(m_shownBytes, {}); }

    // Messages for the user collected since the last call (dump file problems).
    std::vector<std::string> takeMessages();
    TScreenChanges takeChanges();

    // Counts one readable event of the port; true when too many came in a row
    // without data, i.e. the device has gone away.
    bool noteReceiveEvent(bool gotData);
    void resetReceiveEvents() { m_noDataEvents = 0; }

    // Writes every line followed by '\n'; false when the file cannot be written.
    bool saveLog(const std::filesystem::path &file) const;

    // True for a plain file name that may be created in the dump folder.
    static bool isSafeDumpName(std::string_view name);

private:
    void stringChar(unsigned char c);
    void quietChar(unsigned char c);
    void hexByte(unsigned char c);
    void collectCommandChar(unsigned char c, bool atLineStart);
    void processCommand(unsigned char lineEndChar, bool lineShown);
    void beginDump(TDumpMode mode, std::string_view name);
    void showEndDump(unsigned char lineEndChar);
    void closeDump();
    void flushDumpText();
    void flushPending();
    void insertAt(int line, int column, std::string_view text);
    void newLine();
    void trimLines();
    void markChanged(std::size_t index, std::size_t offset);
    void finishChunk();

    std::filesystem::path m_dumpFolder;
    std::deque<std::string> m_lines{std::string()};
    int m_column = 1; // both counted from 1
    int m_line = 1;
    int m_lastLineEnd = 0; // 0, 10 or 13: the line end that last moved the cursor
    bool m_hexMode = false;

    std::string m_pending; // text not yet placed on the screen
    int m_pendingLine = 1; // where the pending run goes
    int m_pendingColumn = 1;

    std::string m_command;    // printable text of a "*" line being collected
    std::string m_commandRaw; // every byte of that line, to capture it when it is no command
    int m_quietColumn = 0;    // column inside the current line while capturing quietly

    TDumpMode m_dumpMode = TDumpMode::None;
    int m_dumpFd = -1;
    std::string m_dumpText; // captured bytes not yet written

    bool m_tapShown = false;
    std::string m_shownBytes;
    int m_noDataEvents = 0;
    std::vector<std::string> m_messages;
    std::size_t m_droppedTop = 0;
    std::size_t m_firstChanged = 0;
    std::size_t m_firstColumn = 0;
};
