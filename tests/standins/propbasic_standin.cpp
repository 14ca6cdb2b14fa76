// A stand-in for the outside PropBasic compiler, for tests only.
//
// It answers the probes the environment makes and "compiles" a tiny part of
// PropBasic into Spin the way the real compiler reports it: Spin on standard
// output, '{$QON TASK name} / '{$QON ENDTASK } around each task's file,
// '{$QON ERROR line,file,message} and WARNING lines, exit code 0 when all
// went well and 1 after errors.
//
//   propbasic_standin /verify N       exits with N
//   propbasic_standin /sversion       prints its version, exits with 0
//   propbasic_standin /interface      prints the interface it speaks, exits with 2
//   propbasic_standin FILE /qon       compiles FILE
//
// Understood statements (any letter case): DEVICE P8X32A, <clock>, <pll>;
// XIN <hz>; PROGRAM <label>; <label>:; GOTO <label>; END; TASK <name> …
// ENDTASK; comments (') and blank lines.  Anything else is "Unknown command".
// Comments starting with 'standin steer the test:
//   'standin exit N        print a run-time error and exit with N at once
//   'standin hang          never finish
//   'standin crlf          end output lines with CR LF instead of LF
//   'standin warning TEXT  report TEXT as a warning at this line
//   'standin bogus         report an error whose line number is not a number
//   'standin spin TEXT     put TEXT into the current Spin file as it is
//   'standin flood N       write N bytes of binary noise after the Spin text
// The environment variable QON_STANDIN_FAULT makes one probe answer wrongly:
// "always123" (every call exits with 123), "verify246", "sversion", "interface".
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string fault()
{
    const char *f = std::getenv("QON_STANDIN_FAULT");
    return f ? f : "";
}

