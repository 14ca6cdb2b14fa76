// The main window's compile commands end to end: unsaved editor text
// compiled and loaded into a simulated chip on a pseudo-terminal, EEPROM
// programming, the error list and its jump to the source, saved .binary and
// .eeprom files, the search question for a device without a chip, Detect,
// the terminal and the DureVeved window giving their port back during a
// download, Assign Propeller,
// the compile information and listing windows.
#include "compiler.h"
#include "CompilerStatus.h"
#include "ide_test_util.h"
#include "KeyBindings.h"
#include "PortConfig.h"
#include "pty.h"
#include "qonmain.h"
#include "qont.h"
#include "simulated_propeller.h"
#include "udureveved.h"
#include "UListForm.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <deque>

namespace {

// A one-line program that compiles. It is much shorter than kBlink, so the two can be told apart
// by image size.
const char *const kTiny = "PUB main\n";

std::vector<std::uint8_t> bytesOf(const QByteArray &data)
{
    return {data.begin(), data.end()};
}

// The arguments of one save dialog call: the proposed name, the folder and the filter.
struct TSaveRequest {
    QString fileName;
    QString folder;
    QString filter;
};

// A main window in a temporary HOME whose dialogs, and whose compile
// windows' dialogs, are answered by the test.
struct TRig {
    QTemporaryDir home;
    QTemporaryDir instances;
    std::unique_ptr<Tqonmainform> window;
    QStringList notices;
    QStringList questions;
    // Queued answers for the main window's questions. The fallback given to nextAnswer is No.
    std::deque<QMessageBox::StandardButton> answers;
    // Queued file names for save dialogs. The fallback is an empty QString, which the tests treat
    // as a cancelled dialog.
    std::deque<QString> saveNames;
    std::vector<TSaveRequest> saveRequests;
    // The compile windows' side.
    QStringList told;
    QStringList chipQuestions;
    QStringList chipQuestionTexts;
    TLocateAnswer locateAnswer = TLocateAnswer::No;
    std::string foundDevice;
    // Extra setup run on each compile window after its device hooks are set. It is also called
    // while that compile is starting, so it can act during the compile.
    std::function<void(TCompilerForm &)> onForm;

    TRig()
    {
        // Both variables are set before the window is created, so its settings and instance files
        // go to the temporary folders.
        qputenv("HOME", home.path().toUtf8());
        qputenv("QON_INSTANCE_DIR", instances.path().toUtf8());
        window = std::make_unique<Tqonmainform>();
        window->setNoticeHook([this](const QString &text) { notices << text; });
        window->setQuestionHook([this](const QString &title, const QString &text, QMessageBox::StandardButtons) {
            questions << title + "|" + text;
            return nextAnswer(answers, QMessageBox::No);
        });
        window->setSaveDialogHook(
            [this](const QString &fileName, const QString &folder, const QString &filter, const QString &) {
                saveRequests.push_back({fileName, folder, filter});
                return nextAnswer(saveNames, QString());
            });
        window->setCompileFormHook([this](TCompilerForm &form) {
            TDeviceHooks &hooks = form.deviceHooks();
            hooks.message = [this](const std::string &text) { told << QString::fromStdString(text); };
            hooks.question = [this](const std::string &caption, const std::string &text) {
                chipQuestions << QString::fromStdString(caption);
                chipQuestionTexts << QString::fromStdString(text);
                return locateAnswer;
            };
            hooks.findFirstProp = [this] { return foundDevice; };
            hooks.scanPorts = [] { return std::vector<std::string>(); };
            // The port window hook returns the port it was given, unchanged.
            hooks.portConfig = [](const std::string &port) { return port; };
            if (onForm)
                onForm(form);
        });
        window->FormLoad();
        window->show();
    }

    QString path(const QString &name) const { return home.filePath(name); }
    Tqonmainform &w() { return *window; }
    // A new unsaved tab holding `text`.
    int newTab(const char *text)
    {
        // MenuNewClick makes the new tab the current one, and its index is returned.
        window->MenuNewClick(nullptr);
        const int index = window->currentTabIndex();
        window->tab(index)->Editor->setText(QString::fromUtf8(text));
        return index;
    }
    QListWidget *errors() const { return window->errorBox(); }
    QStringList errorLines() const
    {
        QStringList lines;
        for (int i = 0; i < errors()->count(); ++i)
            lines << errors()->item(i)->text();
        return lines;
    }
    // Sets the global device. It is only used when no override device or tab port applies.
    void useDevice(const std::string &device) { window->settings().initialDevice = QString::fromStdString(device); }
    // Calls `check` on every pass of the event loop while a compile, and the
    // download after it, runs.
    void whileCompiling(std::function<void()> check)
    {
        onForm = [this, check](TCompilerForm &) {
            auto *timer = new QTimer(window.get());
            timer->setInterval(0);
            QObject::connect(timer, &QTimer::timeout, [this, check, timer] {
                if (!window->compiling()) {
                    timer->deleteLater();
                    return;
                }
                check();
            });
            timer->start();
        };
    }
};

} // namespace

