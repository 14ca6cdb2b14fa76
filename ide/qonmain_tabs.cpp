// Editor tabs of the main window: creating, opening, saving and closing
// tabs, applying the editor settings, the Parallax tab key, changed-line
// marks and the status bar.
#include "qonmain.h"

#include "IdePrefValues.h"
#include "KeyBindings.h"
#include "LiveEditing.h"
#include "SynHighlighterSpin.h"
#include "newfiletype.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDropEvent>
#include <QMimeData>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSaveFile>
#include <QStackedLayout>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

namespace {

// Gutter margins and markers of a source editor.
constexpr int kLineNumberMargin = 0;
// Symbol margin for the changed and saved line marks.
constexpr int kChangeMargin = 1;
// Margin used for the fold tree when folding is on.
constexpr int kFoldMargin = 2;
// Marker numbers also serve as bit positions: 1 << 1 is 2 and 1 << 2 is 4, so the change margin
// mask is 6.
constexpr int kChangedMarker = 1; // edited since the last save
constexpr int kSavedMarker = 2;   // edited, then saved

// Matches every file in the dialogs' All Files entries.
const char kAllFilesMask[] = "*";

// "Name (*.a)|*.a|Other|*" into the file dialog's "Name (*.a);;Other".
QString dialogFilter(const QString &pipeFilter)
{
    // For "Spin File (*.spin)|*.spin|All Files(*)|*" the parts pair up as name and mask, giving
    // "Spin File (*.spin);;All Files(*)"; a name without "(" gets its mask appended, so
    // "Bin|*.a;*.b" becomes "Bin (*.a *.b)", and an odd last part is dropped by i + 1 < size.
    const QStringList parts = pipeFilter.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        if (!name.contains('('))
            name += " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
        filters << name;
    }
    return filters.join(";;");
}

// `filterIndex`, when given, selects the filter entry first and receives the
// one the user ended with.
QString runFileDialog(QWidget *parent, QFileDialog::AcceptMode mode, const QString &fileName,
                      const QString &folder, const QString &filter, const QString &suffix,
                      int *filterIndex = nullptr)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    // Open accepts only existing files; save accepts any name.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite); // the window asks itself
    dialog.setNameFilter(dialogFilter(filter));
    dialog.setDefaultSuffix(suffix);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (!fileName.isEmpty())
        dialog.selectFile(QFileInfo(fileName).fileName());
    // Recomputed so that filterIndex can be mapped to and from the entries shown.
    const QStringList filters = dialogFilter(filter).split(";;");
    if (filterIndex && *filterIndex >= 0 && *filterIndex < filters.size())
        dialog.selectNameFilter(filters[*filterIndex]);
    // A cancelled dialog gives an empty name, which every caller treats as cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (filterIndex)
        *filterIndex = int(qMax<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())));
    return dialog.selectedFiles().constFirst();
}

} // namespace

TEditFile *Tqonmainform::tab(int index) const
{
    // Out-of-range indexes, including -1, give null, so callers test the result instead of the
    // index.
    return index >= 0 && index < tabCount() ? m_tabs[static_cast<std::size_t>(index)].get() : nullptr;
}

int Tqonmainform::currentTabIndex() const
{
    // -1 when no tabs are open, whatever the tab bar reports.
    return m_tabs.empty() ? -1 : TabControl1->currentIndex();
}

// Finds the tab by its editor; -1 when the editor belongs to no tab.
int Tqonmainform::fileIndex(const QObject *editor) const
{
    for (int i = 0; i < tabCount(); ++i)
        if (tab(i)->Editor == editor)
            return i;
    return -1;
}

void Tqonmainform::selectTab(int index)
{
    if (index < 0 || index >= tabCount())
        return;
    // Selecting the tab that is already current emits no change signal, so TabControl1Change is
    // called directly to reapply the tab's settings.
    if (TabControl1->currentIndex() == index)
        TabControl1Change(index);
    else
        TabControl1->setCurrentIndex(index);
}

