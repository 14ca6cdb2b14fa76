// The compile window's downloads and chip detection against a simulated
// Propeller on a pseudo-terminal: RAM and EEPROM loads of a compiled editor
// text, the "No Propeller" question and its three answers, Detect, image
// files, loader failures and closing the window while a load runs.
#include "../../ide/compiler.h"
#include "ide_test_util.h"
#include "pty.h"
#include "simulated_propeller.h"
#include "temp_dir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <cstring>

namespace {

// One recorded call to the question hook, holding the caption and the text exactly as the window
// passed them. Tests read both the number of calls and their wording.
struct TQuestion {
    std::string caption;
    std::string text;
};

// A window that has compiled kBlink from an unsaved editor and answers every
// dialog from the test.
struct TLoadRig {
    // Members are initialised in declaration order, so `dir` has to come before `file`, which is
    // built from `dir.path()`. Nothing is written to this folder by the rig: the editor source
    // hook below supplies the text for `file`.
    TempDir dir;
    std::string file = (dir.path() / "Untitled1.spin").string();
    TCompilerForm form;
    // Every text passed to the message hook, in the order it was shown.
    QStringList told;
    std::vector<TQuestion> questions;
    // Returned by every question. The default is No, so a question no test expects ends the
    // attempt without a search or a port window.
    TLocateAnswer answer = TLocateAnswer::No;
    std::string foundDevice;       // what a search of all devices finds
    std::string configuredDevice;  // what the port window returns
    std::string unusablePorts;     // advice on devices that would not open
    // Each port passed to the port window hook. For example, {""} means the window was opened once
    // with no port chosen.
    QStringList configShownWith;

    // Every hook captures `this`. A copied or moved rig would leave the form calling back into the
    // original object, so a rig is only ever used in place.
    TLoadRig()
    {
        TDeviceHooks &hooks = form.deviceHooks();
        hooks.message = [this](const std::string &text) { told << QString::fromStdString(text); };
        hooks.question = [this](const std::string &caption, const std::string &text) {
            questions.push_back({caption, text});
            return answer;
        };
        hooks.findFirstProp = [this] { return foundDevice; };
        hooks.unusablePorts = [this] { return unusablePorts; };
        // With no scan results, SelectPort has nothing to fall back to. Tests that need a fallback
        // replace this hook.
        hooks.scanPorts = [] { return std::vector<std::string>(); };
        hooks.portConfig = [this](const std::string &port) {
            configShownWith << QString::fromStdString(port);
            return configuredDevice;
        };
        form.setFileName(QString::fromStdString(file));
        // Only the exact path set just above gets kBlink from the editor. Any other path gets
        // nullopt, so any other file is read by the compile from disk.
        form.setEditorSource([this](const std::string &path) -> std::optional<std::string> {
            return path == file ? std::optional<std::string>(kBlink) : std::nullopt;
        });
    }

    // Must succeed before a DownloadImage call without a file name, because that call sends the
    // image this compile produced.
    bool compile() { return form.CompileFile(false); }
    // Copies only the first imageSize() bytes of the image. Chip memory beyond the program is
    // never compared.
    std::vector<std::uint8_t> program() const
    {
        return {form.image().begin(), form.image().begin() + form.imageSize()};
    }
};

} // namespace

// Each slot declares its chip before its rig. Locals are destroyed in reverse order, so the window
// goes before the simulated device it talked to.
class TestCompilerFormLoad : public QObject {
    Q_OBJECT
private slots:
    void compilesEditorTextAndLoadsRam();
    void loadsEeprom();
    void emptyPortAsksBeforeAnythingIsSent();
    void noChipThenAllFindsAnotherDevice();
    void noChipThenAllFindsNothing();
    void yesOpensThePortWindowAndTestsTheChoice();
    void yesWithADeviceWithoutChip();
    void loaderFailureShowsItsErrorText();
    void downloadsAnImageFile();
    void unreadableImageFileIsReported();
    void detectReportsTheVersion();
    void detectWithoutChipSearches();
    void selectPortFallsBackToTheFirstScannedDevice();
    void aBusyDeviceIsReportedWithoutTheQuestion();
    void closingDuringALoadLetsTheWorkerFinish();
    void silentLoaderTripsTheWatchdog();
    void theQuestionOffersYesAllAndNo();
    void theQuestionSaysWhatWasTried_data();
    void theQuestionSaysWhatWasTried();
};

