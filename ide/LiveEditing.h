// The editor side of the background check: it schedules a check when a Spin tab is
// edited, marks the diagnostics that come back (a squiggle under the token, a symbol in
// the margin, the message as a tooltip), answers go to definition (F12, Ctrl+click) with
// a way back (Alt+Left), shows hovers, and keeps the outline panel.
//
// The window that owns the tabs stays in charge of them: it hands this class a host with
// the few things it needs (the tabs, the request for a check, opening a file at a place).
// The logic lives in plain classes (TBackgroundCheck, TCodeNavigator, OutlineOf); this
// class only wires them to the editors.
#pragma once

#include "CodeNavigation.h"
#include "EditorFile.h"
#include "LiveCheck.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QDockWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QsciScintilla;

struct TLiveHost {
    std::function<std::vector<TEditFile *>()> tabs;
    std::function<TEditFile *()> currentTab;
    // The check of `edited`'s program: settings, top file and editor texts as now.
    std::function<TCheckRequest(TEditFile *edited)> request;
    // Shows `path` (opening it when no tab has it) with the caret at line and column.
    std::function<void(const QString &path, int line, int column)> showPlace;
};

class TLiveEditing : public QObject {
    Q_OBJECT
public:
    TLiveEditing(TLiveHost host, QObject *parent = nullptr);
    ~TLiveEditing() override;

    // Marks, hovers and the keys for one new tab.
    void attach(TEditFile *file);
    // Switches the background check on or off; off clears every mark.
    void setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }
    // The tab shown changed: the outline follows it, and a check runs when the
    // program it belongs to has not been checked yet.
    void currentTabChanged();
    // Checks the current tab's program now (after the pause).
    void scheduleCheck(TEditFile *file);

    // Go to definition of the name at the caret of the current tab; false when the
    // name has no known definition.
    bool goToDefinition();
    // Back to where the last go to definition started; false when there is none.
    bool goBack();
    // The hover text at a document position of an editor (a mark's message first).
    QString hoverText(QsciScintilla *editor, int position) const;

    QDockWidget *outlineDock() const { return m_dock; }
    QTreeWidget *outline() const { return m_tree; }
    // The marks shown in an editor now.
    std::vector<TLiveMark> marks(QsciScintilla *editor) const;
    // The definitions of the last check (empty before the first).
    const TDefinitionIndex &definitions() const { return m_definitions; }

signals:
    // A check's marks are on the editors (also when there were none).
    void checked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyResult(TCheckResult result);
    void clearMarks(QsciScintilla *editor);
    void markEditor(TEditFile *file, const std::vector<TLiveMark> &marks);
    void refreshOutline();
    void outlineClicked(QTreeWidgetItem *item);
    TEditFile *fileOf(QObject *editorOrViewport) const;
    std::vector<std::string> linesOf(const std::string &path) const;
    // The byte offset in the editor's text of a character column of a file's line.
    int byteColumn(const std::string &path, int line, int column) const;
    bool goToDefinitionAt(TEditFile *file, int line, int column);

    TLiveHost m_host;
    bool m_enabled = true;
    std::unique_ptr<TBackgroundCheck> m_check;
    std::map<const QsciScintilla *, std::vector<TLiveMark>> m_marks;
    TDefinitionIndex m_definitions;
    std::vector<TSourcePlace> m_back; // where each go to definition started
    std::uint64_t m_checks = 0; // results applied
    // What the outline shows: the file, and the result it was made from.
    QString m_outlineFile;
    std::uint64_t m_outlineChecks = ~std::uint64_t(0);
    QDockWidget *m_dock = nullptr;
    QTreeWidget *m_tree = nullptr;
};

// Lines of an editor's text, split at line feeds (the compiler's positions count them),
// as views into the editor's buffer: valid until the text changes.
TLines EditorLines(QsciScintilla *editor);
