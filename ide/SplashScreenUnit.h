// The window shown while qon prepares its main window.
#pragma once

#include <QWidget>

class QLabel;

class TSplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit TSplashScreen(QWidget *parent = nullptr);
    // Appends one to eight dots to the loading text (1, 2, ... 8, then 1).
    void progressStep();
    QString loadingText() const;

private:
    QLabel *m_loading = nullptr;
    int m_dots = 0;
};
