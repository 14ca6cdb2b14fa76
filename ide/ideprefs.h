// The IDE preferences dialog (`TFIdePrefs`): directory tree roots, editor
// font and colours, recovery interval, tab behaviour, ports, tab stops and
// the PropBasic compiler.
//
// The dialog only shows and edits a `TIdePrefValues`; its caller takes the
// values over when it closes, however it closes.  Every outside dialog it
// opens (folder, file, font and colour choosers, the port window) and the
// PropBasic probe go through replaceable hooks, so tests drive it without
// modal loops.
#pragma once

#include "IdePrefValues.h"

#include <QDialog>
#include <QFont>

#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

class TFIdePrefs : public QDialog {
    Q_OBJECT
public:
    struct Hooks {
        std::function<QString(const QString &start)> chooseFolder;         // empty: cancelled
        std::function<QString(const QString &start)> chooseFile;           // empty: cancelled
        std::function<std::optional<QFont>(const QFont &current)> chooseFont;
        std::function<std::optional<QColor>(const QColor &current, const QString &title)> chooseColour;
        // The port window with the override device; the device it ends with.
        std::function<QString(const QString &device)> configurePorts;
        // The version text when the file is a PropBasic compiler.
        std::function<std::optional<QString>(const QString &binary)> probePropBasic;
        std::function<void(const QString &text)> message;
        // Character width in pixels of an editor with default settings, or
        // with `font` when given.
        std::function<int(const std::optional<QFont> &font)> editorCharWidth;
    };
    // The real dialogs; the port window and the probe come from the owner.
    static Hooks systemHooks(QWidget *parent);

    TFIdePrefs(QWidget *parent, Hooks hooks);
    // The hooks in use; an owner or a test may replace some after creation.
    Hooks &hooks() { return m_hooks; }

    void setValues(const TIdePrefValues &values);
    TIdePrefValues values() const;
    // Rows were added, removed or edited since setValues.
    bool rootsChanged() const { return m_rootsChanged; }

    // The buttons' actions, public so owners and tests can run them.
    void addRootClick();
    void removeRootClick();
    void editorFontClick();
    void editorColourClick();
    void fontColourClick();
    void highlightColourClick();
    void configurePortsClick();
    void templateBrowseClick();
    void propBasicBrowseClick();
    // Runs the Parallax font check on `chosen`; returns the font to use.
    QFont checkFont(const QFont &chosen);

private:
    QWidget *editorPathsPage();
    QWidget *fontsPage();
    QWidget *idePage();
    QWidget *tabStopsPage();
    QWidget *propBasicPage();
    QLineEdit *tabStopField(QWidget *page, const char *name);
    void showSample();
    void tell(const QString &text);

    Hooks m_hooks;
    // The values with no control of their own (font, colours, ports).
    TIdePrefValues m_values;
    bool m_rootsChanged = false;
    bool m_filling = false; // setValues is filling the grid

    QTabWidget *m_pages = nullptr;
    QTableWidget *m_roots = nullptr;
    QCheckBox *m_syntax = nullptr;
    QCheckBox *m_antiAlias = nullptr;
    QCheckBox *m_overrideHighlight = nullptr;
    QPushButton *m_highlightButton = nullptr;
    QLineEdit *m_sample = nullptr;
    QCheckBox *m_timedSave = nullptr;
    QSpinBox *m_saveInterval = nullptr;
    QSpinBox *m_tabSize = nullptr;
    QCheckBox *m_utf8 = nullptr;
    QCheckBox *m_saveBeforeCompile = nullptr;
    QCheckBox *m_liveErrorMarks = nullptr;
    QCheckBox *m_individualPorts = nullptr;
    QCheckBox *m_openLastProject = nullptr;
    QRadioButton *m_tabBehaviour[3] = {};
    QLineEdit *m_templatePath = nullptr;
    QLineEdit *m_conTabs = nullptr;
    QLineEdit *m_varTabs = nullptr;
    QLineEdit *m_objTabs = nullptr;
    QLineEdit *m_datTabs = nullptr;
    QLineEdit *m_pubTabs = nullptr;
    QLineEdit *m_compilerBinary = nullptr;
};