TEditFile *Tqonmainform::GetNewTab(const QString &fileName, const QString &title, bool select)
{
    // m_tabs owns the record through the unique_ptr, so the TEditFile address that the lambdas
    // below capture stays the same when the vector grows.
    auto record = std::make_unique<TEditFile>();
    TEditFile *file = record.get();
    file->FileName = fileName;
    file->Title = title;
    auto *editor = new QsciScintilla(TabClientSpace);
    file->Editor = editor;
    editor->setUtf8(true);
    editor->setEolMode(QsciScintilla::EolUnix);
    editor->setMarginLineNumbers(kLineNumberMargin, true);
    editor->setMarginType(kChangeMargin, QsciScintilla::SymbolMargin);
    // Only the changed and saved markers show in the change margin; the line-number margin shows
    // no markers.
    editor->setMarginMarkerMask(kChangeMargin, (1 << kChangedMarker) | (1 << kSavedMarker));
    editor->setMarginMarkerMask(kLineNumberMargin, 0);
    editor->markerDefine(QsciScintilla::FullRectangle, kChangedMarker);
    editor->setMarkerBackgroundColor(QColor(0xF0, 0xC0, 0x30), kChangedMarker);
    editor->markerDefine(QsciScintilla::FullRectangle, kSavedMarker);
    editor->setMarkerBackgroundColor(QColor(0x40, 0xB0, 0x40), kSavedMarker);
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    // The horizontal scroll range follows the longest line instead of a
    // fixed width, so an empty tab shows no scroll bar.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTH, 1L);
    editor->SendScintilla(QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1L);
    InstallKeyBindings(editor);
    // The viewport filter feeds editorViewportEvent, which handles triple clicks and file drops.
    editor->installEventFilter(this);
    editor->viewport()->installEventFilter(this);
    // The record is stored before the tab bar gets the tab, so tab(index) already finds it if the
    // tab bar reports a new current tab while it is added.
    m_tabs.push_back(std::move(record));
    m_editorStack->addWidget(editor);

    // The editor is the context object, so these connections end when the editor is deleted.
    connect(editor, &QsciScintilla::modificationChanged, editor, [this, file] { SynEdit1Change(file); });
    connect(editor, &QsciScintilla::textChanged, editor, [this, file] {
        clearStatusMessage(); // an edit is the next action after a command
        SynEdit1Change(file);
    });
    connect(editor, &QsciScintilla::selectionChanged, editor, [this] { updateMenuStates(); });
    connect(editor, &QsciScintilla::cursorPositionChanged, editor, [this] { UpdateStatusBar(); });
    connect(editor, &QsciScintillaBase::SCN_UPDATEUI, editor, [this] { UpdateStatusBar(); });
    // SCN_MODIFIED passes the position, the modification type bits and the number of lines added,
    // which markChangedLines uses.
    connect(editor, &QsciScintillaBase::SCN_MODIFIED, editor,
            [this, file](int position, int type, const char *, int, int linesAdded) {
                markChangedLines(file, position, type, linesAdded);
            });
    // Double-clicking a fold header line toggles its fold; other lines keep the editor's own
    // double-click handling.
    connect(editor, &QsciScintillaBase::SCN_DOUBLECLICK, editor, [editor](int, int line, int) {
        const long level = editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line);
        if (level & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG)
            editor->SendScintilla(QsciScintillaBase::SCI_TOGGLEFOLD, line);
    });
    connect(editor, &QWidget::customContextMenuRequested, editor, [this, editor](const QPoint &pos) {
        PopupMenu2->exec(editor->mapToGlobal(pos));
    });

    m_live->attach(file);
    TabControl1->addTab(title);
    m_projectChanged = true;
    if (select)
        selectTab(tabCount() - 1);
    return file;
}

bool Tqonmainform::LoadFile(const QString &fileName)
{
    if (!QFileInfo::exists(fileName)) {
        notice("Won't be able to open " + fileName + " as we can't find it!");
        return false;
    }
    QFile file(fileName);
    // Directories and unreadable files are rejected here after the existence test.
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly)) {
        notice("Unable to open " + fileName);
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        notice("Unable to open " + fileName);
        return false;
    }
    // Gives the text as UTF-8 for the editor and whether the file held Unicode and was UTF-8 on
    // disk; SaveFile uses both to choose the encoding.
    const TDecodedSource source = decodeSourceBytes(bytes);
    TEditFile *tabFile = GetNewTab(absolutePath(fileName), QFileInfo(fileName).fileName(), true);
    tabFile->FileType = fileTypeFromName(fileName, ftOther);
    tabFile->OnDisk = true;
    tabFile->Unicode = source.unicode;
    tabFile->Utf8 = source.utf8File;
    QsciScintilla *editor = tabFile->Editor;
    setEditorBytes(editor, source.utf8);
    // Loading is not an undoable edit and marks no lines, so the new tab starts clean and
    // unmodified.
    editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    editor->markerDeleteAll();
    editor->setModified(false);
    editor->setCursorPosition(0, 0);
    tabFile->Modified = false;
    // The new tab is the last one.
    TabControl1->setTabText(tabCount() - 1, tabFile->Title);
    ConfigureSyn(tabFile);
    SetVisibles();
    return true;
}

