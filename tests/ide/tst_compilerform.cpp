// The compile window: worker hand-over and watchdog, the compiler's settings,
// message lines with their error pointers, compiling editor text, saving
// images.  Downloads are in tst_compilerform_load.cpp.
#include "../../ide/compiler.h"
#include "ide_test_util.h"
#include "temp_dir.h"

#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include <filesystem>
#include <thread>

namespace {

// A window with its message boxes collected instead of shown.
struct TFormRig {
    TempDir dir;
    TCompilerForm form;
    QStringList told;
    TFormRig()
    {
        form.deviceHooks().message = [this](const std::string &text) {
            told << QString::fromStdString(text);
        };
    }

    // kBlink saved in the rig's folder as the file the window compiles.
    void useBlinkFile() { form.setFileName(QString::fromStdString(dir.write("Blink.spin", kBlink).string())); }
};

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

class TestCompilerForm : public QObject {
    Q_OBJECT
private slots:
    void mailboxKeepsTheFirstTextUntilShown();
    void waitShowsTextsAndPulsesUntilTheWorkerEnds();
    void watchdogEndsTheWaitAfterSilence();
    void spotsMoveAtMostEvery200ms();
    void progressBarWrapsFrom99To0();
    void settingsPutTheTopFoldersFirst();
    void settingsTopFolderForBareAndDotNames();
    void definesAreUpperCased();
    void messagesOrderAndPointers();
    void messagesWithoutErrorsAddNoErrorLines();
    void compilesUnsavedEditorText();
    void progressReachesTheWindow();
    void listingReceiverIsClearedAndFilled();
    void compileErrorListsFileLineAndColumn();
    void stalledWorkerReportsCompilerCrashed();
    void throwingWorkerReportsCompilerCrashed();
    void saveBinaryWritesProgramSizeOrWholeImage();
    void saveBinaryReportsUnwritableFile();
    void archiveFromEditorTextIsWithdrawn();
    void windowLooksAsDesigned();
    void aSecondCompileDuringARunIsRefused();
    void projectOptionsReplaceTheGlobalOnes();
    void saveOffersForBinaryAndEeprom();
};

void TestCompilerForm::mailboxKeepsTheFirstTextUntilShown()
{
    THandOver handOver;
    handOver.postText("Main");
    handOver.postText("Child"); // dropped: the slot is full
    QVERIFY(handOver.textPending());
    QCOMPARE(handOver.takeText(), std::string("Main"));
    QVERIFY(!handOver.textPending());
    handOver.postText("Other");
    QCOMPARE(handOver.takeText(), std::string("Other"));
    handOver.pulse();
    handOver.pulse();
    QCOMPARE(handOver.pulses(), 2u);
    handOver.resetPulses();
    QCOMPARE(handOver.pulses(), 0u);
}

void TestCompilerForm::waitShowsTextsAndPulsesUntilTheWorkerEnds()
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
    QStringList texts;
    int pulses = 0, idles = 0;
    TWaitCallbacks callbacks;
    callbacks.onText = [&texts](const std::string &text) { texts << QString::fromStdString(text); };
    callbacks.onPulse = [&pulses] { ++pulses; };
    callbacks.onIdle = [&idles] { ++idles; };
    QVERIFY(WaitForWorker(handOver, callbacks));
    worker.join();
    QCOMPARE(texts, QStringList{"Main"});
    QCOMPARE(pulses, 3);
    QVERIFY(idles >= 2);
    QVERIFY(!handOver.textPending());
}

void TestCompilerForm::watchdogEndsTheWaitAfterSilence()
{
    THandOver handOver;
    handOver.start(); // a worker that never says anything
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!WaitForWorker(handOver, {}, TWaitTimings{50, 300}));
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(clock.elapsed() < 2000);

    // Pulses keep a slow worker alive past the watchdog time.
    THandOver busy;
    busy.start();
    std::thread worker([&busy] {
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80)); // 640 ms in all
            busy.pulse();
        }
        busy.finished();
    });
    QVERIFY(WaitForWorker(busy, {}, TWaitTimings{50, 400}));
    worker.join();
}

