// The PropBasic bridge against the stand-in compiler: the four probes and each way they
// fail, a run with and without TASK sections, message lines and their positions, the
// crash codes, CR LF output, a compiler that hangs or floods, and output of any bytes.
#include "u_PropBasic.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {
namespace fs = std::filesystem;

const char *const kStandIn = QON_PROPBASIC_STANDIN;

// Sets QON_STANDIN_FAULT for the stand-ins started while it lives.
class TFault {
public:
    // An empty fault string leaves the variable unset, so cases with "" run without any fault. The
    // destructor unsets it either way, so one loop case's fault never reaches the next.
    explicit TFault(const char *fault)
    {
        if (*fault)
            setenv("QON_STANDIN_FAULT", fault, 1);
    }
    ~TFault() { unsetenv("QON_STANDIN_FAULT"); }
};

// Members are built in declaration order, so the folder exists before the bridge is made and the
// source is written. The whole compile runs in the constructor, so tests only read results.
struct TRun {
    TempDir dir;
    TBasicCompiler bridge{kStandIn};
    std::string source;

    // Compiles `text` as prog.pbas with the stand-in.
    explicit TRun(const std::string &text, int runLimitMs = 20000)
    {
        // The full path is kept because the main Spin file's first line names the source by this
        // path, as the expected texts show.
        source = dir.write("prog.pbas", text).string();
        bridge.SetSource(source);
        // The second limit is the run limit. The hang test passes 300 here and expects a message
        // that says 1 s.
        bridge.setTimeLimits(5000, runLimitMs);
        bridge.Run();
    }
    // outputDir() is compared with this, so the bridge's output folder is expected to end in a
    // slash.
    std::string dirText() const { return dir.path().string() + "/"; }
};

// Collects the message texts in order, so a whole list can be checked with one EXPECT_EQ.
std::vector<std::string> messageTexts(const TBasicCompiler &bridge)
{
    std::vector<std::string> out;
    for (const TBasicMessage &m : bridge.messages())
        out.push_back(m.text);
    return out;
}

