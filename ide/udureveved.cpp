// The DureVeved window: controls, connection, timer and drawing.
#include "udureveved.h"

#include "portscan.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The caption alone, before any device is chosen; setCaption appends " - ", the device and a
// state, as in "qon DureVeved - <device> - Connected".
constexpr const char *kCaption = "qon DureVeved";
// Connect refuses the link when the port cannot be set to this rate.
constexpr int kScopeBaud = 921600;
// Choices offered in the editable sample-count box; ComboBox1Change also accepts any other whole
// number typed into it.
const QStringList kSampleCounts{"250", "500", "1000", "2000", "4000", "6000"};
// Coupling and sensitivity are sent by their index in these lists, not by their text, so
// reordering them changes what the device is told.
const QStringList kCouplings{"AC", "DC"};
const QStringList kSensitivities{"1V", "2V", "10V", "20V"};
// Trigger_Pos items, sent as a position through TriggerPositionOfIndex of the chosen index; index
// 2 ("1/2") is the default.
const QStringList kTriggerPositions{"1/8", "1/4", "1/2", "3/4", "7/8"};
// How long the command in flight may go unanswered before the user is told.
constexpr std::chrono::milliseconds kNoAnswerLimit{1000};
// In Run mode, if no frame has arrived for longer than this, kickIfStalled requests another; with
// the 10 ms timer a stall is noticed within about 260 ms.
constexpr std::chrono::milliseconds kKickInterval{250};

QPushButton *button(const char *name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// ---- radio group -------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString &title, const QStringList &items, int chosen, int columns, QWidget *parent)
    : QGroupBox(title, parent), m_buttons(new QButtonGroup(this))
{
    // Buttons fill the grid row by row: with 4 items in 2 columns, item 2 goes to row 1, column 0.
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items[i], this);
        // The button id is its item index, so checkedId() in itemIndex returns that index
        // directly, or -1 when nothing is checked.
        m_buttons->addButton(radio, i);
        layout->addWidget(radio, i / columns, i % columns);
    }
    setItemIndex(chosen);
    // idClicked fires only on user clicks, so setItemIndex never emits clicked and never queues a
    // command.
    connect(m_buttons, &QButtonGroup::idClicked, this, [this] { emit clicked(); });
}

int TRadioGroup::itemIndex() const { return m_buttons->checkedId(); }

void TRadioGroup::setItemIndex(int index)
{
    // An index with no button, such as -1 or one past the end, is ignored and the current choice
    // stays.
    if (QAbstractButton *b = m_buttons->button(index))
        b->setChecked(true);
}

QStringList TRadioGroup::items() const
{
    QStringList captions;
    for (QAbstractButton *b : m_buttons->buttons())
        captions << b->text();
    return captions;
}

// ---- canvas ------------------------------------------------------------------

TScopeCanvas::TScopeCanvas(TfDureVeved *owner) : QWidget(owner), m_owner(owner)
{
    setObjectName("Scope_Canvas");
    // Tracking makes mouseMoveEvent arrive without a pressed button, so the cursor can change on
    // hover.
    setMouseTracking(true); // the pointer changes over the trigger lines
    // Paint_Buffer always draws a full image the size of the canvas, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 150);
}

void TScopeCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_owner->Paint_Buffer(painter);
}

void TScopeCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The background and work images are rebuilt at the new size; the next paint copies between
    // them byte for byte, which only holds while both share one size.
    m_owner->Image1Resize();
}

void TScopeCanvas::mousePressEvent(QMouseEvent *event)
{
    m_owner->Scope_CanvasMouseDown(event->button(), event->position().toPoint());
}

void TScopeCanvas::mouseMoveEvent(QMouseEvent *event) { m_owner->Scope_CanvasMouseMove(event->position().toPoint()); }

void TScopeCanvas::mouseReleaseEvent(QMouseEvent *) { m_owner->Scope_CanvasMouseUp(); }

// ---- building the window -------------------------------------------------------

