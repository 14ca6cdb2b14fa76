// The main window of qon.
#pragma once

#include <QMainWindow>

class Tqonmainform : public QMainWindow {
    Q_OBJECT
public:
    explicit Tqonmainform(QWidget *parent = nullptr);

private:
    void buildMenus();
};