// Copies each line that ForEachBasicOutputLine hands to the callback, since the callback only gets
// a view.
std::vector<std::string> linesOf(std::string_view output)
{
    std::vector<std::string> lines;
    ForEachBasicOutputLine(output, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

} // namespace

TEST(PropBasicProbe, StandInPassesAndReportsItsVersion)
{
    TBasicCompiler bridge(kStandIn);
    // ASSERT rather than EXPECT, so a failed probe ends the test before the version text is
    // compared.
    ASSERT_TRUE(bridge.Verify());
    // "PropBasic Version 00.01.48 stand-in\r\n": what trails the last digit goes.
    EXPECT_EQ(bridge.versionText(), "PropBasic Version 00.01.48");
}

TEST(PropBasicProbe, EachFailingStepFailsTheProbe)
{
    struct TCase {
        const char *name;
        std::string binary;
        const char *fault;
    };
    TempDir dir;
    // The script itself is valid, so its case fails only because the file lacks execute
    // permission, as its name says.
    const fs::path notExecutable = dir.write("propbasic", "#!/bin/sh\nexit 0\n");
    const TCase cases[] = {
        {"missing binary", (dir.path() / "nothing-here").string(), ""},
        {"not executable", notExecutable.string(), ""},
        {"empty path", "", ""},
        {"a folder", dir.path().string(), ""},
        {"exits 123 for every argument", kStandIn, "always123"},
        {"second verify code wrong", kStandIn, "verify246"},
        {"version probe fails", kStandIn, "sversion"},
        {"interface probe exits 0", kStandIn, "interface"},
    };
    for (const TCase &c : cases) {
        // Made inside the loop body, so each case's fault is unset before the next case starts.
        TFault fault(c.fault);
        TBasicCompiler bridge(c.binary);
        EXPECT_FALSE(bridge.Verify()) << c.name;
    }
}

TEST(PropBasicProbe, ArgumentsAreNeverSeenByAShell)
{
    // A path with a space and shell characters names one program, nothing more.
    TempDir dir;
    // The folder name holds a space and a semicolon, and the file name holds a command
    // substitution. A shell would split these or run them.
    const fs::path odd = dir.path() / "my tools; touch pwned";
    fs::create_directory(odd);
    fs::copy_file(kStandIn, odd / "propbasic $(id)");
    TBasicCompiler bridge((odd / "propbasic $(id)").string());
    EXPECT_TRUE(bridge.Verify());
    // pwned is looked for both in the working folder and in the temporary folder, where a command
    // run by a shell could have made it.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST(PropBasicRun, OutputWithoutTasksIsOneSpinFileNamedAfterTheSource)
{
    TRun run("DEVICE P8X32A, XTAL1, PLL16X\nXIN 5_000_000\nPROGRAM Start\nStart:\nGOTO Start\nEND\n");
    EXPECT_EQ(run.bridge.exitCode(), 0);
    EXPECT_TRUE(run.bridge.succeeded());
    EXPECT_TRUE(run.bridge.messages().empty());
    // Without TASK sections the bridge still yields exactly one task: the main file in the
    // source's folder, named after the source with .spin.
    ASSERT_EQ(run.bridge.tasks().size(), 1u);
    EXPECT_EQ(run.bridge.outputDir(), run.dirText());
    EXPECT_EQ(run.bridge.baseName(), "prog");
    EXPECT_EQ(run.bridge.tasks()[0].fileName, run.dirText() + "prog.spin");
    EXPECT_EQ(run.bridge.tasks()[0].text, "' Generated from " + run.source +
                                              "\nCON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\n"
                                              "PUB Start\n  repeat\n");
}

TEST(PropBasicRun, TaskSectionsBecomeFilesBesideTheSource)
{
    // Each 'standin spin line puts the rest of its line into the Spin output at that point, once
    // inside Blinker and once after the tasks, as the expected texts show.
    TRun run("TASK Blinker\n'standin spin ' blinker body\nENDTASK\nTASK Reader\nENDTASK\n"
             "'standin spin ' main body\n");
    ASSERT_TRUE(run.bridge.succeeded());
    const auto &tasks = run.bridge.tasks();
    // The main file comes first, then one file per TASK in source order, so two sections give 3.
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].fileName, run.dirText() + "prog.spin");
    EXPECT_EQ(tasks[1].fileName, run.dirText() + "Blinker.spin");
    EXPECT_EQ(tasks[2].fileName, run.dirText() + "Reader.spin");
    EXPECT_EQ(tasks[1].text, "PUB Start\n  repeat\n' blinker body\n");
    EXPECT_EQ(tasks[2].text, "PUB Start\n  repeat\n");
    // The main file goes on after each ENDTASK.
    EXPECT_EQ(tasks[0].text, "' Generated from " + run.source +
                                 "\nOBJ\n  Blinker : \"Blinker\"\n  Reader : \"Reader\"\nPUB Start\n  repeat\n"
                                 "' main body\n");
}

TEST(PropBasicRun, ErrorAndWarningLinesPointIntoTheSource)
{
    TRun run("PROGRAM Start\n'standin warning Variable not used\nFROB 3\n");
    // The error alone decides exit code 1 and the failure; the earlier warning does not.
    EXPECT_EQ(run.bridge.exitCode(), 1);
    EXPECT_FALSE(run.bridge.succeeded());
    const auto &m = run.bridge.messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "prog.pbas(2,0) WARNING : Variable not used");
    EXPECT_FALSE(m[0].error);
    EXPECT_EQ(m[1].text, "prog.pbas(3,0) ERROR : Unknown command");
    EXPECT_TRUE(m[1].error);
    EXPECT_EQ(m[1].pointer, (TErrorPointer{1, 3, run.source}));
}

TEST(PropBasicRun, CrashCodesGiveOneMessageAndNoParsing)
{
    struct TCase {
        int code;
        const char *text;
    };
    // Codes 200 and 217 get their names, and 11 gets "Unknown error number". Each case gives
    // exactly one message and one empty main task, with nothing parsed.
    const TCase cases[] = {
        {200, "Compiler crashed with run time error : 200 : Division by Zero"},
        {217, "Compiler crashed with run time error : 217 : Unhandled Exception"},
        {11, "Compiler crashed with run time error : 11 : Unknown error number"},
    };
    for (const TCase &c : cases) {
        TRun run("'standin exit " + std::to_string(c.code) + "\n");
        EXPECT_EQ(run.bridge.exitCode(), c.code);
        EXPECT_EQ(messageTexts(run.bridge), std::vector<std::string>{c.text});
        EXPECT_EQ(run.bridge.tasks().size(), 1u) << c.code;
        // The guard lets a missing task fail only the size check above, instead of indexing past
        // the end.
        if (!run.bridge.tasks().empty()) {
            EXPECT_EQ(run.bridge.tasks()[0].text, "");
        }
        EXPECT_FALSE(run.bridge.succeeded());
    }
    // Below 11 the output is read as usual.
    TRun low("'standin exit 10\n");
    EXPECT_EQ(low.bridge.exitCode(), 10);
    // Exit 10 with nothing to parse adds no message, yet the run still does not succeed.
    EXPECT_TRUE(low.bridge.messages().empty());
    EXPECT_FALSE(low.bridge.succeeded());
}

