// The serial terminal window against a pseudo-terminal with a chatty
// simulated program on the other end.
#include "chatty_program.h"
#include "fqont_hex_form.h"
#include "pty.h"
#include "qont.h"
#include "temp_dir.h"

#include <QClipboard>
#include <QComboBox>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

namespace {

// One terminal window wired to a pty, with its messages collected.
struct TTerminalRig {
    TPty pty;
    // The simulated program talks on the pty master, so `pty` must be declared before `program`
    // because members are built in declaration order.
    TChattyProgram program{pty.masterFd()};
    TempDir dumps;
    Tqontform form;
    QStringList notices;

    TTerminalRig()
    {
        // Messages are collected rather than shown, so tests can compare them exactly and an empty
        // list means no error.
        form.setNoticeHook([this](const QString &text) { notices << text; });
        form.setPortScanHook([] { return std::vector<std::string>(); });
        // Dump files are written under a temporary folder, which lets tests check and contain
        // captured files.
        form.setDumpFolder(QString::fromStdString(dumps.path().string()));
    }
    ~TTerminalRig() { program.stop(); }

    QString device() const { return QString::fromStdString(pty.slavePath()); }
    // Setting the preset device before connectPort makes the form open the pty slave instead of a
    // scanned port.
    void open()
    {
        form.setPresetDevice(device());
        form.show();
        form.connectPort();
    }
    QString viewText() const { return form.textArea()->text(); }
    // screen() is the terminal's text model and textArea() its view; several tests require the two
    // to be equal.
    QString screenText() const { return QString::fromStdString(form.screen().text()); }
};

QStringList menuTitles(QMenuBar *bar)
{
    QStringList titles;
    for (QAction *action : bar->actions())
        titles << action->text();
    return titles;
}

// Separators are skipped; with `visibleOnly` false, hidden items are counted too.
QStringList itemCaptions(QMenu *menu, bool visibleOnly)
{
    QStringList captions;
    for (QAction *action : menu->actions())
        if (!action->isSeparator() && (!visibleOnly || action->isVisible()))
            captions << action->text();
    return captions;
}

} // namespace

class TestTerminal : public QObject {
    Q_OBJECT
private slots:
    // Communicate stays hidden until a port is chosen. The Format menu holds seven items, of which
    // five are visible.
    void menusAndCaptionsAtStart()
    {
        Tqontform form;
        form.setPortScanHook([] { return std::vector<std::string>{"/dev/ttyUSB0"}; });
        form.show();
        QCOMPARE(form.windowTitle(), QString("qon Terminal"));
        QCOMPARE(menuTitles(form.menuBar()),
                 (QStringList{"File", "&Edit", "Baud", "Format", "Port", "Communicate"}));
        QVERIFY(!form.MenuCommunicate->menuAction()->isVisible());
        QCOMPARE(itemCaptions(form.menuBar()->actions()[0]->menu(), true),
                 (QStringList{"Clear", "Save Log", "Select Font", "Open Hex Window", "Increase Font Size",
                              "Decrease Font Size", "Close"}));
        QCOMPARE(itemCaptions(form.menuBar()->actions()[1]->menu(), true),
                 (QStringList{"&Copy", "&Paste", "Select &All"}));
        QCOMPARE(itemCaptions(form.MenuBaud, true),
                 (QStringList{"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200",
                              "230400", "460800"}));
        QVERIFY(form.findChild<QAction *>("MenuBaud9600")->isChecked());
        QCOMPARE(itemCaptions(form.MenuFormat, true),
                 (QStringList{"8 Bits", "7 Bits", "Parity None", "Parity Even", "Parity Odd"}));
        QCOMPARE(itemCaptions(form.MenuFormat, false).size(), 7);
        QVERIFY(form.findChild<QAction *>("MenuBits8")->isChecked());
        QVERIFY(form.findChild<QAction *>("MenuParityNone")->isChecked());
        QCOMPARE(itemCaptions(form.MenuCommunicate, true),
                 (QStringList{"Connect", "Reset Propeller", "Terminal Echo", "Display Hex", "Display ASCII"}));
        QVERIFY(form.MenuDisplayAscii->isChecked());
        QCOMPARE(itemCaptions(form.MenuPortList, true), QStringList{"/dev/ttyUSB0"});
        QCOMPARE(form.MenuPortList->actions()[0]->objectName(), QString("MenuPort0"));
        // The settings fields are font, size, echo flag, data bits, parity, baud and port, and the
        // port is empty when none is chosen.
        QCOMPARE(form.readsetting(), QString("courier,12,N,8,N,9600,"));
        QCOMPARE(form.hexForm()->windowTitle(), QString("Terminal Hex Input / Output"));
    }

