// The terminal screen: text and hex display, command lines and capture files.
//
// Every byte goes through one of three per-byte steps (text, quiet capture,
// hex) chosen by the current mode, so a Begin or End line in the middle of a
// received chunk switches the rest of that chunk at once; how the operating
// system happens to split the stream never changes what is shown or captured.
#include "TerminalScreen.h"
#include "TextLines.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr unsigned char kBackspace = 8;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kReturn = 13;
constexpr std::string_view kEndDump = "*End Dump";

struct TBeginCommand {
    std::string_view prefix;
    TDumpMode mode;
};
constexpr std::array<TBeginCommand, 3> kBeginCommands{{
    {"*Begin Dump:", TDumpMode::Dump},
    {"*Begin QuietDump:", TDumpMode::QuietDump},
    {"*Begin QuietStatusDump:", TDumpMode::QuietStatusDump},
}};

bool isPrintable(unsigned char c) { return c >= 32 && c <= 126; }
bool isLineEnd(unsigned char c) { return c == kLineFeed || c == kReturn; }
bool isQuiet(TDumpMode mode) { return mode == TDumpMode::QuietDump || mode == TDumpMode::QuietStatusDump; }

// Writes all of `text`, retrying short writes; a failing capture write is dropped.
void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

TTerminalScreen::TTerminalScreen(std::filesystem::path dumpFolder) : m_dumpFolder(std::move(dumpFolder)) {}

TTerminalScreen::~TTerminalScreen() { closeDump(); }

void TTerminalScreen::receive(std::string_view bytes)
{
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (m_hexMode)
            hexByte(c);
        else if (isQuiet(m_dumpMode))
            quietChar(c);
        else
            stringChar(c);
    }
    finishChunk();
}

void TTerminalScreen::processString(std::string_view text)
{
    for (char ch : text)
        stringChar(static_cast<unsigned char>(ch));
    finishChunk();
}

void TTerminalScreen::processHex(std::string_view bytes)
{
    for (char ch : bytes)
        hexByte(static_cast<unsigned char>(ch));
    finishChunk();
}

void TTerminalScreen::processQuiet(std::string_view text)
{
    for (char ch : text)
        quietChar(static_cast<unsigned char>(ch));
    finishChunk();
}

// One byte of the text display. Printable bytes join the pending run, other
// control bytes show as "?", backspace cuts the line at the cursor, and CR/LF
// end a line (a CR LF or LF CR pair counts as one line end).
void TTerminalScreen::stringChar(unsigned char c)
{
    if (m_tapShown)
        m_shownBytes += static_cast<char>(c);
    if (c == kBackspace) {
        flushPending();
        if (m_column > 1)
            --m_column;
        std::string &line = m_lines[static_cast<std::size_t>(m_line - 1)];
        if (line.size() > static_cast<std::size_t>(m_column - 1)) {
            line.resize(static_cast<std::size_t>(m_column - 1));
            markChanged(static_cast<std::size_t>(m_line - 1), line.size());
        }
        m_lastLineEnd = 0;
    } else if (isLineEnd(c)) {
        if (dumpActive())
            flushDumpText();
        if (!m_command.empty())
            processCommand(c, true);
        flushPending();
        if (c == m_lastLineEnd || m_lastLineEnd == 0) {
            newLine();
            m_lastLineEnd = c;
        }
        m_quietColumn = 0;
    } else {
        bool atLineStart = m_pending.empty() && m_column == 1;
        if (m_pending.empty()) {
            m_pendingLine = m_line;
            m_pendingColumn = m_column;
        }
        if (isPrintable(c)) {
            collectCommandChar(c, atLineStart);
            m_pending += static_cast<char>(c);
        } else {
            m_pending += '?';
        }
        ++m_column;
        m_lastLineEnd = 0;
    }
    if (m_command.empty()) {
        if (dumpActive())
            m_dumpText += static_cast<char>(c);
    } else if (!isPrintable(c) && !isLineEnd(c)) {
        m_commandRaw += static_cast<char>(c);
    }
}

// One byte while capturing quietly: nothing is shown, command lines are still
// recognised. The column survives chunk boundaries so that a "*" in the middle
// of a line never starts a command.
void TTerminalScreen::quietChar(unsigned char c)
{
    if (isLineEnd(c)) {
        if (dumpActive())
            flushDumpText();
        if (!m_command.empty())
            processCommand(c, false);
        m_quietColumn = 0;
    } else {
        if (isPrintable(c))
            collectCommandChar(c, m_quietColumn == 0);
        ++m_quietColumn;
    }
    if (m_command.empty()) {
        if (dumpActive())
            m_dumpText += static_cast<char>(c);
    } else if (!isPrintable(c) && !isLineEnd(c)) {
        m_commandRaw += static_cast<char>(c);
    }
}

void TTerminalScreen::collectCommandChar(unsigned char c, bool atLineStart)
{
    if (atLineStart && c == '*') {
        m_command.assign(1, '*');
        m_commandRaw.assign(1, '*');
    } else if (!m_command.empty()) {
        m_command += static_cast<char>(c);
        m_commandRaw += static_cast<char>(c);
    }
}

// One byte of the hex display: "XX " at column 3k+1 for the k-th byte of the
// line (k from 0); after 16 bytes the next byte starts a new line.
void TTerminalScreen::hexByte(unsigned char c)
{
    if (m_tapShown)
        m_shownBytes += static_cast<char>(c);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char cell[3] = {kDigits[c >> 4], kDigits[c & 15], ' '};
    insertAt(m_line, m_column, std::string_view(cell, 3));
    m_column += 3;
    m_lastLineEnd = 0;
    if (m_column > 48)
        newLine();
}

