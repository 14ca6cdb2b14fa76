// The serial terminal window: menus, port handling and the mirrored screen.
#include "qont.h"

#include "KeyBindings.h"
#include "SimulatorPort.h"
#include "StyledMessage.h"
#include "fqont_hex_form.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <utility>

#include <PortAdvice.h>
#include <portscan.h>

namespace {

// Base of the window title, and the caption of notices shown when no hook is set.
constexpr const char *kCaption = "qon Terminal";

// Commands of the shared key table that the terminal performs itself.
constexpr int kCopyCommand = 1013;
constexpr int kPasteCommand = 1014;
constexpr int kIncFontSizeCommand = 1017;
constexpr int kDecFontSizeCommand = 1018;
constexpr int kSelectAllCommand = 1025;

// The Format menu's items, told apart by their tag.
struct TFormatItem {
    const char *name;
    const char *caption;
    int tag; // 0 eight bits, 1 seven bits, 2 parity N, 3 E, 4 O, 5 space, 6 mark
    bool visible;
};
// Tags 0 and 1 go into the bits group and the rest into the parity group. A separator follows the
// "7 Bits" item.
constexpr TFormatItem kFormatItems[] = {
    {"MenuBits8", "8 Bits", 0, true},
    {"MenuBits7", "7 Bits", 1, true},
    {"MenuParityNone", "Parity None", 2, true},
    {"MenuParityEven", "Parity Even", 3, true},
    {"MenuParityOdd", "Parity Odd", 4, true},
    // The line settings have no space or mark parity; the items stay hidden.
    {"MenuParitySpace", "Parity Space", 5, false},
    {"MenuParityMark", "Parity Mark", 6, false},
};
// Indexed by tag: 2 gives 'N', 3 gives 'E' and 4 gives 'O'. Tags 5 and 6 lie past its end, so
// every reader tests tag < 5 first.
constexpr char kParityOfTag[] = {'N', 'N', 'N', 'E', 'O'};

// Each UTF-16 unit below 256 becomes that byte and any other becomes '?'. So "é" gives 0xE9, "€"
// gives '?', and a character outside the basic plane gives two '?' because it takes two units.
QByteArray latin1Bytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar ch : text)
        bytes.append(ch.unicode() < 256 ? char(ch.unicode()) : '?');
    return bytes;
}

} // namespace

// ---- the text area ---------------------------------------------------------

TTerminalView::TTerminalView(QWidget *parent) : QsciScintilla(parent)
{
    setObjectName("SynMemo1");
    // Typing must not edit the text; refreshView lifts the read-only state only while it rewrites
    // the screen.
    setReadOnly(true);
    // Margins 0 to 2 get zero width, so the screen shows no line numbers or markers.
    setMarginWidth(0, 0);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    setEdgeMode(QsciScintilla::EdgeNone);
    setWrapMode(QsciScintilla::WrapNone);
    setCaretLineVisible(false);
    setUtf8(false); // the screen holds single bytes: printable ASCII, "?" and hex
}

void TTerminalView::keyPressEvent(QKeyEvent *event)
{
    // The key table is asked first, so a key bound there is never sent to the port. A missing hook
    // or a result of 0 means no command.
    const int command = m_keyCommand ? m_keyCommand(event->key(), event->modifiers()) : 0;
    if (command != 0) {
        emit this->command(command);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
        // Backspace sends byte 8 and both Return keys send 13, whatever text the platform
        // attaches.
        emit typed(QByteArray(1, char(8)));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit typed(QByteArray(1, char(13)));
        return;
    default:
        break;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl+letter is the letter's control code, whatever text the platform attaches.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier)) &&
        event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        // Ctrl+C gives Key_C - Key_A + 1 = 3.
        emit typed(QByteArray(1, char(event->key() - Qt::Key_A + 1)));
        return;
    }
    const QString text = event->text();
    // Keys combined with Alt or Meta are not sent; they fall through to the base class.
    if (!text.isEmpty() && !(modifiers & (Qt::AltModifier | Qt::MetaModifier))) {
        emit typed(latin1Bytes(text));
        return;
    }
    QsciScintilla::keyPressEvent(event); // navigation keys scroll the screen
}

