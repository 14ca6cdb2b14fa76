// Hexadecimal bytes typed by the user, and the short log of received bytes
// that the terminal's hex input window shows above its input line.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

struct THexInput {
    std::string bytes; // the values to send, in order
    std::string error; // the message to show; empty when the text parsed
    bool ok() const { return error.empty(); }
};

// Parses hexadecimal values separated by spaces ("1 A ff" gives 01 0A FF);
// each value keeps its low 8 bits. On an error nothing is to be sent.
THexInput parseHexInput(std::string_view text);

// Received bytes as ": "-prefixed lines of sixteen "XX " cells, newest last,
// at most kMaxLines lines.
class THexLog {
public:
    static constexpr std::size_t kMaxLines = 15;
    void add(std::string_view bytes);
    void clear() { m_lines.clear(); }
    const std::deque<std::string> &lines() const { return m_lines; }
    std::string text() const; // the lines joined with '\n'

private:
    std::deque<std::string> m_lines;
};
