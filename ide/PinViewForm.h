// TPinViewForm: the "Simulator Pins" window. Shows the simulated chip's 32 pins
// (direction and level), its running cogs, the simulated time and the speed as
// a fraction of real time, about 30 times a second; Stop ends the program.
#pragma once

#include "SimDevice.h"

#include <QWidget>

#include <array>

class QLabel;
class QPushButton;
class QTimer;

class TPinViewForm : public QWidget {
    Q_OBJECT
public:
    explicit TPinViewForm(QWidget *parent = nullptr);

    // Shows `snapshot` (the timer calls it with the simulated chip's).
    void display(const TSimSnapshot &snapshot);
    void refresh();

    QLabel *Status = nullptr;
    QPushButton *StopBtn = nullptr;
    std::array<QLabel *, 32> Pins{};

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void StopBtnClick();

    QTimer *m_timer = nullptr;
};