// Tab is a character for the chip, not a way out of the screen.
bool TTerminalView::focusNextPrevChild(bool) { return false; }

// ---- the window --------------------------------------------------------------

// What FormCreate does: menus, 8 bits, parity N, 9600 baud, not connected,
// the port and the hex input window.
Tqontform::Tqontform(QWidget *parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName("qontform");
    setWindowTitle(kCaption);
    SynMemo1 = new TTerminalView(this);
    setCentralWidget(SynMemo1);
    m_hexForm = new Tqont_hexform(this);
    // Bytes from the hex window take the same path as typed ones, including the connection check
    // and echo.
    m_hexForm->setSendHook([this](const QByteArray &bytes) { ProcessInput(bytes); });
    connect(SynMemo1, &TTerminalView::typed, this, &Tqontform::ProcessInput);
    connect(SynMemo1, &TTerminalView::command, this, &Tqontform::performCommand);
    // Builds the action groups that applySettingsToMenus reads, so it must come first.
    buildMenus();
    // The shared key table: its menu items get the main menu's keys, and
    // other table keys typed here reach the main window's commands.
    ApplyMenuShortcuts(menuBar());
    setKeyCommandHook(KeyToCommand);
    applySettingsToMenus();
    applyFont();
    // Draws the initial screen contents into the view.
    refreshView();
    resize(640, 480);
}

Tqontform::~Tqontform()
{
    // The notifier (a child) outlives this body; it must not watch a closed descriptor.
    if (m_notifier)
        m_notifier->setEnabled(false);
    m_serial.Close();
}

// The call order fixes the menu bar order: File, Edit, Baud, Format, Port, Communicate.
void Tqontform::buildMenus()
{
    buildFileMenu();
    buildEditMenu();
    buildBaudMenu();
    buildFormatMenu();
    // Left empty here; FormShow fills it each time the window is shown.
    MenuPortList = menuBar()->addMenu("Port");
    MenuPortList->setObjectName("MenuPort");
    m_portGroup = new QActionGroup(this);
    // The triggered item's text is the device name, so the chosen port is passed on as text.
    connect(m_portGroup, &QActionGroup::triggered, this,
            [this](QAction *item) { portselectclick(item->text()); });
    buildCommunicateMenu();
}

// The name becomes the action's object name. With a null slot the caller wires the action itself.
QAction *Tqontform::addAction(QMenu *menu, const char *name, const QString &caption, void (Tqontform::*slot)())
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(name);
    if (slot)
        connect(item, &QAction::triggered, this, slot);
    return item;
}

void Tqontform::buildFileMenu()
{
    QMenu *menu = menuBar()->addMenu("File");
    menu->setObjectName("MenuFile");
    MenuClear = addAction(menu, "MenuClear", "Clear", &Tqontform::MenuClearClick);
    MenuSaveLog = addAction(menu, "MenuSaveLog", "Save Log", &Tqontform::MenuSaveLogClick);
    MenuSelectFont = addAction(menu, "MenuSelectFont", "Select Font", &Tqontform::MenuSelectFontClick);
    MenuOpenHex = addAction(menu, "MenuOpenHex", "Open Hex Window", &Tqontform::MenuOpenHexClick);
    MenuIncFontSize = addAction(menu, "MenuIncFontSize", "Increase Font Size", nullptr);
    connect(MenuIncFontSize, &QAction::triggered, this, [this] { ChangeFontSize(1); });
    MenuDecFontSize = addAction(menu, "MenuDecFontSize", "Decrease Font Size", nullptr);
    connect(MenuDecFontSize, &QAction::triggered, this, [this] { ChangeFontSize(-1); });
    menu->addSeparator();
    MenuClose = addAction(menu, "MenuClose", "Close", nullptr);
    // Closing goes through closeEvent, which disconnects the port and closes the hex window.
    connect(MenuClose, &QAction::triggered, this, &QWidget::close);
}