void Tqonmainform::OpenFile(const QString &fileName, bool noRecent)
{
    if (fileName.isEmpty())
        return;
    // Tabs keep absolute names; a name given relative to the current folder
    // ("./a.spin" from the command line) finds its tab too.
    const QString absolute = absolutePath(fileName);
    // A file already open in a tab is selected, not loaded a second time.
    for (int i = 0; i < tabCount(); ++i)
        if (tab(i)->FileName == fileName || tab(i)->FileName == absolute) {
            selectTab(i);
            return;
        }
    const QString suffix = QFileInfo(fileName).suffix().toUpper();
    // Binary and EEPROM images go to the download window before the existence test below.
    if (suffix == "BINARY" || suffix == "EEPROM") {
        openImageDownload(fileName);
        return;
    }
    if (!QFileInfo::exists(fileName))
        return;
    // The current project is closed first; if closing is refused, nothing is opened.
    if (suffix == "SPRJ") {
        if (CloseProject() && IsProjectFile(fileName))
            openProject(fileName, false);
        return;
    }
    // The recent list gets the absolute name, matching the names the tabs keep.
    if (LoadFile(fileName) && !noRecent) {
        AddRecentFile(absolute);
        RebuildRecentMenu();
    }
}

// PropBasic sources must stay ASCII: the text in the editor is mapped into
// the font code page with '?' for the rest, keeping the caret where it was.
QByteArray Tqonmainform::fixPropBasicText(TEditFile *file, const QByteArray &text)
{
    notice("Basic file contains non-ASCII characters and it's not allowed to!. Fixing");
    QsciScintilla *editor = file->Editor;
    int line = 0, column = 0;
    editor->getCursorPosition(&line, &column);
    // asciiForPropBasic maps the text; the editor then receives the mapped bytes, replacing its
    // contents.
    const QByteArray ascii = asciiForPropBasic(text);
    setEditorBytes(editor, ascii);
    line = qMin(line, qMax(0, editor->lines() - 1));
    // Columns count bytes of the line's UTF-8 text, so the column is clamped to that line's byte
    // length.
    editor->setCursorPosition(line, qMin(column, int(editor->text(line).toUtf8().size())));
    file->Unicode = false;
    return ascii;
}

