// The main window's editor aids: find and replace, go to line, code help
// with the symbol description in the status bar, the character chart, the
// about and release-notes windows and the image download window.  The
// rules live in EditorSearch, GotoFormUnit and CodeHelp; this file only
// wires them to the selected tab.
#include "qonmain.h"

#include "AboutBox.h"
#include "CodeHelp.h"
#include "GotoFormUnit.h"
#include "ParallaxFontChooser.h"
#include "RelNotes.h"
#include "SearchDialogs.h"
#include "binarydownload.h"
#include "compiler.h"
#include "fCodePopup.h"
#include "qont.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

namespace {

// Gives a null editor when no tab is open, so callers such as findNext receive null instead of
// dereferencing a missing tab.
QsciScintilla *editorOf(const TEditFile *file)
{
    return file ? file->Editor : nullptr;
}

// Converts the code-help lines one by one, in order, for the popup's setLines.
QStringList toQStringList(const std::vector<std::string> &lines)
{
    QStringList out;
    for (const std::string &line : lines)
        out << QString::fromStdString(line);
    return out;
}

// Centres `window` over `owner` as the compile window is placed.
void centreWindow(QWidget &window, const QWidget *owner)
{
    // Places the window's centre on the owner's frame centre; for an owner at left 100 and 800
    // wide and a window 200 wide, x is 100 + int(400 - 100) = 400.
    const QRect area = owner->frameGeometry();
    window.move(area.left() + int(area.width() / 2.0 - window.width() / 2.0),
                area.top() + int(area.height() / 2.0 - window.height() / 2.0));
}

// Shows a find or replace dialog with its search text prefilled from the editor.
void presentSearchDialog(TSearchDialog *dialog, QsciScintilla *editor)
{
    // searchPrefill is given the editor and the field's current text, and its result replaces the
    // field; selectAll then lets the first keystroke overwrite it.
    dialog->FindText->setText(searchPrefill(editor, dialog->FindText->text()));
    dialog->FindText->selectAll();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

// Every modal window in these files runs through here; when a hook is set it gets the dialog, and
// exec() is not called.
void Tqonmainform::runDialog(QDialog &dialog)
{
    if (m_dialogHook)
        m_dialogHook(dialog);
    else
        dialog.exec();
}

// --- find and replace -----------------------------------------------------

TSearchDialog *Tqonmainform::searchDialog(bool replacing)
{
    // A reference to the member pointer, so a dialog created here is stored in m_findDialog or
    // m_replaceDialog and reused by later calls instead of being built again.
    TSearchDialog *&dialog = replacing ? m_replaceDialog : m_findDialog;
    if (!dialog) {
        dialog = new TSearchDialog(replacing, this);
        // A new dialog starts from the shared m_search state, so it shows the last search.
        dialog->showSearch(m_search);
        connect(dialog, &TSearchDialog::findRequested, this, &Tqonmainform::Findproc);
        // Only the replace dialog emits replacement requests, so only it is wired to Replaceproc.
        if (replacing)
            connect(dialog, &TSearchDialog::replaceRequested, this, &Tqonmainform::Replaceproc);
    }
    return dialog;
}

void Tqonmainform::MenuFindClick()
{
    TEditFile *file = tab(currentTabIndex());
    // With no tab there is nothing to search; a dialog already on screen is left as it is rather
    // than prefilled again.
    if (!file || (m_findDialog && m_findDialog->isVisible()))
        return;
    presentSearchDialog(searchDialog(false), file->Editor);
}

void Tqonmainform::MenuReplaceClick()
{
    TEditFile *file = tab(currentTabIndex());
    if (!file || (m_replaceDialog && m_replaceDialog->isVisible()))
        return;
    TSearchDialog *dialog = searchDialog(true);
    // The replace field is restored from the last replacement before the dialog is shown.
    dialog->ReplaceText->setText(m_search.replacement());
    presentSearchDialog(dialog, file->Editor);
}

void Tqonmainform::Findproc()
{
    // sender() is the dialog only when a dialog signal triggered this slot; otherwise the stored
    // search is used unchanged.
    auto *dialog = qobject_cast<TSearchDialog *>(sender());
    if (dialog)
        dialog->readSearch(m_search);
    m_search.findNext(editorOf(tab(currentTabIndex())));
}

void Tqonmainform::MenuFindNextClick()
{
    // F3 repeats the last search; with nothing searched yet it asks for a text.
    if (m_findDialog && m_findDialog->isVisible())
        m_findDialog->readSearch(m_search);
    // Nothing to repeat yet, so the find dialog is opened instead.
    if (m_search.text().isEmpty()) {
        MenuFindClick();
        return;
    }
    m_search.findNext(editorOf(tab(currentTabIndex())));
}

TReplaceAnswer Tqonmainform::askReplace()
{
    // Yes, No and Yes to All map to their answers; any other result maps to Cancel.
    switch (ask("Replace", "Replace this occurrence of " + m_search.text() + "?",
                QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::Cancel)) {
    case QMessageBox::Yes: return TReplaceAnswer::Yes;
    case QMessageBox::No: return TReplaceAnswer::No;
    case QMessageBox::YesToAll: return TReplaceAnswer::All;
    default: return TReplaceAnswer::Cancel;
    }
}

void Tqonmainform::Replaceproc(bool all)
{
    QsciScintilla *editor = editorOf(tab(currentTabIndex()));
    // The search options are read from the replace dialog, so without it nothing is replaced.
    if (!editor || !m_replaceDialog)
        return;
    m_replaceDialog->readSearch(m_search);
    // The prompt is set before each replace so that m_search asks through this window's message
    // box.
    m_search.setPrompt([this] { return askReplace(); });
    const int count = m_search.replace(editor, all);
    // Only a replace-all that changed at least one occurrence reports the count.
    if (all && count > 0)
        notice(replacedMessage(count, m_search.text()));
}

// --- go to line -----------------------------------------------------------

void Tqonmainform::MenuGotoLineClick()
{
    TEditFile *file = tab(currentTabIndex());
    if (!file)
        return;
    TGotoForm form(this);
    form.setNotice([this](const QString &text) { notice(text); });
    form.Edit1->setFocus();
    runDialog(form);
    // A negative line() means no line was accepted, so the caret stays where it was.
    if (form.line() >= 0)
        gotoLine(file->Editor, form.line());
}

// --- code help ------------------------------------------------------------

void Tqonmainform::showSymbolOrFileName(TEditFile *file)
{
    // Stays empty when no symbol table is loaded; the status bar then shows the file name.
    std::string description;
    if (m_symbols) {
        // Selects the tab's file before the lookup, so the word is resolved for this file.
        m_symbols->SelectFile(file->FileName.toStdString());
        description = symbolDescription(*m_symbols, wordUnderCaret(file->Editor).toStdString());
    }
    // When the description names an object file, it is remembered for MenuOpenObjectClick and the
    // Open Object item is shown; otherwise both are cleared.
    const std::optional<std::string> object = objectFileOf(description);
    m_objectUnderCursor = object ? QString::fromStdString(*object) : QString();
    action("MenuOpenObject")->setVisible(object.has_value());
    StatusFileName->setText(description.empty() ? file->FileName : QString::fromStdString(description));
    // Starts from the parent's palette so a plain file name loses the yellow background left by an
    // earlier description.
    QPalette colours = StatusFileName->parentWidget()->palette();
    if (!description.empty())
        colours.setColor(QPalette::Window, Qt::yellow);
    StatusFileName->setPalette(colours);
}

void Tqonmainform::MenuOpenObjectClick()
{
    // Empty when the last caret word named no object file.
    if (!m_objectUnderCursor.isEmpty())
        OpenFile(m_objectUnderCursor);
}

void Tqonmainform::DoCodeHelp()
{
    TEditFile *file = tab(currentTabIndex());
    if (!file || !m_symbols)
        return;
    m_symbols->SelectFile(file->FileName.toStdString());
    const auto lines = codeHelpLines(*m_symbols, wordUnderCaret(file->Editor).toStdString());
    // No help for the word under the caret: no popup.
    if (!lines)
        return;
    TCodePopup popup(this);
    popup.setLines(toQStringList(*lines));
    // Just below the caret, where the eye already is.
    QsciScintilla *editor = file->Editor;
    // Caret pixel position inside the viewport, moved down by one text height; for example, a
    // caret at y 40 with 16-pixel lines gives a popup at y 56.
    const long pos = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const QPoint caret(int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos)),
                       int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos)) +
                           int(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL)));
    popup.move(editor->viewport()->mapToGlobal(caret));
    runDialog(popup);
}