void Tqontform::buildEditMenu()
{
    QMenu *menu = menuBar()->addMenu("&Edit");
    menu->setObjectName("MenuEdit");
    MenuCopy = addAction(menu, "MenuCopy", "&Copy", nullptr);
    connect(MenuCopy, &QAction::triggered, SynMemo1, &QsciScintilla::copy);
    MenuPaste = addAction(menu, "MenuPaste", "&Paste", &Tqontform::MenuPasteClick);
    MenuSelectAll = addAction(menu, "MenuSelectAll", "Select &All", nullptr);
    connect(MenuSelectAll, &QAction::triggered, SynMemo1, [this] { SynMemo1->selectAll(); });
}

void Tqontform::buildBaudMenu()
{
    MenuBaud = menuBar()->addMenu("Baud");
    MenuBaud->setObjectName("MenuBaud");
    m_baudGroup = new QActionGroup(this);
    for (int rate : kTerminalBaudRates) {
        // Each rate gets an object name such as "MenuBaud9600" and carries the rate as data, which
        // Baudrateclick and applySettingsToMenus read back. The group keeps exactly one rate
        // checked.
        QAction *item = addAction(MenuBaud, "", QString::number(rate), nullptr);
        item->setObjectName("MenuBaud" + QString::number(rate));
        item->setCheckable(true);
        item->setData(rate);
        m_baudGroup->addAction(item);
    }
    connect(m_baudGroup, &QActionGroup::triggered, this, &Tqontform::Baudrateclick);
}

void Tqontform::buildFormatMenu()
{
    MenuFormat = menuBar()->addMenu("Format");
    MenuFormat->setObjectName("MenuFormat");
    m_bitsGroup = new QActionGroup(this);
    m_parityGroup = new QActionGroup(this);
    for (const TFormatItem &format : kFormatItems) {
        QAction *item = addAction(MenuFormat, format.name, format.caption, nullptr);
        item->setCheckable(true);
        item->setData(format.tag);
        item->setVisible(format.visible);
        (format.tag < 2 ? m_bitsGroup : m_parityGroup)->addAction(item);
        if (format.tag == 1)
            MenuFormat->addSeparator();
    }
    // Both groups go to MenuBits8Click, which tells bits from parity by the tag.
    connect(m_bitsGroup, &QActionGroup::triggered, this, &Tqontform::MenuBits8Click);
    connect(m_parityGroup, &QActionGroup::triggered, this, &Tqontform::MenuBits8Click);
}

void Tqontform::buildCommunicateMenu()
{
    MenuCommunicate = menuBar()->addMenu("Communicate");
    MenuCommunicate->setObjectName("MenuCommunicate");
    // portselectclick makes it visible.
    MenuCommunicate->menuAction()->setVisible(false); // until a port is chosen
    MenuConnect = addAction(MenuCommunicate, "MenuConnect", "Connect", &Tqontform::MenuConnectClick);
    MenuPropReset = addAction(MenuCommunicate, "MenuPropReset", "Reset Propeller", &Tqontform::MenuPropResetClick);
    MenuEcho = addAction(MenuCommunicate, "MenuEcho", "Terminal Echo", &Tqontform::MenuEchoClick);
    // MenuEchoClick copies its check state into the settings.
    MenuEcho->setCheckable(true);
    MenuCommunicate->addSeparator();
    m_displayGroup = new QActionGroup(this);
    MenuDisplayHex = addAction(MenuCommunicate, "MenuDisplayHex", "Display Hex", nullptr);
    MenuDisplayAscii = addAction(MenuCommunicate, "MenuDisplayAscii", "Display ASCII", nullptr);
    for (QAction *item : {MenuDisplayHex, MenuDisplayAscii}) {
        item->setCheckable(true);
        m_displayGroup->addAction(item);
    }
    // ASCII is the checked display at start.
    MenuDisplayAscii->setChecked(true);
    connect(MenuDisplayHex, &QAction::triggered, this, [this] { MenuDisplayClick(true); });
    connect(MenuDisplayAscii, &QAction::triggered, this, [this] { MenuDisplayClick(false); });
    // Line controls a plain USB adapter cannot be relied on for; kept hidden.
    addAction(MenuCommunicate, "MenuToggleDTR", "Toggle DTR", nullptr)->setVisible(false);
    addAction(MenuCommunicate, "MenuToggleRTS", "Toggle RTS", nullptr)->setVisible(false);
}

// ---- settings ----------------------------------------------------------------

