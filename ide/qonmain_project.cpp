// The main window's projects and crash recovery: opening, saving and closing
// projects with their tabs and options, the pre-compile command, the project
// options dialog, and the recovery file written before compiles and on the
// auto-save timer and read back at start-up.  The file formats and the
// command runner are plain code (ProjectFile, Recovery, PreCompile).
#include "qonmain.h"

#include "CompilerPref.h"
#include "IniFile.h"
#include "PreCompile.h"
#include "Recovery.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {

// Base of the window title: CloseProject sets it alone, and setProjectCaption appends the
// project's file name.
const char kCaption[] = "QON - Qondra";

// A file that cannot be opened reads as an empty array, so callers treat it like an empty file.
QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString withoutDirectory(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The 1-based document line at the top of the editor's view.
int editorTopLine(QsciScintilla *editor)
{
    const long visible = editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    return int(editor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, visible)) + 1;
}

void setEditorTopLine(QsciScintilla *editor, int line)
{
    const long visible = editor->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, qMax(0, line - 1));
    editor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, visible);
}

bool foldHeader(QsciScintilla *editor, int line)
{
    return editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, line) & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG;
}

// 1-based first lines of the folded blocks.
std::vector<int> editorFolds(QsciScintilla *editor)
{
    // Scans every line and keeps only fold headers that are collapsed; open blocks are not
    // recorded.
    std::vector<int> folds;
    for (int line = 0; line < editor->lines(); ++line)
        if (foldHeader(editor, line) && !editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDEXPANDED, line))
            folds.push_back(line + 1);
    return folds;
}

// Folds the blocks starting at `folds`, the last first, each scrolled to the
// top as it is folded.  Lines that no longer head a block are left alone.
void restoreFolds(QsciScintilla *editor, const std::vector<int> &folds)
{
    // Fold levels exist once the highlighter has seen the whole text.
    editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    // Document line numbers do not shift when a block folds, so the stored numbers stay valid
    // through the loop.
    for (auto it = folds.rbegin(); it != folds.rend(); ++it) {
        const int line = *it - 1;
        // An already collapsed header is skipped too, since SCI_TOGGLEFOLD on it would expand it
        // again.
        if (line >= editor->lines() || !foldHeader(editor, line) ||
            !editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDEXPANDED, line))
            continue;
        setEditorTopLine(editor, *it);
        editor->SendScintilla(QsciScintillaBase::SCI_TOGGLEFOLD, line);
    }
}

} // namespace

// --- projects -------------------------------------------------------------

void Tqonmainform::connectProjectMenu()
{
    // The menu re-evaluates its enabled actions each time it opens; the final call sets them
    // before the first opening, because a disabled action's shortcut does not fire.
    connect(findChild<QMenu *>("MenuProject"), &QMenu::aboutToShow, this, &Tqonmainform::MenuProjectClick);
    connect(action("MenuProjectOpen"), &QAction::triggered, this, &Tqonmainform::MenuProjectOpenClick);
    connect(action("MenuProjectSave"), &QAction::triggered, this, &Tqonmainform::MenuProjectSaveClick);
    connect(action("MenuProjectSaveAs"), &QAction::triggered, this, &Tqonmainform::MenuProjectSaveAsClick);
    connect(action("MenuProjectClose"), &QAction::triggered, this, &Tqonmainform::MenuProjectCloseClick);
    connect(action("MenuProjectOptions"), &QAction::triggered, this, &Tqonmainform::MenuProjectOptionsClick);
    connect(action("MenuSaveRecovery"), &QAction::triggered, this, &Tqonmainform::MenuSaveRecoveryClick);
    connect(action("MenuCrash"), &QAction::triggered, this, &Tqonmainform::MenuCrashClick);
    connect(AutoSaveTimer, &QTimer::timeout, this, &Tqonmainform::AutoSaveTimerTimer);
    MenuProjectClick();
}

bool Tqonmainform::IsProjectFile(const QString &path)
{
    // The notice is shown only for a file that fails the content test; the caller is expected to
    // stop on false.
    if (IsProjectText(readWholeFile(path)))
        return true;
    notice("You asked me to open project file " + path + "\nHowever it is not a project file");
    return false;
}