class TestCompileWorkflow : public QObject {
    Q_OBJECT
private slots:
    // OnDisk being false shows the program can only come from the editor text. F10 sends mode 1,
    // the RAM load.
    void f10LoadsUnsavedEditorTextIntoRam()
    {
        TSimulatedPropeller chip;
        TRig rig;
        rig.newTab(kBlink);
        QVERIFY(!rig.w().tab(0)->OnDisk);
        rig.useDevice(chip.devicePath());
        QVERIFY(rig.w().DoKeyDown(Qt::Key_F10, Qt::NoModifier));
        QVERIFY2(rig.told.isEmpty(), qPrintable(rig.told.join(" / ")));
        QVERIFY(rig.chipQuestions.isEmpty());
        QVERIFY(chip.waitForLoads(1, 2000));
        QCOMPARE(chip.lastLoad().command, 1u);
        QVERIFY(chip.lastLoad().checksumOk);
        QCOMPARE(chip.lastLoad().outcome, std::string("ram"));
        QVERIFY(!rig.w().compiling());
        QVERIFY(rig.w().inputEnabled());
        QVERIFY(rig.notices.isEmpty());
    }

    void modifiedTabIsCompiledInsteadOfTheDisk()
    {
        TRig rig;
        const QString file = rig.path("prog.spin");
        writeFile(file, kTiny);
        rig.w().OpenFile(file);
        QCOMPARE(rig.w().tabCount(), 1);
        rig.w().tab(0)->Editor->setText(kBlink); // modified, not saved
        QVERIFY(rig.w().tab(0)->Modified);
        // Each SaveBinary compile writes the image of the text in the tab at that moment.
        // Comparing the two file sizes shows which text was compiled.
        rig.saveNames = {rig.path("out.binary")};
        QVERIFY(rig.w().Compile(TCompileMode::SaveBinary, 0));
        rig.saveNames = {rig.path("tiny.binary")};
        rig.w().tab(0)->Editor->setText(kTiny);
        QVERIFY(rig.w().Compile(TCompileMode::SaveBinary, 0));
        // The editor's program has a clock setting, a variable and a loop:
        // clearly longer than the one-line program on disk.
        QVERIFY(readFile(rig.path("out.binary")).size() > readFile(rig.path("tiny.binary")).size());
        QCOMPARE(readFile(file), QByteArray(kTiny)); // the disk was left alone
    }

    void editorTextRules()
    {
        // Several tabs may hold the same file name. The last matching tab decides, even when it
        // holds nullopt, and names must match exactly, case included.
        const std::vector<TEditorText> tabs{{"./a.spin", std::string("first")},
                                            {"/x/b.spin", std::nullopt},
                                            {"./a.spin", std::string("second")},
                                            {"/x/c.spin", std::string("c")},
                                            {"/x/c.spin", std::nullopt}};
        QCOMPARE(FindEditorText(tabs, "./a.spin"), std::optional<std::string>("second"));
        QCOMPARE(FindEditorText(tabs, "/x/b.spin"), std::optional<std::string>());
        QCOMPARE(FindEditorText(tabs, "/x/c.spin"), std::optional<std::string>()); // the last tab decides
        QCOMPARE(FindEditorText(tabs, "./A.spin"), std::optional<std::string>());  // exact names only
        QCOMPARE(FindEditorText(tabs, "a.spin"), std::optional<std::string>());
        QCOMPARE(ErrorTopLine(40, 20), 29);
        // An error line near the top of the file gives 0 rather than a negative first visible
        // line.
        QCOMPARE(ErrorTopLine(3, 20), 0);
    }