QString Tqontform::readsetting() const { return QString::fromStdString(readSetting(m_settings)); }

void Tqontform::writesetting(const QString &text)
{
    // The port goes through portselectclick, which updates menu and caption.
    const std::string oldPort = m_settings.port;
    // writeSetting may change the port along with everything else. The exchange takes the new port
    // out and puts the old one back, so portselectclick compares against the port still in use.
    // Connected to A with text naming B, it disconnects from A, selects B and reconnects. An empty
    // port in the text leaves the old one selected.
    writeSetting(m_settings, text.toStdString());
    const std::string newPort = std::exchange(m_settings.port, oldPort);
    applySettingsToMenus();
    applyFont();
    if (!newPort.empty())
        portselectclick(QString::fromStdString(newPort));
    // Applies the new line settings to the port when connected.
    SetSerial();
}

void Tqontform::applySettingsToMenus()
{
    for (QAction *item : m_baudGroup->actions())
        item->setChecked(item->data().toInt() == m_settings.baudRate);
    // Tag 0 is checked when dataBits is 8 and tag 1 otherwise. With 7 bits, tag 1 gives (1 == 0)
    // == (7 == 8), false == false, so it is checked.
    for (QAction *item : m_bitsGroup->actions())
        item->setChecked((item->data().toInt() == 0) == (m_settings.dataBits == 8));
    for (QAction *item : m_parityGroup->actions()) {
        const int tag = item->data().toInt();
        // Tags 5 and 6 are never checked.
        item->setChecked(tag < 5 && kParityOfTag[tag] == m_settings.parity);
    }
    MenuEcho->setChecked(m_settings.echo);
}

void Tqontform::applyFont()
{
    QFont font(QString::fromStdString(m_settings.fontName), m_settings.fontSize);
    // The hints make the fallback a monospaced font when the named family is missing.
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    SynMemo1->setFont(font);
}

// ---- ports -------------------------------------------------------------------

void Tqontform::setPresetDevice(const QString &device)
{
    // An empty device changes nothing.
    if (device.isEmpty())
        return;
    // Kept so FormShow lists it even when the scan does not find it.
    m_presetDevice = device;
    portselectclick(device);
}

void Tqontform::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) // not when the desktop merely restores the window
        FormShow();
}

void Tqontform::FormShow()
{
    // A set m_portScan replaces the scan; otherwise the scanned ports plus the simulator are
    // listed.
    std::vector<std::string> devices = m_portScan ? m_portScan() : WithSimulator(ScanPorts());
    // The preset device and the current port are appended when missing, so a chosen device that is
    // unplugged still appears in the menu.
    for (const QString &extra : {m_presetDevice, port()}) {
        if (!extra.isEmpty() && std::find(devices.begin(), devices.end(), extra.toStdString()) == devices.end())
            devices.push_back(extra.toStdString());
    }
    MenuPortList->clear(); // deletes the old items, which leave their group as they go
    int index = 0;
    for (const std::string &device : devices) {
        QAction *item = MenuPortList->addAction(QString::fromStdString(device));
        // Items are named MenuPort0, MenuPort1 and so on, in list order.
        item->setObjectName("MenuPort" + QString::number(index++));
        item->setCheckable(true);
        item->setChecked(device == m_settings.port);
        m_portGroup->addAction(item);
    }
}

// Choosing a port while connected to another one moves the connection there.
void Tqontform::portselectclick(const QString &device)
{
    // Decided before the setting changes, since port() still gives the old device until then.
    const bool reconnect = m_connected && device != port();
    if (reconnect)
        disconnectPort();
    m_settings.port = device.toStdString();
    for (QAction *item : m_portGroup->actions())
        item->setChecked(item->text() == device);
    // A chosen port makes the Communicate menu available.
    MenuCommunicate->menuAction()->setVisible(true);
    // An empty state gives "qon Terminal - " plus the port, with no connection state.
    updateCaption("");
    if (reconnect)
        connectPort();
}

void Tqontform::updateCaption(const char *state)
{
    QString caption = kCaption;
    // With no port set the caption is the bare kCaption.
    if (!m_settings.port.empty())
        caption += " - " + port() + state;
    setWindowTitle(caption);
}