void TestCompilerFormLoad::compilesEditorTextAndLoadsRam()
{
    TSimulatedPropeller chip;
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.form.SelectPort(QString::fromStdString(chip.devicePath()));
    QCOMPARE(rig.form.port().toStdString(), chip.devicePath());
    QStringList progress;
    // Mode 1 is the RAM load. The call returns true only after the loader reports success, without
    // a message and without the No Propeller question.
    QVERIFY(rig.form.DownloadImage(1));
    QVERIFY(rig.told.isEmpty());
    QVERIFY(rig.questions.empty());
    // The chip may log the load slightly after DownloadImage returns, so the test waits for it
    // rather than reading lastLoad() at once.
    QVERIFY(chip.waitForLoads(1, 2000));
    const TSimulatedLoad load = chip.lastLoad();
    QCOMPARE(load.command, 1u);
    QVERIFY(load.checksumOk);
    QCOMPARE(load.outcome, std::string("ram"));
    // Compares RAM only over the program's length. The example: a program of N bytes checks RAM
    // bytes 0 to N-1.
    QCOMPARE(leadingBytes(chip.ram(), rig.program().size()), rig.program());
    // The window shows its port label and the port name during a load. Label1 keeps the loader's
    // last progress text.
    QVERIFY(rig.form.Label3->isVisibleTo(&rig.form));
    QCOMPARE(rig.form.PropPort->text().toStdString(), chip.devicePath());
    QVERIFY(rig.form.Label1->text().startsWith("Loading RAM ") ||
            rig.form.Label1->text().contains("Verify")); // the loader's progress reached the label
    // After a load that succeeded, the window has hidden itself.
    QVERIFY(!rig.form.isVisible());
}

void TestCompilerFormLoad::loadsEeprom()
{
    TSimulatedPropeller chip;
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.form.SelectPort(QString::fromStdString(chip.devicePath()));
    // Mode 3 programs the EEPROM, and the chip records the outcome "eeprom" instead of "ram".
    QVERIFY(rig.form.DownloadImage(3));
    QVERIFY(chip.waitForLoads(1, 2000));
    QCOMPARE(chip.lastLoad().outcome, std::string("eeprom"));
    QCOMPARE(leadingBytes(chip.eeprom(), rig.program().size()), rig.program());
}

// SelectPort is never called, so the port is empty. The question text therefore has nothing
// between "port " and the first "\r".
void TestCompilerFormLoad::emptyPortAsksBeforeAnythingIsSent()
{
    TSimulatedPropeller chip;
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.answer = TLocateAnswer::No;
    // Answering No gives false without any message. bytesReceived() of 0 shows that the question
    // comes before any byte reaches a device.
    QVERIFY(!rig.form.DownloadImage(1));
    QCOMPARE(rig.questions.size(), std::size_t(1));
    QCOMPARE(rig.questions[0].caption, std::string("No Propeller"));
    QCOMPARE(rig.questions[0].text,
             std::string("We can't find a propeller on port "
                         "\rWould you like to configure the port manually? "
                         "\rClicking \"Yes\" will allow you to select/search for the Propeller manually,"
                         "\rClicking \"All\" will automatically search all known ports for a Propeller,"
                         "\rwhile clicking \"No\" will leave all as is and allow you to try again"));
    QCOMPARE(chip.bytesReceived(), 0L);
    QVERIFY(rig.told.isEmpty());
}

