// The port configuration window; see PortConfig.h.
#include "PortConfig.h"

#include "SimulatorPort.h"
#include "StyledMessage.h"
#include "portscan.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

// The scanned /dev/ list goes through WithSimulator, and a chosen path goes through DevicePath
// before it is tested.
TPortConfig::Hooks TPortConfig::systemHooks()
{
    Hooks hooks;
    hooks.scanPorts = [] { return WithSimulator(::ScanPorts("/dev/")); };
    hooks.testComms = [](const std::string &path) { return ::TestComms(DevicePath(path)); };
    hooks.findFirstProp = [] { return ::FindFirstProp(std::string("/dev/")); };
    hooks.message = [](const QString &text) {
        // Messages such as the Test result use '\r' as their line break, so it becomes '\n' for
        // the message box.
        ShowStyledMessage(nullptr, QStringLiteral("Propeller Port Configuration"),
                          QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    };
    hooks.browse = [](const QString &start) {
        return QFileDialog::getOpenFileName(nullptr, QString(), start);
    };
    return hooks;
}

TPortConfig::TPortConfig(QWidget *parent, Hooks hooks)
    : QDialog(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("PortConfig"));
    setWindowTitle(QStringLiteral("Propeller Port Configuration"));
    setModal(true);
    // The widgets must exist first, because ScanPorts fills PortList and DevName.
    buildWidgets();
    // FormCreate
    m_manual = false;
    ScanPorts();
    // m_selectedPort is still empty here, so the first scanned port, if any, is what DevName holds
    // at this point.
    m_createdDevName = DevName->text();
}

void TPortConfig::buildWidgets()
{
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Port Select:"), this), 0, 0);
    Auto = new QLabel(QStringLiteral("Auto"), this);
    Auto->setObjectName(QStringLiteral("Auto"));
    grid->addWidget(Auto, 0, 1);
    AutoBtn = new QPushButton(QStringLiteral("Auto"), this);
    AutoBtn->setObjectName(QStringLiteral("AutoBtn"));
    AutoBtn->setVisible(false);
    grid->addWidget(AutoBtn, 0, 2);

    grid->addWidget(new QLabel(QStringLiteral("Port we will use to try and talk to Propeller"), this), 1, 0, 1, 3);
    DevName = new QLineEdit(this);
    DevName->setObjectName(QStringLiteral("DevName"));
    // Any key pressed in the edit switches the window to Manual mode through eventFilter.
    DevName->installEventFilter(this);
    grid->addWidget(DevName, 2, 0, 1, 2);
    BrowseBtn = new QPushButton(QStringLiteral("Browse"), this);
    BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
    grid->addWidget(BrowseBtn, 2, 2);

    grid->addWidget(new QLabel(QStringLiteral("Ports we currently know about"), this), 3, 0, 1, 3);
    PortList = new QListWidget(this);
    PortList->setObjectName(QStringLiteral("PortList"));
    grid->addWidget(PortList, 4, 0, 4, 2);
    RescanBtn = new QPushButton(QStringLiteral("Rescan"), this);
    RescanBtn->setObjectName(QStringLiteral("RescanBtn"));
    TestProp = new QPushButton(QStringLiteral("Test"), this);
    TestProp->setObjectName(QStringLiteral("TestProp"));
    FindProp = new QPushButton(QStringLiteral("Find Prop"), this);
    FindProp->setObjectName(QStringLiteral("FindProp"));
    grid->addWidget(RescanBtn, 4, 2);
    grid->addWidget(TestProp, 5, 2);
    grid->addWidget(FindProp, 6, 2);
    // Closing by this button, the window's frame or Escape ends the same way:
    // FormClose takes the port, and the owner tests it.
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    grid->addWidget(CloseBtn, 7, 2, Qt::AlignBottom);
    for (QPushButton *button : {AutoBtn, BrowseBtn, RescanBtn, TestProp, FindProp, CloseBtn})
        button->setAutoDefault(false); // Enter in the edit must not press a button

    connect(PortList, &QListWidget::itemClicked, this, &TPortConfig::PortListClick);
    connect(BrowseBtn, &QPushButton::clicked, this, &TPortConfig::BrowseBtnClick);
    connect(AutoBtn, &QPushButton::clicked, this, &TPortConfig::AutoBtnClick);
    connect(RescanBtn, &QPushButton::clicked, this, &TPortConfig::RescanBtnClick);
    connect(TestProp, &QPushButton::clicked, this, &TPortConfig::TestPropClick);
    connect(FindProp, &QPushButton::clicked, this, &TPortConfig::FindPropClick);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
}

