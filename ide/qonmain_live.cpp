// The main window's side of live checking and code navigation: what a background
// check compiles, where a definition is shown, and the menu items (see LiveEditing.h).
#include "LiveEditing.h"
#include "qonmain.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QDockWidget>
#include <QMenu>

namespace {
// Converts each entry to a std::string in list order; an empty list gives an empty vector.
std::vector<std::string> toStdStrings(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &s : list)
        out.push_back(s.toStdString());
    return out;
}
} // namespace

// Connects the live checker to this window through TLiveHost callbacks, docks its outline on the
// right and adds the navigation and live-mark items, so the edit menu and the View menu must
// already exist.
void Tqonmainform::buildLiveEditing()
{
    TLiveHost host;
    host.tabs = [this] {
        std::vector<TEditFile *> files;
        for (const auto &t : m_tabs)
            files.push_back(t.get());
        return files;
    };
    host.currentTab = [this] { return tab(currentTabIndex()); };
    host.request = [this](TEditFile *edited) { return liveCheckRequest(edited); };
    host.showPlace = [this](const QString &path, int line, int column) { showPlace(path, line, column); };
    m_live = new TLiveEditing(std::move(host), this);
    // The outline dock starts hidden; its toggle action, renamed below and put in the View menu,
    // is what shows it.
    addDockWidget(Qt::RightDockWidgetArea, m_live->outlineDock());
    m_live->outlineDock()->hide();

    addItem(m_editMenu, "MenuGoToDefinition", "Go to &Definition", &Tqonmainform::MenuGoToDefinitionClick)
        ->setShortcut(QKeySequence(Qt::Key_F12));
    addItem(m_editMenu, "MenuGoBack", "Go &Back", &Tqonmainform::MenuGoBackClick)
        ->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    QMenu *view = findChild<QMenu *>("MenuView");
    QAction *outline = m_live->outlineDock()->toggleViewAction();
    outline->setObjectName("MenuOutline");
    outline->setText("&Outline");
    view->addAction(outline);
    addItem(view, "MenuLiveErrorMarks", "Live Error &Marks", &Tqonmainform::MenuLiveErrorMarksClick)
        ->setCheckable(true);
    action("MenuLiveErrorMarks")->setChecked(m_settings.liveErrorMarks);
}

// Builds one background check: it picks the file to compile, merges project and global options
// through ChooseCompileOptions, and takes a snapshot of every editor's text.
TCheckRequest Tqonmainform::liveCheckRequest(TEditFile *edited)
{
    // The program the tab belongs to: the project's top file when a project is open
    // and marks one, otherwise the tab's own file.
    TEditFile *top = edited;
    // With several tabs marked TopFile, the last one in tab order wins; with no project open, the
    // edited tab itself is compiled.
    if (!projectName().isEmpty())
        for (const auto &t : m_tabs)
            if (t->TopFile)
                top = t.get();
    TCompileInputs inputs;
    inputs.projectOpen = !projectName().isEmpty();
    inputs.projectSearchPath = toStdStrings(m_project.searchPath.value_or(QStringList{}));
    inputs.overrideOptimisation = m_project.overrideOptimisation;
    inputs.projectOptimiseFlags = static_cast<std::uint32_t>(m_project.optimiseFlags);
    inputs.projectDefines = toStdStrings(m_project.defines.value_or(QStringList{}));
    inputs.compilerSearchPath = toStdStrings(m_settings.compilerSearchPath);
    inputs.optimiseFlags = static_cast<std::uint32_t>(m_settings.optimiseFlags);
    inputs.warnMessage = m_settings.warnMessage;
    const TCompileOptions options = ChooseCompileOptions(inputs);

    // The editors' texts as they are now: the worker must never read an editor.
    std::vector<TEditorText> texts;
    for (const auto &t : m_tabs) {
        TEditorText entry{t->FileName.toStdString(), std::nullopt};
        // Only tabs that differ from disk, or were never saved, carry their editor bytes; the
        // others carry nullopt.
        if (t->Modified || !t->OnDisk)
            entry.text = editorBytes(t->Editor).toStdString();
        texts.push_back(std::move(entry));
    }
    TCompileRequest request;
    request.fileName = top->FileName.toStdString();
    request.searchPaths = options.searchPaths;
    request.defines = options.defines;
    request.optimisations = options.optimisations;
    request.doWarn = options.doWarn;
    // The lambda owns the moved snapshot, so the request stays valid when tabs later change or
    // close.
    request.editorSource = [texts = std::move(texts)](const std::string &path) { return FindEditorText(texts, path); };
    return {MakeCompileSettings(request), request.fileName};
}

void Tqonmainform::showPlace(const QString &path, int line, int column)
{
    OpenFile(path, true);
    for (int i = 0; i < tabCount(); ++i) {
        if (tab(i)->FileName != path)
            continue;
        selectTab(i);
        QsciScintilla *editor = tab(i)->Editor;
        const long start = editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, start + column);
        editor->ensureLineVisible(line);
        editor->setFocus();
        return;
    }
}

void Tqonmainform::MenuGoToDefinitionClick()
{
    m_live->goToDefinition();
}

void Tqonmainform::MenuGoBackClick()
{
    m_live->goBack();
}

// Toggles the setting, then keeps the check mark and the live checker's enabled state in step with
// it.
void Tqonmainform::MenuLiveErrorMarksClick()
{
    m_settings.liveErrorMarks = !m_settings.liveErrorMarks;
    action("MenuLiveErrorMarks")->setChecked(m_settings.liveErrorMarks);
    m_live->setEnabled(m_settings.liveErrorMarks);
}