void Tqontform::Baudrateclick(QAction *item)
{
    // The item's data is the rate stored when the menu was built.
    m_settings.baudRate = item->data().toInt();
    applySettingsToMenus();
    SetSerial();
}

void Tqontform::MenuBits8Click(QAction *item)
{
    const int tag = item->data().toInt();
    // Tags 0 and 1 set the data bits and tags 2 to 4 the parity. The hidden tags 5 and 6 change
    // nothing, and applySettingsToMenus then moves the check back to the current parity.
    if (tag <= 1)
        m_settings.dataBits = tag == 0 ? 8 : 7;
    else if (tag < 5)
        m_settings.parity = kParityOfTag[tag];
    applySettingsToMenus();
    SetSerial();
}

void Tqontform::SetSerial()
{
    // While unconnected, changes only update the settings; connectPort applies them when it opens
    // the port.
    if (!m_connected)
        return;
    if (!m_serial.Configure(m_settings.baudRate, m_settings.dataBits, m_settings.parity, 1, false, false)) {
        // The port is disconnected before the message is shown.
        CommsError();
        notice("We exploded trying to configure the port!");
    }
}

void Tqontform::MenuConnectClick()
{
    if (m_connected)
        disconnectPort();
    else
        connectPort();
}

void Tqontform::connectPort()
{
    if (m_connected)
        return;
    // Taken before opening, so the message names the device as chosen.
    const QString device = port();
    try {
        // Opening throws TSerialError. Its reason selects advice text, which is added on a new
        // line when there is any.
        m_serial.Open(DevicePath(m_settings.port));
    } catch (const TSerialError &error) {
        const std::string advice = PortOpenAdvice(m_settings.port, error.reason());
        notice("Unable to open port " + device + (advice.empty() ? QString() : "\n" + QString::fromStdString(advice)));
        return;
    }
    // A port that opens but cannot be configured is closed again, leaving the window not
    // connected.
    if (!m_serial.Configure(m_settings.baudRate, m_settings.dataBits, m_settings.parity, 1, false, false)) {
        m_serial.Close();
        notice("Unable to open port " + device);
        return;
    }
    m_connected = true;
    // Restarts the count of empty read events that EventHandler uses to detect a lost port.
    m_screen.resetReceiveEvents();
    MenuConnect->setText("Disconnect");
    // The notifier is a child of this window and watches the port's descriptor. EventHandler runs
    // whenever the descriptor is readable.
    m_notifier = new QSocketNotifier(m_serial.handle(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Tqontform::EventHandler);
    updateCaption(" - Connected");
}

void Tqontform::disconnectPort()
{
    if (m_notifier) {
        // We may be inside the notifier's own signal: let Qt delete it later.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    // Closing only when connected lets this run again, as CommsError and closeEvent may do,
    // without closing the port twice.
    if (m_connected)
        m_serial.Close();
    m_connected = false;
    MenuConnect->setText("Connect");
    updateCaption(" - Disconnected");
}

void Tqontform::CommsError()
{
    notice("Really bad communication problem");
    disconnectPort();
}

void Tqontform::MenuPropResetClick()
{
    if (!m_connected)
        return;
    // Pulses DTR for about 10 ms; the window does not respond during that sleep.
    m_serial.SetDTR(true);
    QThread::msleep(10);
    m_serial.SetDTR(false);
}

// ---- sending and receiving ----------------------------------------------------

void Tqontform::ProcessInput(const QByteArray &bytes)
{
    for (char byte : bytes) {
        // Checked for every byte, since a send error disconnects the port part way through.
        if (!m_connected)
            break;
        // Cleared before each byte, so lastError reflects only this send.
        m_serial.clearError();
        m_serial.SendByte(static_cast<std::uint8_t>(byte));
        if (m_serial.lastError() != 0) {
            CommsError();
            break;
        }
    }
    // When echo is on, the whole input is echoed, including bytes that were not sent.
    if (m_settings.echo)
        displayReceived(bytes.toStdString());
}

// Called by the toolkit whenever the port is readable. A vanished device
// stays readable with nothing to read; after too many such events in a row
// the port counts as lost.
void Tqontform::EventHandler()
{
    if (!m_connected)
        return;
    m_notifier->setEnabled(false); // no re-entry while a message box is up
    std::string received;
    try {
        // A read that throws is handled as one that returned nothing, so it also counts toward the
        // lost-port limit.
        received = m_serial.RecvBlock(1024, 10);
    } catch (const std::exception &) {
        received.clear();
    }
    if (!received.empty())
        displayReceived(received);
    // noteReceiveEvent is told whether data arrived and returns true once the limit of empty
    // events is reached. m_connected is tested again because showing received data can show
    // notices first.
    if (m_connected && m_screen.noteReceiveEvent(!received.empty())) {
        disconnectPort();
        notice("Serial port lost. Bad things have happened");
    }
    // After disconnectPort the notifier is gone, so it is re-enabled only while it still exists.
    if (m_notifier)
        m_notifier->setEnabled(true);
}

void Tqontform::displayReceived(const std::string &bytes)
{
    // The screen records shown bytes only while the hex window is visible, and takeShownBytes
    // hands them to it.
    m_screen.setShownBytesTap(m_hexForm->isVisible());
    m_screen.receive(bytes);
    m_hexForm->showReceived(m_screen.takeShownBytes());
    refreshView();
    // Notices come after the redraw, so the text behind a message box is already current.
    showScreenMessages();
}

void Tqontform::showScreenMessages()
{
    for (const std::string &message : m_screen.takeMessages())
        notice(QString::fromStdString(message));
}

// Lines [from, end) of the screen joined with '\n'.
static QByteArray joinLines(const std::deque<std::string> &lines, std::size_t from)
{
    // Lines {"ab", "c"} from 0 give "ab\nc". A start at or past the end gives an empty array.
    QByteArray text;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from)
            text += '\n';
        text.append(lines[i].data(), qsizetype(lines[i].size()));
    }
    return text;
}