// The name to save under: the tab's own, or one from the save dialog for new
// tabs and Save As, confirmed when it would replace a file.  Empty: cancelled.
QString Tqonmainform::saveName(TEditFile *file, bool saveAs)
{
    // A tab already on disk keeps its name unless Save As was chosen.
    if (file->OnDisk && !saveAs)
        return file->FileName;
    const bool basic = file->FileType == ftPropBasic;
    const QString mask = kAllFilesMask;
    // For a Spin tab this gives "Spin File (*.spin)|*.spin|All Files(*)|*".
    const QString filter = (basic ? QString("PropBasic File (*.pbas)|*.pbas") : QString("Spin File (*.spin)|*.spin")) +
                           "|All Files(" + mask + ")|" + mask;
    const QString suffix = basic ? "pbas" : "spin";
    const QString name = m_saveDialog ? m_saveDialog(file->FileName, m_settings.currentPath, filter, suffix)
                                      : runFileDialog(this, QFileDialog::AcceptSave, file->FileName,
                                                      m_settings.currentPath, filter, suffix);
    if (name.isEmpty())
        return {};
    // The file dialog does not confirm overwriting, so this window asks instead; any answer other
    // than Yes cancels.
    if (QFileInfo::exists(name) &&
        ask("Save As", "File already exists. Overwrite?", QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return {};
    return name;
}

QString Tqonmainform::askOpenName(const QString &folder, const QString &filter, const QString &suffix,
                                  int *filterIndex)
{
    // The hook takes no filter index, so openFilterIndex is left as it was when the hook is used.
    return m_openDialog ? m_openDialog({}, folder, filter, suffix)
                        : runFileDialog(this, QFileDialog::AcceptOpen, {}, folder, filter, suffix, filterIndex);
}

QString Tqonmainform::askSaveName(const QString &fileName, const QString &folder, const QString &filter,
                                  const QString &suffix)
{
    return m_saveDialog ? m_saveDialog(fileName, folder, filter, suffix)
                        : runFileDialog(this, QFileDialog::AcceptSave, fileName, folder, filter, suffix);
}

bool Tqonmainform::SaveFile(int index, bool saveAs)
{
    TEditFile *file = tab(index);
    if (!file)
        return false;
    // A read-only tab can only be saved under a new name.
    if (file->ReadOnly)
        saveAs = true;
    // Nothing to write: the call returns false without touching the file.
    if (!file->Modified && !saveAs)
        return false;
    QByteArray text = editorBytes(file->Editor);
    bool nonAscii = containsNonAscii(text);
    // PropBasic text is made ASCII before it is encoded, which also rewrites the editor contents.
    if (file->FileType == ftPropBasic && nonAscii) {
        text = fixPropBasicText(file, text);
        nonAscii = false;
    }
    // A file read as UTF-8 stays UTF-8: its characters are not new.  Only a
    // file read as 8-bit text that now holds more becomes UTF-16.
    const bool unicode = nonAscii && !file->Utf8;
    // The user is told only when a file on disk changes encoding.
    if (file->OnDisk && file->Unicode != unicode) {
        notice(unicode ? QString("File contains new UNICODE characters and will be saved as UNICODE")
                       : QString("File previously contained UNICODE characters and no longer does\n"
                                 "File will be saved as PLAINTEXT"));
        file->Unicode = unicode;
    }
    const QString newName = saveName(file, saveAs);
    if (newName.isEmpty())
        return false;

    // Written through a temporary file and a rename: a full disk or a crash
    // never leaves a half-written source behind.  Where the folder is not
    // writable but the file is, it is written in place.
    QSaveFile out(newName);
    out.setDirectWriteFallback(true);
    // UTF-16 is written only for such Unicode text when saveAsUTF8 is off; otherwise the text is
    // written as UTF-8 bytes.
    const QByteArray bytes = encodeSourceBytes(text, unicode && !m_settings.saveAsUTF8);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        notice("Unable to save file \n" + newName);
        return false;
    }
    // Reached only after commit succeeded, so the tab is marked saved only when the file was
    // written.
    markSaved(index, newName);
    return true;
}

void Tqonmainform::markSaved(int index, const QString &newName)
{
    TEditFile *file = tab(index);
    file->Title = QFileInfo(newName).fileName();
    file->FileType = fileTypeFromName(newName, file->FileType);
    // The recent list gets the name as chosen, before FileName is made absolute.
    AddRecentFile(newName);
    RebuildRecentMenu();
    file->FileName = absolutePath(newName);
    file->Editor->setModified(false);
    // Lines changed since the last save now show the saved mark.
    markLinesSaved(file);
    file->OnDisk = true;
    file->Modified = false;
    file->ReadOnly = false;
    // A read-only tab saved under a new name becomes editable.
    file->Editor->setReadOnly(false);
    TabControl1->setTabText(index, file->Title);
    UpdateStatusBar();
    updateMenuStates();
}

bool Tqonmainform::CloseSaveAsk(int index)
{
    // Returns true when the tab may close: it is unmodified, the user says No, or the user says
    // Yes and the save succeeds.
    TEditFile *file = tab(index);
    if (!file || !file->Modified)
        return true;
    const auto answer = ask("Unsaved File",
                            "Tab " + file->Title + " has unsaved data\nDo you wish to save the tab contents?",
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Yes)
        return SaveFile(index, false);
    // Cancel, or closing the box, keeps the tab open.
    return answer == QMessageBox::No;
}

bool Tqonmainform::CloseTab(int index, bool ask)
{
    TEditFile *file = tab(index);
    if (!file)
        return false;
    // Read-only tabs close without asking.
    if (ask && !file->ReadOnly && !CloseSaveAsk(index))
        return false;
    QsciScintilla *editor = file->Editor;
    // Disconnects the editor's signals, whose lambdas hold the TEditFile that the erase below
    // destroys.
    editor->disconnect();
    editor->removeEventFilter(this);
    m_editorStack->removeWidget(editor);
    editor->hide();
    // Deleted later because the close may be running from one of this editor's own events.
    editor->deleteLater();
    // The record goes before the tab does, so the change signal from removeTab sees the updated
    // m_tabs.
    m_tabs.erase(m_tabs.begin() + index);
    // The tab bar then selects the tab to the right, or the one to the left.
    TabControl1->removeTab(index);
    m_projectChanged = true;
    // After the last tab closes, the window layout is refreshed and the error box is cleared.
    if (m_tabs.empty()) {
        SetVisibles();
        ErrorBoxClear();
    }
    return true;
}

bool Tqonmainform::CloseAll(bool ask)
{
    // Always closes tab 0 and stops at the first refusal; tabs closed before that stay closed.
    while (!m_tabs.empty())
        if (!CloseTab(0, ask))
            return false;
    return true;
}

void Tqonmainform::TabControl1Change(int index)
{
    TEditFile *file = tab(index);
    if (!file)
        return;
    ConfigureSyn(file);
    m_projectChanged = true;
    updateMenuStates();
    m_live->currentTabChanged();
    // Focus goes to the editor through the timer after 100 ms instead of at once.
    SynFocusTimer->start(100);
}

void Tqonmainform::SwitchTabs(bool forward)
{
    const int count = tabCount();
    if (count == 0)
        return;
    // qMax turns a -1 index into 0; with 3 tabs, forward from tab 2 gives (3) % 3 = 0, and back
    // from tab 0 gives (0 + 3 - 1) % 3 = 2.
    const int current = qMax(0, currentTabIndex());
    selectTab(forward ? (current + 1) % count : (current + count - 1) % count);
}

void Tqonmainform::ConfigureSyn(TEditFile *file)
{
    if (!file)
        return;
    QsciScintilla *editor = file->Editor;
    editor->setReadOnly(file->ReadOnly);
    // editMode 2 means overtype, the same value UpdateStatusBar stores.
    editor->SendScintilla(QsciScintillaBase::SCI_SETOVERTYPE, m_settings.editMode == 2);
    // Only the current tab's editor is brought to the front; other tabs are configured without
    // being shown.
    if (fileIndex(editor) == currentTabIndex())
        m_editorStack->setCurrentWidget(editor);

    editor->setTabWidth(qMax(1, m_settings.tabWidth));
    // tabBehaviour 0 indents with real tab characters; any other value indents with spaces.
    editor->setIndentationsUseTabs(m_settings.tabBehaviour == 0);
    const bool systemColour = m_settings.highlightColour == TQonSettings::kSystemHighlightColour;
    // The setting's colour replaces the system highlight only when the override is on and the
    // setting is not the system marker value.
    editor->setSelectionBackgroundColor(m_settings.overrideHighlightColour && !systemColour
                                            ? colourFromSetting(m_settings.highlightColour)
                                            : palette().color(QPalette::Highlight));
    editor->setSelectionForegroundColor(palette().color(QPalette::HighlightedText));

    const QFont font = TabClientSpace->font();
    const bool gutter = m_settings.lineNumbers;
    editor->setMarginsFont(font);
    // Width for five digits when line numbers are on; otherwise the margin is set to 0.
    editor->setMarginWidth(kLineNumberMargin, gutter ? QString("00000") : QString());
    if (!gutter)
        editor->setMarginWidth(kLineNumberMargin, 0);
    // The change margin is 6 pixels wide only when line numbers and change marks are both on.
    editor->setMarginWidth(kChangeMargin, gutter && m_settings.showChanges ? 6 : 0);
    // Folding needs both the gutter and syntax highlighting; without the gutter, existing folds
    // are also opened.
    editor->setFolding(gutter && m_settings.syntaxHighlight ? QsciScintilla::BoxedTreeFoldStyle
                                                            : QsciScintilla::NoFoldStyle,
                       kFoldMargin);
    if (!gutter)
        editor->clearFolds();

    // Spin highlighting uses white paper and black text; every other case uses the colours from
    // the settings.
    const bool spinColours = file->FileType == ftSpin && m_settings.syntaxHighlight;
    editor->setPaper(spinColours ? QColor(Qt::white) : colourFromSetting(m_settings.editorColour));
    editor->setColor(spinColours ? QColor(Qt::black) : colourFromSetting(m_settings.editorFontColour));
    editor->setFont(font);
    configureHighlighter(editor, file->FileType, m_settings.syntaxHighlight, font,
                         colourFromSetting(m_settings.editorColour), colourFromSetting(m_settings.editorFontColour));

    // The fold menu items follow the same rule as the fold margin.
    const bool folds = m_settings.lineNumbers && m_settings.syntaxHighlight;
    for (const char *name : {"MenuPop2FoldAll", "MenuPop2UnfoldAll", "MenuPop2FoldSeparator"})
        if (QAction *a = action(name))
            a->setVisible(folds);
    UpdateStatusBar();
    action("MenuCompileBasic")->setVisible(file->FileType == ftPropBasic);
}

void Tqonmainform::SynEdit1Change(TEditFile *file)
{
    // Updates the tab only when the modified state actually changes, prefixing "*" to the title
    // while there are unsaved edits.
    const bool modified = file->Editor->isModified();
    if (modified != file->Modified) {
        file->Modified = modified;
        const int index = fileIndex(file->Editor);
        TabControl1->setTabText(index, modified ? "*" + file->Title : file->Title);
    }
    updateMenuStates();
    UpdateStatusBar();
}

bool Tqonmainform::parallaxTab(TEditFile *file)
{
    QsciScintilla *editor = file->Editor;
    // Read-only: returns false without inserting anything.
    if (editor->isReadOnly())
        return false;
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    // The highlighter knows the block of every line; without one (and before
    // the first block keyword) the method stops apply.
    const int kind = TParallaxTabs::normaliseBlockKind(TSynSpinHighlighter::lineKind(editor, line + 1));
    // Kind 1 to 5 selects the CON, VAR, OBJ, DAT or PUB stop list.
    const std::vector<int> *stops[] = {&m_settings.conTabs, &m_settings.varTabs, &m_settings.objTabs,
                                       &m_settings.datTabs, &m_settings.pubTabs};
    const long pos = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // Columns given to spacesToInsert start at 1.
    const int column = int(editor->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, pos)) + 1;
    const int spaces = TParallaxTabs::spacesToInsert(*stops[kind - 1], column);
    // Collapses any selection, so the spaces are inserted at the caret instead of replacing
    // selected text.
    editor->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION, pos);
    const QByteArray blanks(spaces, ' ');
    editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, static_cast<unsigned long>(blanks.size()),
                          blanks.constData());
    return true;
}

