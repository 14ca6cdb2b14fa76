// The listing window; see UListForm.h.
#include "UListForm.h"

#include "KeyBindings.h"
#include "StyledMessage.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QSaveFile>

// Builds a read-only UTF-8 editor with margin 1 hidden and routes its key presses through
// `eventFilter`. It also sets default save-dialog and message-box hooks, which callers can replace
// through the setters.
TListForm::TListForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ListForm"));
    setWindowTitle(QStringLiteral("Compiled Listing"));
    SynMemo1 = new QsciScintilla(this);
    SynMemo1->setObjectName(QStringLiteral("SynMemo1"));
    SynMemo1->setReadOnly(true);
    SynMemo1->setUtf8(true);
    SynMemo1->setMarginWidth(1, 0);
    InstallKeyBindings(SynMemo1);
    SynMemo1->installEventFilter(this);
    setCentralWidget(SynMemo1);
    buildMenu();
    resize(700, 500);
    m_saveDialog = [this] { return QFileDialog::getSaveFileName(this); };
    m_message = [this](const QString &text) {
        ShowStyledMessage(this, windowTitle(), text);
    };
}

void TListForm::buildMenu()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MenuFile"));
    const auto add = [this, file](const char *name, const QString &caption, void (TListForm::*slot)()) {
        QAction *action = file->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    MenuSave = add("MenuSave", QStringLiteral("Save"), &TListForm::MenuSaveClick);
    file->addSeparator();
    MenuIncFontSize = add("MenuIncFontSize", QStringLiteral("Increase Font Size"), &TListForm::MenuIncFontSizeClick);
    MenuDecFontSize = add("MenuDecFontSize", QStringLiteral("Decrease Font Size"), &TListForm::MenuDecFontSizeClick);
    file->addSeparator();
    MenuClose = add("MenuClose", QStringLiteral("Close"), &TListForm::MenuCloseClick);
    ApplyMenuShortcuts(menuBar());
}

void TListForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only a show the program asks for empties the listing and forgets the saved place; a
    // spontaneous show from the window system, such as un-minimising, keeps both.
    if (!event->spontaneous()) {
        // A freshly shown listing waits for the next compile to fill it.
        m_topLine = 0;
        // The editor is read-only, so every programmatic change lifts the flag and restores it
        // straight after.
        SynMemo1->setReadOnly(false);
        SynMemo1->clear();
        SynMemo1->setReadOnly(true);
    }
}

void TListForm::clearListing()
{
    // The first visible line is saved before clearing, so `addLines` can put the view back there
    // once the recompile refills the listing.
    m_topLine = SynMemo1->firstVisibleLine();
    SynMemo1->setReadOnly(false);
    SynMemo1->clear();
    SynMemo1->setReadOnly(true);
}

void TListForm::addLines(const QStringList &lines)
{
    // An empty batch changes nothing and does not move the view.
    if (lines.isEmpty())
        return;
    QString text = SynMemo1->text();
    // The new block must start on a line of its own: text "a" plus lines {"b","c"} becomes
    // "a\nb\nc\n".
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    text += lines.join(QLatin1Char('\n'));
    text += QLatin1Char('\n');
    SynMemo1->setReadOnly(false);
    SynMemo1->setText(text); // one update for the whole listing
    SynMemo1->setReadOnly(true);
    // The saved place is restored only when the new listing is long enough to reach it; a shorter
    // listing stays wherever `setText` left it.
    if (SynMemo1->lines() > m_topLine) {
        SynMemo1->setFirstVisibleLine(m_topLine);
        SynMemo1->setCursorPosition(m_topLine, 0);
    }
}

void TListForm::setEditorFont(const QFont &font)
{
    SynMemo1->setFont(font);
}

int TListForm::fontSize() const
{
    return SynMemo1->font().pointSize();
}

void TListForm::setFontSize(int size)
{
    QFont font = SynMemo1->font();
    // The size never drops below one point, so a size of 0 or less becomes 1.
    font.setPointSize(std::max(1, size));
    SynMemo1->setFont(font);
}

void TListForm::MenuDecFontSizeClick()
{
    // At one point the decrease does nothing, rather than asking `setFontSize` to clamp.
    if (fontSize() > 1)
        setFontSize(fontSize() - 1);
}

bool TListForm::SaveTo(const QString &fileName)
{
    QSaveFile file(fileName);
    const QByteArray bytes = SynMemo1->text().toUtf8();
    // `QSaveFile` writes to a temporary file and replaces the target only on commit. A failed
    // open, a short write or a failed commit therefore leaves any existing file as it was, and
    // each of them gives the same single message.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (m_message)
            m_message(QStringLiteral("Unable to save to file"));
        return false;
    }
    return true;
}

void TListForm::MenuSaveClick()
{
    // Without a dialog hook the name is empty and nothing is saved, the same as a cancelled
    // dialog.
    const QString fileName = m_saveDialog ? m_saveDialog() : QString();
    if (!fileName.isEmpty())
        SaveTo(fileName);
}

bool TListForm::SynMemo1ProcessUserCommand(int command)
{
    switch (command) {
    case KeyCommand::Save:
        MenuSaveClick();
        break;
    case KeyCommand::Close:
        MenuCloseClick();
        break;
    case KeyCommand::Copy:
        SynMemo1->copy();
        break;
    case KeyCommand::IncFontSize:
        MenuIncFontSizeClick();
        break;
    case KeyCommand::DecFontSize:
        MenuDecFontSizeClick();
        break;
    case KeyCommand::SelectAll:
        SynMemo1->selectAll();
        break;
    default:
        break;
    }
    // Any nonzero command counts as consumed, including commands this switch does not handle; only
    // 0 lets the key through.
    return command != 0;
}

bool TListForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SynMemo1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys that the shared table maps to a command are swallowed here before the editor sees
        // them; all other events take the normal path.
        if (SynMemo1ProcessUserCommand(KeyToCommand(key->key(), key->modifiers())))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
