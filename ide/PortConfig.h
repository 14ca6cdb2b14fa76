// TPortConfig: the "Propeller Port Configuration" window, where the user
// picks the serial device for downloads, tests it for a chip or searches all
// devices.  The owner sets the selected port before showing it modally and
// reads the selected port and the manual flag afterwards; an empty port
// ("Auto" mode) means "search when a chip is needed".
//
// Device access and message boxes go through replaceable functions so the
// window can be driven without real ports and without blocking dialogs.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class TPortConfig : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::vector<std::string>()> scanPorts;   // ScanPorts on /dev/
        std::function<int(const std::string &)> testComms;     // chip version or 0
        std::function<std::string()> findFirstProp;            // first device with a chip
        std::function<void(const QString &)> message;          // a message box
        std::function<QString(const QString &start)> browse;   // file chooser; empty = cancelled
    };
    // The real devices and dialogs.
    static Hooks systemHooks();

    explicit TPortConfig(QWidget *parent = nullptr, Hooks hooks = systemHooks());

    QString selectedPort() const { return m_selectedPort; }
    void setSelectedPort(const QString &port) { m_selectedPort = port; }
    bool manual() const { return m_manual; }
    bool manualMode() const { return m_manualMode; }

    void ScanPorts();
    // The first device with a chip, after a rescan; empty when none answered.
    QString FindFirstProp();

    // Window events (public so owners and tests can drive them).
    void FormShow();
    void FormClose();
    void PortListClick(QListWidgetItem *item);
    void DevNameKeyDown();
    void BrowseBtnClick();
    void AutoBtnClick();
    void RescanBtnClick() { ScanPorts(); }
    void TestPropClick();
    void FindPropClick();

    QLineEdit *DevName = nullptr;
    QLabel *Auto = nullptr;
    QListWidget *PortList = nullptr;
    QPushButton *BrowseBtn = nullptr;
    QPushButton *RescanBtn = nullptr;
    QPushButton *TestProp = nullptr;
    QPushButton *FindProp = nullptr;
    QPushButton *AutoBtn = nullptr;
    QPushButton *CloseBtn = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWidgets();
    void setManualMode(bool manual);
    void tell(const QString &text);

    Hooks m_hooks;
    QString m_selectedPort;
    QString m_createdDevName; // DevName as the first scan left it
    bool m_manual = false;     // result: the window closed in "Manual" mode
    bool m_manualMode = false; // the mode shown while the window is up
    bool m_closed = false;
};