void TPortConfig::setManualMode(bool manual)
{
    // m_manualMode is the live mode, and the Auto label and AutoBtn follow it, so the button to
    // return to Auto shows only in Manual.
    m_manualMode = manual;
    Auto->setText(manual ? QStringLiteral("Manual") : QStringLiteral("Auto"));
    AutoBtn->setVisible(manual);
}

void TPortConfig::tell(const QString &text)
{
    // Without a message hook, messages are silently dropped.
    if (m_hooks.message)
        m_hooks.message(text);
}

void TPortConfig::ScanPorts()
{
    PortList->clear();
    // A missing scan hook leaves the list empty.
    const std::vector<std::string> ports = m_hooks.scanPorts ? m_hooks.scanPorts()
                                                             : std::vector<std::string>{};
    for (const std::string &port : ports)
        PortList->addItem(QString::fromStdString(port));
    // DevName takes the first port only when no port is selected; with ports [a, b] and an empty
    // selection it shows "a".
    if (PortList->count() > 0 && m_selectedPort.isEmpty())
        DevName->setText(PortList->item(0)->text());
}

QString TPortConfig::FindFirstProp()
{
    // Rescanning first makes the list match the devices as they are when the search runs.
    ScanPorts();
    return QString::fromStdString(m_hooks.findFirstProp ? m_hooks.findFirstProp() : std::string());
}

void TPortConfig::FormShow()
{
    // Clearing the flag lets done() run FormClose once more for this showing.
    m_closed = false;
    DevName->setText(m_selectedPort);
    // A non-empty selected port opens in Manual mode, and an empty one opens in Auto.
    setManualMode(!m_selectedPort.isEmpty());
    if (parentWidget()) {
        const QRect owner = parentWidget()->window()->geometry();
        // Centres the dialog over the owner's top-level window.
        move(owner.center() - rect().center());
    }
}

void TPortConfig::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example restoring the window; they
    // skip FormShow, which would overwrite what the user typed in DevName.
    if (!event->spontaneous())
        FormShow();
}

void TPortConfig::FormClose()
{
    // In Manual mode the typed text becomes the port; Auto leaves the port empty, meaning search
    // when a chip is needed.
    if (m_manualMode) {
        m_selectedPort = DevName->text();
        m_manual = true;
    } else {
        m_selectedPort.clear();
        m_manual = false;
    }
}

void TPortConfig::done(int result)
{
    // Escape, the frame and CloseBtn all end here; the flag makes FormClose run once per showing
    // even if done is called again.
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    QDialog::done(result);
}

void TPortConfig::PortListClick(QListWidgetItem *item)
{
    // A null item is ignored.
    if (!item)
        return;
    DevName->setText(item->text());
    setManualMode(true);
}

void TPortConfig::DevNameKeyDown()
{
    setManualMode(true);
}

bool TPortConfig::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DevName && event->type() == QEvent::KeyPress)
        DevNameKeyDown();
    // The filter only watches, so the key still reaches the edit.
    return QDialog::eventFilter(watched, event);
}

void TPortConfig::BrowseBtnClick()
{
    // The chooser starts at the selected port, and an empty answer means cancelled and changes
    // nothing.
    const QString picked = m_hooks.browse ? m_hooks.browse(m_selectedPort) : QString();
    if (picked.isEmpty())
        return;
    m_selectedPort = picked;
    DevName->setText(picked);
    setManualMode(true);
}

void TPortConfig::AutoBtnClick()
{
    // Going back to Auto also clears DevName; the button hides either way.
    if (m_manualMode) {
        setManualMode(false);
        DevName->clear();
    }
    AutoBtn->setVisible(false);
}

void TPortConfig::TestPropClick()
{
    const QString device = DevName->text();
    // A missing test hook counts as version 0, which means not detected.
    const int version = m_hooks.testComms ? m_hooks.testComms(device.toStdString()) : 0;
    if (version != 0)
        tell(QStringLiteral("Propeller Version %1 Detected\ron Port %2").arg(version).arg(device));
    else
        tell(QStringLiteral("Propeller not detected"));
}

void TPortConfig::FindPropClick()
{
    const QString found = FindFirstProp();
    // When nothing answers, the window falls back to Auto with an empty device.
    if (found.isEmpty()) {
        tell(QStringLiteral("No Propeller Detected"));
        setManualMode(false);
        DevName->clear();
        return;
    }
    setManualMode(true);
    DevName->setText(found);
    tell(QStringLiteral("Found Propeller on ") + found);
}