void TestCompilerForm::spotsMoveAtMostEvery200ms()
{
    TSpotAnimator spots;
    const auto t0 = TSpotAnimator::Clock::now();
    QVERIFY(spots.advance(t0)); // the first call always moves
    QCOMPARE(spots.litSpot(), 1);
    QVERIFY(!spots.advance(t0 + std::chrono::milliseconds(199)));
    QCOMPARE(spots.litSpot(), 1);
    auto t = t0;
    for (int expected : {2, 3, 4, 5, 1}) {
        t += std::chrono::milliseconds(200);
        QVERIFY(spots.advance(t));
        QCOMPARE(spots.litSpot(), expected);
    }

    TCompilerForm form;
    form.AdvanceSpots();
    int lit = 0;
    for (int spot = 1; spot <= 5; ++spot)
        if (form.spotColour(spot) == QColor(0x94, 0xF5, 0xF5))
            ++lit;
        else
            QCOMPARE(form.spotColour(spot), QColor(0x54, 0xB5, 0xB5));
    QCOMPARE(lit, 1);
}

void TestCompilerForm::progressBarWrapsFrom99To0()
{
    QCOMPARE(NextProgressPosition(0), 1);
    QCOMPARE(NextProgressPosition(98), 99);
    QCOMPARE(NextProgressPosition(99), 0);
    TCompilerForm form;
    form.ProgressBar1->setValue(99);
    form.fPulse();
    QCOMPARE(form.ProgressBar1->value(), 0);
    form.UpdateProgress("Main");
    QCOMPARE(form.Label1->text(), QString("Main"));
    QCOMPARE(form.ProgressBar1->value(), 1);
    QCOMPARE(form.Label1->x(), static_cast<int>(form.width() / 2.0 - form.Label1->width() / 2.0));
}

void TestCompilerForm::settingsPutTheTopFoldersFirst()
{
    TCompileRequest request;
    request.fileName = "/a/b/main.spin";
    request.searchPaths = {"/lib", "/more"};
    request.optimisations = 0x21;
    request.doWarn = true;
    request.archiveWanted = true;
    const TCompileSettings settings = MakeCompileSettings(request);
    QCOMPARE(settings.SearchPaths, (std::vector<std::string>{"/a/b", "/lib", "/more"}));
    QCOMPARE(settings.OutputBase, std::string("/a/b/main"));
    QCOMPARE(TopName(request.fileName), std::string("main"));
    QCOMPARE(settings.Optimisations, 0x21u);
    QVERIFY(settings.DoWarn);
    QVERIFY(!settings.DoInfo);
    QVERIFY(settings.ArchiveWanted);
    QVERIFY(!settings.ListingWanted);
}

void TestCompilerForm::settingsTopFolderForBareAndDotNames()
{
    QCOMPARE(TopFileDirectory("./x.spin"), std::string("."));
    QCOMPARE(TopFileDirectory("x.spin"), std::string("."));
    QCOMPARE(TopFileDirectory("/a/b/x.spin"), std::string("/a/b"));
    QCOMPARE(OutputBaseOf("x.spin"), std::string("x"));
    QCOMPARE(OutputBaseOf("/a.b/x"), std::string("/a.b/x"));
    QCOMPARE(TopName("/a.b/x.y.spin"), std::string("x.y"));
}

void TestCompilerForm::definesAreUpperCased()
{
    TCompileRequest request;
    request.fileName = "main.spin";
    request.defines = {"debug", "Fast"};
    QCOMPARE(MakeCompileSettings(request).Defines, (std::vector<std::string>{"DEBUG", "FAST"}));
}

void TestCompilerForm::messagesOrderAndPointers()
{
    TCompileResult result;
    result.notes.push_back(diagnostic(2, 0, "note"));
    result.warnings.push_back(diagnostic(0, 4, "warning"));
    result.errors.push_back(diagnostic(-1, 0, "Main - error without position"));
    result.errors.push_back(diagnostic(9, 2, "Main(10,3) Error : x"));
    const std::vector<TCompileMessage> messages = CollectMessages("Compiler Crashed!", result);
    QCOMPARE(messages.size(), std::size_t(5));
    QCOMPARE(messages[0].text, std::string("Compiler Crashed!"));
    QVERIFY(!messages[0].pointer);
    QCOMPARE(messages[1].text, std::string("Main - error without position"));
    QVERIFY(!messages[1].pointer);
    QCOMPARE(messages[2].pointer, (std::optional<TErrorPointer>(TErrorPointer{3, 10, "/src/Main.spin"})));
    QCOMPARE(messages[3].text, std::string("warning"));
    QCOMPARE(messages[3].pointer->X, 5);
    QCOMPARE(messages[3].pointer->Y, 1);
    QCOMPARE(messages[4].text, std::string("note"));
}