bool Tqonmainform::editorViewportEvent(QObject *watched, QEvent *event)
{
    TEditFile *file = nullptr;
    // Finds the tab whose viewport sent the event; events from anything else pass through
    // untouched.
    for (auto &f : m_tabs)
        if (f->Editor->viewport() == watched)
            file = f.get();
    if (!file)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // The time is recorded and the event still goes to the editor, which handles the double
        // click itself.
        m_lastDoubleClickMs = QDateTime::currentMSecsSinceEpoch();
        return false;
    case QEvent::MouseButtonPress:
        // A press right after a double click is the third click.
        if (m_lastDoubleClickMs >= 0 &&
            QDateTime::currentMSecsSinceEpoch() - m_lastDoubleClickMs <= QApplication::doubleClickInterval()) {
            m_lastDoubleClickMs = -1;
            // Deferred so that the line selection is applied after the editor has handled the
            // press, which would otherwise move the caret and replace it.
            QTimer::singleShot(0, file->Editor, [this, file] { SynEdit1TripleClick(file); });
        }
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Files dropped on an editor are opened, not pasted as their names.
        auto *drop = static_cast<QDropEvent *>(event);
        // Drags without URLs go on to the editor as usual.
        if (!drop->mimeData()->hasUrls())
            return false;
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop)
            for (const QUrl &url : drop->mimeData()->urls())
                if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
                    OpenFile(url.toLocalFile());
        // A URL drag is consumed so the editor does not also paste the names.
        return true;
    }
    default:
        return false;
    }
}