void Tqonmainform::MenuProjectClick()
{
    const bool open = !projectName().isEmpty();
    // Save is offered with tabs open when no project exists yet (saving creates one) or the open
    // project has changed; the other three need an open project.
    action("MenuProjectSave")->setEnabled(tabCount() > 0 && (!open || m_projectChanged));
    for (const char *name : {"MenuProjectClose", "MenuProjectSaveAs", "MenuProjectOptions"})
        action(name)->setEnabled(open);
}

// Closes every tab before a project's tabs open; a tab whose question is
// refused stays open and loading goes on.
void Tqonmainform::closeTabsForProject()
{
    // The index advances only when a close is refused, because a successful close shifts later
    // tabs down: with A, B and C, closing A makes B index 0; if B is refused, i becomes 1 and C is
    // tried.
    for (int i = 0; i < tabCount();)
        if (!CloseTab(i, true))
            ++i;
}

void Tqonmainform::restoreProjectTab(const TProjectTab &entry)
{
    // An already open tab for the same file is reused rather than opened twice; a failed load
    // leaves this entry out.
    int index = -1;
    for (int i = 0; i < tabCount() && index < 0; ++i)
        if (tab(i)->FileName == entry.fileName)
            index = i;
    // Member files are opened as sources: a project never opens another
    // project or an image download through its file list.
    if (index >= 0)
        selectTab(index);
    else if (!LoadFile(entry.fileName))
        return;
    TEditFile *file = tab(currentTabIndex());
    if (m_settings.individualPorts)
        file->Port = entry.deviceName;
    // Folds go first because restoreFolds scrolls each block to the top; the saved top line is set
    // last so it decides the final view.
    if (!entry.folds.empty())
        restoreFolds(file->Editor, entry.folds);
    setEditorTopLine(file->Editor, entry.topLine);
}

void Tqonmainform::ReadProjectFile()
{
    const QString path = projectName();
    // The project's tree folder is used only if it still exists; the tabs are closed only when the
    // project lists some.
    const TProjectContents contents = ParseProjectText(readWholeFile(path), m_project.optimiseFlags);
    if (!contents.treePath.isEmpty() && QFileInfo(contents.treePath).isDir())
        selectFolder(contents.treePath);
    if (!contents.tabs.empty())
        closeTabsForProject();
    ApplyProjectOptions(contents, m_project);
    bool missing = false;
    // Files that no longer exist are reported and skipped; the other entries still load.
    for (const TProjectTab &entry : contents.tabs) {
        if (QFileInfo::exists(entry.fileName)) {
            restoreProjectTab(entry);
        } else {
            notice("File " + entry.fileName + "\n from project " + withoutDirectory(path) +
                   " is missing. Skipping file");
            missing = true;
        }
        selectTab(contents.selectedTab);
    }
    m_projectChanged = missing;
}

bool Tqonmainform::WriteProjectFile()
{
    // With no tabs, nothing is written and the save counts as successful.
    if (m_tabs.empty())
        return true;
    TProjectContents contents;
    contents.selectedTab = currentTabIndex();
    contents.treePath = m_settings.currentPath;
    // Only tabs with a file on disk are stored, each with its 1-based top line, its port and its
    // 1-based collapsed fold lines.
    for (const auto &t : m_tabs)
        if (t->OnDisk)
            contents.tabs.push_back({t->FileName, editorTopLine(t->Editor), t->Port, editorFolds(t->Editor)});
    // Without an override the project stores 0 for the flags.
    if (!m_project.overrideOptimisation)
        m_project.optimiseFlags = 0;
    StoreProjectOptions(m_project, contents);
    // The file is updated in place; anything that is not a project yet (a
    // file the save dialog was pointed at) starts afresh.
    const QString path = projectName();
    // The current text is passed to UpdateProjectText so an existing project is updated; text that
    // fails IsProjectText is dropped first.
    QByteArray existing = readWholeFile(path);
    if (!IsProjectText(existing))
        existing.clear();
    if (!WriteFileAtomically(path, UpdateProjectText(existing, contents))) {
        notice("Unable to save project \n" + path);
        return false;
    }
    // Only a successful write puts the project into the recent list.
    AddRecentProject(path);
    RebuildRecentProjectMenu();
    return true;
}