// What FormCreate does: controls at their defaults, disconnected, trigger at
// 50 % and level 512, the timer running and the background drawn.
TfDureVeved::TfDureVeved(QWidget *parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName("fDureVeved");
    setWindowTitle(kCaption);
    buildWidgets();
    buildMenus();
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // Every 10 ms the timer drains results from the comms thread on the user interface thread; it
    // runs even when disconnected, but then Timer1Timer returns at once.
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TfDureVeved::Timer1Timer);
    Timer1->start();
    resize(900, 560);
    // The canvas has no final size yet here; resizeEvent redraws the background once the window is
    // laid out.
    DrawBackground();
}

TfDureVeved::~TfDureVeved()
{
    m_comms.reset(); // stops the thread before the port it uses goes away
}

void TfDureVeved::buildWidgets()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *upper = new QHBoxLayout;
    Scope_Canvas = new TScopeCanvas(this);
    upper->addWidget(Scope_Canvas, 1);
    upper->addWidget(buildSidePanel());
    layout->addLayout(upper, 1);
    layout->addWidget(buildBottomPanel());
    setCentralWidget(central);
}

QWidget *TfDureVeved::buildBottomPanel()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    auto *row = new QHBoxLayout(Panel1);
    row->setContentsMargins(0, 0, 0, 0);
    b_Echo = button("b_Echo", "Echo", Panel1);
    B_Reconnect = button("B_Reconnect", "Reconnect", Panel1);
    B_Step = button("B_Step", "Step", Panel1);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->addItems(kSampleCounts);
    // The text is set before currentTextChanged is connected, so building the panel queues no
    // command.
    ComboBox1->setCurrentText("250");
    B_Run = button("B_Run", "Run", Panel1);
    // Checkable, so B_RunClick reads the button's own checked state as the Run/Stop mode.
    B_Run->setCheckable(true);
    StatusMessage = new QLabel(Panel1);
    StatusMessage->setObjectName("StatusMessage");
    StatusMessage->setStyleSheet("color: #b00000;");
    for (QWidget *w : {static_cast<QWidget *>(b_Echo), static_cast<QWidget *>(B_Reconnect),
                       static_cast<QWidget *>(B_Step), static_cast<QWidget *>(ComboBox1),
                       static_cast<QWidget *>(B_Run)})
        row->addWidget(w);
    // The message label takes the stretch, so the buttons keep their natural width.
    row->addWidget(StatusMessage, 1);
    connect(b_Echo, &QPushButton::clicked, this, &TfDureVeved::b_EchoClick);
    connect(B_Reconnect, &QPushButton::clicked, this, &TfDureVeved::B_ReconnectClick);
    connect(B_Step, &QPushButton::clicked, this, &TfDureVeved::B_StepClick);
    connect(B_Run, &QPushButton::clicked, this, &TfDureVeved::B_RunClick);
    connect(ComboBox1, &QComboBox::currentTextChanged, this, &TfDureVeved::ComboBox1Change);
    return Panel1;
}

QGroupBox *TfDureVeved::buildChannelGroup(const QString &title, TRadioGroup *&coupling, TRadioGroup *&sensitivity,
                                          QCheckBox *&probe)
{
    auto *group = new QGroupBox(title, this);
    auto *layout = new QVBoxLayout(group);
    coupling = new TRadioGroup("Coupling", kCouplings, 0, 2, group);
    // Default sensitivity index 3 (20V), coupling index 0 (AC).
    sensitivity = new TRadioGroup("Sensitivity", kSensitivities, 3, 2, group);
    probe = new QCheckBox("X10 Probe", group);
    layout->addWidget(coupling);
    layout->addWidget(sensitivity);
    layout->addWidget(probe);
    // Both groups of either channel lead to ChA_SensClick, which always sends one byte built from
    // all four choices, so a click on channel B resends channel A's settings too.
    for (TRadioGroup *g : {coupling, sensitivity})
        connect(g, &TRadioGroup::clicked, this, &TfDureVeved::ChA_SensClick);
    return group;
}

