// The compiler preferences dialog (`TCompilerPrefs`): search paths,
// optimisations, messages and download speed for the global settings, and in
// project mode the project's own search paths, optimisation override,
// defines and pre-compile command.
//
// The dialog only shows and edits a `TCompilerPrefValues`; its caller takes
// the values over when it closes, however it closes.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;

struct TCompilerPrefValues {
    QStringList searchPaths;
    int optimiseFlags = 0;
    bool doInfo = false;
    bool doWarn = false;
    bool highSpeedDownload = true;
    // Project mode only.
    bool overrideOptimisation = false;
    QStringList defines;
    QString preCompileCmd;
};

// The items of the optimisation list; item i is bit i of the flags.
const QStringList &OptimisationNames();

class TCompilerPrefs : public QDialog {
    Q_OBJECT
public:
    // `projectFile` names the project in project mode; empty for the global
    // settings.
    TCompilerPrefs(QWidget *parent, const QString &projectFile);

    void setValues(const TCompilerPrefValues &values);
    TCompilerPrefValues values() const;
    bool projectMode() const { return m_projectMode; }

    // Replaces the folder dialog behind "Add" (returns the folder, or empty).
    void setFolderChooser(std::function<QString()> chooser) { m_chooseFolder = std::move(chooser); }

private:
    QWidget *searchPathPage();
    QWidget *optimisationPage();
    QWidget *optionsPage();
    QWidget *definesPage();
    QWidget *preCompilePage();
    void addSearchPath();

    bool m_projectMode = false;
    QTabWidget *m_pages = nullptr;
    QListWidget *m_searchPaths = nullptr;
    QListWidget *m_optimisations = nullptr;
    QCheckBox *m_override = nullptr;
    QCheckBox *m_doInfo = nullptr;
    QCheckBox *m_doWarn = nullptr;
    QCheckBox *m_highSpeed = nullptr;
    QPlainTextEdit *m_defines = nullptr;
    QLineEdit *m_preCompile = nullptr;
    std::function<QString()> m_chooseFolder;
};