void TestCompilerForm::messagesWithoutErrorsAddNoErrorLines()
{
    TCompileResult result; // a failed driver run that recorded nothing
    QVERIFY(CollectMessages("", result).empty());
}

void TestCompilerForm::compilesUnsavedEditorText()
{
    TempDir dir;
    const std::string file = (dir.path() / "Untitled1.spin").string(); // never saved
    TFormRig rig;
    std::vector<std::string> asked;
    rig.form.setFileName(QString::fromStdString(file));
    rig.form.setEditorSource([&](const std::string &path) -> std::optional<std::string> {
        asked.push_back(path);
        if (path == file)
            return std::string(kBlink);
        return std::nullopt;
    });
    rig.form.show();
    QVERIFY(rig.form.CompileFile(false));
    QVERIFY(!rig.form.isVisible()); // hidden at the end
    QVERIFY(rig.told.isEmpty());
    QVERIFY(rig.form.messages().empty());
    QVERIFY(std::find(asked.begin(), asked.end(), file) != asked.end());
    QVERIFY(rig.form.imageSize() > 16);
    QCOMPARE(rig.form.image()[4], std::uint8_t(0x6F)); // XTAL1 + PLL16X
    QCOMPARE(rig.form.objectHierarchy().value(0), QString("Untitled1"));
}

void TestCompilerForm::progressReachesTheWindow()
{
    TFormRig rig;
    rig.useBlinkFile();
    rig.form.setCompileFunction([](TCompileSettings settings, const std::string &top) {
        settings.OnLoadProgress("Blink");
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        settings.OnPulse();
        settings.OnPulse();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return CompileProgram(std::move(settings), top);
    });
    QVERIFY(rig.form.CompileFile(false));
    QCOMPARE(rig.form.Label1->text(), QString("Blink"));
    QVERIFY(rig.form.ProgressBar1->value() >= 3); // the text's step and two pulses
}

void TestCompilerForm::listingReceiverIsClearedAndFilled()
{
    TFormRig rig;
    int clears = 0;
    QList<QStringList> added;
    rig.useBlinkFile();
    rig.form.setListingReceiver([&clears] { ++clears; },
                                [&added](const QStringList &lines) { added << lines; });
    QVERIFY(rig.form.CompileFile(false));
    QCOMPARE(clears, 1);
    // The summary (object tree, addresses, memory map), then every object's detail.
    QCOMPARE(added.size(), 2);
    QVERIFY(!added[0].isEmpty());
    QVERIFY(added[0].contains(QStringLiteral("Binary Image Information :")));
    QVERIFY(added[1].contains(QStringLiteral("Object Blink")));
}

void TestCompilerForm::compileErrorListsFileLineAndColumn()
{
    TempDir dir;
    const std::string file = (dir.path() / "Bad.spin").string();
    TFormRig rig;
    rig.form.setFileName(QString::fromStdString(file));
    rig.form.setEditorSource([&](const std::string &path) -> std::optional<std::string> {
        if (path == file)
            return std::string("PUB main\n  x := 1\n");
        return std::nullopt;
    });
    QVERIFY(!rig.form.CompileFile(false));
    QCOMPARE(rig.told, QStringList{"Compile Error"});
    QCOMPARE(rig.form.messageLines(), QStringList{"Bad(2,3) Error : Unresolved Symbol - x"});
    const TCompileMessage &message = rig.form.messages().front();
    QVERIFY(message.pointer);
    QCOMPARE(message.pointer->X, 3);
    QCOMPARE(message.pointer->Y, 2);
    QCOMPARE(message.pointer->FileName, file);
    QVERIFY(rig.form.objectHierarchy().isEmpty());
}