QGroupBox *TfDureVeved::buildTriggerGroup()
{
    auto *group = new QGroupBox("Trigger", this);
    group->setObjectName("TriggerGroup");
    auto *layout = new QVBoxLayout(group);
    Trigger_Source = new TRadioGroup("Source", {"CH A", "CH B", "EXT"}, 0, 3, group);
    Trigger_Source->setObjectName("Trigger_Source");
    Trigger_Slope = new TRadioGroup("Trigger Slope", {"+ve", "-ve"}, 0, 2, group);
    Trigger_Slope->setObjectName("Trigger_Slope");
    Trigger_Level = new QSlider(Qt::Horizontal, group);
    Trigger_Level->setObjectName("Trigger_Level");
    Trigger_Level->setRange(0, 1023);
    // The value is set before valueChanged is connected, so the starting level 512 queues nothing.
    Trigger_Level->setValue(m_level);
    Trigger_Pos = new QComboBox(group);
    Trigger_Pos->setObjectName("Trigger_Pos");
    Trigger_Pos->addItems(kTriggerPositions);
    Trigger_Pos->setCurrentIndex(2);
    layout->addWidget(Trigger_Source);
    layout->addWidget(Trigger_Slope);
    layout->addWidget(new QLabel("Level", group));
    layout->addWidget(Trigger_Level);
    layout->addWidget(new QLabel("Position", group));
    layout->addWidget(Trigger_Pos);
    // Each lambda passes the control that changed, because Trigger_SourceClick recomputes the
    // position only when that control is Trigger_Pos.
    for (TRadioGroup *g : {Trigger_Source, Trigger_Slope})
        connect(g, &TRadioGroup::clicked, this, [this, g] { Trigger_SourceClick(g); });
    connect(Trigger_Level, &QSlider::valueChanged, this, [this] { Trigger_SourceClick(Trigger_Level); });
    // activated fires only on a user choice, so the setCurrentIndex inside Trigger_SourceClick
    // does not call it again.
    connect(Trigger_Pos, &QComboBox::activated, this, [this] { Trigger_SourceClick(Trigger_Pos); });
    return group;
}

QWidget *TfDureVeved::buildSidePanel()
{
    auto *side = new QWidget(this);
    side->setObjectName("SidePanel");
    auto *layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    // Channel A's probe box is stored in ChB_X10 and channel B's in ChB_X11.
    ChA_Controls = buildChannelGroup("Channel A", ChA_Coupling, ChA_Sens, ChB_X10);
    ChA_Controls->setObjectName("ChA_Controls");
    ChB_Controls = buildChannelGroup("Channel B", ChB_Coupling, ChB_Sens, ChB_X11);
    ChB_Controls->setObjectName("ChB_Controls");
    ChA_Coupling->setObjectName("ChA_Coupling");
    ChA_Sens->setObjectName("ChA_Sens");
    ChB_Coupling->setObjectName("ChB_Coupling");
    ChB_Sens->setObjectName("ChB_Sens");
    ChB_X10->setObjectName("ChB_X10");
    ChB_X11->setObjectName("ChB_X11");
    ListBox1 = new QListWidget(side);
    ListBox1->setObjectName("ListBox1");
    ListBox1->addItems({"1", "2", "3", "4"});
    // Tall enough for exactly the four timebase rows plus the top and bottom frame.
    ListBox1->setMaximumHeight(ListBox1->sizeHintForRow(0) * 4 + 2 * ListBox1->frameWidth());
    connect(ListBox1, &QListWidget::itemClicked, this, &TfDureVeved::ListBox1Click);
    UpdateFreq = new QLabel(side);
    UpdateFreq->setObjectName("UpdateFreq");
    layout->addWidget(ChA_Controls);
    layout->addWidget(ChB_Controls);
    layout->addWidget(new QLabel("Timebase", side));
    layout->addWidget(ListBox1);
    layout->addWidget(buildTriggerGroup());
    layout->addWidget(UpdateFreq);
    layout->addStretch(1);
    return side;
}

