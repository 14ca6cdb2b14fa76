/*
 * Builds a tool window of 32 pin cells, a status line and a Stop button, and repaints them from
 * the simulator's snapshot. A timer drives the repaint, and it runs only while the window is
 * shown. refresh asks SimulatorDevice(false) for the device and passes its snapshot to display.
 * display sets each cell's text and role-coloured background, the status text, and whether Stop
 * can be pressed.
 */
#include "PinViewForm.h"

#include "SimPinView.h"
#include "SimulatorPort.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kRefreshMs = 33;

const char *colourOf(TPinRole role)
{
    switch (role) {
    case TPinRole::OutputHigh: return "#E04040";
    case TPinRole::OutputLow: return "#602020";
    case TPinRole::InputHigh: return "#40A040";
    default: return "#404040";
    }
}

} // namespace

TPinViewForm::TPinViewForm(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("PinViewForm"));
    setWindowTitle(QStringLiteral("Simulator Pins"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    // P31 at the top left, as the pins are usually drawn: P31..P24 in the first row.
    for (int pin = 0; pin < 32; ++pin) {
        QLabel *cell = new QLabel(this);
        cell->setObjectName(QStringLiteral("Pin%1").arg(pin));
        cell->setAlignment(Qt::AlignCenter);
        cell->setMinimumWidth(64);
        // Reversing the index puts pin 31 at row 0, column 0 and pin 24 at row 0, column 7, while
        // pin 0 lands at row (31-0)/8 = 3, column (31-0)%8 = 7.
        grid->addWidget(cell, (31 - pin) / 8, (31 - pin) % 8);
        Pins[static_cast<std::size_t>(pin)] = cell;
    }
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    layout->addWidget(Status);
    StopBtn = new QPushButton(QStringLiteral("Stop"), this);
    StopBtn->setObjectName(QStringLiteral("StopBtn"));
    layout->addWidget(StopBtn);
    connect(StopBtn, &QPushButton::clicked, this, &TPinViewForm::StopBtnClick);
    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, &TPinViewForm::refresh);
    // An empty snapshot gives every cell text and a colour before the first tick, and display
    // needs Pins, Status and StopBtn to exist by now.
    display(TSimSnapshot{});
}

void TPinViewForm::display(const TSimSnapshot &snapshot)
{
    for (int pin = 0; pin < 32; ++pin) {
        QLabel *cell = Pins[static_cast<std::size_t>(pin)];
        cell->setText(QString::fromStdString(PinCellText(snapshot, pin)));
        cell->setStyleSheet(QStringLiteral("color: white; background: %1; padding: 2px;")
                                .arg(QLatin1String(colourOf(PinRole(snapshot, pin)))));
    }
    Status->setText(QString::fromStdString(PinViewStatus(snapshot)));
    // Stop can be pressed only while the snapshot says a program is running.
    StopBtn->setEnabled(snapshot.running);
}

void TPinViewForm::refresh()
{
    // When no device is returned, the cells keep whatever they showed last.
    if (const TSimDevice *device = SimulatorDevice(false))
        display(device->snapshot());
}

void TPinViewForm::StopBtnClick()
{
    if (TSimDevice *device = SimulatorDevice(false))
        device->stopProgram();
}

void TPinViewForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Refreshing at once avoids showing stale pins for the first 33 ms interval.
    refresh();
    m_timer->start();
}

void TPinViewForm::hideEvent(QHideEvent *event)
{
    // Stopping the timer while hidden means no snapshots are taken for a window nobody sees.
    m_timer->stop();
    QWidget::hideEvent(event);
}
