// TAboutForm: the about window with the version data of the program and
// its change log, unpacked from the "changes" text resource.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

// Revision texts fixed when the program is built.
QString sourceRevision();  // this program's
QString toolkitRevision(); // the GUI toolkit and editor component's

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    QString Version() const;
    QString CompileTime() const;
    QString Architecture() const;
    // Shows "PropBasic Version : " + the version, or hides the line when the
    // PropBasic compiler is not available (an empty text).
    void setPropBasicVersion(const QString &version);

    QLabel *QONVersion = nullptr;
    QLabel *CompilerVers = nullptr;
    QLabel *OSCPU = nullptr;
    QLabel *CompileDate = nullptr;
    QLabel *QONSvnRevNo = nullptr;
    QLabel *ToolkitSvnRevNo = nullptr;
    QLabel *PropBasicVersion = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
};