// Runs the command line just closed by `lineEndChar`. `lineShown` tells
// whether the line itself went to the display (it did not in quiet capture).
void TTerminalScreen::processCommand(unsigned char lineEndChar, bool lineShown)
{
    const std::string command = std::move(m_command);
    const std::string raw = std::move(m_commandRaw);
    m_command.clear();
    m_commandRaw.clear();
    if (command == kEndDump) {
        bool wasQuiet = isQuiet(m_dumpMode);
        closeDump();
        m_dumpMode = TDumpMode::None;
        if (wasQuiet && !lineShown)
            showEndDump(lineEndChar);
        return;
    }
    for (const TBeginCommand &begin : kBeginCommands) {
        if (command.starts_with(begin.prefix)) {
            beginDump(begin.mode, std::string_view(command).substr(begin.prefix.size(), kDumpNameLimit));
            return;
        }
    }
    // An ordinary line that happens to start with "*": it belongs in the capture.
    if (dumpActive())
        m_dumpText += raw;
}

void TTerminalScreen::beginDump(TDumpMode mode, std::string_view name)
{
    closeDump();
    m_dumpMode = TDumpMode::None;
    if (!isSafeDumpName(name)) {
        m_messages.push_back("Dump unable to open file - " + std::string(name));
        return;
    }
    const std::filesystem::path file = m_dumpFolder / std::string(name);
    // Non-blocking so that a FIFO planted under the name cannot hang the terminal.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        m_messages.push_back("Dump unable to write to file - " + std::string(name));
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_dumpFd = fd;
    m_dumpMode = mode;
    m_dumpText.clear();
}

// After a quiet capture the display shows where it ended, on a line of its own.
void TTerminalScreen::showEndDump(unsigned char lineEndChar)
{
    flushPending();
    insertAt(m_line, m_column, kEndDump);
    m_column += static_cast<int>(kEndDump.size());
    m_lastLineEnd = 0;
    newLine();
    m_lastLineEnd = lineEndChar;
}

void TTerminalScreen::closeDump()
{
    if (m_dumpFd < 0)
        return;
    flushDumpText();
    ::close(m_dumpFd);
    m_dumpFd = -1;
}

void TTerminalScreen::flushDumpText()
{
    if (m_dumpFd >= 0)
        writeAll(m_dumpFd, m_dumpText);
    m_dumpText.clear();
}

void TTerminalScreen::flushPending()
{
    if (m_pending.empty())
        return;
    insertAt(m_pendingLine, m_pendingColumn, m_pending);
    m_pending.clear();
}

void TTerminalScreen::insertAt(int line, int column, std::string_view text)
{
    std::string &target = m_lines[static_cast<std::size_t>(line - 1)];
    const auto offset = static_cast<std::size_t>(column - 1);
    markChanged(static_cast<std::size_t>(line - 1), std::min(offset, target.size()));
    if (target.size() < offset)
        target.resize(offset, ' ');
    if (offset == target.size())
        target.append(text);
    else
        target.insert(offset, text);
}

void TTerminalScreen::newLine()
{
    m_lines.emplace_back();
    m_line = static_cast<int>(m_lines.size());
    m_column = 1;
    markChanged(m_lines.size() - 1, 0);
    trimLines();
}

void TTerminalScreen::trimLines()
{
    const std::size_t limit = m_hexMode ? kHexLineLimit : kTextLineLimit;
    while (m_lines.size() > limit) {
        m_lines.pop_front();
        ++m_droppedTop;
        m_line = std::max(1, m_line - 1);
        m_pendingLine = std::max(1, m_pendingLine - 1);
        if (m_firstChanged > 0)
            --m_firstChanged;
        else
            m_firstColumn = 0; // the changed line went; the new first one counts as changed
    }
}

void TTerminalScreen::markChanged(std::size_t index, std::size_t offset)
{
    if (index < m_firstChanged) {
        m_firstChanged = index;
        m_firstColumn = offset;
    } else if (index == m_firstChanged) {
        m_firstColumn = std::min(m_firstColumn, offset);
    }
}

void TTerminalScreen::finishChunk()
{
    flushPending();
    flushDumpText();
    trimLines();
}

void TTerminalScreen::clear()
{
    m_droppedTop += m_lines.size();
    m_lines.assign(1, "_");
    m_firstChanged = 0;
    m_firstColumn = 0;
    m_pending.clear();
    m_line = 1;
    m_column = 1;
    m_pendingLine = 1;
    m_pendingColumn = 1;
}

std::string TTerminalScreen::text() const { return joinLines(m_lines); }

std::vector<std::string> TTerminalScreen::takeMessages() { return std::exchange(m_messages, {}); }

TScreenChanges TTerminalScreen::takeChanges()
{
    TScreenChanges changes{m_droppedTop, std::min(m_firstChanged, m_lines.size()), m_firstColumn};
    if (changes.firstChanged == m_lines.size())
        changes.firstColumn = 0;
    m_droppedTop = 0;
    m_firstChanged = m_lines.size();
    m_firstColumn = 0;
    return changes;
}

bool TTerminalScreen::noteReceiveEvent(bool gotData)
{
    if (gotData)
        m_noDataEvents = 0;
    ++m_noDataEvents;
    return m_noDataEvents > kLostPortEvents;
}

bool TTerminalScreen::saveLog(const std::filesystem::path &file) const
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const std::string &line : m_lines)
        out << line << '\n';
    out.flush();
    return static_cast<bool>(out);
}

bool TTerminalScreen::isSafeDumpName(std::string_view name)
{
    return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find("..") == std::string_view::npos;
}