void TestCompilerForm::stalledWorkerReportsCompilerCrashed()
{
    TFormRig rig;
    rig.useBlinkFile();
    rig.form.setWaitTimings({50, 300});
    auto done = std::make_shared<std::atomic<bool>>(false);
    rig.form.setCompileFunction([done](TCompileSettings settings, const std::string &top) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // says nothing meanwhile
        TCompileResult result = CompileProgram(std::move(settings), top);
        *done = true;
        return result;
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!rig.form.CompileFile(false));
    QVERIFY(clock.elapsed() < 1500); // the window did not wait for the stalled worker
    QVERIFY(!rig.form.messages().empty());
    QCOMPARE(rig.form.messageLines().first(), QString("Compiler Crashed!"));
    QVERIFY(rig.told.contains("Compile Error"));
    // The released worker ends on its own.
    QTRY_VERIFY_WITH_TIMEOUT(done->load(), 5000);
}

void TestCompilerForm::throwingWorkerReportsCompilerCrashed()
{
    TFormRig rig;
    rig.form.setFileName("/nowhere/Main.spin");
    rig.form.setCompileFunction([](TCompileSettings, const std::string &) -> TCompileResult {
        throw std::runtime_error("We have a problem");
    });
    QVERIFY(!rig.form.CompileFile(false));
    QCOMPARE(rig.form.messageLines(), (QStringList{"Compiler Crashed!", "We have a problem"}));
}