// --- character chart ------------------------------------------------------

void Tqonmainform::createCharacterChart()
{
    // Created once and kept; later calls reuse it.
    if (m_fontForm)
        return;
    m_fontForm = new TParallaxFontForm(this);
    m_fontForm->setInsertCharacter([this](char16_t code) { InsertCharacter(code); });
    // The stored geometry is left, top, width, height, the order keepCharacterChartGeometry
    // writes.
    if (const auto &g = m_settings.fontGeometry)
        m_fontForm->setGeometry((*g)[0], (*g)[1], (*g)[2], (*g)[3]);
}

void Tqonmainform::keepCharacterChartGeometry()
{
    // A chart never shown has no place of its own to remember.
    if (!m_fontForm || (!m_fontFormShown && !m_settings.fontGeometry))
        return;
    const QRect g = m_fontForm->geometry();
    // Same order that createCharacterChart reads back.
    m_settings.fontGeometry = std::vector<int>{g.left(), g.top(), g.width(), g.height()};
}

void Tqonmainform::MenuCharacterChartClick()
{
    createCharacterChart();
    // From here on the chart's geometry is kept even when no geometry was stored before.
    m_fontFormShown = true;
    m_fontForm->show();
    m_fontForm->raise();
    m_fontForm->activateWindow();
}

// --- help menu and image download -----------------------------------------

void Tqonmainform::MenuAboutClick()
{
    TAboutForm about(this);
    // An empty version when PropBasic is not available.
    about.setPropBasicVersion(propBasicAvailable() ? propBasicVersion() : QString());
    centreWindow(about, this);
    runDialog(about);
}

void Tqonmainform::MenuReleaseNotesClick()
{
    TRelNotesForm notes(this);
    centreWindow(notes, this);
    runDialog(notes);
}

void Tqonmainform::openImageDownload(const QString &fileName)
{
    TBinaryDownloadForm form(this);
    // The hook gets the form's compiler before the window runs.
    if (m_compileFormHook)
        m_compileFormHook(form.compiler());
    form.setNotice([this](const QString &text) { notice(text); });
    form.setFileName(fileName);
    // The current device, handed to the form as its starting choice.
    const QString device = GetPort(nullptr);
    form.setDevice(device);
    centreWindow(form, this);
    // The terminal lets go of the device while the window may load through it.
    const bool released = releaseTerminal(device);
    runDialog(form);
    if (released)
        m_terminal->connectPort();
    // An empty device from the form leaves the stored port unchanged.
    if (!form.device().isEmpty())
        SetPort(nullptr, form.device());
}