std::string upper(std::string s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The first word (upper case) and the rest of a line.
std::pair<std::string, std::string> split(const std::string &line)
{
    const auto space = line.find_first_of(" \t");
    if (space == std::string::npos)
        return {upper(line), {}};
    return {upper(line.substr(0, space)), trim(line.substr(space))};
}

int probe(const std::string &option, const char *argument)
{
    const std::string f = fault();
    if (f == "always123")
        return 123;
    if (option == "/verify" && argument)
        return f == "verify246" && std::string(argument) == "246" ? 0 : std::atoi(argument);
    if (option == "/sversion") {
        std::fputs("PropBasic Version 00.01.48 stand-in\r\n", stdout);
        return f == "sversion" ? 1 : 0;
    }
    if (option == "/interface") {
        std::fputs("qon interface 1\n", stdout);
        return f == "interface" ? 0 : 2;
    }
    std::fputs("usage: propbasic_standin FILE /qon\n", stderr);
    return 1;
}

struct TTask {
    std::string name;
    std::vector<std::string> lines;
};

class TStandIn {
public:
    explicit TStandIn(std::string file) : m_file(std::move(file)) {}
    int compile();

private:
    void statement(const std::string &line);
    void steer(const std::string &command);
    void emit(const std::string &line) { m_out += line + m_lineEnd; }
    void message(const char *word, int line, const std::string &text)
    {
        emit("'{$QON " + std::string(word) + " " + std::to_string(line) + "," + m_file + "," + text + "}");
    }
    std::vector<std::string> &current() { return m_inTask ? m_tasks.back().lines : m_main; }
    void writeSpin();

    std::string m_file;
    std::string m_out;
    std::string m_lineEnd = "\n";
    int m_lineNo = 0;
    int m_errors = 0;
    bool m_inTask = false;
    long m_flood = 0;
    std::string m_clock;
    std::string m_xin;
    std::vector<std::string> m_main;
    std::vector<TTask> m_tasks;
};

void TStandIn::steer(const std::string &command)
{
    const auto [word, rest] = split(command);
    if (word == "EXIT") {
        std::fputs("Runtime error at $0804A1C3\n", stdout);
        std::fflush(stdout);
        std::_Exit(std::atoi(rest.c_str()));
    } else if (word == "HANG") {
        for (;;)
            pause();
    } else if (word == "CRLF") {
        m_lineEnd = "\r\n";
    } else if (word == "WARNING") {
        message("WARNING", m_lineNo, rest);
    } else if (word == "BOGUS") {
        emit("'{$QON ERROR twelve," + m_file + ",Garbled}");
        ++m_errors;
    } else if (word == "SPIN") {
        current().push_back(rest);
    } else if (word == "FLOOD") {
        m_flood = std::atol(rest.c_str());
    }
}

void TStandIn::statement(const std::string &line)
{
    const auto [word, rest] = split(line);
    if (word == "DEVICE") {
        // "P8X32A, XTAL1, PLL16X" → "xtal1 + pll16x"
        std::string clock;
        std::size_t start = rest.find(',');
        while (start != std::string::npos) {
            const std::size_t next = rest.find(',', start + 1);
            const std::string part = trim(rest.substr(start + 1, next == std::string::npos ? next : next - start - 1));
            clock += (clock.empty() ? "" : " + ") + std::string(part);
            start = next;
        }
        std::transform(clock.begin(), clock.end(), clock.begin(), [](char c) { return char(std::tolower(c)); });
        m_clock = clock;
    } else if (word == "XIN") {
        m_xin = rest;
    } else if (word == "TASK" && !rest.empty() && !m_inTask) {
        m_tasks.push_back({rest, {}});
        m_inTask = true;
    } else if (word == "ENDTASK" && m_inTask) {
        m_inTask = false;
    } else if (word == "PROGRAM" || word == "GOTO" || word == "END" || (rest.empty() && word.back() == ':')) {
        // Control flow: the generated Spin loops for ever anyway.
    } else {
        message("ERROR", m_lineNo, "Unknown command");
        ++m_errors;
    }
}

void TStandIn::writeSpin()
{
    emit("' Generated from " + m_file);
    if (!m_clock.empty() || !m_xin.empty()) {
        emit("CON");
        if (!m_clock.empty())
            emit("  _clkmode = " + m_clock);
        if (!m_xin.empty())
            emit("  _xinfreq = " + m_xin);
    }
    // Each task is an object of its own, written between the main file's
    // blocks so that the main file continues after ENDTASK.
    for (const TTask &task : m_tasks) {
        emit("'{$QON TASK " + task.name + "}");
        emit("PUB Start");
        emit("  repeat");
        for (const std::string &l : task.lines)
            emit(l);
        emit("'{$QON ENDTASK }");
    }
    if (!m_tasks.empty()) {
        emit("OBJ");
        for (const TTask &task : m_tasks)
            emit("  " + task.name + " : \"" + task.name + "\"");
    }
    emit("PUB Start");
    emit("  repeat");
    for (const std::string &l : m_main)
        emit(l);
}

int TStandIn::compile()
{
    std::ifstream in(m_file, std::ios::binary);
    if (!in) {
        message("ERROR", 0, "Unable to open file");
        std::fputs(m_out.c_str(), stdout);
        return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
        ++m_lineNo;
        const std::string text = trim(line);
        if (upper(text).rfind("'STANDIN ", 0) == 0)
            steer(trim(text.substr(9)));
        else if (!text.empty() && text[0] != '\'')
            statement(text);
    }
    if (m_errors == 0)
        writeSpin();
    std::fwrite(m_out.data(), 1, m_out.size(), stdout);
    for (long i = 0; i < m_flood; ++i)
        std::fputc("\0\xFF\r\x80\n\x1B\xE9z"[i % 8], stdout);
    return m_errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[2]) == "/qon" && fault() != "always123")
        return TStandIn(argv[1]).compile();
    if (argc < 2)
        return probe("", nullptr);
    return probe(argv[1], argc > 2 ? argv[2] : nullptr);
}
