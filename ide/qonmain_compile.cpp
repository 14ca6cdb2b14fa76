// The main window's compile commands: one Compile for every mode, the
// editor texts served to the compiler, the serial hand-over around a
// download, Detect Propeller, the per-tab device, the error list with its
// jump to the source, and the listing window.  The choices themselves live in
// CompileSession (plain functions); this file only wires them to windows.
#include "qonmain.h"

#include "CompilerStatus.h"
#include "PortConfig.h"
#include "StatusSummary.h"
#include "UListForm.h"
#include "compiler.h"
#include "qont.h"
#include "udureveved.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QSplitter>

namespace {

std::vector<std::string> toStdList(const QStringList &list)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}

QStringList toQList(const std::vector<std::string> &list)
{
    QStringList out;
    for (const std::string &s : list)
        out << QString::fromStdString(s);
    return out;
}

} // namespace

QString Tqonmainform::GetPort(const TEditFile *file) const
{
    return m_settings.getPort(file ? &file->Port : nullptr);
}

void Tqonmainform::SetPort(TEditFile *file, const QString &device)
{
    m_settings.setPort(file ? &file->Port : nullptr, device);
}

std::optional<std::string> Tqonmainform::MemFile(const std::string &path) const
{
    // Runs on the compile worker: it reads only the PropBasic output and the
    // copy of the editor texts taken before the compile started, never the editors.
    if (m_basicResult)
        for (const TBasicTask &unit : m_basicResult->tasks())
            if (unit.fileName == path)
                return unit.text;
    return FindEditorText(m_editorTexts, path);
}

bool Tqonmainform::inputEnabled() const
{
    return centralWidget()->isEnabled();
}

void Tqonmainform::setInputEnabled(bool enabled)
{
    // Only this window's own controls: disabling the whole window would
    // disable the windows it owns too, the compile window among them, which
    // must keep taking keys (and the terminal stays readable).
    menuBar()->setEnabled(enabled);
    centralWidget()->setEnabled(enabled);
}

bool Tqonmainform::releaseTerminal(const QString &device)
{
    if (!m_terminal || !m_terminal->isConnected() || m_terminal->port() != device)
        return false;
    m_terminal->disconnectPort();
    QApplication::processEvents();
    return true;
}

// The terminal first; the scope only when the terminal did not hold the device.
Tqonmainform::TReleased Tqonmainform::releaseSerialWindow(const QString &device)
{
    if (releaseTerminal(device))
        return TReleased::Terminal;
    if (!m_dureveved || !m_dureveved->isConnected() || m_dureveved->device() != device)
        return TReleased::None;
    m_dureveved->Disconnect();
    QApplication::processEvents();
    return TReleased::Scope;
}

// One compile command in three steps: collect what the compiler needs, run
// it (and the download), present what came of it.
bool Tqonmainform::Compile(TCompileMode mode, int index)
{
    // A compile key pressed while one runs is ignored before anything is
    // saved: a save dialog must not open under a running compile.
    if (m_compiling)
        return false;
    const std::optional<TCompileSetup> request = collectCompile(index);
    if (!request)
        return false;
    TCompilerForm form(this);
    const TCompileRun run = runCompile(form, mode, *request);
    presentCompile(form, mode, request->file, run);
    m_compiling = false;
    m_basicResult.reset();
    SynFocusTimer->start(100);
    return run.compiled;
}

// Saves and pre-processes the sources, then gathers the options and the
// editor texts; nothing when there is nothing to compile (m_compiling is
// set only when there is).
std::optional<Tqonmainform::TCompileSetup> Tqonmainform::collectCompile(int index)
{
    // A failed compile leaves no code help: the old index may name symbols
    // that are gone.
    m_symbols.reset();
    clearStatusMessage();
    // Unsaved text goes to the recovery file first: the compiler runs in
    // this process.
    WriteRecovery();
    if (m_settings.saveBeforeCompile)
        for (int i = 0; i < tabCount(); ++i)
            SaveFile(i, false);
    if (index < 0 || index >= tabCount())
        return std::nullopt;
    m_compiling = true;
    ErrorBoxClear();
    TEditFile *file = tab(index);

    // PropBasic sources go through the outside Basic compiler first; the
    // Spin compile then reads its output through MemFile.
    if (file->FileType == ftPropBasic && !(saveBasicTabs(file) && CompileBasic(file))) {
        m_compiling = false;
        return std::nullopt;
    }
    const bool projectOpen = !projectName().isEmpty();
    if (projectOpen && !m_project.preCompileCmd.isEmpty() && !DoPreCompile()) {
        m_compiling = false;
        return std::nullopt;
    }
    const TCompileSetup request{file, compileOptionsFor(*file, projectOpen)};
    snapshotEditorTexts();
    return request;
}