    void openObjectTabIsCompiledInsteadOfTheDisk()
    {
        TRig rig;
        const QString top = rig.path("top.spin");
        const QString child = rig.path("child.spin");
        writeFile(top, "OBJ\n  c : \"child\"\nPUB main\n  c.go\n");
        writeFile(child, "PUB go\n  x := 1\n");
        rig.w().OpenFile(top);
        rig.w().OpenFile(child);
        QCOMPARE(rig.w().tabCount(), 2);
        // The file on disk uses x without declaring it. The compile succeeds only if the open
        // tab's text, which declares x, is used instead.
        rig.w().tab(1)->Editor->setText("VAR\n  long x\nPUB go\n  x := 1\n");
        QVERIFY2(rig.w().Compile(TCompileMode::Compile, 0), qPrintable(rig.errorLines().join(" / ")));
        QCOMPARE(rig.errors()->count(), 0);
        QVERIFY(rig.errors()->isHidden());
    }

    // With saveBeforeCompile, the tab is written before compiling and no longer counts as
    // modified.
    void saveBeforeCompileWritesTheTab()
    {
        TRig rig;
        const QString file = rig.path("prog.spin");
        writeFile(file, kTiny);
        rig.w().settings().saveBeforeCompile = true;
        rig.w().OpenFile(file);
        rig.w().tab(0)->Editor->setText(kBlink);
        QVERIFY(rig.w().Compile(TCompileMode::Compile, 0));
        QCOMPARE(readFile(file), QByteArray(kBlink));
        QVERIFY(!rig.w().tab(0)->Modified);
    }

    // No name is queued, so the save dialog returns an empty name. The compile still runs on the
    // editor text, and the tab stays unsaved.
    void cancelledSaveStillCompilesTheEditorText()
    {
        TRig rig;
        rig.w().settings().saveBeforeCompile = true;
        rig.newTab(kBlink);
        QVERIFY(rig.w().Compile(TCompileMode::Compile, 0)); // the name question is cancelled
        QCOMPARE(rig.saveRequests.size(), std::size_t(1));
        QVERIFY(!rig.w().tab(0)->OnDisk);
    }