void TfDureVeved::buildMenus()
{
    menuBar()->addMenu("&File")->setObjectName("MenuFile");
    MenuPort = menuBar()->addMenu("&Port");
    MenuPort->setObjectName("MenuPort");
    m_portGroup = new QActionGroup(this);
    // Port items are added to this group by FormShow each time the menu is rebuilt.
    connect(m_portGroup, &QActionGroup::triggered, this, &TfDureVeved::portselectclick);
    // A plain action on the menu bar, with no menu, that shows or hides the channel B controls.
    MenuToggle = menuBar()->addAction("Toggle");
    MenuToggle->setObjectName("MenuToggle");
    connect(MenuToggle, &QAction::triggered, this, &TfDureVeved::MenuToggleClick);
}

// ---- connection ----------------------------------------------------------------

void TfDureVeved::setCaption(const QString &state)
{
    setWindowTitle(QString(kCaption) + " - " + m_device + state);
}

void TfDureVeved::showMessage(const QString &text) { StatusMessage->setText(text); }

QString TfDureVeved::message() const { return StatusMessage->text(); }

void TfDureVeved::Connect()
{
    // A second Connect while linked does nothing, which is why choosing another port keeps the old
    // link.
    if (m_connected)
        return;
    try {
        m_serial.Open(m_device.toStdString());
    } catch (const std::exception &) {
        m_log("Died");
        // An empty device means no port was chosen yet, so the message points to the Port menu
        // instead of naming a device.
        showMessage(m_device.isEmpty() ? "No device chosen: pick the DureVeved in the Port menu"
                                       : "Unable to open " + m_device);
        return;
    }
    // At any other rate the device reads noise: refuse rather than pretend.
    if (!m_serial.Configure(kScopeBaud, 8, 'N', 1, false, false)) {
        // The port is closed again, so a failed Configure leaves nothing open and m_connected
        // stays false.
        m_serial.Close();
        m_log("Died");
        showMessage(m_device + " cannot be set to 921600 baud");
        return;
    }
    // The comms thread is created only after the port is open and configured; it is given the open
    // port.
    m_comms = std::make_unique<TCommsThread>(m_serial, m_log);
    m_connected = true;
    // Cleared so that the first silence on this link is reported again by showAnswerState.
    m_noAnswerShown = false;
    showMessage({});
    const TClock::time_point now = TClock::now();
    m_rate.restart(now);
    // Restarting both clocks keeps the rate display and kickIfStalled from counting time spent
    // disconnected.
    m_lastFrame = now;
    setCaption(" - Connected");
}

void TfDureVeved::Disconnect()
{
    // Stop is skipped when the thread is already stopping, for example after it reported the link
    // lost.
    if (m_comms && !m_comms->stopping())
        m_comms->Stop();
    // The thread is destroyed before the port is closed, because it uses the port.
    m_comms.reset();
    if (m_serial.isOpen())
        m_serial.Close();
    else
        m_log("Was not connected in Disconnect");
    m_connected = false;
    setCaption(" - Disconnected");
}

void TfDureVeved::lose(const std::string &reason)
{
    const QString device = m_device;
    Disconnect();
    showMessage("Lost the DureVeved on " + device + ": " + QString::fromStdString(reason));
}

void TfDureVeved::queue(const std::string &command)
{
    // Commands issued while disconnected, such as control changes, are dropped, not stored; on
    // connection the device's Ready answer makes takeResults resend channel, sample count and
    // trigger settings.
    if (m_connected && m_comms)
        m_comms->QueueCommand(command);
}

// ---- ports -------------------------------------------------------------------

void TfDureVeved::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous shows, such as restoring from minimized, come from the window system and do not
    // rescan the ports.
    if (!event->spontaneous())
        FormShow();
}

