// The bridge to the outside PropBasic compiler.
//
// PropBasic sources (.pbas) are compiled by a separate program that writes Spin to its
// standard output.  Comment lines of the form '{$QON ...} in that output split it into
// Spin files (tasks) and carry the compiler's error and warning messages:
//
//     '{$QON TASK Blinker}          following lines belong to Blinker.spin
//     '{$QON ENDTASK }              back to the main file
//     '{$QON PATH /some/folder}     a path recorded for the current task
//     '{$QON ERROR 12,/home/dev/prog.pbas,Unknown command}
//     '{$QON WARNING 3,/home/dev/prog.pbas,Variable not used}
//
// `Verify` asks a configured program whether it is such a compiler (four probes with
// fixed arguments and exit codes); `Run` compiles one file and turns the output into
// tasks (the main task, named after the source file, always first) and message lines
// such as "prog.pbas(12,0) ERROR : Unknown command" that point at the source.
//
// The program is started without a shell, with its arguments as a list, and never waited
// for longer than a time limit.  Output of any size or content is read safely: lines are
// cut at 255 characters and at most 16 MB are kept.
#pragma once

#include "error_pointer.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TBasicMessage {
    std::string text;
    std::optional<TErrorPointer> pointer; // none for messages without a place
    bool error = false;                     // an ERROR (or a crash), not a warning
};

// One generated Spin file.
struct TBasicTask {
    std::string fileName; // outputDir + task name + ".spin" (the main task: baseName)
    std::string text;     // its Spin lines, each ended by a line feed
    std::string path;     // what a PATH directive gave, empty otherwise
};

// Texts of the bridge's own messages.
inline constexpr const char *kBasicBogusData = "Compiler fed us bogus data. Perhaps it crashed?";
inline constexpr const char *kBasicCrashed = "Compiler crashed with run time error : ";

class TBasicCompiler {
public:
    explicit TBasicCompiler(std::string binary);

    // The probe: "/verify 123" and "/verify 246" must exit with those codes,
    // "/sversion" with 0 (its output gives versionText), "/interface" with 1 or more.
    bool Verify();
    // Sets sourceFile, outputDir (with its trailing "/") and baseName.
    void SetSource(const std::string &file);
    // Compiles sourceFile; fills exitCode, output, messages and tasks.
    void Run();
    // Splits compiler output into tasks and messages (what Run does after a normal exit).
    void ParseOutput(std::string_view output);
    // True after a run that exited with 0 and reported no error.
    bool succeeded() const;

    // Time limits in milliseconds: each probe step, and a whole compile.
    void setTimeLimits(int probeMs, int runMs);

    const std::string &binary() const { return m_binary; }
    const std::string &sourceFile() const { return m_sourceFile; }
    const std::string &outputDir() const { return m_outputDir; }
    const std::string &baseName() const { return m_baseName; }
    int exitCode() const { return m_exitCode; }
    const std::string &output() const { return m_output; }
    const std::vector<TBasicMessage> &messages() const { return m_messages; }
    const std::vector<TBasicTask> &tasks() const { return m_tasks; }
    const std::string &versionText() const { return m_versionText; }

private:
    bool probe(const std::vector<std::string> &arguments, bool captureOutput, int &exitCode,
               std::string *output) const;
    void startTasks();
    void directive(std::string_view line, int &currentTask);
    int startTask(std::string_view name);
    void addMessage(std::string_view word, std::string_view body);
    void addCrashMessage();

    std::string m_binary;
    std::string m_sourceFile;
    std::string m_outputDir;
    std::string m_baseName;
    int m_exitCode = -1; // -1 when the program could not be started
    std::string m_output;
    std::vector<TBasicMessage> m_messages;
    std::vector<TBasicTask> m_tasks;
    std::string m_versionText;
    int m_probeLimitMs = 5000;
    int m_runLimitMs = 60000;
};

// Crash descriptions by exit code: 200 "Division by Zero", 217 "Unhandled Exception",
// anything else "Unknown error number".
const char *BasicRunTimeError(int exitCode);

// Calls `onLine` with every line of the output: a line ends at a carriage return or a
// line feed, the second character of a CR LF or LF CR pair ends nothing, and each line
// keeps at most 255 characters.  The lines are views into `output`.
void ForEachBasicOutputLine(std::string_view output, const std::function<void(std::string_view)> &onLine);
