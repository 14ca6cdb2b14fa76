// The port configuration window: the device list, the Auto and Manual modes,
// browsing, testing a device and searching for a chip (a simulated one on a
// pseudo-terminal), and what the owner reads when it closes.
#include "DeviceChoice.h"
#include "PortConfig.h"
#include "pty.h"
#include "simulated_propeller.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "portscan.h"

namespace {

// A window over a fixed device list, with its message boxes collected.
struct TConfigRig {
    // Returned by the scanPorts hook; tests reassign it to change what a rescan finds.
    std::vector<std::string> devices;
    // Returned by findFirstProp; an empty string means no chip was found, as in
    // findPropFindsNothing.
    std::string found;
    // Returned by the browse hook; an empty string acts as a cancelled chooser.
    QString browsed;
    QStringList told;
    std::unique_ptr<TPortConfig> config;

    explicit TConfigRig(std::vector<std::string> list = {"/dev/ttyUSB0", "/dev/ttyS0"})
        : devices(std::move(list))
    {
        TPortConfig::Hooks hooks;
        hooks.scanPorts = [this] { return devices; };
        // Test goes to the real TestComms, so it talks to whatever device path is typed, such as a
        // pty.
        hooks.testComms = [](const std::string &path) { return TestComms(path); };
        hooks.findFirstProp = [this] { return found; };
        hooks.message = [this](const QString &text) { told << text; };
        hooks.browse = [this](const QString &) { return browsed; };
        config = std::make_unique<TPortConfig>(nullptr, hooks);
    }
    TPortConfig &window() { return *config; }
};

QStringList listed(QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

} // namespace

class TestPortConfig : public QObject {
    Q_OBJECT
private slots:
    void createScansAndOffersTheFirstDevice();
    void noDevicesLeaveTheEditAlone();
    void showWithAPortIsManual();
    void showWithoutAPortIsAuto();
    void listClickTypingAndBrowsingSwitchToManual();
    void autoClearsTheEditAndClosesEmpty();
    void closingInManualModeKeepsTheEdit();
    void rescanRefillsTheList();
    void testReportsTheChip();
    void testReportsNoChip();
    void findPropFindsAChip();
    void findPropFindsNothing();
    void modalRunAppliesTheClose();
    void closeButtonEndsTheRunAndTheChoiceIsTested();
};

// Construction alone fills the list and puts the first device into the edit, while the mode stays
// Auto.
void TestPortConfig::createScansAndOffersTheFirstDevice()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    QCOMPARE(w.windowTitle(), QString("Propeller Port Configuration"));
    QCOMPARE(listed(w.PortList), (QStringList{"/dev/ttyUSB0", "/dev/ttyS0"}));
    QCOMPARE(w.DevName->text(), QString("/dev/ttyUSB0"));
    QVERIFY(!w.manual());
    QCOMPARE(w.BrowseBtn->text(), QString("Browse"));
    QCOMPARE(w.RescanBtn->text(), QString("Rescan"));
    QCOMPARE(w.TestProp->text(), QString("Test"));
    QCOMPARE(w.FindProp->text(), QString("Find Prop"));
    QCOMPARE(w.AutoBtn->text(), QString("Auto"));
}

// With nothing found, neither construction nor a rescan overwrites text the user typed.
void TestPortConfig::noDevicesLeaveTheEditAlone()
{
    TConfigRig rig(std::vector<std::string>{});
    TPortConfig &w = rig.window();
    QCOMPARE(w.PortList->count(), 0);
    w.DevName->setText("/dev/mine");
    w.RescanBtnClick();
    QCOMPARE(w.DevName->text(), QString("/dev/mine"));
}

// A preset port makes show() open in Manual mode, with the port in the edit and the Auto button
// visible.
void TestPortConfig::showWithAPortIsManual()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.setSelectedPort("/dev/ttyS0");
    w.show();
    QCOMPARE(w.DevName->text(), QString("/dev/ttyS0"));
    QCOMPARE(w.Auto->text(), QString("Manual"));
    QVERIFY(w.AutoBtn->isVisible());
}

// The edit held /dev/ttyUSB0 after construction, but with no preset port show() clears it and
// hides the Auto button.
void TestPortConfig::showWithoutAPortIsAuto()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.show();
    QCOMPARE(w.DevName->text(), QString(""));
    QCOMPARE(w.Auto->text(), QString("Auto"));
    QVERIFY(!w.AutoBtn->isVisible());
}

// A list click, typing and browsing each switch to Manual; AutoBtnClick returns to Auto between
// the steps.
void TestPortConfig::listClickTypingAndBrowsingSwitchToManual()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.show();
    w.PortListClick(w.PortList->item(1));
    QCOMPARE(w.DevName->text(), QString("/dev/ttyS0"));
    QCOMPARE(w.Auto->text(), QString("Manual"));
    QVERIFY(w.AutoBtn->isVisible());

    w.AutoBtnClick();
    QCOMPARE(w.Auto->text(), QString("Auto"));
    QTest::keyClicks(w.DevName, "/dev/ttyUSB7");
    QCOMPARE(w.Auto->text(), QString("Manual"));
    QVERIFY(w.AutoBtn->isVisible());

    w.AutoBtnClick();
    rig.browsed = "/dev/pts/9";
    QTest::mouseClick(w.BrowseBtn, Qt::LeftButton);
    QCOMPARE(w.DevName->text(), QString("/dev/pts/9"));
    QCOMPARE(w.selectedPort(), QString("/dev/pts/9"));
    QCOMPARE(w.Auto->text(), QString("Manual"));

    // A cancelled chooser changes nothing.
    rig.browsed.clear();
    w.BrowseBtnClick();
    QCOMPARE(w.DevName->text(), QString("/dev/pts/9"));
}