// The pty slave opens like a serial device but nothing answers on it. This is what starts the
// question, and the All search then supplies the chip's path.
void TestCompilerFormLoad::noChipThenAllFindsAnotherDevice()
{
    TPty empty; // a serial device with nothing behind it
    TSimulatedPropeller chip;
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.form.SelectPort(QString::fromStdString(empty.slavePath()));
    rig.answer = TLocateAnswer::All;
    rig.foundDevice = chip.devicePath();
    QVERIFY(rig.form.DownloadImage(1));
    QCOMPARE(rig.questions.size(), std::size_t(1));
    // rfind with start 0 returning 0 means the text begins with this prefix. This checks that the
    // question names the pty that failed.
    QCOMPARE(rig.questions[0].text.rfind("We can't find a propeller on port " + empty.slavePath() + "\r", 0),
             std::size_t(0));
    // The device found by the search replaces the selected port, so port() reports it after the
    // call.
    QCOMPARE(rig.form.port().toStdString(), chip.devicePath()); // the owner remembers it
    QVERIFY(chip.waitForLoads(1, 2000));
    QCOMPARE(chip.lastLoad().outcome, std::string("ram"));
}

void TestCompilerFormLoad::noChipThenAllFindsNothing()
{
    TPty empty;
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.form.SelectPort(QString::fromStdString(empty.slavePath()));
    rig.answer = TLocateAnswer::All;
    // The search returns an empty string, which gives exactly one message and false.
    QVERIFY(!rig.form.DownloadImage(1));
    QCOMPARE(rig.told, QStringList{"No Propeller Found"});
    // A USB device that would not open may be the board: the report says why.
    rig.unusablePorts = "/dev/ttyUSB0 is busy: ...";
    // The answer stays All, so the second call asks again. When unusablePorts is not empty, its
    // advice follows "No Propeller Found" after a newline.
    QVERIFY(!rig.form.DownloadImage(1));
    QCOMPARE(rig.told.last(), QString("No Propeller Found\n/dev/ttyUSB0 is busy: ..."));
}

// Yes with no port chosen opens the port window. The device it returns is tried before the
// download starts.
void TestCompilerFormLoad::yesOpensThePortWindowAndTestsTheChoice()
{
    TSimulatedPropeller chip;
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.answer = TLocateAnswer::Yes;
    rig.configuredDevice = chip.devicePath();
    QVERIFY(rig.form.DownloadImage(3));
    // The port window was opened once, with the empty current port.
    QCOMPARE(rig.configShownWith, QStringList{""});
    QCOMPARE(rig.form.port().toStdString(), chip.devicePath());
    QVERIFY(chip.waitForLoads(1, 2000));
    QCOMPARE(chip.lastLoad().outcome, std::string("eeprom"));
    // Two handshakes: the check of the port window's choice, then the load itself.
    QCOMPARE(chip.handshakes(), 2); // the test of the choice, then the download
}

// The port window returns a device with no chip. The check fails and is reported with the device's
// path, and the download is abandoned.
void TestCompilerFormLoad::yesWithADeviceWithoutChip()
{
    TPty empty;
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.answer = TLocateAnswer::Yes;
    rig.configuredDevice = empty.slavePath();
    QVERIFY(!rig.form.DownloadImage(1));
    QCOMPARE(rig.told, QStringList{QString::fromStdString("No Propeller found on port : " + empty.slavePath())});
}

// The chip accepts the handshake but fails EEPROM programming. The loader's own error text is
// shown, and the question is not asked because a chip did answer.
void TestCompilerFormLoad::loaderFailureShowsItsErrorText()
{
    TSimulatedPropellerBehaviour behaviour;
    behaviour.eepromProgram = TAckBehaviour::Fail;
    TSimulatedPropeller chip(behaviour);
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.form.SelectPort(QString::fromStdString(chip.devicePath()));
    // Mode 3 is needed here, since only the EEPROM step is set to fail.
    QVERIFY(!rig.form.DownloadImage(3));
    QCOMPARE(rig.told, QStringList{"EEPROM Program Error"});
    QVERIFY(rig.questions.empty());
}