void TfDureVeved::FormShow()
{
    // A set scan hook replaces the system scan, for example in tests.
    std::vector<std::string> devices = m_portScan ? m_portScan() : ScanPorts();
    // The device in use stays choosable even when a scan misses it.
    if (!m_device.isEmpty() && std::find(devices.begin(), devices.end(), m_device.toStdString()) == devices.end())
        devices.push_back(m_device.toStdString());
    MenuPort->clear();
    int index = 0;
    for (const std::string &device : devices) {
        QAction *item = MenuPort->addAction(QString::fromStdString(device));
        item->setObjectName("MenuPort" + QString::number(index++));
        item->setCheckable(true);
        // Only the item matching the current device starts checked; if no device is chosen, none
        // is.
        item->setChecked(item->text() == m_device);
        m_portGroup->addAction(item);
    }
}

// While connected the old link stays until "Reconnect".
void TfDureVeved::portselectclick(QAction *item)
{
    // Checks are set by hand so that exactly the clicked item stays checked.
    for (QAction *other : m_portGroup->actions())
        other->setChecked(other == item);
    m_device = item->text();
    // The caption shows the new device without a state until Connect or a failure changes it.
    setWindowTitle(QString(kCaption) + " - " + m_device);
    Connect();
}

void TfDureVeved::B_ReconnectClick()
{
    Disconnect();
    Connect();
}

void TfDureVeved::closeEvent(QCloseEvent *event)
{
    Disconnect();
    QMainWindow::closeEvent(event);
}

// ---- commands ------------------------------------------------------------------

void TfDureVeved::b_EchoClick() { queue(EchoCommand()); }

void TfDureVeved::B_StepClick()
{
    // Single steps are only sent outside Run mode; in Run mode the comms thread keeps requesting
    // frames itself.
    if (m_connected && !m_comms->continuous())
        queue(GetFrameCommand());
}

void TfDureVeved::B_RunClick()
{
    if (!m_connected)
        return;
    const bool down = B_Run->isChecked();
    // The thread's continuous flag follows the button, and one frame request starts the chain.
    m_comms->setContinuous(down);
    if (down) {
        queue(GetFrameCommand());
        B_Run->setText("Running");
        // The stall clock restarts, so kickIfStalled waits a full interval before asking again.
        m_lastFrame = TClock::now();
    } else {
        B_Run->setText("Stopped");
    }
}

void TfDureVeved::ChA_SensClick()
{
    queue(ChannelsCommand(
        ChannelByte(ChA_Coupling->itemIndex(), ChA_Sens->itemIndex(), ChB_Coupling->itemIndex(), ChB_Sens->itemIndex())));
}

void TfDureVeved::ComboBox1Change()
{
    bool number = false;
    // The editable text is trimmed and parsed in base 10: " 500 " gives 500, while "5x0" is
    // ignored and sends nothing.
    const int count = ComboBox1->currentText().trimmed().toInt(&number, 10);
    if (!number)
        return;
    queue(SampleCountCommand(count));
    // The sample count is followed by the trigger settings, resent with the same position and
    // level.
    Trigger_SourceClick(ComboBox1);
}

void TfDureVeved::ListBox1Click()
{
    // The row index is sent, not the item's text: clicking "3" sends TimebaseCommand(2).
    queue(TimebaseCommand(ListBox1->currentRow()));
    Trigger_SourceClick(ListBox1);
}

void TfDureVeved::Trigger_SourceClick(QObject *sender)
{
    if (sender == Trigger_Pos) {
        // ValidTriggerIndex may move the index; the box is updated only when it did, and the
        // position comes from the corrected index.
        const int index = ValidTriggerIndex(Trigger_Pos->currentIndex());
        if (index != Trigger_Pos->currentIndex())
            Trigger_Pos->setCurrentIndex(index);
        m_position = TriggerPositionOfIndex(index);
    }
    // The level is always read from the slider, so a level drag takes effect through the slider's
    // value.
    m_level = Trigger_Level->value();
    queue(TriggerCommand(m_position, m_level, Trigger_Source->itemIndex(), Trigger_Slope->itemIndex()));
    // Repaints so the yellow trigger lines follow the new position and level.
    Scope_Canvas->update();
}