    void compileErrorFillsTheListAndOpensTheFile()
    {
        TRig rig;
        const QString top = rig.path("top.spin");
        const QString child = rig.path("child.spin");
        writeFile(top, "OBJ\n  c : \"child\"\nPUB main\n  c.go\n");
        writeFile(child, "PUB go\n\n  x := 1\n");
        rig.w().OpenFile(top);
        QCOMPARE(rig.w().tabCount(), 1);
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, 0));
        QVERIFY(rig.errors()->count() > 0);
        QVERIFY(rig.w().action("MenuViewErrors")->isChecked());
        QVERIFY(!rig.errors()->isHidden());
        const std::optional<TErrorPointer> p = rig.w().errorPointer(0);
        QVERIFY2(p, qPrintable(rig.errorLines().join(" / ")));
        QCOMPARE(QString::fromStdString(p->FileName), child);
        QCOMPARE(p->Y, 3);
        // The failed compile already opened the file of the first message.
        QCOMPARE(rig.w().tabCount(), 2);
        QCOMPARE(rig.w().tab(rig.w().currentTabIndex())->FileName, child);
        int line = -1, column = -1;
        QsciScintilla *editor = rig.w().tab(1)->Editor;
        editor->getCursorPosition(&line, &column);
        // The error pointer's line and column count from 1 and the editor's from 0, hence the -1
        // on each.
        QCOMPARE(line, p->Y - 1);
        QCOMPARE(column, p->X - 1);

        // Activating the line again from another tab goes back to the spot.
        rig.w().selectTab(0);
        editor->setCursorPosition(0, 0);
        rig.errors()->setCurrentRow(0);
        rig.w().ErrorBoxClick();
        QCOMPARE(rig.w().currentTabIndex(), 1);
        editor->getCursorPosition(&line, &column);
        QCOMPARE(line, p->Y - 1);
        QCOMPARE(column, p->X - 1);

        // Closing the file and activating the line opens it anew.
        QVERIFY(rig.w().CloseTab(1, false));
        QCOMPARE(rig.w().tabCount(), 1);
        rig.errors()->setCurrentRow(0);
        emit rig.errors()->itemActivated(rig.errors()->item(0));
        QCOMPARE(rig.w().tabCount(), 2);
        QCOMPARE(rig.w().tab(rig.w().currentTabIndex())->FileName, child);
        rig.w().tab(rig.w().currentTabIndex())->Editor->getCursorPosition(&line, &column);
        QCOMPARE(line, p->Y - 1);
    }

    void hidingTheErrorListEmptiesIt()
    {
        TRig rig;
        rig.newTab("PUB main\n  x := 1\n");
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, 0));
        QVERIFY(rig.errors()->count() > 0);
        // Hiding the list also clears it. Showing it again keeps it empty until the next compile.
        rig.w().MenuViewErrorsClick();
        QCOMPARE(rig.errors()->count(), 0);
        QVERIFY(rig.errors()->isHidden());
        QVERIFY(!rig.w().action("MenuViewErrors")->isChecked());
        rig.w().MenuViewErrorsClick();
        QVERIFY(!rig.errors()->isHidden());
        QCOMPARE(rig.errors()->count(), 0);
    }

    void f11ProgramsTheEeprom()
    {
        TSimulatedPropeller chip;
        TRig rig;
        rig.newTab(kBlink);
        rig.useDevice(chip.devicePath());
        rig.saveNames = {rig.path("blink.binary")};
        // The program is saved to a file first so that its bytes can be compared with the EEPROM
        // after F11.
        QVERIFY(rig.w().Compile(TCompileMode::SaveBinary, 0));
        const auto program = bytesOf(readFile(rig.path("blink.binary")));
        QVERIFY(!program.empty());
        QVERIFY(rig.w().DoKeyDown(Qt::Key_F11, Qt::NoModifier));
        QVERIFY(chip.waitForLoads(1, 3000));
        QCOMPARE(chip.lastLoad().command, 3u);
        QCOMPARE(chip.lastLoad().outcome, std::string("eeprom"));
        QCOMPARE(leadingBytes(chip.eeprom(), program.size()), program);
        QVERIFY(rig.told.isEmpty());
    }

    void savedBinaryHoldsTheProgramAndEepromTheWholeHub()
    {
        TRig rig;
        const QString source = rig.path("blink.spin");
        writeFile(source, kBlink);
        rig.w().OpenFile(source);
        rig.saveNames = {rig.path("blink.binary")};
        QVERIFY(rig.w().Compile(TCompileMode::SaveBinary, 0));
        QCOMPARE(rig.saveRequests.size(), std::size_t(1));
        // The dialog proposes the source's base name with the new extension, in the source's
        // folder, with the filter "(*.binary)|*.binary".
        QCOMPARE(rig.saveRequests[0].fileName, QString("blink.binary"));
        QCOMPARE(rig.saveRequests[0].folder, rig.home.path());
        QCOMPARE(rig.saveRequests[0].filter, QString("(*.binary)|*.binary"));
        rig.saveNames = {rig.path("blink.eeprom")};
        QVERIFY(rig.w().Compile(TCompileMode::SaveEeprom, 0));
        QCOMPARE(rig.saveRequests[1].fileName, QString("blink.eeprom"));

        const QByteArray eeprom = readFile(rig.path("blink.eeprom"));
        const QByteArray binary = readFile(rig.path("blink.binary"));
        // The .eeprom file is the whole 32768-byte hub. The .binary is the first vbase bytes of
        // it, with vbase read little-endian from bytes 8 and 9.
        QCOMPARE(eeprom.size(), 32768);
        const int vbase = std::uint8_t(eeprom[8]) | (std::uint8_t(eeprom[9]) << 8);
        QCOMPARE(binary.size(), vbase);
        QCOMPARE(binary, eeprom.left(vbase));
        QVERIFY(rig.questions.isEmpty());

        // An existing file is only replaced after the question.
        writeFile(rig.path("blink.binary"), "keep");
        rig.saveNames = {rig.path("blink.binary")};
        // Answering No keeps the existing file, yet Compile still returns true.
        rig.answers = {QMessageBox::No};
        QVERIFY(rig.w().Compile(TCompileMode::SaveBinary, 0));
        QCOMPARE(rig.questions, QStringList{"Save binary|File already exists. Overwrite?"});
        QCOMPARE(readFile(rig.path("blink.binary")), QByteArray("keep"));
        rig.saveNames = {rig.path("blink.binary")};
        rig.answers = {QMessageBox::Yes};
        QVERIFY(rig.w().Compile(TCompileMode::SaveBinary, 0));
        QCOMPARE(readFile(rig.path("blink.binary")), binary);

        // Cancelling the dialog writes nothing.
        QVERIFY(rig.w().Compile(TCompileMode::SaveEeprom, 0));
        QVERIFY(!QFile::exists(rig.path("blink.eeprom.eeprom")));
    }

    void deviceWithoutChipLeadsThroughTheSearch()
    {
        TPty empty; // a serial device with nothing behind it
        TSimulatedPropeller chip;
        TRig rig;
        rig.newTab(kBlink);
        rig.useDevice(empty.slavePath());
        // All with a found device loads into the chip. The device found is then stored as the
        // global device.
        rig.locateAnswer = TLocateAnswer::All;
        rig.foundDevice = chip.devicePath();
        QVERIFY(rig.w().Compile(TCompileMode::LoadRam, 0));
        QCOMPARE(rig.chipQuestions, QStringList{"No Propeller"});
        QVERIFY(chip.waitForLoads(1, 2000));
        QCOMPARE(chip.lastLoad().outcome, std::string("ram"));
        // The device found is the one used next time.
        QCOMPARE(rig.w().settings().initialDevice.toStdString(), chip.devicePath());
    }

    void declinedSearchLoadsNothing()
    {
        TPty empty;
        TRig rig;
        rig.newTab(kBlink);
        rig.useDevice(empty.slavePath());
        rig.locateAnswer = TLocateAnswer::No;
        // Declining the search fails only the download. Compile returns true, and input is enabled
        // again afterwards.
        QVERIFY(rig.w().Compile(TCompileMode::LoadRam, 0)); // the compile itself succeeded
        QCOMPARE(rig.chipQuestions, QStringList{"No Propeller"});
        QVERIFY(rig.w().inputEnabled());
    }

    void f7ReportsTheVersion()
    {
        TSimulatedPropeller chip;
        TRig rig;
        rig.newTab(kTiny);
        rig.useDevice(chip.devicePath());
        // F7 runs detection on the device from the settings, even though nothing was compiled.
        QVERIFY(rig.w().DoKeyDown(Qt::Key_F7, Qt::NoModifier));
        QCOMPARE(rig.told, QStringList{"Detected a Propeller Version : 1"});
        QVERIFY(rig.w().inputEnabled());
    }

    void detectWithoutTabsUsesTheGlobalDevice()
    {
        TSimulatedPropeller chip;
        TRig rig;
        rig.useDevice(chip.devicePath());
        // With no tab open, detection uses the global device.
        rig.w().MenuPropDetectClick();
        QCOMPARE(rig.told, QStringList{"Detected a Propeller Version : 1"});
    }

    void terminalGivesItsPortBackDuringADownload()
    {
        TSimulatedPropeller chip;
        TRig rig;
        rig.newTab(kBlink);
        // The terminal opens on the override device, which is also the device the download uses.
        rig.w().settings().overrideDevice = QString::fromStdString(chip.devicePath());
        rig.w().action("MenuTerminal1")->trigger();
        Tqontform *terminal = rig.w().terminal();
        QVERIFY(terminal);
        QStringList terminalNotices;
        terminal->setNoticeHook([&](const QString &text) { terminalNotices << text; });
        QCOMPARE(terminal->port().toStdString(), chip.devicePath());
        terminal->connectPort();
        QVERIFY(terminal->isConnected());

        bool sawReleased = false;
        bool sawHeld = false;
        // Samples the terminal only while main window input is disabled, that is, during the
        // compile and download.
        rig.whileCompiling([&] {
            if (!rig.w().inputEnabled())
                (terminal->isConnected() ? sawHeld : sawReleased) = true;
        });
        QVERIFY(rig.w().Compile(TCompileMode::LoadRam, 0));
        QVERIFY(chip.waitForLoads(1, 2000));
        QCOMPARE(chip.lastLoad().outcome, std::string("ram"));
        QVERIFY(rig.told.isEmpty());
        QVERIFY(sawReleased);
        QVERIFY(terminal->isConnected()); // connected again afterwards
        QVERIFY(terminal->isVisible());
        QVERIFY(terminalNotices.isEmpty());
        terminal->disconnectPort();
        Q_UNUSED(sawHeld); // the compile step may keep it, the download never does
    }

    void dureVevedGivesItsPortBackDuringADownload()
    {
        TSimulatedPropeller chip;
        TRig rig;
        rig.newTab(kBlink);
        rig.useDevice(chip.devicePath());
        rig.w().action("MenuDureVeved")->trigger();
        TfDureVeved *scope = rig.w().dureveved();
        QVERIFY(scope && scope->isVisible());
        scope->setLog([](const std::string &) {});
        // The scan hook makes the first Port menu action connect to the chip's device.
        scope->setPortScanHook([&] { return std::vector<std::string>{chip.devicePath()}; });
        scope->FormShow();
        scope->MenuPort->actions().value(0)->trigger();
        QVERIFY(scope->isConnected());

        bool sawReleased = false;
        rig.whileCompiling([&] {
            if (!rig.w().inputEnabled() && !scope->isConnected())
                sawReleased = true;
        });
        QVERIFY(rig.w().Compile(TCompileMode::LoadRam, 0));
        QVERIFY(chip.waitForLoads(1, 2000));
        QCOMPARE(chip.lastLoad().outcome, std::string("ram"));
        QVERIFY(rig.told.isEmpty());
        QVERIFY(sawReleased);
        QVERIFY(scope->isConnected()); // taken again afterwards
        QVERIFY(scope->isVisible());
        QVERIFY(scope->message().isEmpty());
        scope->Disconnect();
    }

    void terminalOnAnotherDeviceStaysConnected()
    {
        TPty other;
        TSimulatedPropeller chip;
        TRig rig;
        rig.newTab(kBlink);
        // The terminal's device is set through the override and then cleared. The download
        // therefore goes to the chip, and the terminal's device is never needed.
        rig.w().settings().overrideDevice = QString::fromStdString(other.slavePath());
        rig.w().action("MenuTerminal1")->trigger();
        Tqontform *terminal = rig.w().terminal();
        terminal->setNoticeHook([](const QString &) {});
        terminal->connectPort();
        QVERIFY(terminal->isConnected());
        rig.w().settings().overrideDevice.clear();
        rig.useDevice(chip.devicePath());
        bool released = false;
        rig.whileCompiling([&] {
            if (!terminal->isConnected())
                released = true;
        });
        QVERIFY(rig.w().Compile(TCompileMode::LoadRam, 0));
        QVERIFY(chip.waitForLoads(1, 2000));
        QVERIFY(!released);
        QVERIFY(terminal->isConnected());
        terminal->disconnectPort();
    }

    void assignPropellerGivesATabItsOwnDevice()
    {
        TPty empty;
        TSimulatedPropeller chip;
        TRig rig;
        // With individual ports, a tab can hold its own device. The port window starts empty for a
        // tab that has none.
        rig.w().settings().individualPorts = true;
        rig.newTab(kBlink);
        rig.useDevice(empty.slavePath());
        QString shownWith = "unset";
        rig.w().setPortConfigHook([&](TPortConfig &config) {
            shownWith = config.selectedPort();
            config.setSelectedPort(QString::fromStdString(chip.devicePath()));
            return true;
        });
        rig.w().MenuPop2AssignPropClick();
        QCOMPARE(shownWith, QString());
        QCOMPARE(rig.w().tab(0)->Port.toStdString(), chip.devicePath());
        QCOMPARE(rig.w().GetPort(rig.w().tab(0)).toStdString(), chip.devicePath());
        QVERIFY(rig.w().Compile(TCompileMode::LoadRam, 0));
        QVERIFY(rig.chipQuestions.isEmpty());
        QVERIFY(chip.waitForLoads(1, 2000));
        // Assigning a tab's device does not change the global device.
        QCOMPARE(rig.w().settings().initialDevice.toStdString(), empty.slavePath()); // untouched
    }

    void compileWhileCompilingIsIgnored()
    {
        TRig rig;
        rig.newTab(kBlink);
        bool inner = true;
        // A compile started while another runs returns false. A tab index of -1 also returns
        // false.
        rig.onForm = [&](TCompilerForm &) { inner = rig.w().Compile(TCompileMode::Compile, 0); };
        QVERIFY(rig.w().Compile(TCompileMode::Compile, 0));
        QVERIFY(!inner);
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, -1));
    }

    void keysReachTheWindowWhileTheCompileWindowIsUp()
    {
        TSimulatedPropeller chip;
        TRig rig;
        rig.newTab(kBlink);
        rig.useDevice(chip.devicePath());
        bool formEnabled = false;
        int sent = 0;
        rig.onForm = [&](TCompilerForm &form) {
            // The compile window may be deleted while the timer still runs. The QPointer becomes
            // null in that case, and the timer stops itself.
            QPointer<TCompilerForm> guard(&form);
            auto *timer = new QTimer(rig.window.get());
            timer->setInterval(0);
            QObject::connect(timer, &QTimer::timeout, [&, guard, timer] {
                if (!guard || !rig.w().compiling()) {
                    timer->deleteLater();
                    return;
                }
                // Acts only on the first pass with input disabled. Sending F10 to the compile
                // window, the Close command and a window close must all be refused.
                if (!rig.w().inputEnabled() && sent == 0) {
                    formEnabled = guard->isEnabled();
                    ++sent;
                    QTest::keyClick(guard.data(), Qt::Key_F10); // ignored: a compile runs
                    rig.w().SynEdit1ProcessUserCommand(KeyCommand::Close); // so is closing the tab
                    QVERIFY(!rig.w().close());                              // and the window
                }
            });
            timer->start();
        };
        QVERIFY(rig.w().Compile(TCompileMode::LoadRam, 0));
        QCOMPARE(sent, 1);
        QCOMPARE(rig.w().tabCount(), 1);
        QVERIFY(formEnabled);
        QVERIFY(chip.waitForLoads(1, 2000));
        // The short wait gives any load started by the F10 key time to reach the chip before the
        // count is checked.
        QTest::qWait(50);
        QCOMPARE(chip.loads(), 1); // the key started nothing more
    }

    void f8ShowsTheCompileInformation()
    {
        TRig rig;
        const QString source = rig.path("blink.spin");
        writeFile(source, kBlink);
        rig.w().OpenFile(source);
        QStringList hierarchy;
        TImageInfo info;
        QString clock;
        // The hook receives the information window. Calling FormShow fills its hierarchy, header
        // values and labels.
        rig.w().setCompileInfoHook([&](TCompilerStatusForm &status) {
            status.FormShow();
            hierarchy = status.hierarchy();
            info = status.info();
            clock = status.lClkFreq->text();
        });
        QVERIFY(rig.w().DoKeyDown(Qt::Key_F8, Qt::NoModifier));
        QCOMPARE(hierarchy.value(0).trimmed(), QString("blink"));
        QVERIFY(info.vbase > 16);
        QCOMPARE(clock, QString("80,000,000 Hz"));
    }

    void listingWindowIsRefilledByEachCompile()
    {
        TRig rig;
        rig.newTab(kBlink);
        QVERIFY(!rig.w().listForm());
        // The listing window is created on first use, empty until a compile fills it.
        rig.w().action("MenuListForm")->trigger();
        TListForm *list = rig.w().listForm();
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QVERIFY(list->SynMemo1->text().isEmpty());
        QVERIFY(rig.w().Compile(TCompileMode::Compile, 0));
        const QString first = list->SynMemo1->text();
        QVERIFY(!first.isEmpty());
        QVERIFY(rig.w().Compile(TCompileMode::Compile, 0));
        QCOMPARE(list->SynMemo1->text(), first); // replaced, not appended
        list->setFontSize(15);
        list->close();
        // Reopening the window keeps its font size but clears the text. The size is written to the
        // settings when the main window closes.
        rig.w().action("MenuListForm")->trigger(); // keeps the size it was left at
        QCOMPARE(list->fontSize(), 15);
        QVERIFY(list->SynMemo1->text().isEmpty()); // waits for the next compile
        list->close();
        rig.w().close();
        QCOMPARE(rig.w().settings().listingFontSize, std::optional<int>(15));
    }

    void archiveNeedsASpinTab()
    {
        TRig rig;
        const QString text = rig.path("notes.txt");
        writeFile(text, "hello\n");
        rig.w().OpenFile(text);
        QCOMPARE(rig.w().tabCount(), 1);
        rig.w().MenuArchiveCreateClick();
        QCOMPARE(rig.notices, QStringList{"Project Archiving only currently works for SPIN projects"});
    }

    // "Unable to locate object" names the file and the folders searched, and
    // with no library folder set it says where to set one.
    void missingObjectNamesFileAndFolders()
    {
        TRig rig;
        const QString top = rig.path("top.spin");
        writeFile(top, "OBJ\n  s : \"Serial\"\nPUB main\n");
        rig.w().OpenFile(top);
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, 0));
        // (2,3) is the line and column of "s" in the OBJ line. The search list starts with the
        // source's folder, and the library hint appears only when no library folder is set.
        QCOMPARE(rig.errorLines(), QStringList{"top(2,3) Error : Unable to locate object Serial.spin; searched: " +
                                               rig.home.path() + ". Set the library folder in Compiler Preferences"});
        QTemporaryDir library;
        rig.w().settings().compilerSearchPath = {library.path()};
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, 0));
        QCOMPARE(rig.errorLines(), QStringList{"top(2,3) Error : Unable to locate object Serial.spin; searched: " +
                                               rig.home.path() + ", " + library.path()});
    }

    // An OverrideDevice that has been unplugged is named in the question
    // instead of the port a scan fell back to.
    void missingConfiguredDeviceIsNamed()
    {
        TPty other;
        TRig rig;
        // Replaces the scan hook after TRig's own hooks, so the missing override device falls back
        // to the pty.
        rig.onForm = [&other](TCompilerForm &form) {
            form.deviceHooks().scanPorts = [&other] { return std::vector<std::string>{other.slavePath()}; };
        };
        rig.w().settings().overrideDevice = "/dev/qon-unplugged";
        rig.newTab(kBlink);
        QVERIFY(rig.w().DoKeyDown(Qt::Key_F10, Qt::NoModifier));
        QCOMPARE(rig.chipQuestions, QStringList{"No Propeller"});
        QVERIFY2(rig.chipQuestionTexts[0].startsWith("The configured device /dev/qon-unplugged is not present.\r"
                                                     "We tried " + QString::fromStdString(other.slavePath()) +
                                                     " instead"),
                 qPrintable(rig.chipQuestionTexts[0]));
    }

    // F9, a good F10 or F11 and Create Propeller Archive once left no trace;
    // each now leaves a line in the status bar until the next action.
    void successLeavesALineInTheStatusBar()
    {
        TSimulatedPropeller chip;
        TRig rig;
        rig.newTab(kBlink);
        QLabel *line = rig.w().statusLabel("StatusMessage");
        QVERIFY(rig.w().DoKeyDown(Qt::Key_F9, Qt::NoModifier));
        const QRegularExpression compiled(
            QString::fromUtf8("^Compiled: (\\d+) longs program, 1 longs variables, (\\d+) longs free \u2014 \\d+ ms$"));
        const QRegularExpressionMatch match = compiled.match(line->text());
        QVERIFY2(match.hasMatch(), qPrintable(line->text()));
        // Program, the one variable long and free longs add up to the hub less its 16-byte header:
        // (32768 - 16) / 4 = 8188.
        QCOMPARE(match.captured(1).toInt() + 1 + match.captured(2).toInt(), (32768 - 16) / 4);
        QVERIFY(line->isVisible());

        rig.useDevice(chip.devicePath());
        for (const auto &[key, memory] : {std::pair{Qt::Key_F10, "RAM"}, std::pair{Qt::Key_F11, "EEPROM"}}) {
            QVERIFY(rig.w().DoKeyDown(key, Qt::NoModifier));
            // Each load names its memory and device, followed by a time in whole milliseconds or
            // in seconds with one decimal.
            const QRegularExpression loaded(QString::fromUtf8("^Loaded into %1 over %2 \u2014 (\\d+ ms|\\d+\\.\\d s)$")
                                                .arg(memory, QRegularExpression::escape(
                                                                 QString::fromStdString(chip.devicePath()))));
            QVERIFY2(loaded.match(line->text()).hasMatch(), qPrintable(line->text()));
        }
        QVERIFY(chip.waitForLoads(2, 3000));

        // The next action clears it: an edit, or a compile that fails.
        rig.w().tab(0)->Editor->insert("' note\n");
        QCOMPARE(line->text(), QString());
        QVERIFY(rig.w().DoKeyDown(Qt::Key_F9, Qt::NoModifier));
        QVERIFY(!line->text().isEmpty());
        rig.w().tab(0)->Editor->setText("PUB main\n  x := 1\n");
        QVERIFY(!rig.w().Compile(TCompileMode::Compile, 0));
        QCOMPARE(line->text(), QString());

        // An archive names the file it wrote.
        const QString source = rig.path("blink.spin");
        rig.w().tab(0)->Editor->setText(kBlink);
        rig.saveNames = {source};
        // The queued name saves the tab as blink.spin, since an archive needs a SPIN file on disk.
        QVERIFY(rig.w().SaveFile(0, false));
        rig.w().MenuArchiveCreateClick();
        QVERIFY2(line->text().startsWith("Archive written: " + rig.path("blink-qon-archive-")), qPrintable(line->text()));
        // The path after the prefix must be a file that exists.
        QVERIFY(QFileInfo::exists(line->text().mid(QString("Archive written: ").size())));
    }
};

QTEST_MAIN(TestCompileWorkflow)
#include "tst_compileworkflow.moc"