void Tqonmainform::SynEdit1TripleClick(TEditFile *file)
{
    QsciScintilla *editor = file->Editor;
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    editor->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    // When a selection exists, its first line is selected instead of the caret line.
    if (lineFrom >= 0)
        line = lineFrom;
    const QByteArray text = editor->text(line).toUtf8();
    qsizetype end = text.size();
    // Trailing line ends, spaces and tabs are left out; for "  x = 1  \r\n" the selection ends
    // after byte 7.
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    editor->setSelection(line, 0, line, int(end));
}

bool Tqonmainform::smartTab(TEditFile *file)
{
    QsciScintilla *editor = file->Editor;
    // Selected text or a read-only editor returns false, inserting nothing.
    if (editor->isReadOnly() || editor->hasSelectedText())
        return false;
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    int above = line - 1;
    // Blank lines above are skipped to reach the nearest line with text.
    while (above >= 0 && editor->text(above).trimmed().isEmpty())
        --above;
    if (above < 0)
        return false;
    const long pos = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int column = int(editor->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, pos));
    const int spaces = smartTabSpaces(editor->text(above), column);
    if (spaces == 0)
        return false; // an ordinary tab
    const QByteArray blanks(spaces, ' ');
    editor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, static_cast<unsigned long>(blanks.size()),
                          blanks.constData());
    return true;
}

void Tqonmainform::markChangedLines(TEditFile *file, int position, int type, int linesAdded)
{
    // Only insertions and deletions mark lines.
    if (!(type & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT)))
        return;
    QsciScintilla *editor = file->Editor;
    const int first = int(editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, position));
    for (int line = first; line <= first + qMax(0, linesAdded); ++line) {
        // A saved line edited again goes back to the changed mark.
        editor->markerDelete(line, kSavedMarker);
        // Avoids stacking a second changed marker on the same line.
        if (!(editor->markersAtLine(line) & (1 << kChangedMarker)))
            editor->markerAdd(line, kChangedMarker);
    }
}

