// The plain logic under the compile window: the worker hand-over and its watchdog,
// the busy spots, the compiler's settings and options, the message lines and the
// save offers. The window itself is tested in tests/ide (tst_compilerform).
#include "CompileSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TError diagnostic(int line, int column, const std::string &text)
{
    TError error;
    error.line = line;
    error.column = column;
    error.text = text;
    error.sourcePath = "/src/Main.spin";
    return error;
}

} // namespace

TEST(CompileSession, MailboxKeepsTheFirstTextUntilShown)
{
    THandOver handOver;
    handOver.postText("Main");
    handOver.postText("Child"); // dropped: the slot is full
    EXPECT_TRUE(handOver.textPending());
    EXPECT_EQ(handOver.takeText(), "Main");
    EXPECT_FALSE(handOver.textPending());
    handOver.postText("Other");
    EXPECT_EQ(handOver.takeText(), "Other");
    handOver.pulse();
    handOver.pulse();
    EXPECT_EQ(handOver.pulses(), 2u);
    handOver.resetPulses();
    EXPECT_EQ(handOver.pulses(), 0u);
}

TEST(CompileSession, WaitShowsTextsAndPulsesUntilTheWorkerEnds)
{
    THandOver handOver;
    handOver.start();
    std::thread worker([&handOver] {
        handOver.resetPulses();
        handOver.postText("Main");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (int i = 0; i < 3; ++i) {
            handOver.pulse();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        handOver.finished();
    });
    std::vector<std::string> texts;
    int pulses = 0, idles = 0;
    TWaitCallbacks callbacks;
    callbacks.onText = [&texts](const std::string &text) { texts.push_back(text); };
    callbacks.onPulse = [&pulses] { ++pulses; };
    callbacks.onIdle = [&idles] { ++idles; };
    EXPECT_TRUE(WaitForWorker(handOver, callbacks));
    worker.join();
    EXPECT_EQ(texts, std::vector<std::string>{"Main"});
    EXPECT_EQ(pulses, 3);
    EXPECT_GE(idles, 2);
    EXPECT_FALSE(handOver.textPending());
}

TEST(CompileSession, WatchdogEndsTheWaitAfterSilence)
{
    using namespace std::chrono;
    THandOver handOver;
    handOver.start(); // a worker that never says anything
    const auto start = steady_clock::now();
    EXPECT_FALSE(WaitForWorker(handOver, {}, TWaitTimings{50, 300}));
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_GE(waited.count(), 300);
    EXPECT_LT(waited.count(), 2000);

    // Pulses keep a slow worker alive past the watchdog time.
    THandOver busy;
    busy.start();
    std::thread worker([&busy] {
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(milliseconds(80)); // 640 ms in all
            busy.pulse();
        }
        busy.finished();
    });
    EXPECT_TRUE(WaitForWorker(busy, {}, TWaitTimings{50, 400}));
    worker.join();
}

TEST(CompileSession, SpotsMoveAtMostEvery200ms)
{
    TSpotAnimator spots;
    const auto t0 = TSpotAnimator::Clock::now();
    EXPECT_TRUE(spots.advance(t0)); // the first call always moves
    EXPECT_EQ(spots.litSpot(), 1);
    EXPECT_FALSE(spots.advance(t0 + std::chrono::milliseconds(199)));
    EXPECT_EQ(spots.litSpot(), 1);
    auto t = t0;
    for (int expected : {2, 3, 4, 5, 1}) {
        t += std::chrono::milliseconds(200);
        EXPECT_TRUE(spots.advance(t));
        EXPECT_EQ(spots.litSpot(), expected);
    }
}

TEST(CompileSession, ProgressWrapsFrom99To0)
{
    EXPECT_EQ(NextProgressPosition(0), 1);
    EXPECT_EQ(NextProgressPosition(98), 99);
    EXPECT_EQ(NextProgressPosition(99), 0);
}

TEST(CompileSession, SettingsPutTheTopFoldersFirst)
{
    TCompileRequest request;
    request.fileName = "/a/b/main.spin";
    request.searchPaths = {"/lib", "/more"};
    request.optimisations = 0x21;
    request.doWarn = true;
    request.archiveWanted = true;
    const TCompileSettings settings = MakeCompileSettings(request);
    EXPECT_EQ(settings.SearchPaths, (std::vector<std::string>{"/a/b", "/lib", "/more"}));
    EXPECT_EQ(settings.OutputBase, "/a/b/main");
    EXPECT_EQ(TopName(request.fileName), "main");
    EXPECT_EQ(settings.Optimisations, 0x21u);
    EXPECT_TRUE(settings.DoWarn);
    EXPECT_FALSE(settings.DoInfo);
    EXPECT_TRUE(settings.ArchiveWanted);
    EXPECT_FALSE(settings.ListingWanted);
}

