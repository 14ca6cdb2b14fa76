// TCodePopup: the code-help window (Ctrl+Space) listing what an object used
// in the program exports.  A small stay-on-top tool window filled by a
// read-only text box; any click or key in the text closes it.
#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;

class TCodePopup : public QDialog {
    Q_OBJECT
public:
    explicit TCodePopup(QWidget *parent = nullptr);

    void setLines(const QStringList &lines);
    QPlainTextEdit *Memo1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
