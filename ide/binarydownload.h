// TBinaryDownloadForm: loads a ready .binary or .eeprom file into the chip's
// RAM or EEPROM.  The owner sets the file and the device before showing it;
// the window runs the download through a compile window of its own
// (TCompilerForm::DownloadImage), which finds the chip and reports failures,
// and follows the download on its own progress bar.
//
// The file is checked before anything is sent: a file that is not a whole
// Propeller image (short, cut off, too long for its header, a header
// pointing outside the hub) or whose checksum is wrong is refused.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class TCompilerForm;

class TBinaryDownloadForm : public QDialog {
    Q_OBJECT
public:
    explicit TBinaryDownloadForm(QWidget *parent = nullptr);

    void setFileName(const QString &fileName) { m_fileName = fileName; }
    QString fileName() const { return m_fileName; }
    void setDevice(const QString &device) { m_device = device; }
    // The device of the last download (the one found when the given device
    // had no chip), for the owner to remember.
    QString device() const;
    // The compile window that does the work; its device hooks answer its
    // questions and messages.
    TCompilerForm &compiler() { return *m_compiler; }
    // Shows the success message; a message box unless replaced.
    void setNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }

    // Command 1 RAM, 3 EEPROM.  True when the chip took the image.
    bool Download(int command);

    QLabel *Label1 = nullptr;
    QPushButton *RamBtn = nullptr;
    QPushButton *EepromBtn = nullptr;
    QPushButton *CloseBtn = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void setButtonsEnabled(bool enabled);

    TCompilerForm *m_compiler; // a child window, shown by its own downloads
    std::function<void(const QString &)> m_notice;
    QString m_fileName;
    QString m_device;
};