void Tqonmainform::markLinesSaved(TEditFile *file)
{
    QsciScintilla *editor = file->Editor;
    // Walks every line with a changed marker, starting each search after the last line found.
    for (int line = editor->markerFindNext(0, 1 << kChangedMarker); line >= 0;
         line = editor->markerFindNext(line + 1, 1 << kChangedMarker)) {
        editor->markerDelete(line, kChangedMarker);
        editor->markerAdd(line, kSavedMarker);
    }
}

void Tqonmainform::UpdateStatusBar()
{
    TEditFile *file = tab(currentTabIndex());
    // With the status bar turned off, nothing is updated.
    if (!m_settings.statusBar || !file)
        return;
    QsciScintilla *editor = file->Editor;
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    const long pos = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const int column = int(editor->SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, pos)) + 1;
    // The position text is rewritten only when the caret moved or the label is still empty.
    if (line != m_lastCaretLine || column != m_lastCaretColumn || CursorPos->text().isEmpty()) {
        m_lastCaretLine = line;
        m_lastCaretColumn = column;
        CursorPos->setText(QString::number(line + 1) + " : " + QString::number(column));
    }
    showSymbolOrFileName(file);
    const bool overwrite = editor->SendScintilla(QsciScintillaBase::SCI_GETOVERTYPE) != 0;
    // The overtype state is written back to the settings, so ConfigureSyn applies it to the next
    // tab configured.
    m_settings.editMode = overwrite ? 2 : 1;
    StatusInsert->setText(overwrite ? "OVR" : "INS");
    action("MenuInsert")->setChecked(!overwrite);
    action("MenuOverWrite")->setChecked(overwrite);
    StatusModified->setVisible(file->Modified);
}

void Tqonmainform::PopupMenu1Popup(int index)
{
    // Remembered for the popup's commands, such as Close All Others, even when the tab has no
    // record.
    m_popupTab = index;
    TEditFile *file = tab(index);
    if (!file)
        return;
    action("MenuPopupCaption")->setText(TabControl1->tabText(index));
    action("MenuPopSave")->setEnabled(file->Modified);
    const bool port = !file->Port.isEmpty();
    action("MenuPop2PortDevice")->setText("Port : " + file->Port);
    action("MenuPop2PortDevice")->setVisible(port);
    action("MenuPop2PortSeparator")->setVisible(port);
    action("MenuPop2SelectDir")->setVisible(file->OnDisk);
    action("MenuPopTabLeft")->setEnabled(index > 0);
    action("MenuPopTabRight")->setEnabled(index < tabCount() - 1);
}

void Tqonmainform::moveTab(int from, int to)
{
    if (from < 0 || to < 0 || from >= tabCount() || to >= tabCount())
        return;
    // The records and the tab bar are moved together so tab indexes keep matching m_tabs.
    std::swap(m_tabs[static_cast<std::size_t>(from)], m_tabs[static_cast<std::size_t>(to)]);
    TabControl1->moveTab(from, to);
}

// --- menu commands --------------------------------------------------------

void Tqonmainform::MenuNewClick(QObject *sender)
{
    // The menu items ask which kind of file to create; any other caller (the
    // start-up) gets a blank Spin file.
    int type = ftSpin;
    std::optional<QByteArray> text;
    if (sender && (sender == action("MenuNew") || sender == action("MenuPopNew"))) {
        TNewFile chooser(this);
        chooser.setNoticeHook([this](const QString &message) { notice(message); });
        chooser.setTemplatePath(m_settings.templatePath);
        chooser.fillList();
        chooser.selectEntry(m_settings.lastNewFile);
        chooser.exec();
        // A negative file type means the chooser was cancelled, and no tab is made.
        if (chooser.fileType() < 0)
            return;
        m_settings.lastNewFile = chooser.selectedEntry();
        type = chooser.fileType();
        text = chooser.templateText();
    }
    // Names run Untitled0, Untitled1 and so on, since the counter rises after each new tab.
    const QString n = QString::number(m_newFileCounter);
    TEditFile *file = GetNewTab("./Untitled" + n + (type == ftPropBasic ? ".pbas" : ".spin"), "Untitled" + n, true);
    file->FileType = type;
    if (text) // a template starts the tab modified: it holds text no file has
        setEditorBytes(file->Editor, decodeSourceBytes(*text).utf8);
    ++m_newFileCounter;
    ConfigureSyn(file);
    SetVisibles();
}

