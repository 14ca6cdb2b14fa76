// The DureVeved window against a simulated scope on a pseudo-terminal: its
// controls and the commands they send, Step and Run, the kick, the port menu,
// dragging the trigger lines, and the devices that fail in each way.
#include "simulated_dureveved.h"
#include "temp_dir.h"
#include "udureveved.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <mutex>

namespace {

// One window with its diagnostic lines collected, offering `devices` in its Port menu.
struct TScopeRig {
    TfDureVeved form;
    // Guards lines, so each append made by the log callback is serialised with the searches in
    // logged() and loggedStart().
    std::mutex lock;
    QStringList lines;

    // devices is copied into the scan hook, so the Port menu lists exactly those paths, in that
    // order.
    explicit TScopeRig(std::vector<std::string> devices)
    {
        form.setLog([this](const std::string &line) {
            std::lock_guard guard(lock);
            lines << QString::fromStdString(line);
        });
        form.setPortScanHook([devices] { return devices; });
        form.show();
    }
    // Disconnects on destruction so that no port is left open after a test. When the window is
    // already disconnected, this only logs "Was not connected in Disconnect".
    ~TScopeRig() { form.Disconnect(); }

    // QList::value returns nullptr for an index out of range.
    QAction *portItem(int index) { return form.MenuPort->actions().value(index); }
    void choosePort(int index) { portItem(index)->trigger(); }
    // Connects to the first port, which `scope` is on, and waits until the
    // settings the window sends at "ready" have arrived (trigger comes last).
    bool connectTo(const TSimulatedDureVeved &scope)
    {
        choosePort(0);
        // Returns false if no trigger command (0x08) has reached the scope within 2000 ms.
        return QTest::qWaitFor([&] { return scope.countCommands(0x08) >= 1; }, 2000);
    }
    bool logged(const QString &line)
    {
        std::lock_guard guard(lock);
        return lines.contains(line);
    }
    // Matches the start of a line only, for log lines whose endings vary, such as "Render ".
    bool loggedStart(const QString &start)
    {
        std::lock_guard guard(lock);
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); });
    }
};

QStringList actionTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (QAction *a : actions)
        texts << a->text();
    return texts;
}