// The project's options over the preferences.
TCompileOptions Tqonmainform::compileOptionsFor(const TEditFile &file, bool projectOpen) const
{
    TCompileInputs inputs;
    inputs.projectOpen = projectOpen;
    inputs.projectSearchPath = toStdList(m_project.searchPath.value_or(QStringList{}));
    inputs.overrideOptimisation = m_project.overrideOptimisation;
    inputs.projectOptimiseFlags = std::uint32_t(m_project.optimiseFlags);
    inputs.projectDefines = toStdList(m_project.defines.value_or(QStringList{}));
    inputs.compilerSearchPath = toStdList(m_settings.compilerSearchPath);
    inputs.optimiseFlags = std::uint32_t(m_settings.optimiseFlags);
    inputs.infoMessage = m_settings.infoMessage;
    inputs.warnMessage = m_settings.warnMessage;
    inputs.propBasicTab = file.FileType == ftPropBasic;
    return ChooseCompileOptions(inputs);
}

// The texts of unsaved tabs, taken before the worker starts: MemFile serves
// them from here, never from the editors.
void Tqonmainform::snapshotEditorTexts()
{
    m_editorTexts.clear();
    for (const auto &t : m_tabs) {
        TEditorText entry{t->FileName.toStdString(), std::nullopt};
        if (t->Modified || !t->OnDisk)
            entry.text = editorBytes(t->Editor).toStdString();
        m_editorTexts.push_back(std::move(entry));
    }
}

// Compiles in the compile window and, for the load modes, downloads; the
// status line follows each stage.
Tqonmainform::TCompileRun Tqonmainform::runCompile(TCompilerForm &form, TCompileMode mode,
                                                   const TCompileSetup &request)
{
    prepareCompileForm(form, *request.file, request.options);
    form.show();
    setInputEnabled(false);
    QElapsedTimer clock;
    clock.start();
    TCompileRun run;
    run.compiled = form.CompileFile(mode == TCompileMode::Archive);
    const qint64 compileMs = clock.elapsed();
    setInputEnabled(true);
    m_editorTexts.clear();
    if (run.compiled)
        setStatusMessage(CompiledSummary(ReadImageInfo(form.image().data(), form.image().size()), compileMs));
    if (run.compiled && mode == TCompileMode::Archive && !form.archivePath().isEmpty())
        setStatusMessage(ArchiveSummary(form.archivePath().toStdString()));
    if (run.compiled && ModeLoadsChip(mode))
        downloadCompiled(form, mode, request.file, run);
    return run;
}

void Tqonmainform::prepareCompileForm(TCompilerForm &form, const TEditFile &file,
                                      const TCompileOptions &options)
{
    form.setKeyDownHook([this](QKeyEvent *event) { DoKeyDown(event->key(), event->modifiers()); });
    if (m_compileFormHook)
        m_compileFormHook(form);
    form.centreOver(this);
    form.setFileName(file.FileName);
    form.setSearchPaths(toQList(options.searchPaths));
    form.setDefines(toQList(options.defines));
    form.setOptimisations(options.optimisations);
    form.setDoInfo(options.doInfo);
    form.setDoWarn(options.doWarn);
    form.setBaudRate(m_settings.downloadBaud());
    form.setEditorSource([this](const std::string &path) { return MemFile(path); });
    if (m_listForm && m_listForm->isVisible()) {
        TListForm *list = m_listForm;
        form.setListingReceiver([list] { list->clearListing(); },
                                [list](const QStringList &lines) { list->addLines(lines); });
    }
}