void TestCompilerFormLoad::downloadsAnImageFile()
{
    TSimulatedPropeller chip;
    TLoadRig rig;
    QVERIFY(rig.compile());
    const QString binary = QString::fromStdString((rig.dir.path() / "Untitled1.binary").string());
    QVERIFY(rig.form.SaveBinary(binary, false));
    // This window never compiled, so everything it sends comes from the file. Its message hook
    // feeds the rig's list, so any error would fail the isEmpty check.
    TCompilerForm loader; // a fresh window that never compiled
    loader.deviceHooks().message = [&rig](const std::string &text) { rig.told << QString::fromStdString(text); };
    loader.SelectPort(QString::fromStdString(chip.devicePath()));
    QVERIFY(loader.DownloadImage(1, binary));
    QVERIFY(rig.told.isEmpty());
    QVERIFY(chip.waitForLoads(1, 2000));
    QCOMPARE(leadingBytes(chip.ram(), rig.program().size()), rig.program());
}

// No compile happens before the first call, so the failure can only come from reading the missing
// file.
void TestCompilerFormLoad::unreadableImageFileIsReported()
{
    TSimulatedPropeller chip;
    TLoadRig rig;
    rig.form.SelectPort(QString::fromStdString(chip.devicePath()));
    const QString missing = QString::fromStdString((rig.dir.path() / "none.binary").string());
    // The file name is quoted in full in the message, and no bytes go to the chip.
    QVERIFY(!rig.form.DownloadImage(1, missing));
    QCOMPARE(rig.told, QStringList{"Could not load binary file " + missing});
    QCOMPARE(chip.bytesReceived(), 0L);

    // An image whose checksum is wrong never reaches the chip.
    rig.told.clear();
    QVERIFY(rig.compile());
    const QString binary = QString::fromStdString((rig.dir.path() / "bad.binary").string());
    QVERIFY(rig.form.SaveBinary(binary, false));
    QFile file(binary);
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.seek(5);
    file.write("\x55", 1); // the checksum byte
    file.close();
    // The changed header byte makes the image's checksum wrong. DownloadImage rejects the image
    // before opening the device, which is why bytesReceived() stays 0.
    QVERIFY(!rig.form.DownloadImage(1, binary));
    QCOMPARE(rig.told, QStringList{"Invalid propeller image! - This is _very_ bad!"});
    QCOMPARE(chip.bytesReceived(), 0L);
}

// Detect_Prop runs at the baud rate set here, on the selected port, and does no download.
void TestCompilerFormLoad::detectReportsTheVersion()
{
    TSimulatedPropeller chip;
    TLoadRig rig;
    rig.form.setBaudRate(230400);
    rig.form.SelectPort(QString::fromStdString(chip.devicePath()));
    rig.form.Detect_Prop();
    QCOMPARE(rig.told, QStringList{"Detected a Propeller Version : 1"});
    QVERIFY(rig.questions.empty());
    // Detection is a single handshake.
    QCOMPARE(chip.handshakes(), 1);
}

// Detection on a silent pty asks the same question as a download. With All it reports where the
// chip was found and adopts that port.
void TestCompilerFormLoad::detectWithoutChipSearches()
{
    TPty empty;
    TSimulatedPropeller chip;
    TLoadRig rig;
    rig.form.SelectPort(QString::fromStdString(empty.slavePath()));
    rig.answer = TLocateAnswer::All;
    rig.foundDevice = chip.devicePath();
    rig.form.Detect_Prop();
    QCOMPARE(rig.questions.size(), std::size_t(1));
    QCOMPARE(rig.told, QStringList{QString::fromStdString("Found Propeller on : " + chip.devicePath())});
    QCOMPARE(rig.form.port().toStdString(), chip.devicePath());
}

// SelectPort keeps a path that exists. Otherwise it takes the first scanned device, and with an
// empty scan the port stays empty.
void TestCompilerFormLoad::selectPortFallsBackToTheFirstScannedDevice()
{
    TPty first, second;
    TLoadRig rig;
    rig.form.deviceHooks().scanPorts = [&] {
        return std::vector<std::string>{first.slavePath(), second.slavePath()};
    };
    // This path does not exist, so the first of the two scanned ptys is chosen.
    rig.form.SelectPort("/dev/qon-no-such-device");
    QCOMPARE(rig.form.port().toStdString(), first.slavePath());
    rig.form.SelectPort(QString::fromStdString(second.slavePath()));
    QCOMPARE(rig.form.port().toStdString(), second.slavePath());
    rig.form.deviceHooks().scanPorts = [] { return std::vector<std::string>(); };
    rig.form.SelectPort("/dev/qon-no-such-device");
    QVERIFY(rig.form.port().isEmpty());
}