    // Choosing a port entry stores the port, puts it in the title, reveals Communicate and checks
    // that entry.
    void choosingAPortShowsCommunicate()
    {
        Tqontform form;
        form.setPortScanHook([] { return std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}; });
        form.show();
        form.MenuPortList->actions()[1]->trigger();
        QCOMPARE(form.port(), QString("/dev/ttyUSB1"));
        QCOMPARE(form.windowTitle(), QString("qon Terminal - /dev/ttyUSB1"));
        QVERIFY(form.MenuCommunicate->menuAction()->isVisible());
        QVERIFY(form.MenuPortList->actions()[1]->isChecked());
    }

    // In this text the third field "E" turns echo on and the fifth selects even parity. A port
    // that is only named in the settings still appears in the port list when the scan finds
    // nothing.
    void settingsTextRoundTrip()
    {
        Tqontform form;
        form.setPortScanHook([] { return std::vector<std::string>(); });
        form.writesetting("Monospace,14,E,7,E,57600,/dev/ttyS3");
        QCOMPARE(form.readsetting(), QString("Monospace,14,E,7,E,57600,/dev/ttyS3"));
        QVERIFY(form.findChild<QAction *>("MenuBaud57600")->isChecked());
        QVERIFY(form.findChild<QAction *>("MenuBits7")->isChecked());
        QVERIFY(form.findChild<QAction *>("MenuParityEven")->isChecked());
        QVERIFY(form.MenuEcho->isChecked());
        QCOMPARE(form.textArea()->font().pointSize(), 14);
        QCOMPARE(form.windowTitle(), QString("qon Terminal - /dev/ttyS3"));
        form.show();
        QCOMPARE(itemCaptions(form.MenuPortList, true), QStringList{"/dev/ttyS3"});
        QVERIFY(form.MenuPortList->actions()[0]->isChecked());

        Tqontform fresh;
        // Empty settings text falls back to 115200 baud, not the 9600 that a new form shows.
        fresh.writesetting("");
        QCOMPARE(fresh.readsetting(), QString("courier,12,N,8,N,115200,"));
        QVERIFY(fresh.findChild<QAction *>("MenuBaud115200")->isChecked());
    }

    void menuClicksChangeTheSettings()
    {
        Tqontform form;
        form.findChild<QAction *>("MenuBaud230400")->trigger();
        form.findChild<QAction *>("MenuBits7")->trigger();
        form.findChild<QAction *>("MenuParityOdd")->trigger();
        form.MenuEcho->trigger();
        // Each click updates its own field, and checking one baud or bits entry unchecks the
        // previously checked one.
        QCOMPARE(form.readsetting(), QString("courier,12,E,7,O,230400,"));
        QVERIFY(!form.findChild<QAction *>("MenuBaud9600")->isChecked());
        QVERIFY(!form.findChild<QAction *>("MenuBits8")->isChecked());
    }

    void showsWhatTheProgramSays()
    {
        TTerminalRig rig;
        rig.open();
        QVERIFY(rig.form.isConnected());
        QCOMPARE(rig.form.windowTitle(), "qon Terminal - " + rig.device() + " - Connected");
        QCOMPARE(rig.form.MenuConnect->text(), QString("Disconnect"));
        // CR LF is shown as a single newline and the bell byte 0x07 as "?" (see the startsWith
        // check below).
        rig.program.say("Hello\r\nPropeller\x07\r\n");
        rig.program.chatter(true, 2);
        QTRY_VERIFY(rig.program.ticks() > 30);
        rig.program.chatter(false);
        // The loop waits for more than 30 ticks, stops the chatter, then waits until the final
        // tick number has reached the screen.
        QTRY_VERIFY(rig.screenText().contains(QString("tick %1\n").arg(rig.program.ticks())));
        QVERIFY(rig.screenText().startsWith("Hello\nPropeller?\ntick 1\ntick 2\n"));
        QCOMPARE(rig.viewText(), rig.screenText());
        QVERIFY(rig.notices.isEmpty());

        rig.form.MenuConnect->trigger();
        QVERIFY(!rig.form.isConnected());
        QCOMPARE(rig.form.windowTitle(), "qon Terminal - " + rig.device() + " - Disconnected");
        QCOMPARE(rig.form.MenuConnect->text(), QString("Connect"));
    }

    // With echo off, typed keys are sent but not shown: Backspace sends \b, Return \r, Tab \t and
    // Ctrl+D 0x04.
    void typingSendsAndEchoes()
    {
        TTerminalRig rig;
        rig.open();
        QTest::keyClicks(rig.form.textArea(), "ab");
        QTest::keyClick(rig.form.textArea(), Qt::Key_Backspace);
        QTest::keyClick(rig.form.textArea(), Qt::Key_Return);
        QTest::keyClick(rig.form.textArea(), Qt::Key_Tab);
        QTest::keyClick(rig.form.textArea(), Qt::Key_D, Qt::ControlModifier);
        QTRY_COMPARE(rig.program.received(), std::string("ab\b\r\t\x04"));
        QCOMPARE(rig.screenText(), QString(""));

        // With echo on, the echoed Backspace also erases on screen, so "xyz" followed by Backspace
        // shows "xy".
        rig.form.MenuEcho->trigger();
        QTest::keyClicks(rig.form.textArea(), "xyz");
        QTest::keyClick(rig.form.textArea(), Qt::Key_Backspace);
        QTRY_COMPARE(rig.program.received(), std::string("ab\b\r\t\x04xyz\b"));
        QCOMPARE(rig.screenText(), QString("xy"));
        QCOMPARE(rig.viewText(), QString("xy"));
    }

    void selectionSurvivesIncomingText()
    {
        TTerminalRig rig;
        rig.open();
        rig.program.say("first line\r\n");
        QTRY_VERIFY(rig.screenText().contains("first line"));
        rig.form.textArea()->setSelection(0, 0, 0, 5);
        rig.program.say("more\r\n");
        QTRY_VERIFY(rig.viewText().contains("more"));
        QCOMPARE(rig.form.textArea()->selectedText(), QString("first"));
    }

    // A paste is sent to the device but not displayed, because echo is off.
    void pasteSendsTheClipboard()
    {
        TTerminalRig rig;
        rig.open();
        QApplication::clipboard()->setText("pasted");
        rig.form.MenuPaste->trigger();
        QTRY_COMPARE(rig.program.received(), std::string("pasted"));
        QCOMPARE(rig.viewText(), QString(""));
    }

    // The marker lines themselves stay on screen. The lines between "*Begin QuietDump:name" and
    // "*End Dump" go to the named file in the dump folder instead.
    void quietDumpCapturesIntoTheDumpFolder()
    {
        TTerminalRig rig;
        rig.open();
        rig.program.say("before\r\n*Begin QuietDump:capture.txt\r\n");
        rig.program.say("line 1\r\n");
        rig.program.say("line 2\r\n*End Dump\r\nafter\r\n");
        QTRY_VERIFY(rig.screenText().contains("after"));
        QCOMPARE(rig.screenText(), QString("before\n*Begin QuietDump:capture.txt\n*End Dump\nafter\n"));
        // The file starts with the CR LF that ended the Begin line and keeps the raw CR LF
        // endings.
        QCOMPARE(fileContents(rig.dumps.path() / "capture.txt"), std::string("\r\nline 1\r\nline 2\r\n"));
        QVERIFY(rig.notices.isEmpty());
    }

    // A dump name containing ".." is refused with a notice, the text is still displayed, and no
    // file appears outside the dump folder.
    void refusedDumpNameIsReported()
    {
        TTerminalRig rig;
        rig.open();
        rig.program.say("*Begin Dump:../outside.txt\r\nstill shown\r\n");
        QTRY_COMPARE(rig.notices, QStringList{"Dump unable to open file - ../outside.txt"});
        QTRY_VERIFY(rig.screenText().contains("still shown"));
        QVERIFY(!std::filesystem::exists(rig.dumps.path().parent_path() / "outside.txt"));
    }

    void hexDisplayAndHexInput()
    {
        TTerminalRig rig;
        rig.open();
        rig.form.MenuDisplayHex->trigger();
        QVERIFY(rig.form.hexDisplay());
        std::string bytes;
        for (int i = 0; i <= 0x11; ++i)
            bytes += char(i);
        rig.program.say(bytes);
        QTRY_VERIFY(rig.screenText().endsWith("10 11 "));
        // Each display switch writes "\n\n" first. In hex mode each byte shows as two digits and a
        // space, with 16 per line, so 0x0A and 0x0D never break lines.
        QCOMPARE(rig.screenText(),
                 QString("\n\n00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n10 11 "));

        rig.form.MenuOpenHex->trigger();
        QVERIFY(rig.form.hexForm()->isVisible());
        rig.program.say("\xab\xcd");
        QTRY_COMPARE(rig.form.hexForm()->Memo1->toPlainText(), QString(": AB CD "));

        Tqont_hexform *hex = rig.form.hexForm();
        // Return in the combo sends just like the Send button: "1 A ff" goes out as bytes 01 0A
        // FF.
        hex->ComboBox1->setEditText("1 A ff");
        QTest::keyClick(hex->ComboBox1, Qt::Key_Return);
        QTRY_COMPARE(rig.program.received(), std::string("\x01\x0a\xff"));
        // The entry is kept once in the history, and sending it again does not add a duplicate.
        QCOMPARE(hex->ComboBox1->count(), 1);
        hex->SendButtonClick();
        QTRY_COMPARE(rig.program.received(), std::string("\x01\x0a\xff\x01\x0a\xff"));
        QCOMPARE(hex->ComboBox1->count(), 1);

        rig.form.MenuDisplayAscii->trigger();
        QVERIFY(!rig.form.hexDisplay());
        rig.program.say("text");
        QTRY_VERIFY(rig.screenText().endsWith("\n\ntext"));
        QVERIFY(rig.notices.isEmpty());
    }

    // The hex log gets none of "hidden", sent before the window opened, nor the captured "secret"
    // line or the end marker.
    void hexWindowLogsOnlyShownBytesWhileVisible()
    {
        TTerminalRig rig;
        rig.open();
        rig.program.say("hidden\r\n");
        QTRY_VERIFY(rig.screenText().contains("hidden"));
        rig.form.MenuOpenHex->trigger();
        rig.program.say("A\n*Begin QuietDump:q.txt\nsecret\n*End Dump\nB");
        QTRY_VERIFY(rig.screenText().endsWith("B"));
        QString expected = ": ";
        for (char c : std::string("A\n*Begin QuietDump:q.txt\nB"))
            expected += QString("%1 ").arg(int(static_cast<unsigned char>(c)), 2, 16, QChar('0')).toUpper();
        // A log line holds ": " plus 16 bytes of three characters each, 2 + 48 = 50, so the break
        // goes at position 50.
        expected.insert(50, "\n: ");
        QCOMPARE(rig.form.hexForm()->Memo1->toPlainText(), expected);
        // The dump file keeps the plain LF endings that this program sent.
        QCOMPARE(fileContents(rig.dumps.path() / "q.txt"), std::string("\nsecret\n"));
    }

    // An invalid digit, a nine-digit value and a non-ASCII character each produce a notice, send
    // nothing and add nothing to the history.
    void hexInputErrorsSendNothing()
    {
        TTerminalRig rig;
        rig.open();
        Tqont_hexform *hex = rig.form.hexForm();
        hex->ComboBox1->setEditText("12 G4");
        hex->SendButtonClick();
        hex->ComboBox1->setEditText("1 123456789");
        hex->SendButtonClick();
        hex->ComboBox1->setEditText("\u00e9");
        hex->SendButtonClick();
        QCOMPARE(rig.notices, (QStringList{"G% is not valid in a hexadecimal number",
                                           "123456789\" is not a valid hex representation",
                                           "\u00e9% is not valid in a hexadecimal number"}));
        QCOMPARE(hex->ComboBox1->count(), 0);
        // The short wait gives any stray write time to reach the program before the check that
        // nothing arrived.
        QTest::qWait(50);
        QCOMPARE(rig.program.received(), std::string());
    }

    // The hang-up is noticed without any user action: a notice is raised, the port disconnects and
    // the menu goes back to "Connect".
    void lostPortIsDetected()
    {
        TTerminalRig rig;
        rig.open();
        rig.program.say("alive\r\n");
        QTRY_VERIFY(rig.screenText().contains("alive"));
        rig.program.stop();
        rig.pty.hangUp();
        QTRY_COMPARE(rig.notices, QStringList{"Serial port lost. Bad things have happened"});
        QVERIFY(!rig.form.isConnected());
        QCOMPARE(rig.form.MenuConnect->text(), QString("Connect"));
    }

    // A failed write from ProcessInput disconnects the form and reports the problem.
    void sendingToAVanishedDeviceDisconnects()
    {
        TTerminalRig rig;
        rig.open();
        rig.program.stop();
        rig.pty.hangUp();
        rig.form.ProcessInput("x");
        QVERIFY(!rig.form.isConnected());
        QVERIFY(rig.notices.contains("Really bad communication problem"));
    }

    // The missing device gets the plain message. The device held by the claim below adds the busy
    // explanation after a newline.
    void unableToOpenPort()
    {
        TTerminalRig rig;
        rig.form.setPresetDevice("/dev/qon-no-such-device");
        rig.form.connectPort();
        QCOMPARE(rig.notices, QStringList{"Unable to open port /dev/qon-no-such-device"});
        QVERIFY(!rig.form.isConnected());
        // A device another program holds says so, and what to do.
        TExclusiveClaim other(rig.pty.slavePath());
        rig.open();
        QCOMPARE(rig.notices.last(), "Unable to open port " + rig.device() + "\n" + rig.device() +
                                         " is busy: another program (a modem manager, or a terminal such as "
                                         "minicom or screen) is using it. Close that program and try again.");
        QVERIFY(!rig.form.isConnected());
    }

    // The size goes 2 to 3 on Increase, then five Decrease steps give 2, 1, 1, 1, 1, since the
    // size stops at 1.
    void fontSizeStepsStopAtOne()
    {
        Tqontform form;
        form.writesetting("courier,2,N,8,N,9600,");
        form.MenuIncFontSize->trigger();
        QCOMPARE(form.settings().fontSize, 3);
        for (int i = 0; i < 5; ++i)
            form.MenuDecFontSize->trigger();
        QCOMPARE(form.settings().fontSize, 1);
        QCOMPARE(form.textArea()->font().pointSize(), 1);
        QCOMPARE(form.readsetting(), QString("courier,1,N,8,N,9600,"));
    }

    void clearAndSaveLog()
    {
        TTerminalRig rig;
        rig.open();
        rig.program.say("one\r\ntwo\r\n");
        QTRY_VERIFY(rig.screenText().contains("two"));
        const QString log = QString::fromStdString((rig.dumps.path() / "log.txt").string());
        rig.form.setSaveDialogHook([log] { return log; });
        rig.form.MenuSaveLog->trigger();
        // The saved log is the screen text "one\ntwo\n" followed by one more "\n".
        QCOMPARE(fileContents(rig.dumps.path() / "log.txt"), std::string("one\ntwo\n\n"));
        rig.form.SaveLogTo("/nonexistent-folder/log.txt");
        QCOMPARE(rig.notices, QStringList{"Unable to save log to file /nonexistent-folder/log.txt\nSorry about that"});
        rig.form.MenuClear->trigger();
        // After Clear the view holds only "_", which then trails newly received text.
        QCOMPARE(rig.viewText(), QString("_"));
        rig.program.say("new");
        QTRY_COMPARE(rig.viewText(), QString("new_"));
    }

    // The 1000 kept lines are rows 501 to 1499 (999 rows) plus the empty line after the last
    // newline.
    void viewKeepsTheLineLimit()
    {
        TTerminalRig rig;
        rig.open();
        std::string text;
        for (int i = 0; i < 1500; ++i)
            text += "row " + std::to_string(i) + "\r\n";
        rig.program.say(text);
        QTRY_VERIFY_WITH_TIMEOUT(rig.screenText().endsWith("row 1499\n"), 10000);
        QCOMPARE(rig.form.textArea()->lines(), 1000);
        QCOMPARE(rig.viewText(), rig.screenText());
        QVERIFY(rig.viewText().startsWith("row 501\n"));
    }

    // The same seed gives the same 300 chunks of 40 characters on every run. Clear at round 100
    // and hex mode from round 200 must both keep the view equal to the screen after every chunk.
    void viewMirrorsTheScreenThroughAnyEdits()
    {
        Tqontform form;
        form.setNoticeHook([](const QString &) {});
        const char alphabet[] = {'a', 'b', '*', ' ', '\b', '\r', '\n', '\x01', '\xff'};
        unsigned seed = 7;
        for (int round = 0; round < 300; ++round) {
            std::string chunk;
            for (int i = 0; i < 40; ++i) {
                // This is a linear congruential step; bits above 15 of the seed pick one of the 9
                // alphabet characters.
                seed = seed * 1103515245u + 12345u;
                chunk += alphabet[(seed >> 16) % sizeof alphabet];
            }
            form.displayReceived(chunk);
            if (round == 100)
                form.MenuClear->trigger();
            if (round == 200)
                form.MenuDisplayHex->trigger();
            QCOMPARE(form.textArea()->text(), QString::fromStdString(form.screen().text()));
        }
    }

    // Text sent while disconnected is neither checked nor required; the test needs only a clean
    // reconnect that shows later text with no notices.
    void portHandOverAroundADownload()
    {
        TTerminalRig rig;
        rig.open();
        QCOMPARE(rig.form.port(), rig.device());
        // What the main window does around a download on this port.
        QVERIFY(rig.form.isConnected());
        rig.form.disconnectPort();
        rig.program.say("during\r\n");
        QTest::qWait(30);
        rig.form.connectPort();
        QVERIFY(rig.form.isConnected());
        rig.program.say("after\r\n");
        QTRY_VERIFY(rig.screenText().contains("after"));
        QVERIFY(rig.notices.isEmpty());
    }

    // A reset pulse must leave the port connected and raise no notice.
    void resetPulsesWithoutHarm()
    {
        TTerminalRig rig;
        rig.open();
        rig.form.MenuPropReset->trigger();
        QVERIFY(rig.form.isConnected());
        QVERIFY(rig.notices.isEmpty());
    }

    // Closing the form disconnects the port and hides the hex window.
    void closingDisconnectsAndClosesTheHexWindow()
    {
        TTerminalRig rig;
        rig.open();
        rig.form.MenuOpenHex->trigger();
        rig.form.close();
        QVERIFY(!rig.form.isConnected());
        QVERIFY(!rig.form.hexForm()->isVisible());
    }

    // F10 is not handled by the terminal, so it goes out as a userCommand with the value 1021 from
    // the key table.
    void keyTableCommandsReachTheMainWindow()
    {
        Tqontform form;
        QCOMPARE(form.MenuCopy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(form.MenuPaste->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
        QCOMPARE(form.MenuSelectAll->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        QCOMPARE(form.MenuIncFontSize->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
        QVERIFY(form.MenuClear->shortcut().isEmpty());
        QSignalSpy tableSpy(&form, &Tqontform::userCommand);
        QTest::keyClick(form.textArea(), Qt::Key_F10);
        QCOMPARE(tableSpy.count(), 1);
        QCOMPARE(tableSpy.at(0).at(0).toInt(), 1021);
        // A table key the terminal performs itself does not leave the window.
        QTest::keyClick(form.textArea(), Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
        // Ctrl+Shift+Up is handled inside the terminal: it emits no signal and raises the font
        // size from 12 to 13.
        QCOMPARE(tableSpy.count(), 1);
        QCOMPARE(form.settings().fontSize, 13);

        // The hook maps F2 to 1002 and returns 0 for other keys. The fresh spy below counts only
        // what follows the hook.
        form.setKeyCommandHook([](int key, Qt::KeyboardModifiers) { return key == Qt::Key_F2 ? 1002 : 0; });
        QSignalSpy spy(&form, &Tqontform::userCommand);
        QTest::keyClick(form.textArea(), Qt::Key_F2);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1002);
    }
};

// QTEST_MAIN provides the application object that the widgets and the clipboard need.
QTEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