TEST(CompileSession, SettingsTopFolderForBareAndDotNames)
{
    EXPECT_EQ(TopFileDirectory("./x.spin"), ".");
    EXPECT_EQ(TopFileDirectory("x.spin"), ".");
    EXPECT_EQ(TopFileDirectory("/a/b/x.spin"), "/a/b");
    EXPECT_EQ(OutputBaseOf("x.spin"), "x");
    EXPECT_EQ(OutputBaseOf("/a.b/x"), "/a.b/x");
    EXPECT_EQ(TopName("/a.b/x.y.spin"), "x.y");
}

TEST(CompileSession, DefinesAreUpperCased)
{
    TCompileRequest request;
    request.fileName = "main.spin";
    request.defines = {"debug", "Fast"};
    EXPECT_EQ(MakeCompileSettings(request).Defines, (std::vector<std::string>{"DEBUG", "FAST"}));
}

TEST(CompileSession, MessagesOrderAndPointers)
{
    TCompileResult result;
    result.notes.push_back(diagnostic(2, 0, "note"));
    result.warnings.push_back(diagnostic(0, 4, "warning"));
    result.errors.push_back(diagnostic(-1, 0, "Main - error without position"));
    result.errors.push_back(diagnostic(9, 2, "Main(10,3) Error : x"));
    const std::vector<TCompileMessage> messages = CollectMessages("Compiler Crashed!", result);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].text, "Compiler Crashed!");
    EXPECT_FALSE(messages[0].pointer);
    EXPECT_EQ(messages[1].text, "Main - error without position");
    EXPECT_FALSE(messages[1].pointer);
    EXPECT_EQ(messages[2].pointer, (std::optional<TErrorPointer>(TErrorPointer{3, 10, "/src/Main.spin"})));
    EXPECT_EQ(messages[3].text, "warning");
    ASSERT_TRUE(messages[3].pointer);
    EXPECT_EQ(messages[3].pointer->X, 5);
    EXPECT_EQ(messages[3].pointer->Y, 1);
    EXPECT_EQ(messages[4].text, "note");
}

TEST(CompileSession, MessagesWithoutErrorsAddNoErrorLines)
{
    TCompileResult result; // a failed driver run that recorded nothing
    EXPECT_TRUE(CollectMessages("", result).empty());
}

TEST(CompileSession, ProjectOptionsReplaceTheGlobalOnes)
{
    TCompileInputs inputs;
    inputs.compilerSearchPath = {"/global"};
    inputs.optimiseFlags = 0x01;
    inputs.projectDefines = {"DEBUG"};
    inputs.infoMessage = inputs.warnMessage = true;
    TCompileOptions options = ChooseCompileOptions(inputs);
    EXPECT_EQ(options.searchPaths, std::vector<std::string>{"/global"});
    EXPECT_EQ(options.optimisations, 0x01u);
    EXPECT_TRUE(options.defines.empty());
    EXPECT_TRUE(options.doInfo && options.doWarn);

    inputs.projectOpen = true;
    inputs.projectSearchPath = {"/project"};
    inputs.overrideOptimisation = true;
    inputs.projectOptimiseFlags = 0x03; // without the extensions bit: no defines
    options = ChooseCompileOptions(inputs);
    EXPECT_EQ(options.searchPaths, std::vector<std::string>{"/project"});
    EXPECT_EQ(options.optimisations, 0x03u);
    EXPECT_TRUE(options.defines.empty());

    inputs.projectOptimiseFlags = 0x23;
    EXPECT_EQ(ChooseCompileOptions(inputs).defines, std::vector<std::string>{"DEBUG"});
    inputs.overrideOptimisation = false; // the global flags decide
    EXPECT_TRUE(ChooseCompileOptions(inputs).defines.empty());

    inputs.projectSearchPath.clear();
    inputs.propBasicTab = true;
    options = ChooseCompileOptions(inputs);
    EXPECT_EQ(options.searchPaths, std::vector<std::string>{"/global"});
    EXPECT_TRUE(!options.doInfo && !options.doWarn);
    EXPECT_TRUE(ModeLoadsChip(TCompileMode::LoadRam) && ModeLoadsChip(TCompileMode::LoadEeprom));
    EXPECT_TRUE(!ModeLoadsChip(TCompileMode::Compile) && !ModeLoadsChip(TCompileMode::SaveBinary) &&
                !ModeLoadsChip(TCompileMode::Information));
}

TEST(CompileSession, SaveOffersForBinaryAndEeprom)
{
    const TOutputSaveOffer binary = OutputSaveOffer(TCompileMode::SaveBinary, "/home/me/work/Blink.spin");
    EXPECT_EQ(binary.filter, "(*.binary)|*.binary");
    EXPECT_EQ(binary.fileName, "Blink.binary");
    EXPECT_EQ(binary.folder, "/home/me/work");
    EXPECT_EQ(binary.overwriteCaption, "Save binary");
    EXPECT_FALSE(binary.wholeImage);
    const TOutputSaveOffer eeprom = OutputSaveOffer(TCompileMode::SaveEeprom, "Blink.spin");
    EXPECT_EQ(eeprom.fileName, "Blink.eeprom");
    EXPECT_EQ(eeprom.folder, "");
    EXPECT_EQ(eeprom.overwriteCaption, "Save eeprom");
    EXPECT_TRUE(eeprom.wholeImage);
}