void Tqonmainform::MenuOpenClick()
{
    const QString mask = kAllFilesMask;
    // Pipe-separated name and mask pairs, converted by dialogFilter for the open dialog.
    const QString filter = "All Source Files (*.spin;*.pbas)|*.spin;*.pbas|Spin Files (*.spin) |*.spin|"
                           "Basic Files (*.pbas) |*.pbas|Binary Files (*.binary;*.eeprom) |*.binary;*.eeprom|"
                           "All Files (" + mask + ")|" + mask;
    // openFilterIndex picks the starting filter and receives the one the user ended on.
    const QString name = askOpenName(m_settings.currentPath, filter, "spin", &m_settings.openFilterIndex);
    if (!name.isEmpty())
        OpenFile(name);
}

void Tqonmainform::MenuSaveClick()
{
    SaveFile(currentTabIndex(), false);
}

void Tqonmainform::MenuSaveAsClick()
{
    SaveFile(currentTabIndex(), true);
}

void Tqonmainform::MenuSaveAllClick()
{
    // Only modified tabs are saved; a failed or cancelled save does not stop the others.
    for (int i = 0; i < tabCount(); ++i)
        if (tab(i)->Modified)
            SaveFile(i, false);
}

void Tqonmainform::bCloseTabClick()
{
    CloseTab(currentTabIndex(), true);
}

void Tqonmainform::MenuCloseAllClick()
{
    CloseAll(true);
}

void Tqonmainform::MenuCloseAllOthersClick()
{
    // The tab the popup menu was opened on.
    TEditFile *keep = tab(m_popupTab);
    if (!keep)
        return;
    const QString keepName = keep->FileName;
    // i advances only past kept tabs, since closing a tab shifts the later ones down; tabs with
    // the same file name are also kept, and a refusal stops the loop.
    for (int i = 0; i < tabCount();) {
        if (tab(i)->FileName == keepName) {
            ++i;
            continue;
        }
        if (!CloseTab(i, true))
            break;
    }
    if (!m_tabs.empty())
        ConfigureSyn(m_tabs.front().get());
}

static QsciScintilla *currentEditor(const Tqonmainform *window)
{
    TEditFile *file = window->tab(window->currentTabIndex());
    return file ? file->Editor : nullptr;
}

void Tqonmainform::MenuUndoClick()
{
    if (QsciScintilla *e = currentEditor(this))
        e->undo();
}

void Tqonmainform::MenuRedoClick()
{
    if (QsciScintilla *e = currentEditor(this))
        e->redo();
}

void Tqonmainform::MenuCutClick()
{
    if (QsciScintilla *e = currentEditor(this))
        e->cut();
}

void Tqonmainform::MenuCopyClick()
{
    if (QsciScintilla *e = currentEditor(this))
        e->copy();
}

void Tqonmainform::MenuPasteClick()
{
    if (QsciScintilla *e = currentEditor(this))
        e->paste();
}

void Tqonmainform::MenuSelectAllClick()
{
    if (QsciScintilla *e = currentEditor(this))
        e->selectAll();
}

// Indents (or un-indents) every line the selection touches, or the caret line.
static void indentSelection(QsciScintilla *e, bool in)
{
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    if (e->hasSelectedText()) {
        e->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        if (indexTo == 0 && lineTo > lineFrom)
            --lineTo;
    } else {
        e->getCursorPosition(&lineFrom, &indexFrom);
        lineTo = lineFrom;
    }
    // The whole block indent undoes as one step.
    e->beginUndoAction();
    for (int line = lineFrom; line <= lineTo; ++line)
        in ? e->indent(line) : e->unindent(line);
    e->endUndoAction();
}

void Tqonmainform::MenuBlockIndentClick()
{
    if (QsciScintilla *e = currentEditor(this))
        indentSelection(e, true);
}

void Tqonmainform::MenuBlockOutdentClick()
{
    if (QsciScintilla *e = currentEditor(this))
        indentSelection(e, false);
}

void Tqonmainform::MenuPop2FoldAllClick()
{
    // Passing false folds only the top-level fold points.
    if (QsciScintilla *e = currentEditor(this))
        e->foldAll(false);
}

void Tqonmainform::MenuPop2UnfoldAllClick()
{
    if (QsciScintilla *e = currentEditor(this))
        e->clearFolds();
}

void Tqonmainform::InsertCharacter(char16_t code)
{
    if (QsciScintilla *e = currentEditor(this)) {
        // The chart's UTF-16 code is turned into UTF-8, which replaces the selection or is
        // inserted at the caret when nothing is selected.
        const QByteArray utf8 = QString(QChar(code)).toUtf8();
        e->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, utf8.constData());
    }
}