// Mirrors the screen into the view: drops the lines scrolled off the top and
// rewrites only the lines from the first one that changed.
void Tqontform::refreshView()
{
    // Taking the changes clears them in the screen, so each change is drawn once.
    const TScreenChanges changes = m_screen.takeChanges();
    const auto &lines = m_screen.lines();
    auto send = [this](unsigned int message, unsigned long wParam = 0, long lParam = 0) {
        return SynMemo1->SendScintilla(message, wParam, lParam);
    };
    SynMemo1->setReadOnly(false);
    // When at least as many lines dropped off the top as the view holds, the whole text is
    // replaced.
    if (changes.droppedTop >= std::size_t(SynMemo1->lines())) {
        SynMemo1->SendScintilla(QsciScintillaBase::SCI_SETTEXT, joinLines(lines, 0).constData());
    } else {
        if (changes.droppedTop > 0)
            send(QsciScintillaBase::SCI_DELETERANGE, 0, send(QsciScintillaBase::SCI_POSITIONFROMLINE, changes.droppedTop));
        if (changes.firstChanged < lines.size()) {
            // Only the tail of the first changed line is rewritten, so a long
            // line that keeps growing costs what it grows by.
            const long length = send(QsciScintillaBase::SCI_GETLENGTH);
            QByteArray text = joinLines(lines, changes.firstChanged);
            long start = length;
            if (changes.firstChanged < std::size_t(SynMemo1->lines())) {
                start = send(QsciScintillaBase::SCI_POSITIONFROMLINE, changes.firstChanged) +
                        long(changes.firstColumn);
                text.remove(0, qsizetype(changes.firstColumn));
            } else {
                text.prepend('\n'); // a new line after the last one the view has
            }
            send(QsciScintillaBase::SCI_SETTARGETSTART, static_cast<unsigned long>(start));
            send(QsciScintillaBase::SCI_SETTARGETEND, static_cast<unsigned long>(length));
            // The length is passed explicitly, so the text is not read as a zero-terminated
            // string.
            SynMemo1->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(text.size()),
                                    text.constData());
        }
    }
    SynMemo1->setReadOnly(true);
    // Follow the output, except while the user holds a selection to copy.
    if (!SynMemo1->hasSelectedText()) {
        // The screen counts lines and columns from 1, the view from 0.
        SynMemo1->setCursorPosition(m_screen.cursorLine() - 1, m_screen.cursorColumn() - 1);
        SynMemo1->ensureCursorVisible();
    }
}