// isHidden() is true while hidden, so each click flips the visibility.
void TfDureVeved::MenuToggleClick() { ChB_Controls->setVisible(ChB_Controls->isHidden()); }

// ---- the timer -------------------------------------------------------------------

void TfDureVeved::Timer1Timer()
{
    if (!m_connected)
        return;
    takeResults();
    // takeResults may have lost the link and destroyed the comms thread, and showAnswerState uses
    // it, so connection is checked again.
    if (m_connected)
        showAnswerState();
}

void TfDureVeved::takeResults()
{
    bool any = false;
    // Each pass takes one node until the queue is empty; the condition also ends the loop once
    // lose() has disconnected.
    while (m_connected) {
        std::optional<TScopeNode> node = m_comms->TakeNode();
        if (!node)
            break;
        any = true;
        switch (node->kind) {
        case TScopeNodeKind::Ready:
            // On Ready the device is sent the current channel, sample-count and trigger choices; a
            // null sender keeps the present trigger position.
            ChA_SensClick();
            ComboBox1Change();
            Trigger_SourceClick(nullptr);
            break;
        case TScopeNodeKind::Samples:
            PrepareDisplay(*node->block);
            Scope_Canvas->update();
            countFrame(node->madeAt);
            break;
        case TScopeNodeKind::Lost:
            lose(node->text);
            // Returns at once: m_comms is gone after lose(), so neither the loop nor kickIfStalled
            // may touch it.
            return;
        }
    }
    // A stall is only checked on ticks where nothing arrived.
    if (!any)
        kickIfStalled();
}

void TfDureVeved::countFrame(TClock::time_point arrived)
{
    // The stall clock uses the time the frame was handled, while the rate uses the time it was
    // made.
    m_lastFrame = TClock::now();
    ++m_framesShown;
    // m_rate yields a rate only on some frames; on the others the label keeps its last value.
    if (std::optional<int> hz = m_rate.frame(arrived))
        UpdateFreq->setText(QString::number(*hz) + "Hz");
}

// Run mode lost its chain of requests (a frame went missing): ask again.
void TfDureVeved::kickIfStalled()
{
    const TClock::time_point now = TClock::now();
    // Example: Run checked and the last frame 300 ms ago is more than 250 ms, so a new request is
    // sent; at 200 ms nothing happens.
    if (!B_Run->isChecked() || now - m_lastFrame <= kKickInterval)
        return;
    m_comms->setContinuous(true);
    queue(GetFrameCommand());
    m_log("Kicked it");
    // Restarted so the next kick comes no sooner than another 250 ms.
    m_lastFrame = now;
}

void TfDureVeved::showAnswerState()
{
    const bool silent = m_comms->unansweredFor() > kNoAnswerLimit;
    // The message changes only when silence starts or ends, so other messages stay until then;
    // 1200 ms unanswered shows it, and a later answer clears it.
    if (silent == m_noAnswerShown)
        return;
    m_noAnswerShown = silent;
    showMessage(silent ? "No answer from the DureVeved on " + m_device : QString());
}

// ---- drawing -----------------------------------------------------------------------

void TfDureVeved::PrepareDisplay(const TSampleBlock &block)
{
    ::PrepareDisplay(block, Scope_Canvas->width(), Scope_Canvas->height(), m_frame, m_log);
    // From now on Paint_Buffer draws traces instead of the bare background.
    m_prepared = true;
}

void TfDureVeved::Image1Resize() { DrawBackground(); }

void TfDureVeved::DrawBackground()
{
    const int width = Scope_Canvas->width();
    const int height = Scope_Canvas->height();
    // Each side is at least 1 pixel, so a canvas of zero size still gets a usable image.
    m_background = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    m_background.fill(QColor(0x80, 0x80, 0x80));
    // The work image gets the same size and format as the background, which the byte copy in
    // Paint_Buffer needs.
    m_work = m_background.copy();
    QPainter painter(&m_background);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    // The grid is drawn onto the background only, so each paint starts from grid without traces.
    for (int x : GridLines(width))
        painter.drawLine(x, 0, x, height);
    for (int y : GridLines(height))
        painter.drawLine(0, y, width, y);
}