// Takes the device from the serial window that holds it, loads, and gives
// the device back.
void Tqonmainform::downloadCompiled(TCompilerForm &form, TCompileMode mode, TEditFile *file, TCompileRun &run)
{
    form.SelectPort(GetPort(file));
    run.released = releaseSerialWindow(form.port());
    setInputEnabled(false);
    QElapsedTimer clock;
    clock.start();
    run.downloaded = form.DownloadImage(LoaderCommand(mode));
    setInputEnabled(true);
    if (run.downloaded)
        setStatusMessage(LoadedSummary(LoaderCommand(mode), form.port().toStdString(), clock.elapsed()));
    // Remembered whatever the outcome: a device the user corrected on
    // the way is the one to try next time.
    SetPort(file, form.port());
    if (run.released == TReleased::Terminal)
        m_terminal->connectPort();
    else if (run.released == TReleased::Scope)
        m_dureveved->Connect();
}

// The error list, the saved image or the information window, code help,
// and the window that comes to the front.
void Tqonmainform::presentCompile(TCompilerForm &form, TCompileMode mode, TEditFile *file,
                                  const TCompileRun &run)
{
    if (m_basicResult && file->FileType == ftPropBasic)
        LoadBasicTabs(run.compiled);
    for (const TCompileMessage &m : form.messages())
        addErrorLine(QString::fromStdString(m.text), m.pointer);
    ShowErrorBox(false);

    if (run.compiled)
        presentCompiledImage(form, mode, file);
    if (ErrorBox->count() > 0 && !run.compiled) {
        ErrorBox->setCurrentRow(0);
        ErrorBoxClick();
    }
    if (form.symbolIndex()) {
        m_symbols = form.symbolIndex();
        m_symbols->SelectFile(file->FileName.toStdString());
        UpdateStatusBar();
    }
    form.close();
    if (run.downloaded)
        bringLoadedWindowForward(run.released);
}

// The modes that end with the image: saved to a file, or described in the
// "Compiler Information" window.
void Tqonmainform::presentCompiledImage(TCompilerForm &form, TCompileMode mode, const TEditFile *file)
{
    if (mode == TCompileMode::SaveBinary || mode == TCompileMode::SaveEeprom) {
        saveCompiledOutput(form, mode, file);
    } else if (mode == TCompileMode::Information) {
        TCompilerStatusForm status(this);
        status.setHierarchy(form.objectHierarchy());
        status.setImage(form.image().data(), form.image().size());
        if (m_compileInfoHook)
            m_compileInfoHook(status);
        else
            status.exec();
    }
}

// After a load the serial window that gave up the device is the one the
// user talks to next; otherwise this window.
void Tqonmainform::bringLoadedWindowForward(TReleased released)
{
    QWidget *front = released == TReleased::Terminal ? static_cast<QWidget *>(m_terminal)
                     : released == TReleased::Scope  ? static_cast<QWidget *>(m_dureveved)
                                                     : nullptr;
    if (front) {
        front->show();
        front->raise();
        front->activateWindow();
    } else {
        raise();
        activateWindow();
    }
}