TEST(PropBasicRun, CrLfAndLfOutputGiveTheSameFiles)
{
    const std::string program = "TASK T\nENDTASK\nPROGRAM Start\n'standin warning w\n";
    TRun lf(program);
    TRun crlf("'standin crlf\n" + program);
    // This proves the two outputs really differ, so equal files below come from the line reading
    // and not from identical input.
    ASSERT_NE(lf.bridge.output(), crlf.bridge.output());
    ASSERT_EQ(lf.bridge.tasks().size(), crlf.bridge.tasks().size());
    // Each source is named in the first line of the main file; the rest must match.
    const auto afterFirstLine = [](const std::string &text) { return text.substr(text.find('\n')); };
    EXPECT_EQ(afterFirstLine(lf.bridge.tasks()[0].text), afterFirstLine(crlf.bridge.tasks()[0].text));
    for (std::size_t i = 1; i < lf.bridge.tasks().size(); ++i)
        EXPECT_EQ(lf.bridge.tasks()[i].text, crlf.bridge.tasks()[i].text);
    EXPECT_EQ(crlf.bridge.messages()[0].text, "prog.pbas(5,0) WARNING : w");
}

TEST(PropBasicRun, MissingBinaryLeavesMinusOneAndNoMessage)
{
    TBasicCompiler bridge("/nonexistent/propbasic");
    bridge.SetSource("/tmp/prog.pbas");
    bridge.Run();
    // -1 marks a compiler that never started. Unlike the crash, hang and size cases, no message is
    // added.
    EXPECT_EQ(bridge.exitCode(), -1);
    EXPECT_TRUE(bridge.messages().empty());
    EXPECT_FALSE(bridge.succeeded());
}

TEST(PropBasicRun, AHangingCompilerIsStoppedWithAMessage)
{
    const auto start = std::chrono::steady_clock::now();
    TRun run("'standin hang\n", 300);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(messageTexts(run.bridge),
              std::vector<std::string>{"PropBasic compiler gave no result within 1 s and was stopped"});
    EXPECT_FALSE(run.bridge.succeeded());
}

TEST(PropBasicRun, NoiseInTheOutputIsReadAsText)
{
    // 100 000 bytes of NULs, CRs, LFs and bytes above 127 after the Spin text.
    TRun run("'standin flood 100000\n");
    EXPECT_TRUE(run.bridge.succeeded());
    EXPECT_GT(run.bridge.output().size(), 100000u);
    // A NUL followed by 0xFF inside the main task shows that such bytes stay in the Spin text
    // rather than ending it.
    EXPECT_NE(run.bridge.tasks()[0].text.find(std::string("\0\xFF", 2)), std::string::npos);
}

TEST(PropBasicRun, OutputPastTheLimitStopsTheCompiler)
{
    // 20 000 000 bytes is past the 16 MB that the message names, so the run is stopped with
    // exactly that one message.
    TRun run("'standin flood 20000000\n");
    EXPECT_EQ(messageTexts(run.bridge),
              std::vector<std::string>{"PropBasic compiler wrote more than 16 MB of output and was stopped"});
    EXPECT_FALSE(run.bridge.succeeded());
}