static void drawTrace(QPainter &painter, const std::vector<QPoint> &line, QColor colour)
{
    painter.setPen(QPen(colour, 1));
    // A trace with fewer than two points draws nothing.
    if (line.size() > 1)
        painter.drawPolyline(line.data(), int(line.size()));
}

void TfDureVeved::Paint_Buffer(QPainter &canvas)
{
    // Until a frame has been prepared only the grid is shown, without traces or trigger lines.
    if (!m_prepared) {
        canvas.drawImage(0, 0, m_background);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const int width = Scope_Canvas->width();
    const int height = Scope_Canvas->height();
    // Same size and format: a copy of the pixels, no new allocation.
    std::copy_n(m_background.constBits(), m_background.sizeInBytes(), m_work.bits());
    // The logged times come from one clock, so each figure is cumulative milliseconds since the
    // paint began.
    m_log("Prepare " + std::to_string(clock.elapsed()));
    m_lineA.clear();
    m_lineB.clear();
    // Both lines share the x of each point; a channel that is not present is built but not drawn.
    for (const TDisplayPoint &p : m_frame.points) {
        m_lineA.emplace_back(p.x, p.ya);
        m_lineB.emplace_back(p.x, p.yb);
    }
    QPainter painter(&m_work);
    // Channel A is drawn red, then B blue over it.
    if (m_frame.aPresent)
        drawTrace(painter, m_lineA, QColor(0xFF, 0x00, 0x00));
    if (m_frame.bPresent)
        drawTrace(painter, m_lineB, QColor(0x00, 0x00, 0xFF));
    m_log("Paint " + std::to_string(clock.elapsed()));
    painter.setPen(QPen(QColor(0xFF, 0xFF, 0x00), 1));
    // Yellow trigger lines: vertical at the position, horizontal at the level, drawn over the
    // traces.
    const int x = PositionLineX(width, m_position);
    painter.drawLine(x, 1, x, height);
    const int y = LevelLineY(height, m_level);
    painter.drawLine(1, y, width, y);
    painter.end();
    m_log("Housekeeping " + std::to_string(clock.elapsed()));
    // Drawn only after painter.end(), so the work image is complete when it reaches the canvas.
    canvas.drawImage(0, 0, m_work);
    m_log("Render " + std::to_string(clock.elapsed()));
}

// ---- dragging the trigger lines ----------------------------------------------------

void TfDureVeved::Scope_CanvasMouseDown(Qt::MouseButton button, QPoint at)
{
    // Only the left button starts a drag; HitTest decides whether the press is on the level line,
    // on the position line or on neither.
    if (button == Qt::LeftButton)
        m_dragMode = HitTest(at.x(), at.y(), Scope_Canvas->width(), Scope_Canvas->height(), m_position, m_level);
}

void TfDureVeved::Scope_CanvasMouseMove(QPoint at)
{
    const int width = Scope_Canvas->width();
    const int height = Scope_Canvas->height();
    // Tested on every move, pressed or not, so the hand cursor shows both while dragging and while
    // hovering over a line.
    const bool overLine = HitTest(at.x(), at.y(), width, height, m_position, m_level) != TDragMode::None;
    Scope_Canvas->setCursor(m_dragMode != TDragMode::None || overLine ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (m_dragMode == TDragMode::Level) {
        Trigger_Level->setValue(LevelAtY(at.y(), height)); // its change event queues trigger
    } else if (m_dragMode == TDragMode::Position) {
        // Position drags set m_position directly and pass the canvas as sender, so
        // Trigger_SourceClick does not read the position back from Trigger_Pos.
        m_position = PositionAtX(at.x(), width);
        Trigger_SourceClick(Scope_Canvas);
    }
    if (m_dragMode != TDragMode::None)
        Scope_Canvas->update();
}

// Any button release ends the drag.
void TfDureVeved::Scope_CanvasMouseUp() { m_dragMode = TDragMode::None; }
