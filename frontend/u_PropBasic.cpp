// The PropBasic bridge: probing, running and reading the outside compiler (see u_PropBasic.h).
#include "u_PropBasic.h"

#include "child_process.h"

#include <algorithm>

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxVersion = 255;
constexpr std::size_t kVersionBytesRead = 1024;
constexpr std::string_view kDirective = "'{$QON ";

// The exit codes the probe asks for: two different ones, so that a program
// that always exits the same way is not taken for the compiler.
constexpr int kVerifyFirst = 123;
constexpr int kVerifySecond = 246;

// Exit codes from 11 up are run-time errors of the compiler itself.
constexpr int kFirstCrashCode = 11;

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDecimal(std::string_view text)
{
    // Nine digits keep the value inside an int.
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A task becomes a file next to the source, so its name must be a plain file
// name: nothing that leads into another folder.
bool isPlainFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string bareName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What follows `keyword` at the start of `body` when the keyword stands there
// as a word of its own; none otherwise.
std::optional<std::string_view> argumentAfter(std::string_view body, std::string_view keyword)
{
    if (!body.starts_with(keyword))
        return std::nullopt;
    body.remove_prefix(keyword.size());
    if (body.empty())
        return body;
    if (body.front() != ' ')
        return std::nullopt;
    return body.substr(1);
}

// The version as printed, without the line end and whatever else trails the
// last digit ("PropBasic Version 00.01.48 beta\n" gives "PropBasic Version 00.01.48").
std::string versionFrom(const std::string &output)
{
    std::string text = output.substr(0, std::min(output.size(), kVersionBytesRead)).substr(0, kMaxVersion);
    while (!text.empty() && !(text.back() >= '0' && text.back() <= '9'))
        text.pop_back();
    return text;
}

} // namespace

const char *BasicRunTimeError(int exitCode)
{
    switch (exitCode) {
    case 200: return "Division by Zero";
    case 217: return "Unhandled Exception";
    default: return "Unknown error number";
    }
}

void ForEachBasicOutputLine(std::string_view output, const std::function<void(std::string_view)> &onLine)
{
    constexpr int kNoPair = -1;
    std::size_t start = 0;
    int pairEnd = kNoPair; // the character that would complete the last line end's pair
    for (std::size_t i = 0; i < output.size(); ++i) {
        const int c = static_cast<unsigned char>(output[i]);
        if (c == pairEnd) {
            pairEnd = kNoPair;
            start = i + 1;
            continue;
        }
        pairEnd = kNoPair;
        if (c != '\r' && c != '\n')
            continue;
        onLine(output.substr(start, std::min(i - start, kMaxLine)));
        pairEnd = c == '\r' ? '\n' : '\r';
        start = i + 1;
    }
    if (start < output.size())
        onLine(output.substr(start, std::min(output.size() - start, kMaxLine)));
}

TBasicCompiler::TBasicCompiler(std::string binary) : m_binary(std::move(binary))
{
}

void TBasicCompiler::setTimeLimits(int probeMs, int runMs)
{
    m_probeLimitMs = probeMs;
    m_runLimitMs = runMs;
}

bool TBasicCompiler::probe(const std::vector<std::string> &arguments, bool captureOutput, int &exitCode,
                           std::string *output) const
{
    std::vector<std::string> argv{m_binary};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    TChildOptions options;
    options.captureOutput = captureOutput;
    options.outputLimit = 64u << 10; // a version line; more is not read
    options.timeLimitMs = m_probeLimitMs;
    TChildRun run = RunChild(argv, options);
    if (!run.started || run.timedOut)
        return false;
    exitCode = run.exitCode;
    if (output)
        *output = std::move(run.output);
    return true;
}

bool TBasicCompiler::Verify()
{
    int code = -1;
    if (!probe({"/verify", std::to_string(kVerifyFirst)}, false, code, nullptr) || code != kVerifyFirst)
        return false;
    if (!probe({"/verify", std::to_string(kVerifySecond)}, false, code, nullptr) || code != kVerifySecond)
        return false;
    std::string version;
    if (!probe({"/sversion"}, true, code, &version) || code != 0)
        return false;
    m_versionText = versionFrom(version);
    return probe({"/interface"}, false, code, nullptr) && code >= 1;
}

void TBasicCompiler::SetSource(const std::string &file)
{
    m_sourceFile = file;
    const std::size_t slash = file.rfind('/');
    // A bare name lies in the current folder; "./" keeps the task names in the
    // form the compiler asks for them ("./" + name).
    m_outputDir = slash == std::string::npos ? "./" : file.substr(0, slash + 1);
    m_baseName = bareName(file);
    const std::size_t dot = m_baseName.rfind('.');
    if (dot != std::string::npos && dot > 0)
        m_baseName.resize(dot);
}

