// "Simulator" as the device of the main window: F10 downloads through the real
// loader into the simulated chip, the terminal hears the program's greeting, and
// the pin view shows the chip running.
#include "PinViewForm.h"
#include "SimPinView.h"
#include "SimulatorPort.h"
#include "compiler.h"
#include "qonmain.h"
#include "qont.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the whole IDE path with the simulator as the device. A main window records every notice,
// question and compiler message through hooks, a terminal connects to the simulator port, F10
// downloads kGreeter, and the pin view is checked. Any recorded message fails the test, so a
// download that asks or complains is caught. kGreeter starts FullDuplexSerial on pins 31 and 30 at
// 115200 baud and sends its line every tenth of a second, so the terminal keeps receiving it. The
// last two slots test WithSimulator, DevicePath and the pin view text functions without a window.
const char *const kGreeter = "CON\n"
                             "  _clkmode = xtal1 + pll16x\n"
                             "  _xinfreq = 5_000_000\n"
                             "OBJ\n"
                             "  ser : \"FullDuplexSerial\"\n"
                             "PUB main\n"
                             "  ser.start(31, 30, 0, 115200)\n"
                             "  repeat\n"
                             "    ser.str(string(\"Hello from no chip at all\", 13))\n"
                             "    waitcnt(clkfreq / 10 + cnt)\n";

} // namespace

class TestSimulator : public QObject {
    Q_OBJECT
private slots:
    void f10IntoTheSimulatorAndTheTerminalHearsIt()
    {
        // HOME and QON_INSTANCE_DIR point at fresh folders, so the window's files go there and not
        // to the user's.
        QTemporaryDir home, instances;
        qputenv("HOME", home.path().toUtf8());
        qputenv("QON_INSTANCE_DIR", instances.path().toUtf8());
        Tqonmainform window;
        QStringList messages;
        window.setNoticeHook([&](const QString &text) { messages << text; });
        window.setQuestionHook([&](const QString &title, const QString &text, QMessageBox::StandardButtons) {
            messages << title + "|" + text;
            // Every question is recorded and answered No, so an unexpected dialog is refused and
            // then fails the check after F10.
            return QMessageBox::No;
        });
        window.setCompileFormHook([&](TCompilerForm &form) {
            TDeviceHooks &hooks = form.deviceHooks();
            hooks.message = [&](const std::string &text) { messages << QString::fromStdString(text); };
            hooks.question = [&](const std::string &caption, const std::string &) {
                messages << QString::fromStdString(caption);
                return TLocateAnswer::No;
            };
        });
        window.FormLoad();
        window.show();
        // The search path lets the compiler find FullDuplexSerial in the corpus library. Both
        // device settings name the simulator, so the download reaches it whichever rule picks the
        // port.
        window.settings().compilerSearchPath = {QStringLiteral(QON_CORPUS_DIR "/lib")};
        window.settings().initialDevice = kSimulatorPort;
        window.settings().overrideDevice = kSimulatorPort;

        window.action("MenuTerminal1")->trigger();
        Tqontform *terminal = window.terminal();
        QVERIFY(terminal);
        QCOMPARE(terminal->port(), QString(kSimulatorPort));
        // The terminal connects before the download and must still be connected afterwards.
        terminal->connectPort();
        QVERIFY(terminal->isConnected());

        window.MenuNewClick(nullptr);
        window.tab(window.currentTabIndex())->Editor->setText(QString::fromUtf8(kGreeter));
        QVERIFY(window.DoKeyDown(Qt::Key_F10, Qt::NoModifier));
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(" / ")));
        QVERIFY(terminal->isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromStdString(terminal->screen().text()).contains("Hello from no chip at all"), 5000);

        window.action("MenuPinView")->trigger();
        TPinViewForm *pins = window.pinView();
        QVERIFY(pins && pins->isVisible());
        // The status must list cogs 0 and 1 as running, and pin 30, the transmit pin in kGreeter,
        // must show as an output.
        QTRY_VERIFY_WITH_TIMEOUT(pins->Status->text().startsWith("Cogs 0 1 - - - - - -"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(pins->Pins[30]->text().startsWith("P30 out"), 2000);
        QVERIFY(pins->Status->text().contains("x real time"));

        pins->StopBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(pins->Status->text().startsWith("Stopped"), 2000);
        terminal->disconnectPort();
    }

    void simulatorIsOfferedAsAPort()
    {
        // The simulator is appended after the real ports.
        const std::vector<std::string> ports = WithSimulator({"/dev/ttyUSB0"});
        QCOMPARE(ports.back(), std::string(kSimulatorPort));
        QCOMPARE(DevicePath("/dev/ttyUSB0"), std::string("/dev/ttyUSB0"));
        const std::string path = DevicePath(kSimulatorPort);
        QVERIFY(path.starts_with("/dev/pts/"));
        // A second call gives the same pseudo-terminal path, since the process has one simulated
        // chip.
        QCOMPARE(DevicePath(kSimulatorPort), path); // one chip per process
    }

    void pinViewTexts()
    {
        TSimSnapshot s;
        s.running = true;
        // 0b101 marks cogs 0 and 2, shown as "0 - 2" with dashes for the other cogs up to 7. Pin
        // 30 has its direction and level bits set (out 1), while pin 31 has only its level bit (in
        // 1).
        s.cogs = 0b101;
        s.directions = 1u << 30;
        s.levels = 1u << 30 | 1u << 31;
        s.seconds = 1.5;
        s.speed = 0.75;
        QCOMPARE(PinCellText(s, 30), std::string("P30 out 1"));
        QCOMPARE(PinCellText(s, 31), std::string("P31 in 1"));
        QCOMPARE(PinCellText(s, 0), std::string("P0 in 0"));
        // Time is printed with six decimals, and speed as given.
        QCOMPARE(PinViewStatus(s), std::string("Cogs 0 - 2 - - - - -   Time 1.500000 s   Speed 0.75 x real time"));
        s.running = false;
        QVERIFY(PinViewStatus(s).starts_with("Stopped   Time 1.500000 s"));
    }
};

QTEST_MAIN(TestSimulator)
#include "tst_simulator.moc"