// ---- menu commands ------------------------------------------------------------

void Tqontform::MenuEchoClick() { m_settings.echo = MenuEcho->isChecked(); }

void Tqontform::MenuDisplayClick(bool hex)
{
    m_screen.setHexMode(hex);
    MenuDisplayHex->setChecked(hex);
    MenuDisplayAscii->setChecked(!hex);
    m_screen.setShownBytesTap(m_hexForm->isVisible());
    // Feeds two carriage returns through the screen in the new mode. The resulting shown bytes go
    // to the hex window, as they do for received data.
    m_screen.processString("\r\r");
    m_hexForm->showReceived(m_screen.takeShownBytes());
    refreshView();
}

void Tqontform::MenuClearClick()
{
    m_screen.clear();
    refreshView();
}

void Tqontform::MenuSaveLogClick()
{
    // A set m_saveDialog replaces the file dialog. An empty name means the dialog was cancelled,
    // and nothing is written.
    const QString fileName = m_saveDialog ? m_saveDialog()
                                          : QFileDialog::getSaveFileName(this, "Save Log", QString(),
                                                                         "Text files (*.txt);;All files (*)");
    if (!fileName.isEmpty())
        SaveLogTo(fileName);
}

void Tqontform::SaveLogTo(const QString &fileName)
{
    // saveLog returns false when the file could not be written.
    if (!m_screen.saveLog(fileName.toStdString()))
        notice("Unable to save log to file " + fileName + "\n" + "Sorry about that");
}

void Tqontform::MenuSelectFontClick()
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, SynMemo1->font(), this, "Select Font",
                                            QFontDialog::MonospacedFonts);
    if (!ok)
        return;
    m_settings.fontName = font.family().toStdString();
    // pointSize is -1 for a font sized in pixels; the floor keeps the setting at 1 or more.
    m_settings.fontSize = std::max(1, font.pointSize());
    applyFont();
}

void Tqontform::ChangeFontSize(int step)
{
    // The size never drops below 1: at 1, a step of -1 gives max(1, 0) = 1.
    m_settings.fontSize = std::max(1, m_settings.fontSize + step);
    applyFont();
}

void Tqontform::MenuOpenHexClick()
{
    m_hexForm->show();
    m_hexForm->raise();
    m_hexForm->activateWindow();
}

void Tqontform::MenuPasteClick() { ProcessInput(latin1Bytes(QApplication::clipboard()->text())); }

void Tqontform::setKeyCommandHook(TTerminalView::TKeyCommandHook hook) { SynMemo1->setKeyCommandHook(std::move(hook)); }

void Tqontform::performCommand(int command)
{
    // Copy, paste, select all and the font size commands are handled here. Any other command is
    // re-emitted as userCommand for the main window.
    switch (command) {
    case kCopyCommand:
        SynMemo1->copy();
        break;
    case kPasteCommand:
        MenuPasteClick();
        break;
    case kSelectAllCommand:
        SynMemo1->selectAll();
        break;
    case kIncFontSizeCommand:
        ChangeFontSize(1);
        break;
    case kDecFontSizeCommand:
        ChangeFontSize(-1);
        break;
    default:
        emit userCommand(command);
        break;
    }
}

void Tqontform::setDumpFolder(const QString &folder) { m_screen.setDumpFolder(folder.toStdString()); }

void Tqontform::setNoticeHook(TNoticeHook hook)
{
    // Copied before the move, so this window and the hex window each keep the hook.
    m_notice = hook;
    m_hexForm->setNoticeHook(std::move(hook));
}

void Tqontform::notice(const QString &text)
{
    // Without a hook, the text is shown in a styled message box titled with kCaption.
    if (m_notice)
        m_notice(text);
    else
        ShowStyledMessage(this, kCaption, text);
}

void Tqontform::closeEvent(QCloseEvent *event)
{
    // Disconnecting first stops the notifier before the window goes away. The hex window is closed
    // together with this one.
    disconnectPort();
    m_hexForm->close();
    QMainWindow::closeEvent(event);
}