void TestCompilerForm::saveBinaryWritesProgramSizeOrWholeImage()
{
    TFormRig rig;
    rig.useBlinkFile();
    QVERIFY(rig.form.CompileFile(false));
    const auto binary = rig.dir.path() / "Blink.binary";
    const auto eeprom = rig.dir.path() / "Blink.eeprom";
    QVERIFY(rig.form.SaveBinary(QString::fromStdString(binary.string()), false));
    QVERIFY(rig.form.SaveBinary(QString::fromStdString(eeprom.string()), true));
    QCOMPARE(std::filesystem::file_size(binary), std::uintmax_t(rig.form.imageSize()));
    QCOMPARE(std::filesystem::file_size(eeprom), std::uintmax_t(32768));
    QFile in(QString::fromStdString(eeprom.string()));
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    QVERIFY(std::equal(bytes.begin(), bytes.end(), rig.form.image().begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    // Saving again truncates.
    QVERIFY(rig.form.SaveBinary(QString::fromStdString(eeprom.string()), false));
    QCOMPARE(std::filesystem::file_size(eeprom), std::uintmax_t(rig.form.imageSize()));
    QVERIFY(rig.told.isEmpty());
}

void TestCompilerForm::saveBinaryReportsUnwritableFile()
{
    TempDir dir;
    TFormRig rig;
    const QString target = QString::fromStdString((dir.path() / "missing" / "x.binary").string());
    QVERIFY(!rig.form.SaveBinary(target, true));
    QCOMPARE(rig.told, QStringList{"Unable to write file " + target});
    QVERIFY(!std::filesystem::exists(dir.path() / "missing"));
}

void TestCompilerForm::archiveFromEditorTextIsWithdrawn()
{
    TempDir dir;
    const std::string file = (dir.path() / "Blink.spin").string();
    TFormRig rig;
    rig.form.setFileName(QString::fromStdString(file));
    rig.form.setEditorSource([&](const std::string &path) -> std::optional<std::string> {
        return path == file ? std::optional<std::string>(kBlink) : std::nullopt;
    });
    QVERIFY(rig.form.CompileFile(true));
    QCOMPARE(rig.told, QStringList{"All files to be zipped must be saved to disk"});
    QVERIFY(!std::filesystem::exists(dir.path() / "Blink.zip"));
}

void TestCompilerForm::windowLooksAsDesigned()
{
    TCompilerForm form;
    QCOMPARE(form.windowTitle(), QString("Compiler"));
    QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(form.baudRate(), 115200);
    QVERIFY(form.port().isEmpty());
    form.show();
    QCOMPARE(form.height(), 85);
    QCOMPARE(form.width(), 298);
    QVERIFY(form.Label3->isHidden());
    QVERIFY(form.PropPort->isHidden());
    QCOMPARE(form.ProgressBar1->height(), 20);
    QCOMPARE(form.Spots[2]->geometry(), QRect(136, 0, 20, 20));
    QVERIFY(!TCompilerForm::compilerVersion().isEmpty());

    QWidget owner;
    owner.setGeometry(100, 50, 801, 600);
    form.centreOver(&owner);
    const QRect area = owner.frameGeometry();
    QCOMPARE(form.x(), area.left() + static_cast<int>(area.width() / 2.0 - 298 / 2.0));
    QCOMPARE(form.y(), area.top() + static_cast<int>(area.height() / 2.0 - 85 / 2.0));
}

void TestCompilerForm::aSecondCompileDuringARunIsRefused()
{
    TFormRig rig;
    rig.useBlinkFile();
    rig.form.setCompileFunction([](TCompileSettings settings, const std::string &top) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return CompileProgram(std::move(settings), top);
    });
    bool second = true;
    QTimer::singleShot(50, &rig.form, [&] { second = rig.form.CompileFile(false); });
    QVERIFY(rig.form.CompileFile(false));
    QVERIFY(!second);
}

void TestCompilerForm::projectOptionsReplaceTheGlobalOnes()
{
    TCompileInputs inputs;
    inputs.compilerSearchPath = {"/global"};
    inputs.optimiseFlags = 0x01;
    inputs.projectDefines = {"DEBUG"};
    inputs.infoMessage = inputs.warnMessage = true;
    TCompileOptions options = ChooseCompileOptions(inputs);
    QCOMPARE(options.searchPaths, std::vector<std::string>{"/global"});
    QCOMPARE(options.optimisations, 0x01u);
    QVERIFY(options.defines.empty());
    QVERIFY(options.doInfo && options.doWarn);

    inputs.projectOpen = true;
    inputs.projectSearchPath = {"/project"};
    inputs.overrideOptimisation = true;
    inputs.projectOptimiseFlags = 0x03; // without the extensions bit: no defines
    options = ChooseCompileOptions(inputs);
    QCOMPARE(options.searchPaths, std::vector<std::string>{"/project"});
    QCOMPARE(options.optimisations, 0x03u);
    QVERIFY(options.defines.empty());

    inputs.projectOptimiseFlags = 0x23;
    QCOMPARE(ChooseCompileOptions(inputs).defines, std::vector<std::string>{"DEBUG"});
    inputs.overrideOptimisation = false; // the global flags decide
    QVERIFY(ChooseCompileOptions(inputs).defines.empty());

    inputs.projectSearchPath.clear();
    inputs.propBasicTab = true;
    options = ChooseCompileOptions(inputs);
    QCOMPARE(options.searchPaths, std::vector<std::string>{"/global"});
    QVERIFY(!options.doInfo && !options.doWarn);
    QVERIFY(ModeLoadsChip(TCompileMode::LoadRam) && ModeLoadsChip(TCompileMode::LoadEeprom));
    QVERIFY(!ModeLoadsChip(TCompileMode::Compile) && !ModeLoadsChip(TCompileMode::SaveBinary) &&
            !ModeLoadsChip(TCompileMode::Information));
}

void TestCompilerForm::saveOffersForBinaryAndEeprom()
{
    const TOutputSaveOffer binary = OutputSaveOffer(TCompileMode::SaveBinary, "/home/me/work/Blink.spin");
    QCOMPARE(binary.filter, std::string("(*.binary)|*.binary"));
    QCOMPARE(binary.fileName, std::string("Blink.binary"));
    QCOMPARE(binary.folder, std::string("/home/me/work"));
    QCOMPARE(binary.overwriteCaption, std::string("Save binary"));
    QVERIFY(!binary.wholeImage);
    const TOutputSaveOffer eeprom = OutputSaveOffer(TCompileMode::SaveEeprom, "Blink.spin");
    QCOMPARE(eeprom.fileName, std::string("Blink.eeprom"));
    QCOMPARE(eeprom.folder, std::string());
    QCOMPARE(eeprom.overwriteCaption, std::string("Save eeprom"));
    QVERIFY(eeprom.wholeImage);
}

QTEST_MAIN(TestCompilerForm)
#include "tst_compilerform.moc"
