// TRelNotesForm: the release notes, unpacked from the "relnotes" text
// resource into a read-only text box.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class TRelNotesForm : public QDialog {
    Q_OBJECT
public:
    explicit TRelNotesForm(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;
};