bool Tqonmainform::CloseProject()
{
    if (projectName().isEmpty())
        return true;
    // Each modified tab marks the project changed and asks about saving; a refusal stops the whole
    // close and leaves the remaining tabs open.
    for (int i = 0; i < tabCount(); ++i)
        if (tab(i)->Modified) {
            m_projectChanged = true;
            if (!CloseSaveAsk(i))
                return false;
        }
    if (m_projectChanged) {
        const auto answer = ask("Project Changed",
                                "Project " + withoutDirectory(projectName()) + " has been changed.\n"
                                "Do you wish to save the project?",
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Cancel, or closing the question box, aborts; m_closing is cleared so the aborted close
        // no longer counts as quitting.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
            m_closing = false;
            return false;
        }
        if (answer == QMessageBox::Yes)
            WriteProjectFile();
    }
    CloseAll(false);
    // While quitting the name stays, so the settings remember the project.
    if (!m_closing)
        m_settings.projectName.clear();
    // The project options go back to their defaults so the next project, or none, starts clean.
    m_project = TProjectOptions{};
    m_projectChanged = false;
    m_closing = false;
    setWindowTitle(kCaption);
    return true;
}

void Tqonmainform::setProjectCaption(bool opened)
{
    // With opened the title reads the caption, " - Project : " and the file name; otherwise only "
    // - " separates them.
    setWindowTitle(QString(kCaption) + (opened ? " - Project : " : " - ") + withoutDirectory(projectName()));
}

void Tqonmainform::openProject(const QString &path, bool fromRecentList)
{
    // The name must be set first, because ReadProjectFile reads it through projectName().
    m_settings.projectName = path;
    ReadProjectFile();
    setProjectCaption(!fromRecentList);
    // Freshly opened, the project counts as unchanged, whatever the load reported.
    m_projectChanged = false;
    AddRecentProject(path);
    RebuildRecentProjectMenu();
}

void Tqonmainform::MenuProjectOpenClick()
{
    // The current project is closed before the dialog; if that close is cancelled, nothing is
    // opened.
    if (!CloseProject())
        return;
    const QString mask = "*";
    const QString filter = "Project File (*.sprj)|*.sprj|All Files (" + mask + ")|" + mask;
    const QString name = askOpenName(m_settings.currentPath, filter, "sprj", &m_settings.projectFilterIndex);
    // An empty name means the dialog was cancelled.
    if (name.isEmpty() || !IsProjectFile(name))
        return;
    openProject(name, false);
}

void Tqonmainform::MenuRecentProjectsClick(const QString &path)
{
    // A recent entry whose file is gone is ignored before the current project is closed, so that
    // project stays open.
    if (!QFileInfo::exists(path) || !CloseProject() || !IsProjectFile(path))
        return;
    openProject(path, true);
}

void Tqonmainform::MenuProjectSaveClick()
{
    // An unnamed project asks for a file name first; "UntitledProject" is the suggestion, and
    // cancelling saves nothing.
    if (projectName().isEmpty()) {
        const QString name = askSaveName("UntitledProject", m_settings.currentPath, "Project File (*.sprj)|*.sprj", "sprj");
        if (name.isEmpty())
            return;
        m_settings.projectName = name;
    }
    if (!WriteProjectFile())
        return;
    m_projectChanged = false;
    setProjectCaption(false);
}

void Tqonmainform::MenuProjectSaveAsClick()
{
    // Once the new name is set, MenuProjectSaveClick skips its own name prompt and writes straight
    // to it.
    const QString name = askSaveName(projectName(), m_settings.currentPath, "Project File (*.sprj)|*.sprj", "sprj");
    if (name.isEmpty())
        return;
    m_settings.projectName = name;
    MenuProjectSaveClick();
}

void Tqonmainform::MenuProjectOptionsClick()
{
    if (projectName().isEmpty())
        return;
    TCompilerPrefValues values;
    values.searchPaths = m_project.searchPath.value_or(QStringList{});
    values.optimiseFlags = m_project.optimiseFlags;
    values.overrideOptimisation = m_project.overrideOptimisation;
    values.defines = m_project.defines.value_or(QStringList{});
    values.preCompileCmd = m_project.preCompileCmd;
    values = runCompilerPrefs(projectName(), values);
    // The project is marked changed whenever the dialog has run, even if no value was edited.
    m_projectChanged = true;
    m_project.overrideOptimisation = values.overrideOptimisation;
    m_project.optimiseFlags = values.optimiseFlags;
    m_project.preCompileCmd = values.preCompileCmd;
    // An empty list is stored as absent, and readers such as liveCheckRequest turn absent back
    // into an empty list.
    m_project.searchPath = values.searchPaths.isEmpty() ? std::nullopt : std::optional(values.searchPaths);
    m_project.defines = values.defines.isEmpty() ? std::nullopt : std::optional(values.defines);
}

