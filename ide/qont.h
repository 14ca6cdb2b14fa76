// The serial terminal window: talks to the program running on the chip.
//
// The window owns its own serial port, rate and frame (independent of the
// loader), shows what arrives as text or hex, sends what the user types,
// pastes or enters in the hex input window, and lets the program on the chip
// capture its output into files with "*Begin Dump:" lines. Everything about
// the screen and the capture commands lives in TTerminalScreen; this window
// only wires the port, the menus and the view to it.
//
// Reception runs on the user interface thread: a QSocketNotifier calls
// EventHandler whenever the port's descriptor is readable.
//
// For the main window:
//   - create once, then writesetting(stored "Terminal1" text), show();
//   - setPresetDevice(path) every time it is opened (the -d device or the
//     preferences' override device);
//   - around a download on port(): when isConnected(), disconnectPort()
//     before and connectPort() after;
//   - readsetting() gives the text to store under "Terminal1".
#pragma once

#include "HexInput.h"
#include "TerminalScreen.h"
#include "TerminalSettings.h"
#include "UnixSerial.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Qsci/qsciscintilla.h>

class QAction;
class QActionGroup;
class QMenu;
class QSocketNotifier;
class Tqont_hexform;

// The terminal's text area: read-only, and every key that is not a menu
// shortcut or a key-table command is sent to the chip instead of editing.
class TTerminalView : public QsciScintilla {
    Q_OBJECT
public:
    using TKeyCommandHook = std::function<int(int key, Qt::KeyboardModifiers modifiers)>;
    explicit TTerminalView(QWidget *parent = nullptr);
    void setKeyCommandHook(TKeyCommandHook hook) { m_keyCommand = std::move(hook); }

signals:
    void typed(const QByteArray &bytes); // Backspace gives 8, Enter gives 13
    void command(int command);           // a key of the shared key table

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    TKeyCommandHook m_keyCommand;
};

class Tqontform : public QMainWindow {
    Q_OBJECT
public:
    using TNoticeHook = std::function<void(const QString &text)>;
    // Returns the chosen file name, or an empty string for Cancel.
    using TSaveDialogHook = std::function<QString()>;
    using TPortScanHook = std::function<std::vector<std::string>()>;

    explicit Tqontform(QWidget *parent = nullptr);
    ~Tqontform() override;

    // Settings text: font, size, echo, data bits, parity, baud, port.
    QString readsetting() const;
    void writesetting(const QString &text);

    // A device the main window hands in: it becomes the terminal's port and
    // stays listed in the Port menu even when the scan does not find it.
    // An empty device leaves the current port as it is.
    void setPresetDevice(const QString &device);
    QString port() const { return QString::fromStdString(m_settings.port); }
    bool isConnected() const { return m_connected; }
    void connectPort();
    void disconnectPort();

    // Sends bytes as if typed (and shows them when echo is on).
    void ProcessInput(const QByteArray &bytes);
    // Shows bytes as if they had been received.
    void displayReceived(const std::string &bytes);

    TTerminalView *textArea() const { return SynMemo1; }
    Tqont_hexform *hexForm() const { return m_hexForm; }
    const TTerminalScreen &screen() const { return m_screen; }
    const TTerminalSettings &settings() const { return m_settings; }
    bool hexDisplay() const { return m_screen.hexMode(); }

    // Where "*Begin Dump:" files are created; the current folder by default.
    void setDumpFolder(const QString &folder);
    void setNoticeHook(TNoticeHook hook);
    void setSaveDialogHook(TSaveDialogHook hook) { m_saveDialog = std::move(hook); }
    void setPortScanHook(TPortScanHook hook) { m_portScan = std::move(hook); }
    // Maps keys typed in the text area to commands of the shared key table
    // (KeyToCommand by default): the terminal performs copy, paste, select
    // all and the font size steps itself and emits userCommand for the rest.
    void setKeyCommandHook(TTerminalView::TKeyCommandHook hook);

    // Menu actions by role, for the key table and tests.
    QAction *MenuClear = nullptr;
    QAction *MenuSaveLog = nullptr;
    QAction *MenuSelectFont = nullptr;
    QAction *MenuOpenHex = nullptr;
    QAction *MenuIncFontSize = nullptr;
    QAction *MenuDecFontSize = nullptr;
    QAction *MenuClose = nullptr;
    QAction *MenuCopy = nullptr;
    QAction *MenuPaste = nullptr;
    QAction *MenuSelectAll = nullptr;
    QAction *MenuConnect = nullptr;
    QAction *MenuPropReset = nullptr;
    QAction *MenuEcho = nullptr;
    QAction *MenuDisplayHex = nullptr;
    QAction *MenuDisplayAscii = nullptr;
    QMenu *MenuBaud = nullptr;
    QMenu *MenuFormat = nullptr;
    QMenu *MenuPortList = nullptr;
    QMenu *MenuCommunicate = nullptr;

    // Rebuilds the Port menu from a fresh scan (done whenever the window shows).
    void FormShow();
    void SaveLogTo(const QString &fileName);
    void ChangeFontSize(int step);

signals:
    void userCommand(int command);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildFileMenu();
    void buildEditMenu();
    void buildBaudMenu();
    void buildFormatMenu();
    void buildCommunicateMenu();
    QAction *addAction(QMenu *menu, const char *name, const QString &caption, void (Tqontform::*slot)());
    void portselectclick(const QString &device);
    void Baudrateclick(QAction *item);
    void MenuBits8Click(QAction *item);
    void MenuConnectClick();
    void MenuPropResetClick();
    void MenuEchoClick();
    void MenuDisplayClick(bool hex);
    void MenuClearClick();
    void MenuSaveLogClick();
    void MenuSelectFontClick();
    void MenuOpenHexClick();
    void MenuPasteClick();
    void SetSerial();
    void CommsError();
    void EventHandler();
    void performCommand(int command);
    void applySettingsToMenus();
    void applyFont();
    void refreshView();
    void updateCaption(const char *state);
    void notice(const QString &text);
    void showScreenMessages();

    TTerminalView *SynMemo1 = nullptr;
    Tqont_hexform *m_hexForm = nullptr;
    QActionGroup *m_baudGroup = nullptr;
    QActionGroup *m_bitsGroup = nullptr;
    QActionGroup *m_parityGroup = nullptr;
    QActionGroup *m_portGroup = nullptr;
    QActionGroup *m_displayGroup = nullptr;

    TTerminalSettings m_settings;
    TTerminalScreen m_screen;
    TBlockSerial m_serial;
    bool m_connected = false;
    QSocketNotifier *m_notifier = nullptr; // exists while connected
    QString m_presetDevice;

    TNoticeHook m_notice;
    TSaveDialogHook m_saveDialog;
    TPortScanHook m_portScan;
};
