/*
 * A stay-on-top tool dialog that shows the given lines in a read-only, non-wrapping text box and
 * closes itself on the first key press or mouse click in that box. An event filter on the box and
 * on its viewport does the closing.
 */
#include "fCodePopup.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TCodePopup::TCodePopup(QWidget *parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("CodePopup");
    setWindowTitle("Exports");
    resize(320, 240);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo1);
    Memo1->installEventFilter(this);
    // Mouse presses land on the viewport, not on the text box itself, so both need the filter for
    // a click to close the dialog.
    Memo1->viewport()->installEventFilter(this);
    setFocusProxy(Memo1);
}

void TCodePopup::setLines(const QStringList &lines)
{
    Memo1->setPlainText(lines.join('\n'));
}

bool TCodePopup::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        // The event is consumed after accept(), so the key or click never reaches the text box.
        accept();
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}
