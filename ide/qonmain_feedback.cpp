// What the main window tells the user without a message box: the toolbar
// with its tooltips, which commands are enabled, and the status line a
// command leaves when it succeeded.  The rules are plain units
// (ToolBarItems, MenuStates, StatusSummary); this file applies them.
#include "qonmain.h"

#include "MenuStates.h"
#include "ToolBarItems.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>

#include <map>

void Tqonmainform::buildToolBar()
{
    // qon's own icons live in the static library: make sure they are linked
    // in whoever builds the window.
    Q_INIT_RESOURCE(qon_icons);
    ToolBar1 = addToolBar(QStringLiteral("Toolbar"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    // Shown or hidden only from the View menu, so the setting always
    // matches what is on screen.
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->toggleViewAction()->setVisible(false);
    for (const TToolBarItem &item : kToolBarItems) {
        QAction *a = action(QString::fromUtf8(item.action.data(), qsizetype(item.action.size())));
        const QIcon own(QString::fromUtf8(item.ownIcon.data(), qsizetype(item.ownIcon.size())));
        a->setIcon(item.themeIcon.empty()
                       ? own
                       : QIcon::fromTheme(QString::fromUtf8(item.themeIcon.data(), qsizetype(item.themeIcon.size())),
                                          own));
        a->setIconVisibleInMenu(false); // the menus keep their plain look
        ToolBar1->addAction(a);
    }
    applyToolBarTips();
}

void Tqonmainform::MenuToolBarClick()
{
    m_settings.toolBar = !m_settings.toolBar;
    action("MenuToolBar")->setChecked(m_settings.toolBar);
    ToolBar1->setVisible(m_settings.toolBar);
}

// The keys come from the key table, applied to the menus at start-up; the
// tooltips follow them.
void Tqonmainform::applyToolBarTips()
{
    for (const TToolBarItem &item : kToolBarItems) {
        QAction *a = action(QString::fromUtf8(item.action.data(), qsizetype(item.action.size())));
        const QString key = a->shortcut().toString(QKeySequence::NativeText);
        a->setToolTip(QString::fromStdString(ToolTipText(item.label, key.toStdString())));
    }
}

void Tqonmainform::EditMenuClick()
{
    updateMenuStates();
}

void Tqonmainform::updateMenuStates()
{
    TMenuContext context;
    context.hasRecentFiles = MenuRecentFiles && !MenuRecentFiles->actions().isEmpty();
    context.canShrinkFont = m_settings.editorFontSize > 2;
    bool anyModified = false;
    for (const auto &t : m_tabs)
        anyModified = anyModified || t->Modified;
    context.anyModified = anyModified;
    if (TEditFile *file = tab(currentTabIndex())) {
        QsciScintilla *editor = file->Editor;
        context.hasTab = true;
        context.modified = file->Modified;
        context.readOnly = file->ReadOnly || editor->isReadOnly();
        context.hasSelection = editor->hasSelectedText();
        context.canUndo = editor->isUndoAvailable();
        context.canRedo = editor->isRedoAvailable();
        // The editor's own test ignores the clipboard; text is what it takes.
        const QMimeData *clip = QApplication::clipboard()->mimeData();
        context.canPaste = clip && clip->hasText();
    }
    std::map<QString, bool> enabled;
    for (const TMenuState &state : MenuStates(context))
        enabled[QString::fromUtf8(state.name.data(), qsizetype(state.name.size()))] = state.enabled;
    for (QAction *a : findChildren<QAction *>()) {
        const auto it = enabled.find(a->objectName());
        if (it != enabled.end())
            a->setEnabled(it->second);
    }
}

void Tqonmainform::setStatusMessage(const std::string &text)
{
    StatusMessage->setText(QString::fromStdString(text));
    StatusMessage->setToolTip(StatusMessage->text());
}

void Tqonmainform::clearStatusMessage()
{
    StatusMessage->clear();
    StatusMessage->setToolTip(QString());
}