bool Tqonmainform::DoPreCompile()
{
    // The window keeps drawing while the command runs but takes no input.
    setInputEnabled(false);
    // The command runs in the project file's folder.
    const TPreCompileResult result =
        RunPreCompile(m_project.preCompileCmd, QFileInfo(projectName()).absolutePath());
    setInputEnabled(true);
    if (result.outcome == TPreCompileResult::Succeeded)
        return true;
    // What the command said is the user's best clue.
    for (const QByteArray &line : result.output.split('\n'))
        if (!line.trimmed().isEmpty())
            addErrorLine(QString::fromUtf8(line).trimmed(), std::nullopt);
    ShowErrorBox(false);
    // NotStarted means the command never ran, so its reason is shown; any other failure reports
    // the exit code.
    if (result.outcome == TPreCompileResult::NotStarted)
        notice("Pre-compile step failed to execute with a catastrpohic error\n" + m_project.preCompileCmd + "\n" +
               result.reason);
    else
        notice("Pre-compile step returned a non-zero (" + QString::number(result.exitCode) + ")");
    return false;
}

// --- crash recovery -------------------------------------------------------

void Tqonmainform::WriteRecovery()
{
    if (m_recoveryPath.isEmpty())
        return;
    std::vector<TRecoveryEntry> entries;
    // Only modified tabs are saved; with none, the old recovery files are removed so the next
    // start-up finds nothing to restore.
    for (const auto &t : m_tabs)
        if (t->Modified)
            entries.push_back({t->FileName.toUtf8(), editorBytes(t->Editor)});
    if (entries.empty()) {
        RemoveRecoveryFiles(m_recoveryPath);
        return;
    }
    if (!WriteRecoveryFile(m_recoveryPath, BuildRecovery(entries))) {
        notice("Can not save autorecover data to " + m_recoveryPath + "\nPlease report this!");
        return;
    }
    // The notice tells the user that only the first kMaxRecoveryEntries modified tabs were
    // written.
    if (entries.size() > kMaxRecoveryEntries)
        notice("Only the first " + QString::number(kMaxRecoveryEntries) + " of " + QString::number(entries.size()) +
               " modified tabs fit into " + m_recoveryPath + "\nSave the others to keep them safe.");
}

// Returns true when nothing was restored (no path, no file, an unreadable file or no entries) and
// false once tabs were rebuilt from the file.
bool Tqonmainform::ReadRecovery()
{
    if (m_recoveryPath.isEmpty() || !QFileInfo::exists(m_recoveryPath))
        return true;
    QFile file(m_recoveryPath);
    const bool readable = file.open(QIODevice::ReadOnly);
    const TRecoveryRead read = ParseRecovery(readable ? file.readAll() : QByteArray());
    // The splash is dismissed before any notice below is shown.
    dismissSplash();
    if (!readable) {
        notice("The recovery file " + m_recoveryPath + " could not be read: " + file.errorString());
        return true;
    }
    for (const TRecoveryEntry &entry : read.entries) {
        const QString name = QString::fromUtf8(entry.name);
        // The title given here carries a leading "*" and is then replaced by the plain file name.
        TEditFile *restored = GetNewTab(name, "*" + withoutDirectory(name), false);
        restored->Title = withoutDirectory(name);
        setEditorBytes(restored->Editor, entry.text);
        // Both the editor's flag and the tab's flag are set, so the restored text counts as
        // unsaved.
        restored->Editor->setModified(true);
        restored->Modified = true;
        ConfigureSyn(restored);
    }
    const int count = int(read.entries.size());
    // The crash message appears when entries came back or the file was intact; a damaged file with
    // nothing usable only gets the damage text.
    if (count > 0 || !read.damaged())
        notice("It would appear we are recovering from a crash.\nWe recovered " + QString::number(count) +
               " Unsaved files");
    if (read.damaged())
        notice(RecoveryDamageText(m_recoveryPath, read));
    if (count == 0)
        return true;
    if (count == 1)
        selectTab(tabCount() - 1);
    SetVisibles();
    m_restored = true;
    // Restored tabs advance the new-file counter by their number.
    m_newFileCounter += count;
    return false;
}

void Tqonmainform::MenuCrashClick()
{
    // Ends at once and abnormally, as a crash would: no exit handlers, no
    // settings written, no core file, the recovery file left as it is.
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);
}