bool Tqonmainform::saveCompiledOutput(TCompilerForm &form, TCompileMode mode, const TEditFile *file)
{
    const TOutputSaveOffer offer = OutputSaveOffer(mode, file->FileName.toStdString());
    const QString extension = QString::fromStdString(offer.extension);
    const QString name = askSaveName(QString::fromStdString(offer.fileName), QString::fromStdString(offer.folder),
                                     QString::fromStdString(offer.filter), extension);
    if (name.isEmpty())
        return false;
    if (QFileInfo::exists(name) &&
        ask(QString::fromStdString(offer.overwriteCaption), kOverwriteQuestion,
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    return form.SaveBinary(name, offer.wholeImage);
}

void Tqonmainform::MenuArchiveCreateClick()
{
    const int index = currentTabIndex();
    TEditFile *file = tab(index);
    if (!file)
        return;
    if (file->FileType != ftSpin) {
        notice("Project Archiving only currently works for SPIN projects");
        return;
    }
    Compile(TCompileMode::Archive, index);
}

void Tqonmainform::MenuPropDetectClick()
{
    if (m_compiling)
        return;
    TEditFile *file = tab(currentTabIndex());
    TCompilerForm form(this);
    if (m_compileFormHook)
        m_compileFormHook(form);
    form.centreOver(this);
    form.SelectPort(GetPort(file));
    const bool released = releaseTerminal(form.port());
    form.setBaudRate(m_settings.downloadBaud());
    m_compiling = true; // the keys the window forwards must not start a compile
    setInputEnabled(false);
    form.Detect_Prop();
    setInputEnabled(true);
    m_compiling = false;
    SetPort(file, form.port());
    form.close();
    if (released)
        m_terminal->connectPort();
}

void Tqonmainform::MenuPop2AssignPropClick()
{
    TEditFile *file = tab(m_popupTab >= 0 ? m_popupTab : currentTabIndex());
    if (!file)
        return;
    TPortConfig config(this);
    config.setSelectedPort(file->Port);
    if (m_portConfigHook)
        m_portConfigHook(config);
    else
        config.exec();
    // The tab keeps its own device, and an open project records the change.
    if (config.selectedPort() != file->Port)
        m_projectChanged = true;
    file->Port = config.selectedPort();
}

void Tqonmainform::MenuListFormClick()
{
    // The stored size on first use; later the size the user left it at.
    const int size = m_listForm ? m_listForm->fontSize() : m_settings.listingFontSize.value_or(12);
    if (!m_listForm)
        m_listForm = new TListForm(this);
    m_listForm->setEditorFont(editorFont());
    m_listForm->setFontSize(size);
    m_listForm->show();
    m_listForm->raise();
}

// --- error list -----------------------------------------------------------

void Tqonmainform::addErrorLine(const QString &text, const std::optional<TErrorPointer> &pointer)
{
    ErrorBox->addItem(text);
    m_errorPointers.push_back(pointer);
}

std::optional<TErrorPointer> Tqonmainform::errorPointer(int row) const
{
    if (row < 0 || row >= int(m_errorPointers.size()))
        return std::nullopt;
    return m_errorPointers[static_cast<std::size_t>(row)];
}

void Tqonmainform::ErrorBoxClear()
{
    ErrorBox->clear();
    m_errorPointers.clear();
}

void Tqonmainform::ShowErrorBox(bool force)
{
    const bool show = ErrorBox->count() > 0 || force;
    action("MenuViewErrors")->setChecked(show);
    if (show)
        ErrorBoxClick();
    ErrorBox->setVisible(show);
    if (show)
        m_errorSplitter->setSizes({qMax(0, m_errorSplitter->height() - m_errorListHeight), m_errorListHeight});
}

void Tqonmainform::MenuViewErrorsClick()
{
    // Hiding the list discards what it held.
    const bool ticked = !ErrorBox->isHidden();
    if (ticked)
        ErrorBoxClear();
    ShowErrorBox(!ticked);
}

void Tqonmainform::ErrorBoxClick()
{
    const int row = ErrorBox->currentRow();
    if (ErrorBox->count() == 0 || row < 0 || !ErrorBox->item(row)->isSelected())
        return;
    const std::optional<TErrorPointer> p = errorPointer(row);
    if (!p)
        return;
    const QString name = QString::fromStdString(p->FileName);
    OpenFile(name, true);
    // The tab may name the file another way ("./a.spin" against an absolute
    // path); the file itself decides.
    const QString canonical = QFileInfo(name).canonicalFilePath();
    TEditFile *file = nullptr;
    for (int i = 0; i < tabCount() && !file; ++i)
        if (tab(i)->FileName == name ||
            (!canonical.isEmpty() && QFileInfo(tab(i)->FileName).canonicalFilePath() == canonical)) {
            file = tab(i);
            if (i != currentTabIndex())
                selectTab(i);
        }
    if (!file)
        return;
    QsciScintilla *editor = file->Editor;
    const int line = qMax(0, p->Y - 1);
    editor->setCursorPosition(line, qMax(0, p->X - 1));
    const auto linesOnScreen = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN));
    editor->setFirstVisibleLine(ErrorTopLine(p->Y, linesOnScreen));
    editor->ensureCursorVisible();
    editor->SendScintilla(QsciScintillaBase::SCI_SETXOFFSET, 0L);
    editor->setFocus();
}
