/*
 * Builds the release-notes dialog: a read-only plain-text box in the system's fixed-width font,
 * filled with what TextResourceOrMessage gives for "relnotes", above a Close button that rejects
 * the dialog.
 */
#include "RelNotes.h"

#include "TextResources.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TRelNotesForm::TRelNotesForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("RelNotesForm");
    setWindowTitle("Release Notes");
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo1->setPlainText(QString::fromStdString(TextResourceOrMessage("relnotes", "Error loading release notes")));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    // The stretch factor of 1 gives the text box all the extra height.
    layout->addWidget(Memo1, 1);
    layout->addWidget(buttons);
    resize(600, 480);
}
