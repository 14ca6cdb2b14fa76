// The preference dialogs of the main window: the compiler preferences for
// the global settings and the IDE preferences.  Whatever way a dialog is
// closed, its values are taken over and their effects applied at once.
#include "qonmain.h"

#include "CompilerPref.h"
#include "DirectoryTreeview.h"
#include "FolderListing.h"
#include "LiveEditing.h"
#include "PortConfig.h"
#include "ideprefs.h"

#include <QTimer>

TCompilerPrefValues Tqonmainform::runCompilerPrefs(const QString &projectFile, const TCompilerPrefValues &values)
{
    TCompilerPrefs dialog(this, projectFile);
    dialog.setValues(values);
    if (m_compilerPrefsHook)
        m_compilerPrefsHook(dialog);
    else
        dialog.exec();
    // However the dialog closed, its values count.
    return dialog.values();
}

void Tqonmainform::MenuPreferencesCompilerClick()
{
    TCompilerPrefValues values;
    values.searchPaths = m_settings.compilerSearchPath;
    values.optimiseFlags = m_settings.optimiseFlags;
    values.doInfo = m_settings.infoMessage;
    values.doWarn = m_settings.warnMessage;
    values.highSpeedDownload = m_settings.highSpeedDownload;
    values = runCompilerPrefs(QString(), values);
    m_settings.highSpeedDownload = values.highSpeedDownload;
    m_settings.infoMessage = values.doInfo;
    m_settings.warnMessage = values.doWarn;
    m_settings.optimiseFlags = values.optimiseFlags;
    m_settings.compilerSearchPath = values.searchPaths;
}

void Tqonmainform::MenuIdePrefsClick()
{
    // No recovery save while the settings it depends on are being changed.
    AutoSaveTimer->stop();
    TFIdePrefs::Hooks hooks = TFIdePrefs::systemHooks(this);
    hooks.message = [this](const QString &text) { notice(text); };
    hooks.configurePorts = [this](const QString &device) {
        TPortConfig config(this);
        config.setSelectedPort(device);
        if (m_portConfigHook)
            m_portConfigHook(config);
        else
            config.exec();
        return config.selectedPort();
    };
    hooks.probePropBasic = [](const QString &binary) -> std::optional<QString> {
        TBasicCompiler probe(binary.toStdString());
        if (!probe.Verify())
            return std::nullopt;
        return QString::fromStdString(probe.versionText());
    };
    TFIdePrefs dialog(this, hooks);
    dialog.setValues(idePrefsFromSettings(m_settings));
    if (m_idePrefsHook)
        m_idePrefsHook(dialog);
    else
        dialog.exec();
    applyIdePrefs(dialog);
}

void Tqonmainform::applyIdePrefs(const TFIdePrefs &dialog)
{
    applyIdePrefValues(dialog.values(), m_settings);
    if (dialog.rootsChanged()) {
        const QString folder = m_settings.currentPath;
        DirectoryTreeview1->SetRoots(triplesFromRoots(m_settings.treeRoots));
        selectFolder(folder);
    }
    applyEditorFont(); // re-applies every tab's editor
    if (m_settings.recoverySaveTimer > 0)
        AutoSaveTimer->start(m_settings.recoverySaveTimer * 60000);
    action("MenuPop2AssignProp")->setVisible(m_settings.individualPorts);
    SetVisibles();
    ProbePropBasic();
    action("MenuLiveErrorMarks")->setChecked(m_settings.liveErrorMarks);
    m_live->setEnabled(m_settings.liveErrorMarks);
}
