// The main window's PropBasic steps: probing the outside compiler, running it
// on a .pbas tab before the Spin compile, showing its messages, and showing
// the Spin files it generated in read-only tabs.  The bridge itself
// (TBasicCompiler) runs and reads the outside compiler.
#include "qonmain.h"

#include <Qsci/qsciscintilla.h>

#include <QFileInfo>
#include <QListWidget>

namespace {

const char *const kNoBasicCompiler = "Can't find Basic compiler. Please configure in IDE Preferences";

} // namespace

void Tqonmainform::ProbePropBasic()
{
    m_propBasicAvailable = false;
    m_propBasicVersion.clear();
    if (m_settings.compilerBinary.isEmpty())
        return;
    TBasicCompiler probe(m_settings.compilerBinary.toStdString());
    m_propBasicAvailable = probe.Verify();
    if (m_propBasicAvailable)
        m_propBasicVersion = QString::fromStdString(probe.versionText());
}

bool Tqonmainform::saveBasicTabs(const TEditFile *file)
{
    for (int i = 0; i < tabCount(); ++i)
        if (tab(i)->FileType == ftPropBasic)
            SaveFile(i, false);
    // The outside compiler reads the file from disk: a tab whose save was
    // cancelled or failed would be compiled from an older text, or not at all.
    return file->OnDisk && !file->Modified;
}

bool Tqonmainform::CompileBasic(TEditFile *file)
{
    if (!m_propBasicAvailable) {
        notice(kNoBasicCompiler);
        return false;
    }
    auto bridge = std::make_unique<TBasicCompiler>(m_settings.compilerBinary.toStdString());
    bridge->SetSource(file->FileName.toStdString());
    bridge->Run();
    // It answered the probe but cannot be started now (moved or deleted since).
    if (bridge->exitCode() == -1)
        addErrorLine(kNoBasicCompiler, std::nullopt);
    for (const TBasicMessage &m : bridge->messages())
        addErrorLine(QString::fromStdString(m.text), m.pointer);
    const bool ok = bridge->succeeded();
    if (ok) {
        m_basicResult = std::move(bridge);
    } else {
        m_basicResult.reset();
        notice("Basic Compile Error");
    }
    ShowErrorBox(false);
    return ok;
}

void Tqonmainform::LoadBasicTabs(bool compileSucceeded)
{
    if (!m_basicResult)
        return;
    const int selected = currentTabIndex();
    for (const TBasicTask &unit : m_basicResult->tasks()) {
        const QString name = QString::fromStdString(unit.fileName);
        TEditFile *file = nullptr;
        for (int i = 0; i < tabCount() && !file; ++i)
            if (tab(i)->FileName == name)
                file = tab(i);
        // A tab of that name holding the user's unsaved edits keeps them.
        if (file && file->Modified && !file->ReadOnly)
            continue;
        if (!file && compileSucceeded)
            continue;
        if (!file) {
            file = GetNewTab(name, "*" + QFileInfo(name).fileName(), false);
            file->FileType = ftSpin;
            ConfigureSyn(file);
        }
        setEditorBytes(file->Editor, QByteArray::fromStdString(unit.text));
        file->ReadOnly = true;
        file->Editor->setReadOnly(true);
        file->Editor->setModified(false);
        file->Modified = false;
        SetVisibles();
    }
    selectTab(selected);
}

void Tqonmainform::MenuCompileBasicClick()
{
    const int index = currentTabIndex();
    TEditFile *file = tab(index);
    if (m_compiling || !file || file->FileType != ftPropBasic)
        return;
    // Keys pressed while a message box of this command is up must not start a compile.
    m_compiling = true;
    if (saveBasicTabs(file)) {
        ErrorBoxClear();
        if (CompileBasic(file)) {
            LoadBasicTabs(false);
            selectTab(index);
            const QString first = QString::fromStdString(m_basicResult->tasks().front().fileName);
            for (int i = 0; i < tabCount(); ++i)
                if (tab(i)->FileName == first) {
                    selectTab(i);
                    break;
                }
        }
    }
    m_basicResult.reset();
    m_compiling = false;
}