// The claim keeps the chip's device held while the window tries it. Both the download and Detect
// give the busy text once each, with no question and no byte sent.
void TestCompilerFormLoad::aBusyDeviceIsReportedWithoutTheQuestion()
{
    TSimulatedPropeller chip;
    TLoadRig rig;
    QVERIFY(rig.compile());
    TExclusiveClaim terminal(chip.devicePath());
    // Nothing else opens: the settings' device stays chosen, so the user learns why.
    rig.form.SelectPort(QString::fromStdString(chip.devicePath()));
    QCOMPARE(rig.form.port().toStdString(), chip.devicePath());
    const QString busy = QString::fromStdString(
        chip.devicePath() + " is busy: another program (a modem manager, or a terminal such as minicom or "
                            "screen) is using it. Close that program and try again.");
    QVERIFY(!rig.form.DownloadImage(1));
    rig.form.Detect_Prop();
    QCOMPARE(rig.told, (QStringList{busy, busy}));
    QVERIFY(rig.questions.empty());
    QCOMPARE(chip.bytesReceived(), 0);
}

// The slow EEPROM step keeps the load running long enough for the timer below to fire during
// DownloadImage. The timer could not fire unless DownloadImage ran the event loop while it waited.
void TestCompilerFormLoad::closingDuringALoadLetsTheWorkerFinish()
{
    TSimulatedPropellerBehaviour behaviour;
    behaviour.eepromProgramMs = 300; // a load long enough to close the window during it
    TSimulatedPropeller chip(behaviour);
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.form.SelectPort(QString::fromStdString(chip.devicePath()));
    bool closedWhileBusy = false;
    QTimer::singleShot(100, &rig.form, [&] {
        closedWhileBusy = rig.form.busy();
        rig.form.close();
    });
    // Closing the window does not stop the worker. DownloadImage still returns true, and busy() is
    // false once it returns.
    QVERIFY(rig.form.DownloadImage(3));
    QVERIFY(closedWhileBusy);
    QVERIFY(!rig.form.busy());
    QVERIFY(!rig.form.isVisible());
    // The chip records a load just after its last reply: wait for it.
    QVERIFY(chip.waitForLoads(1, 2000));
    QCOMPARE(chip.loads(), 1);
    QCOMPARE(chip.lastLoad().outcome, std::string("eeprom"));
    // The port was released: another load goes through at once.
    QVERIFY(rig.form.DownloadImage(1));
    QVERIFY(chip.waitForLoads(2, 2000));
}

// A silent chip never answers the handshake, so only the window's wait limit can end the attempt.
void TestCompilerFormLoad::silentLoaderTripsTheWatchdog()
{
    TSimulatedPropellerBehaviour behaviour;
    behaviour.silent = true; // the handshake waits without a sign of life
    TSimulatedPropeller chip(behaviour);
    TLoadRig rig;
    QVERIFY(rig.compile());
    rig.form.SelectPort(QString::fromStdString(chip.devicePath()));
    // Short limits keep the test fast. The two values are only passed through to the window here.
    rig.form.setWaitTimings({20, 100});
    // When the watchdog fires, the call returns false with the crash message, and the window is
    // hidden.
    QVERIFY(!rig.form.DownloadImage(1));
    QCOMPARE(rig.told, QStringList{"Propeller Loader Crashed!!"});
    QVERIFY(rig.questions.empty());
    QVERIFY(!rig.form.isVisible());
    QTest::qWait(600); // the released worker gives up on its own
}

