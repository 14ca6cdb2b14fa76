/*
 * A small tool dialog that loads a ready image file into the chip through a `TCompilerForm` child
 * of its own. The RAM and EEPROM buttons call `Download` with command 1 or 3. `Download` refuses
 * while the compile window is busy, checks the file, disables the buttons for the duration of
 * `DownloadImage` and announces success. Showing the dialog hands the owner's device to the
 * compile window and centres that window over the owner.
 */
#include "binarydownload.h"

#include "Propeller.h"
#include "compiler.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TBinaryDownloadForm::TBinaryDownloadForm(QWidget *parent)
    : QDialog(parent, Qt::Tool), m_compiler(new TCompilerForm(this))
{
    setObjectName("BinaryDownloadForm");
    setWindowTitle("qon Binary Download");
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    RamBtn = new QPushButton("RAM", this);
    RamBtn->setObjectName("RamBtn");
    EepromBtn = new QPushButton("EEPROM", this);
    EepromBtn->setObjectName("EepromBtn");
    CloseBtn = new QPushButton("Close", this);
    CloseBtn->setObjectName("CloseBtn");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(RamBtn);
    buttons->addWidget(EepromBtn);
    buttons->addStretch();
    buttons->addWidget(CloseBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);
    // RAM is command 1 and EEPROM command 3, the values `Download` and the success text rely on.
    connect(RamBtn, &QPushButton::clicked, this, [this] { Download(1); });
    connect(EepromBtn, &QPushButton::clicked, this, [this] { Download(3); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
    // The compile window's bar moves with every pulse of the load worker.
    connect(m_compiler->ProgressBar1, &QProgressBar::valueChanged, ProgressBar1, &QProgressBar::setValue);
}

QString TBinaryDownloadForm::device() const
{
    return m_compiler->port();
}

void TBinaryDownloadForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show requested by the program reapplies the device and file label; a spontaneous show
    // from the window system does not.
    if (!event->spontaneous())
        FormShow();
}

void TBinaryDownloadForm::FormShow()
{
    // The owner's device goes to the compile window before any download, so `device()` later reads
    // back the port it settled on.
    m_compiler->SelectPort(m_device);
    m_compiler->centreOver(parentWidget() ? parentWidget() : this);
    Label1->setText("File to download " + QFileInfo(m_fileName).fileName());
}

void TBinaryDownloadForm::setButtonsEnabled(bool enabled)
{
    for (QPushButton *button : {RamBtn, EepromBtn, CloseBtn})
        button->setEnabled(enabled);
}

bool TBinaryDownloadForm::Download(int command)
{
    // A download already under way returns false at once.
    if (m_compiler->busy())
        return false;
    // `checkImageFile` returns an empty string for an acceptable file, otherwise a description of
    // the problem. The problem is shown through the compile window's message hook when one is set,
    // and nothing is sent to the chip.
    const std::string problem = checkImageFile(m_fileName.toStdString());
    if (!problem.empty()) {
        if (m_compiler->deviceHooks().message)
            m_compiler->deviceHooks().message(problem);
        return false;
    }
    ProgressBar1->setValue(0);
    // The buttons stay disabled while `DownloadImage` runs its own event processing, so a click
    // cannot start a second download inside the first.
    setButtonsEnabled(false);
    const bool loaded = m_compiler->DownloadImage(command, m_fileName);
    setButtonsEnabled(true);
    if (loaded) {
        // Only success fills the bar; after a failure it keeps whatever value the last pulse gave
        // it.
        ProgressBar1->setValue(ProgressBar1->maximum());
        const QString text = command == 1 ? "Download to RAM sucessful" : "Download to EEPROM sucessful";
        if (m_notice)
            m_notice(text);
        else
            QMessageBox::information(this, windowTitle(), text);
    }
    return loaded;
}