void TBasicCompiler::Run()
{
    m_messages.clear();
    m_tasks.clear();
    m_output.clear();
    TChildOptions options;
    options.captureOutput = true;
    options.joinErrorOutput = true;
    options.timeLimitMs = m_runLimitMs;
    TChildRun run = RunChild({m_binary, m_sourceFile, "/qon"}, options);
    m_exitCode = run.started ? run.exitCode : -1;
    if (!run.started)
        return;
    m_output = std::move(run.output);
    startTasks();
    if (run.timedOut) {
        const int seconds = (m_runLimitMs + 999) / 1000;
        m_messages.push_back({"PropBasic compiler gave no result within " + std::to_string(seconds) +
                                  " s and was stopped",
                              std::nullopt, true});
    } else if (run.outputOverflow) {
        m_messages.push_back({"PropBasic compiler wrote more than " + std::to_string(options.outputLimit >> 20) +
                                  " MB of output and was stopped",
                              std::nullopt, true});
    } else if (m_exitCode >= kFirstCrashCode) {
        addCrashMessage();
    } else {
        ParseOutput(m_output);
    }
}

bool TBasicCompiler::succeeded() const
{
    return m_exitCode == 0 &&
           std::none_of(m_messages.begin(), m_messages.end(), [](const TBasicMessage &m) { return m.error; });
}

void TBasicCompiler::addCrashMessage()
{
    m_messages.push_back({kBasicCrashed + std::to_string(m_exitCode) + " : " + BasicRunTimeError(m_exitCode),
                          std::nullopt, true});
}

void TBasicCompiler::startTasks()
{
    m_tasks.clear();
    m_tasks.push_back({m_outputDir + m_baseName + ".spin", {}, {}});
}

int TBasicCompiler::startTask(std::string_view name)
{
    name = trimmed(name);
    if (!isPlainFileName(name)) {
        // Its lines are dropped: they cannot go into a file of that name.
        m_messages.push_back({kBasicBogusData, std::nullopt, true});
        return -1;
    }
    m_tasks.push_back({m_outputDir + std::string(name) + ".spin", {}, {}});
    return int(m_tasks.size()) - 1;
}

void TBasicCompiler::ParseOutput(std::string_view output)
{
    startTasks();
    int current = 0; // index into m_tasks; -1 while lines are being dropped
    ForEachBasicOutputLine(output, [&](std::string_view line) {
        if (line.starts_with(kDirective)) {
            directive(line.substr(kDirective.size()), current);
        } else if (current >= 0) {
            std::string &text = m_tasks[std::size_t(current)].text;
            text.append(line);
            text.push_back('\n');
        }
    });
}

// TASK name | ENDTASK | ERROR … | WARNING … | PATH folder; anything else is
// ignored.  The directive ends at "}" (or at the end of the line).
void TBasicCompiler::directive(std::string_view line, int &currentTask)
{
    const std::string_view body = line.substr(0, line.find('}'));
    if (auto name = argumentAfter(body, "TASK")) {
        currentTask = startTask(*name);
    } else if (argumentAfter(body, "ENDTASK")) {
        currentTask = 0;
    } else if (auto error = argumentAfter(body, "ERROR")) {
        addMessage("ERROR", *error);
    } else if (auto warning = argumentAfter(body, "WARNING")) {
        addMessage("WARNING", *warning);
    } else if (auto path = argumentAfter(body, "PATH")) {
        if (currentTask >= 0)
            m_tasks[std::size_t(currentTask)].path = std::string(*path);
    }
}

// "12,/home/dev/prog.pbas,Unknown command" → "prog.pbas(12,0) ERROR : Unknown command"
// pointing at line 12, column 1 of /home/dev/prog.pbas.
void TBasicCompiler::addMessage(std::string_view word, std::string_view body)
{
    const bool error = word == "ERROR";
    const std::size_t firstComma = body.find(',');
    const std::size_t secondComma = firstComma == std::string_view::npos ? firstComma : body.find(',', firstComma + 1);
    if (secondComma == std::string_view::npos || !isDecimal(body.substr(0, firstComma))) {
        m_messages.push_back({kBasicBogusData, std::nullopt, error});
        return;
    }
    const int line = std::stoi(std::string(body.substr(0, firstComma)));
    const std::string file(body.substr(firstComma + 1, secondComma - firstComma - 1));
    const std::string text = bareName(file) + "(" + std::to_string(line) + ",0) " + std::string(word) + " : " +
                             std::string(body.substr(secondComma + 1));
    m_messages.push_back({text, TErrorPointer{1, line, file}, error});
}