void TestCompilerFormLoad::theQuestionOffersYesAllAndNo()
{
    TSimulatedPropeller chip;
    TLoadRig rig;
    QVERIFY(rig.compile());
    // Starts from the real device hooks, then sends messages back to the test and makes the search
    // find the chip.
    rig.form.deviceHooks() = TDeviceHooks::system();
    rig.form.deviceHooks().message = [&rig](const std::string &text) { rig.told << QString::fromStdString(text); };
    rig.form.deviceHooks().findFirstProp = [&chip] { return chip.devicePath(); };
    // Put the window's own question back.
    TCompilerForm plain;
    // A fresh form's question hook is the window's own dialog, so a real QMessageBox appears.
    rig.form.deviceHooks().question = plain.deviceHooks().question;
    QStringList buttons;
    QString caption, text;
    // Runs while the modal box is up. QVERIFY inside the lambda only leaves the lambda, and the
    // failure is still recorded. Button texts lose '&' so that keyboard mnemonics do not change
    // the names.
    QTimer::singleShot(50, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->text();
        QAbstractButton *all = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            buttons << button->text().remove('&');
            if (button->text() == "All")
                all = button;
        }
        QVERIFY(all);
        all->click();
    });
    QVERIFY(rig.form.DownloadImage(1));
    QCOMPARE(caption, QString("No Propeller"));
    // The dialog shows line breaks as "\n", where the hook was given "\r".
    QVERIFY(text.startsWith("We can't find a propeller on port \nWould you like"));
    // Sorting makes the check independent of the order the style lays the buttons out in.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"All", "No", "Yes"}));
    QCOMPARE(rig.form.port().toStdString(), chip.devicePath());
}

// "pty" in the configured column stands for the pty's path, which is only known at run time. "PTY"
// in the expected text is replaced by that path.
void TestCompilerFormLoad::theQuestionSaysWhatWasTried_data()
{
    QTest::addColumn<QString>("configured"); // "pty": a device that exists but has no chip
    QTest::addColumn<bool>("scanFindsPty");
    QTest::addColumn<QString>("firstLines");  // "PTY" stands for the pty's path
    QTest::newRow("configured device missing, another port tried")
        << "/dev/qon-unplugged" << true
        << "The configured device /dev/qon-unplugged is not present.\r"
           "We tried PTY instead and can't find a propeller there.";
    QTest::newRow("configured device missing, nothing to try")
        << "/dev/qon-unplugged" << false
        << "The configured device /dev/qon-unplugged is not present.\r"
           "No serial port was found to try instead.";
    QTest::newRow("no device configured") << "" << true
                                          << "No device is configured. Ports tried: PTY; no propeller answered.";
    QTest::newRow("no device configured, none found")
        << "" << false << "No device is configured and no serial port was found.";
    QTest::newRow("configured device without chip") << "pty" << false << "We can't find a propeller on port PTY";
}

// With a configured device that has gone, F10 once reported only the port it
// fell back to.  The question now names the configured device, or the ports
// tried when none is configured.
void TestCompilerFormLoad::theQuestionSaysWhatWasTried()
{
    QFETCH(QString, configured);
    QFETCH(bool, scanFindsPty);
    QFETCH(QString, firstLines);
    TPty empty;
    TLoadRig rig;
    QVERIFY(rig.compile());
    const std::string pty = empty.slavePath();
    // The scan returns the pty or nothing, depending on the row. This decides whether the window
    // had another port to try.
    rig.form.deviceHooks().scanPorts = [&] {
        return scanFindsPty ? std::vector<std::string>{pty} : std::vector<std::string>();
    };
    rig.form.SelectPort(configured == "pty" ? QString::fromStdString(pty) : configured);
    QVERIFY(!rig.form.DownloadImage(1));
    QCOMPARE(rig.questions.size(), std::size_t(1));
    // The row's first lines, with the pty path put in, followed by the sentence that always comes
    // next in the question.
    const QString expected = QString(firstLines).replace("PTY", QString::fromStdString(pty)) +
                             "\rWould you like to configure the port manually? ";
    // Only the start of the question is compared, so the row text plus the following sentence must
    // be an exact prefix.
    QCOMPARE(QString::fromStdString(rig.questions[0].text).left(expected.size()), expected);
}

// Q_OBJECT in a .cpp file needs the moc output included at the end of this file.
QTEST_MAIN(TestCompilerFormLoad)
#include "tst_compilerform_load.moc"
