/*
 * Reads a line number in a small modal window and moves the editor to that line. GoBtnClick runs
 * from the button or from Return and parses the field with parseLineNumber. A valid number is
 * stored for line() and accepts the window; an invalid one shows the notice and selects the text
 * again. gotoLine turns the 1-based number into a 0-based target and clamps it to the text. It
 * then reveals the line, keeps the caret column and scrolls so the line sits in the middle of the
 * screen.
 */
#include "GotoFormUnit.h"

#include <Qsci/qsciscintilla.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

std::optional<int> parseLineNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

int centredTopLine(int line, int visibleLines)
{
    return line - visibleLines / 2;
}

void gotoLine(QsciScintilla *editor, int line)
{
    using Sci = QsciScintillaBase;
    const int target = qBound(0, line - 1, qMax(0, editor->lines() - 1));
    const int visible = int(editor->SendScintilla(Sci::SCI_LINESONSCREEN));
    editor->ensureLineVisible(target); // opens a fold hiding it
    // The column is kept as the column on screen; a shorter line puts the
    // caret at its end.
    const long column = editor->SendScintilla(Sci::SCI_GETCOLUMN, editor->SendScintilla(Sci::SCI_GETCURRENTPOS));
    editor->SendScintilla(
        Sci::SCI_GOTOPOS,
        editor->SendScintilla(Sci::SCI_FINDCOLUMN, static_cast<unsigned long>(target), column));
    // Goes back to 1-based for centredTopLine, then subtracts 1 for the 0-based first visible
    // line, never going below 0: target 49 with 20 visible lines gives 39.
    editor->setFirstVisibleLine(qMax(0, centredTopLine(target + 1, visible) - 1));
}

TGotoForm::TGotoForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("GotoForm");
    setWindowTitle("Go to line");
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel("Line Number", this));
    Edit1 = new QLineEdit("0", this);
    Edit1->setObjectName("Edit1");
    Edit1->selectAll();
    layout->addWidget(Edit1);
    GoBtn = new QPushButton("Go", this);
    GoBtn->setObjectName("GoBtn");
    GoBtn->setDefault(true);
    layout->addWidget(GoBtn);
    connect(GoBtn, &QPushButton::clicked, this, &TGotoForm::GoBtnClick);
    connect(Edit1, &QLineEdit::returnPressed, this, &TGotoForm::GoBtnClick);
    setFocusProxy(Edit1);
}

void TGotoForm::GoBtnClick()
{
    const std::optional<int> line = parseLineNumber(Edit1->text());
    if (!line) {
        if (m_notice)
            m_notice("Invalid Line Number");
        else
            QMessageBox::warning(this, "Go to line", "Invalid Line Number");
        Edit1->setFocus();
        Edit1->selectAll();
        return;
    }
    m_line = *line;
    accept();
}