TEST(PropBasicOutput, LinesEndAtCrOrLfAndPairsCountOnce)
{
    struct TCase {
        const char *name;
        std::string output;
        std::vector<std::string> lines;
    };
    // "LF CR" counts as one line end, while "CR CR" counts as two. Empty lines between ends are
    // kept, a NUL is ordinary text, and empty output gives no lines.
    const TCase cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF CR", "a\n\rb", {"a", "b"}},
        {"lone CR", "a\rb", {"a", "b"}},
        {"empty lines kept", "a\r\n\r\nb\n\nc", {"a", "", "b", "", "c"}},
        {"CR CR is two ends", "a\r\rb", {"a", "", "b"}},
        {"NUL is text", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
        {"nothing", "", {}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(linesOf(c.output), c.lines) << c.name;
    // A 300-character line comes back cut to 255 characters, and the text after its line end still
    // forms the next line.
    EXPECT_EQ(linesOf(std::string(300, 'x') + "\ny"), (std::vector<std::string>{std::string(255, 'x'), "y"}));
}

TEST(PropBasicOutput, DirectivesAndMessages)
{
    struct TCase {
        const char *name;
        std::string line;
        std::string message; // empty: none
        std::optional<TErrorPointer> pointer;
    };
    // A directive with unreadable fields, no file or an overflowing line number gives
    // kBasicBogusData. An unknown keyword, or one with letters attached, gives no message at all.
    // The closing brace is optional, and commas inside the message text are kept.
    const TCase cases[] = {
        {"error", "'{$QON ERROR 12,/home/dev/prog.pbas,Unknown command}",
         "prog.pbas(12,0) ERROR : Unknown command", TErrorPointer{1, 12, "/home/dev/prog.pbas"}},
        {"warning without brace", "'{$QON WARNING 7,lib.pbas,Odd, but fine",
         "lib.pbas(7,0) WARNING : Odd, but fine", TErrorPointer{1, 7, "lib.pbas"}},
        {"line not a number", "'{$QON ERROR twelve,prog.pbas,x}", kBasicBogusData, std::nullopt},
        {"no file", "'{$QON ERROR 12}", kBasicBogusData, std::nullopt},
        {"huge line number", "'{$QON ERROR 99999999999,p.pbas,x}", kBasicBogusData, std::nullopt},
        {"unknown directive", "'{$QON FROB 1,2,3}", "", std::nullopt},
        {"keyword must stand alone", "'{$QON ERRORS 1,a,b}", "", std::nullopt},
    };
    for (const TCase &c : cases) {
        TBasicCompiler bridge("unused");
        bridge.SetSource("/home/dev/prog.pbas");
        // The line is fed straight to ParseOutput with its line end, so no compiler runs and only
        // this directive has any effect.
        bridge.ParseOutput(c.line + "\n");
        if (c.message.empty()) {
            EXPECT_TRUE(bridge.messages().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(bridge.messages().size(), 1u) << c.name;
        EXPECT_EQ(bridge.messages()[0].text, c.message) << c.name;
        EXPECT_EQ(bridge.messages()[0].pointer, c.pointer) << c.name;
        // The directive line is not copied into the main task, so the main text stays empty.
        EXPECT_EQ(bridge.tasks()[0].text, "") << c.name;
    }
}

TEST(PropBasicOutput, TaskNamesPathsAndEndTaskForms)
{
    TBasicCompiler bridge("unused");
    bridge.SetSource("prog.pbas");
    // The task name is trimmed of blanks, PATH sets the open task's path, ENDTASK may carry a
    // trailing blank, and main text resumes after each ENDTASK.
    bridge.ParseOutput("main 1\n'{$QON TASK  Blink }\n'{$QON PATH /opt/lib}\nblink\n'{$QON ENDTASK}\nmain 2\n"
                       "'{$QON TASK ../../etc/evil}\ndropped\n'{$QON ENDTASK }\nmain 3\n");
    const auto &tasks = bridge.tasks();
    ASSERT_EQ(tasks.size(), 2u);
    // With a bare source name, the output folder becomes "./".
    EXPECT_EQ(tasks[0].fileName, "./prog.spin");
    EXPECT_EQ(tasks[0].text, "main 1\nmain 2\nmain 3\n");
    EXPECT_EQ(tasks[1].fileName, "./Blink.spin");
    EXPECT_EQ(tasks[1].text, "blink\n");
    EXPECT_EQ(tasks[1].path, "/opt/lib");
    // A task name that leads out of the folder is refused.
    EXPECT_EQ(messageTexts(bridge), std::vector<std::string>{kBasicBogusData});
}

TEST(PropBasicOutput, RandomBytesNeverBreakTheReader)
{
    // A fixed seed, so a failing round repeats the same bytes.
    std::mt19937 random(18);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 50; ++round) {
        std::string output;
        for (int i = 0; i < 4000; ++i)
            output.push_back(char(byte(random)));
        // Directive starts scattered through the noise.
        for (int i = 0; i < 20; ++i)
            output.insert(std::size_t(byte(random)) * 15, i % 2 ? "\n'{$QON ERROR " : "\n'{$QON TASK ");
        TBasicCompiler bridge("unused");
        bridge.SetSource("/p/prog.pbas");
        bridge.ParseOutput(output);
        ASSERT_FALSE(bridge.tasks().empty());
        for (const TBasicTask &task : bridge.tasks())
            EXPECT_EQ(task.fileName.rfind("/p/", 0), 0u);
    }
}