// In Auto mode the edit is cleared and the Auto button hides itself. Closing then hands back an
// empty port and manual() false.
void TestPortConfig::autoClearsTheEditAndClosesEmpty()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.setSelectedPort("/dev/ttyS0");
    w.show();
    QTest::mouseClick(w.AutoBtn, Qt::LeftButton);
    QCOMPARE(w.Auto->text(), QString("Auto"));
    QCOMPARE(w.DevName->text(), QString(""));
    QVERIFY(!w.AutoBtn->isVisible());
    w.close();
    QCOMPARE(w.selectedPort(), QString(""));
    QVERIFY(!w.manual());
}

// Closing in Manual mode returns the edit as it stands, including text changed after the list
// click.
void TestPortConfig::closingInManualModeKeepsTheEdit()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.show();
    w.PortListClick(w.PortList->item(0));
    w.DevName->setText("/dev/ttyUSB3");
    w.close();
    QCOMPARE(w.selectedPort(), QString("/dev/ttyUSB3"));
    QVERIFY(w.manual());
}

// A rescan replaces the list rather than appending, so only the one new device remains.
void TestPortConfig::rescanRefillsTheList()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    rig.devices = {"/dev/ttyUSB1"};
    QTest::mouseClick(w.RescanBtn, Qt::LeftButton);
    QCOMPARE(listed(w.PortList), QStringList{"/dev/ttyUSB1"});
}

// The simulated chip answers on a pseudo-terminal; the report puts "\r" between the version and
// the port.
void TestPortConfig::testReportsTheChip()
{
    TSimulatedPropeller chip;
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.DevName->setText(QString::fromStdString(chip.devicePath()));
    QTest::mouseClick(w.TestProp, Qt::LeftButton);
    QCOMPARE(rig.told, QStringList{"Propeller Version 1 Detected\ron Port " +
                                   QString::fromStdString(chip.devicePath())});
}

// A pty with nothing answering on the other end must report that no chip was found.
void TestPortConfig::testReportsNoChip()
{
    TPty empty;
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.DevName->setText(QString::fromStdString(empty.slavePath()));
    w.TestPropClick();
    QCOMPARE(rig.told, QStringList{"Propeller not detected"});
}

// A found port goes into the edit, switches to Manual and is reported by path.
void TestPortConfig::findPropFindsAChip()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.show();
    rig.found = "/dev/ttyUSB0";
    QTest::mouseClick(w.FindProp, Qt::LeftButton);
    QCOMPARE(rig.told, QStringList{"Found Propeller on /dev/ttyUSB0"});
    QCOMPARE(w.DevName->text(), QString("/dev/ttyUSB0"));
    QCOMPARE(w.Auto->text(), QString("Manual"));
    QVERIFY(w.AutoBtn->isVisible());
}

// When nothing is found, the preset /dev/ttyS0 is dropped. The edit is cleared, the mode returns
// to Auto and closing gives an empty port.
void TestPortConfig::findPropFindsNothing()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.setSelectedPort("/dev/ttyS0");
    w.show();
    w.FindPropClick();
    QCOMPARE(rig.told, QStringList{"No Propeller Detected"});
    QCOMPARE(w.DevName->text(), QString(""));
    QCOMPARE(w.Auto->text(), QString("Auto"));
    QVERIFY(!w.AutoBtn->isVisible());
    w.close();
    QVERIFY(w.selectedPort().isEmpty());
}

void TestPortConfig::modalRunAppliesTheClose()
{
    TConfigRig rig;
    TPortConfig &w = rig.window();
    w.setSelectedPort("/dev/ttyUSB0");
    // Queued with the window as context, the lambda runs inside exec(). Even a reject hands back
    // the edited port and Manual mode.
    QTimer::singleShot(0, &w, [&w] {
        w.DevName->setText("/dev/ttyUSB2");
        w.reject();
    });
    w.exec();
    QCOMPARE(w.selectedPort(), QString("/dev/ttyUSB2"));
    QVERIFY(w.manual());
}

// The window has a Close button; closing by it still hands the device to the
// owner, which then tests it for a chip (the "Yes" answer of the question
// after a failed load).
void TestPortConfig::closeButtonEndsTheRunAndTheChoiceIsTested()
{
    // The list offers a path with no device first and the chip second. LocateProp starts on the
    // empty path, gets "Yes" to the question, runs the window through the portConfig hook and must
    // end on the chip's port.
    TSimulatedPropeller chip;
    TConfigRig rig({"/dev/qon-nothing-here", chip.devicePath()});
    TPortConfig &w = rig.window();
    QCOMPARE(w.CloseBtn->text(), QString("Close"));
    TDeviceHooks hooks;
    hooks.question = [](const std::string &, const std::string &) { return TLocateAnswer::Yes; };
    hooks.testComms = [](const std::string &path) { return TestComms(path); };
    // This hook plays the user: it presets the port and queues a click on row 1 (the chip) and on
    // Close. It then returns what the window hands back after exec() ends.
    hooks.portConfig = [&w](const std::string &port) {
        w.setSelectedPort(QString::fromStdString(port));
        QTimer::singleShot(0, &w, [&w] {
            w.PortListClick(w.PortList->item(1));
            QTest::mouseClick(w.CloseBtn, Qt::LeftButton);
        });
        w.exec();
        return w.selectedPort().toStdString();
    };
    TDeviceChoice choice(hooks);
    choice.setPort("/dev/qon-nothing-here");
    QVERIFY(choice.LocateProp());
    QVERIFY(!w.isVisible());
    QCOMPARE(choice.port(), chip.devicePath());
}

QTEST_MAIN(TestPortConfig)
#include "tst_portconfig.moc"