QStringList comboItems(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

class TestDureVeved : public QObject {
    Q_OBJECT
private slots:
    void controlsAtCreation();
    void connectingSendsTheSettingsWhenTheDeviceIsReady();
    void controlsQueueTheirCommands();
    void stepAndRunShowFrames();
    void runModeIsKickedWhenFramesStop();
    void aPortChosenWhileConnectedWaitsForReconnect();
    void devicesThatCannotBeUsed();
    void aPulledDeviceDisconnectsWithAMessage();
    void aSilentDeviceIsShown();
    void draggingTheTriggerLines();
};

void TestDureVeved::controlsAtCreation()
{
    TScopeRig rig({"/dev/ttyUSB0", "/dev/ttyUSB1"});
    TfDureVeved &f = rig.form;
    QCOMPARE(f.windowTitle(), QString("qon DureVeved"));
    QCOMPARE(actionTexts(f.menuBar()->actions()), (QStringList{"&File", "&Port", "Toggle"}));
    QCOMPARE(actionTexts(f.MenuPort->actions()), (QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    QCOMPARE(rig.portItem(1)->objectName(), QString("MenuPort1"));
    QCOMPARE(f.b_Echo->text(), QString("Echo"));
    QCOMPARE(f.B_Reconnect->text(), QString("Reconnect"));
    QCOMPARE(f.B_Step->text(), QString("Step"));
    QCOMPARE(f.B_Run->text(), QString("Run"));
    // Run is a toggle button that starts out unchecked.
    QVERIFY(f.B_Run->isCheckable() && !f.B_Run->isChecked());
    QCOMPARE(comboItems(f.ComboBox1), (QStringList{"250", "500", "1000", "2000", "4000", "6000"}));
    QCOMPARE(f.ComboBox1->currentText(), QString("250"));
    // Both channels start on AC coupling (index 0) and on 20V sensitivity (index 3).
    for (TRadioGroup *g : {f.ChA_Coupling, f.ChB_Coupling}) {
        QCOMPARE(g->items(), (QStringList{"AC", "DC"}));
        QCOMPARE(g->itemIndex(), 0);
    }
    for (TRadioGroup *g : {f.ChA_Sens, f.ChB_Sens}) {
        QCOMPARE(g->items(), (QStringList{"1V", "2V", "10V", "20V"}));
        QCOMPARE(g->itemIndex(), 3);
    }
    QCOMPARE(f.ChB_X10->text(), QString("X10 Probe"));
    QCOMPARE(f.ChB_X11->text(), QString("X10 Probe"));
    QCOMPARE(f.ListBox1->count(), 4);
    // The list has four entries with no row selected.
    QCOMPARE(f.ListBox1->currentRow(), -1);
    QCOMPARE(f.Trigger_Source->items(), (QStringList{"CH A", "CH B", "EXT"}));
    QCOMPARE(f.Trigger_Source->itemIndex(), 0);
    QCOMPARE(f.Trigger_Slope->title(), QString("Trigger Slope"));
    QCOMPARE(f.Trigger_Slope->items(), (QStringList{"+ve", "-ve"}));
    QCOMPARE(f.Trigger_Level->minimum(), 0);
    QCOMPARE(f.Trigger_Level->maximum(), 1023);
    QCOMPARE(f.Trigger_Level->value(), 512);
    QCOMPARE(comboItems(f.Trigger_Pos), (QStringList{"1/8", "1/4", "1/2", "3/4", "7/8"}));
    QCOMPARE(f.Trigger_Pos->currentText(), QString("1/2"));
    // "1/2" gives a trigger position of 50. Later, "1/8" gives 16.
    QCOMPARE(f.triggerPosition(), 50);
    QCOMPARE(f.triggerLevel(), 512);
    QCOMPARE(f.Timer1->interval(), 10);
    QVERIFY(!f.isConnected());
    QVERIFY(!f.prepared());

    // While disconnected the controls send nothing and nothing breaks.
    f.b_EchoClick();
    f.B_StepClick();
    f.ChA_SensClick();
    QVERIFY(!f.comms());

    QVERIFY(f.ChB_Controls->isVisible());
    // Toggle hides the channel B controls and shows them again.
    f.MenuToggle->trigger();
    QVERIFY(!f.ChB_Controls->isVisible());
    f.MenuToggle->trigger();
    QVERIFY(f.ChB_Controls->isVisible());
}

void TestDureVeved::connectingSendsTheSettingsWhenTheDeviceIsReady()
{
    TSimulatedDureVeved scope;
    TScopeRig rig({scope.devicePath()});
    QVERIFY(rig.connectTo(scope));
    const QString device = QString::fromStdString(scope.devicePath());
    QVERIFY(rig.form.isConnected());
    QCOMPARE(rig.form.windowTitle(), "qon DureVeved - " + device + " - Connected");
    QVERIFY(rig.portItem(0)->isChecked());
    const auto commands = scope.commands();
    // At ready the window sends exactly three commands, built from its defaults: channels 0x40,
    // sample count 250, and trigger position 50, level 512, source 0, slope 0.
    QCOMPARE(commands.size(), std::size_t(3));
    QCOMPARE(commands[0], ChannelsCommand(0x40));
    QCOMPARE(commands[1], SampleCountCommand(250));
    QCOMPARE(commands[2], TriggerCommand(50, 512, 0, 0));
    rig.form.Disconnect();
    QCOMPARE(rig.form.windowTitle(), "qon DureVeved - " + device + " - Disconnected");
    QVERIFY(!rig.logged("Was not connected in Disconnect"));
    // Only the second Disconnect logs the not-connected line; the first one closed a real
    // connection.
    rig.form.Disconnect();
    QVERIFY(rig.logged("Was not connected in Disconnect"));
}

void TestDureVeved::controlsQueueTheirCommands()
{
    TSimulatedDureVeved scope;
    TScopeRig rig({scope.devicePath()});
    QVERIFY(rig.connectTo(scope));
    TfDureVeved &f = rig.form;
    // Searches from the newest command for one whose first byte is code. It returns an empty
    // string if there is none.
    auto lastOf = [&](char code) {
        const auto all = scope.commands();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)[0] == code)
                return *it;
        return std::string();
    };
    // Waits up to 2000 ms until count commands with that code have arrived, counting the ones sent
    // at ready.
    auto sent = [&](char code, std::size_t count) { return scope.waitForCommands(code, count, 2000); };

    // Only the channel A handler runs, yet the new channels byte also reflects channel B's
    // sensitivity: 0x69 instead of the 0x40 sent at ready.
    f.ChA_Coupling->setItemIndex(1);
    f.ChB_Sens->setItemIndex(0);
    f.ChA_SensClick();
    QVERIFY(sent(0x06, 2));
    QCOMPARE(lastOf(0x06), ChannelsCommand(0x69));

    f.ComboBox1->setCurrentText("6000");
    QVERIFY(sent(0x05, 2));
    QCOMPARE(lastOf(0x05), SampleCountCommand(6000));
    // The second trigger command is the one that followed the 6000 sample count.
    QVERIFY(sent(0x08, 2)); // the trigger follows every sample count
    // Text that is not a number sends no sample count, so after 100 ms there are still two, and
    // the scope keeps 6000.
    f.ComboBox1->setCurrentText("lots");
    QTest::qWait(100);
    QCOMPARE(scope.countCommands(0x05), std::size_t(2));
    QCOMPARE(scope.sampleCount(), 6000);

    // Row 2 is sent as timebase 2.
    f.ListBox1->setCurrentRow(2);
    f.ListBox1Click();
    QVERIFY(sent(0x0B, 1));
    QCOMPARE(lastOf(0x0B), TimebaseCommand(2));

    const int triggersBefore = int(scope.countCommands(0x08));
    // Index 0 ("1/8") gives position 16. With slope 1 and source 2 the expected command is
    // TriggerCommand(16, 512, 2, 1): position, level, source, slope.
    f.Trigger_Pos->setCurrentIndex(0);
    f.Trigger_SourceClick(f.Trigger_Pos);
    QCOMPARE(f.triggerPosition(), 16);
    f.Trigger_Slope->setItemIndex(1);
    f.Trigger_Source->setItemIndex(2);
    f.Trigger_SourceClick(f.Trigger_Source);
    QVERIFY(QTest::qWaitFor([&] { return lastOf(0x08) == TriggerCommand(16, 512, 2, 1); }, 2000));
    QVERIFY(int(scope.countCommands(0x08)) > triggersBefore);

    // Echo sends 0x01, and the device's reply is logged.
    f.b_EchoClick();
    QVERIFY(sent(0x01, 1));
    QCOMPARE(lastOf(0x01), EchoCommand());
    QVERIFY(QTest::qWaitFor([&] { return rig.logged("Got an Echo Packet"); }, 2000));
}

void TestDureVeved::stepAndRunShowFrames()
{
    TSimulatedDureVeved scope;
    TScopeRig rig({scope.devicePath()});
    rig.form.resize(800, 600);
    QVERIFY(rig.connectTo(scope));
    TfDureVeved &f = rig.form;
    f.B_Step->click();
    QVERIFY(QTest::qWaitFor([&] { return f.prepared(); }, 2000));
    const int width = f.Scope_Canvas->width();
    // A frame holds as many points as the smaller of the 250-sample count and the canvas width.
    QCOMPARE(int(f.preparedFrame().points.size()), std::min(250, width));
    QVERIFY(f.preparedFrame().aPresent && f.preparedFrame().bPresent);
    QVERIFY(QTest::qWaitFor([&] { return rig.loggedStart("Render "); }, 2000));

    // Run relabels the button and turns on continuous mode. Fifteen frames must then arrive, and
    // the rate label must show a positive number followed by Hz.
    f.B_Run->click();
    QCOMPARE(f.B_Run->text(), QString("Running"));
    QVERIFY(f.comms()->continuous());
    const int before = scope.framesSent();
    QVERIFY(QTest::qWaitFor([&] { return scope.framesSent() >= before + 15; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return f.UpdateFreq->text().endsWith("Hz"); }, 2000));
    QVERIFY(f.UpdateFreq->text().chopped(2).toInt() > 0);
    f.B_Run->click();
    QCOMPARE(f.B_Run->text(), QString("Stopped"));
    QVERIFY(!f.comms()->continuous());
    // After 100 ms to settle, at most one more frame may arrive over the next 300 ms, allowing for
    // one already requested before the stop.
    QTest::qWait(100);
    const int stopped = scope.framesSent();
    QTest::qWait(300);
    QVERIFY(scope.framesSent() <= stopped + 1);
    // No kick happens while frames keep arriving.
    QVERIFY(!rig.logged("Kicked it"));
}

void TestDureVeved::runModeIsKickedWhenFramesStop()
{
    TSimulatedDureVeved scope;
    TScopeRig rig({scope.devicePath()});
    QVERIFY(rig.connectTo(scope));
    TfDureVeved &f = rig.form;
    f.B_Run->click();
    QVERIFY(QTest::qWaitFor([&] { return scope.framesSent() >= 3; }, 2000));
    // A lost frame breaks the chain in Run mode: the window asks again.
    f.comms()->setContinuous(false);
    QVERIFY(QTest::qWaitFor([&] { return rig.logged("Kicked it"); }, 2000));
    QVERIFY(f.comms()->continuous());
    const int afterKick = scope.framesSent();
    // After the kick, frames flow again.
    QVERIFY(QTest::qWaitFor([&] { return scope.framesSent() >= afterKick + 5; }, 2000));
}

void TestDureVeved::aPortChosenWhileConnectedWaitsForReconnect()
{
    TSimulatedDureVeved first;
    TSimulatedDureVeved second;
    TScopeRig rig({first.devicePath(), second.devicePath()});
    const QString secondDevice = QString::fromStdString(second.devicePath());
    QVERIFY(rig.connectTo(first));
    // Choosing another port while connected changes the title (with no state suffix), the device
    // and the check marks, but the connection stays on the first scope.
    rig.choosePort(1);
    QCOMPARE(rig.form.windowTitle(), "qon DureVeved - " + secondDevice);
    QCOMPARE(rig.form.device(), secondDevice);
    QVERIFY(rig.portItem(1)->isChecked() && !rig.portItem(0)->isChecked());
    rig.form.B_StepClick();
    // This Step still reaches the first scope, and the second scope has received nothing.
    QVERIFY(QTest::qWaitFor([&] { return first.framesSent() == 1; }, 2000));
    QCOMPARE(second.commands().size(), std::size_t(0));
    // Reconnect moves the connection to the chosen port. The next frame then comes only from the
    // second scope.
    rig.form.B_Reconnect->click();
    QCOMPARE(rig.form.windowTitle(), "qon DureVeved - " + secondDevice + " - Connected");
    rig.form.B_StepClick();
    QVERIFY(QTest::qWaitFor([&] { return second.framesSent() == 1; }, 2000));
    QCOMPARE(first.framesSent(), 1);
}

void TestDureVeved::devicesThatCannotBeUsed()
{
    TempDir folder;
    // A path that does not exist cannot be opened, and a plain file opens but cannot take the
    // 921600 baud setting. Each case gets its own message.
    const std::string plainFile = folder.write("not-a-tty", "x").string();
    const std::string missing = (folder.path() / "ttyUSB9").string();
    TScopeRig rig({missing, plainFile});
    struct TCase {
        int item;
        QString message;
    } cases[] = {
        {0, "Unable to open " + QString::fromStdString(missing)},
        {1, QString::fromStdString(plainFile) + " cannot be set to 921600 baud"},
    };
    QStringList failing;
    // Every case must also leave the window disconnected, with a title that has no state suffix
    // and "Died" in the log. Failures are gathered so that both are reported at once.
    for (const TCase &c : cases) {
        rig.choosePort(c.item);
        if (rig.form.isConnected() || rig.form.message() != c.message ||
            rig.form.windowTitle() != "qon DureVeved - " + rig.form.device() || !rig.logged("Died"))
            failing << QString("item %1: \"%2\" in \"%3\"")
                           .arg(c.item)
                           .arg(rig.form.message(), rig.form.windowTitle());
    }
    QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
    // Reconnecting to a device that cannot be used leaves the window disconnected.
    rig.form.B_ReconnectClick();
    QVERIFY(!rig.form.isConnected());
}

void TestDureVeved::aPulledDeviceDisconnectsWithAMessage()
{
    auto scope = std::make_unique<TSimulatedDureVeved>();
    TScopeRig rig({scope->devicePath()});
    const QString device = QString::fromStdString(scope->devicePath());
    rig.choosePort(0);
    rig.form.B_Run->click();
    QVERIFY(QTest::qWaitFor([&] { return scope->framesSent() >= 3; }, 2000));
    // hangUp drops the device while Run mode is streaming. The window must notice by itself, mark
    // itself disconnected, explain why and discard its comms object.
    scope->hangUp();
    QVERIFY(QTest::qWaitFor([&] { return !rig.form.isConnected(); }, 2000));
    QCOMPARE(rig.form.windowTitle(), "qon DureVeved - " + device + " - Disconnected");
    QVERIFY2(rig.form.message().startsWith("Lost the DureVeved on " + device), qPrintable(rig.form.message()));
    QVERIFY(!rig.form.comms());
}

void TestDureVeved::aSilentDeviceIsShown()
{
    TSimulatedDureVeved scope;
    // A silent scope answers nothing. The window shows a message but stays connected, and once the
    // scope answers again a frame is prepared and the message is cleared.
    scope.setSilent(true);
    TScopeRig rig({scope.devicePath()});
    const QString device = QString::fromStdString(scope.devicePath());
    rig.choosePort(0);
    rig.form.B_StepClick();
    QVERIFY(QTest::qWaitFor([&] { return !rig.form.message().isEmpty(); }, 3000));
    QCOMPARE(rig.form.message(), "No answer from the DureVeved on " + device);
    QVERIFY(rig.form.isConnected());
    scope.setSilent(false);
    QVERIFY(QTest::qWaitFor([&] { return rig.form.prepared(); }, 2000));
    QVERIFY(QTest::qWaitFor([&] { return rig.form.message().isEmpty(); }, 2000));
}

void TestDureVeved::draggingTheTriggerLines()
{
    TSimulatedDureVeved scope;
    TScopeRig rig({scope.devicePath()});
    QVERIFY(rig.connectTo(scope));
    TfDureVeved &f = rig.form;
    QWidget *canvas = f.Scope_Canvas;
    const int width = canvas->width();
    const int height = canvas->height();

    // The level line: grab it, move a quarter of the height down from the top.
    const QPoint onLevel(width / 3, LevelLineY(height, 512));
    QTest::mousePress(canvas, Qt::LeftButton, {}, onLevel);
    QCOMPARE(f.dragMode(), TDragMode::Level);
    QTest::mouseMove(canvas, QPoint(width / 3, height / 4));
    QCOMPARE(f.Trigger_Level->value(), LevelAtY(height / 4, height));
    QCOMPARE(f.triggerLevel(), f.Trigger_Level->value());
    QCOMPARE(canvas->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(width / 3, height / 4));
    QCOMPARE(f.dragMode(), TDragMode::None);
    const int level = f.triggerLevel();
    // Releasing the button sends the new level with the unchanged position 50.
    QVERIFY(QTest::qWaitFor([&] { return scope.commands().back() == TriggerCommand(50, level, 0, 0); }, 2000));

    // The position line: to the right edge and beyond the left one.
    const QPoint onPosition(PositionLineX(width, 50), height / 8);
    QTest::mousePress(canvas, Qt::LeftButton, {}, onPosition);
    QCOMPARE(f.dragMode(), TDragMode::Position);
    // Position runs the opposite way to x and stops at the edges: the right edge gives 5 and the
    // left edge gives 95.
    QTest::mouseMove(canvas, QPoint(width - 1, height / 8));
    QCOMPARE(f.triggerPosition(), 5);
    QTest::mouseMove(canvas, QPoint(0, height / 8));
    QCOMPARE(f.triggerPosition(), 95);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(0, height / 8));
    QVERIFY(QTest::qWaitFor([&] { return scope.commands().back() == TriggerCommand(95, level, 0, 0); }, 2000));

    // Away from both lines nothing is grabbed.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(PositionLineX(width, 95) + 20, 3));
    QCOMPARE(f.dragMode(), TDragMode::None);
    QTest::mouseMove(canvas, QPoint(PositionLineX(width, 95) + 30, 5));
    QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(PositionLineX(width, 95) + 30, 5));
    QCOMPARE(f.triggerPosition(), 95);
}

QTEST_MAIN(TestDureVeved)
#include "tst_dureveved.moc"
