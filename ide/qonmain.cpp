// The main window: construction, menus, start-up and shutdown, settings
// application, key routing and the recent lists.  Tab and file handling is
// in qonmain_tabs.cpp, projects and crash recovery in qonmain_project.cpp.
#include "qonmain.h"

#include "DirectoryTreeview.h"
#include "KeyBindings.h"
#include "LiveEditing.h"
#include "PinViewForm.h"
#include "Recovery.h"
#include "StyledMessage.h"
#include "SynHighlighterSpin.h"
#include "UListForm.h"
#include "qonstartup.h"
#include "qont.h"
#include "udureveved.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QStackedLayout>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kStatusPanelHeight = 21;
// Starting width of the directory panel, kept in m_panelSplitterPos until applySettings reads a
// stored one.
constexpr int kDirectoryPanelWidth = 220; // until the settings remember another

// Menu items without a command in this build: present so the menus have
// their full shape, and disabled.
const char *const kItemsWithoutCommand[] = {"MenuBlockIndicators", "MenuTopFile"};

// Puts the first handle of `splitter` at `position` when that lies inside
// the window; the rest goes to the second part.
void restoreSplitter(QSplitter *splitter, int position, int windowExtent)
{
    // Positions within 10 pixels of either edge are ignored: with windowExtent 1000, positions 5
    // and 995 leave the splitter as it is.
    if (position <= 10 || position >= windowExtent - 10)
        return;
    const QList<int> sizes = splitter->sizes();
    int total = 0;
    for (int size : sizes)
        total += size;
    // When the splitter is laid out, its own total is split: position 220 of total 980 gives {220,
    // 760}. Before layout (total 0 or smaller than position) the window extent is used: {220, 780}
    // for 1000.
    if (total > position)
        splitter->setSizes({position, total - position});
    else
        splitter->setSizes({position, qMax(1, windowExtent - position)});
}

bool isCompileCommand(int command)
{
    // The only commands SynEdit1ProcessUserCommand lets through while m_compiling is set.
    switch (command) {
    case KeyCommand::PropDetect:
    case KeyCommand::CompileCurrent:
    case KeyCommand::CompileLoadRam:
    case KeyCommand::CompileLoadEeprom:
    case KeyCommand::CompileInformation: return true;
    default: return false;
    }
}

// Keys the main window takes before the focused control sees them.
bool isWindowCommand(int command)
{
    switch (command) {
    case KeyCommand::NextTab:
    case KeyCommand::PreviousTab:
    case KeyCommand::Find:
    case KeyCommand::Replace:
    case KeyCommand::FindNext:
    case KeyCommand::GotoLine:
    case KeyCommand::CodeHelp: return true;
    default: return false;
    }
}

} // namespace

// The build steps run before SetVisibles, which uses the tab bar, status panel and Edit menu they
// create.
Tqonmainform::Tqonmainform(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle("qon");
    resize(1000, 700);
    setAcceptDrops(true);
    buildWidgets();
    buildMenus();
    buildPopupMenus();
    buildToolBar();
    buildLiveEditing();

    SynFocusTimer = new QTimer(this);
    SynFocusTimer->setSingleShot(true);
    // Single-shot: when it fires, the current tab's editor takes the focus; with no tab it does
    // nothing.
    connect(SynFocusTimer, &QTimer::timeout, this, [this] {
        if (TEditFile *f = tab(currentTabIndex()))
            f->Editor->setFocus();
    });
    // This timer repeats; dismissSplash stops it on its first timeout, so the splash closes once.
    splash_m = new QTimer(this);
    connect(splash_m, &QTimer::timeout, this, &Tqonmainform::dismissSplash);
    BGColTimer = new QTimer(this);
    BGColTimer->setSingleShot(true);
    AutoSaveTimer = new QTimer(this);
    // Paste can act exactly when the clipboard holds something.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &Tqonmainform::updateMenuStates);
    connectProjectMenu();
    SetVisibles();
}

void Tqonmainform::dismissSplash()
{
    // Stopping first keeps a second timeout from running this again; nulling the pointer stops
    // FormShow from restarting the timer.
    splash_m->stop();
    if (SplashScreen) {
        SplashScreen->close();
        // deleteLater rather than delete, so the splash is freed after the current event has been
        // handled.
        SplashScreen->deleteLater();
        SplashScreen = nullptr;
    }
}

Tqonmainform::~Tqonmainform()
{
    // FormLoad installed this window as an application-wide event filter; removing it keeps events
    // away from a window being destroyed.
    qApp->removeEventFilter(this);
    // Editors are children of the editor area; detach them before the
    // records their signal handlers point at go away.
    for (auto &f : m_tabs)
        f->Editor->disconnect();
}

void Tqonmainform::buildWidgets()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // A horizontal splitter: directory panel first, then m_errorSplitter (editors above the error
    // list); the stretch factor on index 1 gives extra width to the editor side.
    VerticalSplitter = new QSplitter(Qt::Horizontal, central);
    VerticalSplitter->setObjectName("VerticalSplitter");
    VerticalSplitter->setChildrenCollapsible(false);
    buildDirectoryPanel(VerticalSplitter);
    m_errorSplitter = new QSplitter(Qt::Vertical, VerticalSplitter);
    VerticalSplitter->setStretchFactor(1, 1);
    m_panelSplitterPos = kDirectoryPanelWidth;
    // The handle position is tracked as it moves so FormClose can store it and FormShow restore
    // it.
    connect(VerticalSplitter, &QSplitter::splitterMoved, this, [this](int pos) { m_panelSplitterPos = pos; });
    auto *editorPanel = new QWidget(m_errorSplitter);
    auto *editorLayout = new QVBoxLayout(editorPanel);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    editorLayout->setSpacing(0);
    auto *tabRow = new QHBoxLayout;
    TabControl1 = new QTabBar(editorPanel);
    TabControl1->setObjectName("TabControl1");
    TabControl1->setExpanding(false);
    TabControl1->setDocumentMode(true);
    // Closing the current tab selects the one to its right.
    TabControl1->setSelectionBehaviorOnRemove(QTabBar::SelectRightTab);
    TabControl1->setContextMenuPolicy(Qt::CustomContextMenu);
    bCloseTab = new QToolButton(editorPanel);
    bCloseTab->setObjectName("bCloseTab");
    bCloseTab->setText(QString::fromUtf8("\u2715"));
    bCloseTab->setToolTip(tr("Close tab"));
    bCloseTab->setAutoRaise(true);
    tabRow->addWidget(TabControl1, 1);
    tabRow->addWidget(bCloseTab);
    editorLayout->addLayout(tabRow);
    TabClientSpace = new QWidget(editorPanel);
    TabClientSpace->setObjectName("TabClientSpace");
    // The editors live in this stacked layout; the tab bar above holds no pages of its own.
    m_editorStack = new QStackedLayout(TabClientSpace);
    editorLayout->addWidget(TabClientSpace, 1);

    ErrorBox = new QListWidget(m_errorSplitter);
    ErrorBox->setObjectName("ErrorBox");
    // The editor panel cannot be collapsed; only the error list side can shrink to nothing.
    m_errorSplitter->setCollapsible(0, false);
    connect(ErrorBox, &QListWidget::itemClicked, this, [this] { ErrorBoxClick(); });
    connect(ErrorBox, &QListWidget::itemActivated, this, [this] { ErrorBoxClick(); });
    connect(m_errorSplitter, &QSplitter::splitterMoved, this, [this] {
        // The height is recorded only while the list is visible, so a hidden list never overwrites
        // the remembered height.
        if (ErrorBox->isVisible())
            m_errorListHeight = ErrorBox->height();
    });
    layout->addWidget(VerticalSplitter, 1);

    m_statusPanel = new QWidget(central);
    m_statusPanel->setObjectName("StatusBar");
    m_statusPanel->setFixedHeight(kStatusPanelHeight);
    auto *statusLayout = new QHBoxLayout(m_statusPanel);
    statusLayout->setContentsMargins(4, 0, 4, 0);
    const auto label = [this](const char *name, int minWidth) {
        auto *l = new QLabel(m_statusPanel);
        l->setObjectName(name);
        l->setMinimumWidth(minWidth);
        l->setFrameShape(QFrame::StyledPanel);
        return l;
    };
    CursorPos = label("CursorPos", 80);
    StatusInsert = label("StatusInsert", 40);
    StatusModified = label("StatusModified", 60);
    StatusModified->setText("Modified");
    StatusFileName = label("StatusFileName", 100);
    StatusFileName->setAutoFillBackground(true);
    StatusMessage = label("StatusMessage", 0);
    statusLayout->addWidget(CursorPos);
    statusLayout->addWidget(StatusInsert);
    statusLayout->addWidget(StatusModified);
    statusLayout->addWidget(StatusFileName, 1);
    statusLayout->addWidget(StatusMessage, 1);
    layout->addWidget(m_statusPanel);
    setCentralWidget(central);

    connect(TabControl1, &QTabBar::currentChanged, this, &Tqonmainform::TabControl1Change);
    connect(bCloseTab, &QToolButton::clicked, this, &Tqonmainform::bCloseTabClick);
    connect(TabControl1, &QTabBar::customContextMenuRequested, this, [this](const QPoint &pos) {
        // tabAt gives -1 when the click is not on a tab; then no menu opens.
        const int index = TabControl1->tabAt(pos);
        if (index < 0)
            return;
        // Prepared for the clicked tab before the menu runs modally at the click position.
        PopupMenu1Popup(index);
        PopupMenu1->exec(TabControl1->mapToGlobal(pos));
    });
}

QAction *Tqonmainform::addItem(QMenu *menu, const char *name, const QString &caption,
                               void (Tqonmainform::*slot)())
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(name);
    // A command's success line stays only until the next command.
    connect(a, &QAction::triggered, this, &Tqonmainform::clearStatusMessage);
    if (slot)
        connect(a, &QAction::triggered, this, slot);
    return a;
}

QMenu *Tqonmainform::addSubMenu(QMenu *menu, const char *name, const QString &caption)
{
    QMenu *sub = menu->addMenu(caption);
    sub->setObjectName(name);
    // The menu's own action gets the same name so action(name) finds it, as kItemsWithoutCommand
    // needs for "MenuTopFile".
    sub->menuAction()->setObjectName(name);
    return sub;
}

QMenu *Tqonmainform::topMenu(const char *name, const QString &caption)
{
    QMenu *m = menuBar()->addMenu(caption);
    m->setObjectName(name);
    m->menuAction()->setObjectName(name);
    return m;
}

void Tqonmainform::buildMenus()
{
    // The desktop this window first ran on had an application menu; the
    // form still carries it and FormLoad takes it out.
    topMenu("MenuApple", "qon");
    buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    buildCompileMenu();
    buildToolsAndHelpMenus();
    // A name that no action carries is skipped without error.
    for (const char *name : kItemsWithoutCommand)
        if (QAction *a = action(name))
            a->setEnabled(false);
}

void Tqonmainform::buildFileMenu()
{
    QMenu *file = topMenu("MenuFile", "&File");
    addItem(file, "MenuNew", "&New");
    // MenuNewClick takes the triggering action, which addItem's argument-free slot cannot pass, so
    // New is connected by a lambda.
    connect(action("MenuNew"), &QAction::triggered, this, [this] { MenuNewClick(action("MenuNew")); });
    addItem(file, "MenuOpen", "&Open...", &Tqonmainform::MenuOpenClick);
    MenuRecentFiles = addSubMenu(file, "MenuRecentFiles", "&Recent Files");
    addItem(file, "MenuSave", "&Save", &Tqonmainform::MenuSaveClick);
    addItem(file, "MenuSaveAs", "Save &As...", &Tqonmainform::MenuSaveAsClick);
    addItem(file, "MenuSaveAll", "Save A&ll", &Tqonmainform::MenuSaveAllClick);
    addItem(file, "MenuClose", "&Close", &Tqonmainform::bCloseTabClick);
    addItem(file, "MenuCloseAll", "Close All", &Tqonmainform::MenuCloseAllClick);
    file->addSeparator();
    addItem(file, "MenuArchiveCreate", "Create Propeller Archive", &Tqonmainform::MenuArchiveCreateClick);
    file->addSeparator();
    addItem(file, "MenuQuit", "&Quit", &Tqonmainform::MenuQuitClick);

    QMenu *project = topMenu("MenuProject", "&Project");
    // These Project items get no slot here; triggering them still clears the status line through
    // addItem.
    addItem(project, "MenuProjectOpen", "&Open Project...");
    MenuRecentProjects = addSubMenu(project, "MenuRecentProjects", "&Recent Projects");
    addItem(project, "MenuProjectSave", "&Save Project");
    addItem(project, "MenuProjectSaveAs", "Save Project &As...");
    addItem(project, "MenuProjectClose", "&Close Project");
    project->addSeparator();
    addItem(project, "MenuProjectOptions", "Project O&ptions...");
}

void Tqonmainform::buildEditMenu()
{
    m_editMenu = topMenu("MenuEdit", "&Edit");
    // Menu states are refreshed each time the menu is about to open.
    connect(m_editMenu, &QMenu::aboutToShow, this, &Tqonmainform::EditMenuClick);
    addItem(m_editMenu, "MenuUndo", "&Undo", &Tqonmainform::MenuUndoClick);
    addItem(m_editMenu, "MenuRedo", "&Redo", &Tqonmainform::MenuRedoClick);
    m_editMenu->addSeparator();
    addItem(m_editMenu, "MenuCut", "Cu&t", &Tqonmainform::MenuCutClick);
    addItem(m_editMenu, "MenuCopy", "&Copy", &Tqonmainform::MenuCopyClick);
    addItem(m_editMenu, "MenuPaste", "&Paste", &Tqonmainform::MenuPasteClick);
    addItem(m_editMenu, "MenuSelectAll", "Select &All", &Tqonmainform::MenuSelectAllClick);
    m_editMenu->addSeparator();
    addItem(m_editMenu, "MenuFind", "&Find...", &Tqonmainform::MenuFindClick);
    addItem(m_editMenu, "MenuReplace", "R&eplace...", &Tqonmainform::MenuReplaceClick);
    addItem(m_editMenu, "MenuFindNext", "Find &Next", &Tqonmainform::MenuFindNextClick);
    addItem(m_editMenu, "MenuGotoLine", "&Go to Line...", &Tqonmainform::MenuGotoLineClick);
    m_editMenu->addSeparator();
    addItem(m_editMenu, "MenuBlockIndent", "Block &Indent", &Tqonmainform::MenuBlockIndentClick);
    addItem(m_editMenu, "MenuBlockOutdent", "Block U&nindent", &Tqonmainform::MenuBlockOutdentClick);
    m_editMenu->addSeparator();
    addItem(m_editMenu, "MenuInsert", "Insert Mode", &Tqonmainform::MenuInsertClick)->setCheckable(true);
    addItem(m_editMenu, "MenuOverWrite", "Overwrite Mode", &Tqonmainform::MenuOverWriteClick)->setCheckable(true);
    m_editMenu->addSeparator();
    addItem(m_editMenu, "MenuIncFontSize", "Increase Font Size", &Tqonmainform::MenuIncFontSizeClick);
    addItem(m_editMenu, "MenuDecFontSize", "Decrease Font Size", &Tqonmainform::MenuDecFontSizeClick);
    // Built but hidden, so the action exists for lookups by name.
    addItem(m_editMenu, "MenuOpenObject", "Open Object under Cursor", &Tqonmainform::MenuOpenObjectClick)
        ->setVisible(false);
}

void Tqonmainform::buildViewMenu()
{
    QMenu *view = topMenu("MenuView", "&View");
    addItem(view, "MenuViewErrors", "&Errors", &Tqonmainform::MenuViewErrorsClick)->setCheckable(true);
    addItem(view, "MenuListForm", "Compiler &Listing", &Tqonmainform::MenuListFormClick);
    addItem(view, "MenuTerminal1", "Serial &Terminal", &Tqonmainform::MenuTerminal1Click);
    addItem(view, "MenuPinView", "Simulator &Pins", &Tqonmainform::MenuPinViewClick);
    addItem(view, "MenuDureVeved", "DureVeved", &Tqonmainform::MenuDureVevedClick);
    view->addSeparator();
    addItem(view, "MenuLineNumbers", "Line &Numbers", &Tqonmainform::MenuLineNumbersClick)->setCheckable(true);
    addItem(view, "MenuShowChanges", "Show &Changes", &Tqonmainform::MenuShowChangesClick)->setCheckable(true);
    addItem(view, "MenuStatusBar", "&Status Bar", &Tqonmainform::MenuStatusBarClick)->setCheckable(true);
    addItem(view, "MenuToolBar", "Tool&bar", &Tqonmainform::MenuToolBarClick)->setCheckable(true);
    addItem(view, "MenuBlockIndicators", "Block Group Indicators")->setVisible(false);
}

void Tqonmainform::buildCompileMenu()
{
    QMenu *compile = topMenu("MenuCompile", "&Compile");
    addItem(compile, "MenuPropDetect", "&Detect Propeller", &Tqonmainform::MenuPropDetectClick);
    addItem(compile, "MenuCompileInformation", "Compile &information", &Tqonmainform::MenuCompileInformationClick);
    addItem(compile, "MenuCompileCurrent", "&Compile Current File", &Tqonmainform::MenuCompileCurrentClick);
    addItem(compile, "MenuCompileandLoadRam", "Compile and Load &Ram", &Tqonmainform::MenuCompileandLoadRamClick);
    addItem(compile, "MenuCompileandloadeeprom", "Compile and Load &EEPROM",
            &Tqonmainform::MenuCompileandloadeepromClick);
    addItem(compile, "MenuCompileBasic", "Compile Basic to Spin", &Tqonmainform::MenuCompileBasicClick);
    compile->addSeparator();
    QMenu *top = addSubMenu(compile, "MenuTopFile", "Top File");
    // Added directly rather than through addItem: these actions have no names and no slots, and
    // the whole submenu is disabled through kItemsWithoutCommand.
    for (const char *caption : {"Clear Top File", "Compile Information", "Compile Top File",
                                "Compile and Load Ram", "Compile and Load EEPROM"})
        top->addAction(caption);
    compile->addSeparator();
    addItem(compile, "MenuSaveBinary", "Compile and save &binary", &Tqonmainform::MenuSaveBinaryClick);
    addItem(compile, "MenuSaveEEPROM", "Compile and save EEPROM", &Tqonmainform::MenuSaveEEPROMClick);
}

void Tqonmainform::buildToolsAndHelpMenus()
{
    QMenu *tools = topMenu("MenuTools", "&Tools");
    addItem(tools, "MenuCharacterChart", "&Character Chart", &Tqonmainform::MenuCharacterChartClick);
    addItem(tools, "MenuPreferencesCompiler", "Compiler &Preferences...", &Tqonmainform::MenuPreferencesCompilerClick);
    addItem(tools, "MenuIdePrefs", "&IDE Preferences...", &Tqonmainform::MenuIdePrefsClick);

    QMenu *help = topMenu("MenuHelp", "&Help");
    addItem(help, "MenuAbout", "&About", &Tqonmainform::MenuAboutClick);
    addItem(help, "MenuReleaseNotes", "&Release Notes", &Tqonmainform::MenuReleaseNotesClick);
    addItem(help, "MenuSaveRecovery", "Save Recovery")->setVisible(false);
    addItem(help, "MenuCrash", "CrashMe");
}

void Tqonmainform::buildPopupMenus()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    addItem(PopupMenu1, "MenuPopupCaption", "")->setEnabled(false);
    PopupMenu1->addSeparator();
    addItem(PopupMenu1, "MenuPopNew", "New");
    connect(action("MenuPopNew"), &QAction::triggered, this, [this] { MenuNewClick(action("MenuPopNew")); });
    addItem(PopupMenu1, "MenuPopSave", "Save");
    // The popup's Save, Close and Move act on m_popupTab, not on the current tab.
    connect(action("MenuPopSave"), &QAction::triggered, this, [this] { SaveFile(m_popupTab, false); });
    addItem(PopupMenu1, "MenuPopClose", "Close");
    connect(action("MenuPopClose"), &QAction::triggered, this, [this] { CloseTab(m_popupTab, true); });
    addItem(PopupMenu1, "MenuCloseAllOthers", "Close All Others", &Tqonmainform::MenuCloseAllOthersClick);
    PopupMenu1->addSeparator();
    addItem(PopupMenu1, "MenuPopTabLeft", "Move Tab Left");
    connect(action("MenuPopTabLeft"), &QAction::triggered, this, [this] { moveTab(m_popupTab, m_popupTab - 1); });
    addItem(PopupMenu1, "MenuPopTabRight", "Move Tab Right");
    connect(action("MenuPopTabRight"), &QAction::triggered, this, [this] { moveTab(m_popupTab, m_popupTab + 1); });
    addItem(PopupMenu1, "MenuPop2SelectDir", "Select files directory", &Tqonmainform::MenuPop2SelectDirClick);
    QAction *portSeparator = PopupMenu1->addSeparator();
    portSeparator->setObjectName("MenuPop2PortSeparator");
    addItem(PopupMenu1, "MenuPop2PortDevice", "")->setEnabled(false);
    addItem(PopupMenu1, "MenuPop2AssignProp", "Assign Propeller", &Tqonmainform::MenuPop2AssignPropClick);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName("PopupMenu2");
    connect(PopupMenu2, &QMenu::aboutToShow, this, &Tqonmainform::EditMenuClick);
    // The popup reuses the Edit menu's QAction objects, so enabled and checked states are shared;
    // an empty name stands for a separator.
    for (const char *name : {"MenuUndo", "MenuRedo", "", "MenuCut", "MenuCopy", "MenuPaste", "MenuSelectAll"}) {
        if (*name)
            PopupMenu2->addAction(action(name));
        else
            PopupMenu2->addSeparator();
    }
    QAction *foldSeparator = PopupMenu2->addSeparator();
    foldSeparator->setObjectName("MenuPop2FoldSeparator");
    // Named separator, so the fold part of the menu can be reached by name.
    addItem(PopupMenu2, "MenuPop2FoldAll", "Fold all blocks", &Tqonmainform::MenuPop2FoldAllClick);
    addItem(PopupMenu2, "MenuPop2UnfoldAll", "Unfold all blocks", &Tqonmainform::MenuPop2UnfoldAllClick);
    PopupMenu2->addSeparator();
    addItem(PopupMenu2, "MenuPop2Close", "Close", &Tqonmainform::bCloseTabClick);
}

QAction *Tqonmainform::action(const QString &name) const
{
    // A linear search of every QAction below the window; the first with the name wins, and nullptr
    // comes back when none has it. Several callers dereference the result directly.
    for (QAction *a : findChildren<QAction *>())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QLabel *Tqonmainform::statusLabel(const QString &name) const
{
    return findChild<QLabel *>(name);
}

// --- start-up -------------------------------------------------------------

void Tqonmainform::FormLoad()
{
    // The application menu built in buildMenus is taken out of the menu bar here and freed later.
    if (QMenu *apple = menuBar()->findChild<QMenu *>("MenuApple")) {
        menuBar()->removeAction(apple->menuAction());
        apple->deleteLater();
    }
    // Keys that no focused control wanted come back to keyPressEvent; the
    // tab-cycling keys are taken before any control sees them.
    qApp->installEventFilter(this);
    m_restored = false;
    m_closing = false;
    m_newFileCounter = 1;
    m_errorListHeight = TQonSettings::kDefaultErrorListHeight;
    // Defaults before the settings are read; applySettings overrides them when a geometry is
    // stored.
    m_treeSplitterPos = height() / 2;

    m_settingsPath = TQonSettings::settingsPath();
    m_recoveryPath = TQonSettings::recoveryPath();
    // read returns its complaints instead of showing them; they are shown once the window is set
    // up.
    const QStringList problems = m_settings.read(m_settingsPath);
    applySettings();
    createCharacterChart();
    for (const QString &problem : problems)
        notice(problem);

    // The instance server exists only after FormLoad; startInstanceServer does nothing without it,
    // and FormClose drops it.
    UniqueInstance1 = std::make_unique<TUniqueInstance>();
    connect(UniqueInstance1.get(), &TUniqueInstance::OnOtherInstance, this,
            &Tqonmainform::UniqueInstance1OtherInstance);
    // Shortcuts are applied once all menus exist.
    ApplyMenuShortcuts(menuBar());
    applyToolBarTips();
    m_firstShow = true;
    m_closing = false;
    ProbePropBasic();
}

void Tqonmainform::applySettings()
{
    if (const auto &g = m_settings.geometry) {
        const std::vector<int> &v = *g;
        // The stored order is top, left, height, width, tree splitter, panel splitter, error
        // height (as FormClose writes it); setGeometry wants x, y, width, height: {50, 100, 700,
        // 1000, ...} gives setGeometry(100, 50, 1000, 700).
        setGeometry(v[1], v[0], v[3], v[2]);
        m_treeSplitterPos = v[4];
        m_panelSplitterPos = v[5];
        // A list of six entries gets the default error list height.
        m_errorListHeight = v.size() > 6 ? v[6] : TQonSettings::kDefaultErrorListHeight;
    }
    RebuildRecentMenu();
    RebuildRecentProjectMenu();
    action("MenuShowChanges")->setChecked(m_settings.showChanges);
    action("MenuLineNumbers")->setChecked(m_settings.lineNumbers);
    action("MenuLiveErrorMarks")->setChecked(m_settings.liveErrorMarks);
    m_live->setEnabled(m_settings.liveErrorMarks);
    action("MenuStatusBar")->setChecked(m_settings.statusBar);
    action("MenuToolBar")->setChecked(m_settings.toolBar);
    ToolBar1->setVisible(m_settings.toolBar);
    action("MenuPop2AssignProp")->setVisible(m_settings.individualPorts);
    // The error list always starts hidden and unchecked, whatever was shown before.
    ErrorBox->hide();
    action("MenuViewErrors")->setChecked(false);
    applyEditorFont();
    applyDirectorySettings();
    TSynSpinHighlighter::setBlockIndicators(false);
    AutoSaveTimer->stop();
    if (m_settings.recoverySaveTimer > 0)
        AutoSaveTimer->start(m_settings.recoverySaveTimer * 60000);
    SetVisibles();
}

QFont Tqonmainform::editorFont() const
{
    QFont font;
    // The family is matched case-insensitively; an unknown family falls back to the system
    // fixed-pitch font.
    if (QFontDatabase::families().contains(m_settings.editorFontName, Qt::CaseInsensitive))
        font = QFont(m_settings.editorFontName);
    else
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sizes below 1 are raised to 1.
    font.setPointSize(qMax(1, m_settings.editorFontSize));
    font.setFixedPitch(true);
    font.setStyleStrategy(m_settings.editorAntiAlias ? QFont::PreferAntialias : QFont::NoAntialias);
    return font;
}

void Tqonmainform::applyEditorFont()
{
    // Set on the editor area so widgets inside it take the font unless they set their own; each
    // tab is then reconfigured.
    TabClientSpace->setFont(editorFont());
    for (auto &f : m_tabs)
        ConfigureSyn(f.get());
    if (TEditFile *f = tab(currentTabIndex()))
        ConfigureSyn(f);
    updateMenuStates();
}

void Tqonmainform::startInstanceServer(const QString &identifier)
{
    if (!UniqueInstance1)
        return;
    // The identifier is the same one qonMain used for its lock file and instance check.
    UniqueInstance1->Identifier = identifier;
    UniqueInstance1->Enabled = true;
    UniqueInstance1->start();
}

void Tqonmainform::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Runs on every show; m_firstShow makes only the first show open files or the last project.
    FormShow(m_firstShow);
}

void Tqonmainform::FormShow(bool first)
{
    if (SplashScreen && !splash_m->isActive())
        splash_m->start(200);
    // Splitters are restored on each show, against the current width and height.
    restoreSplitter(VerticalSplitter, m_panelSplitterPos, width());
    restoreSplitter(HorizontalSplitter, m_treeSplitterPos, height());
    DirectoryTreeview1->ShowSelected();
    if (ErrorBox->isVisible())
        m_errorSplitter->setSizes({qMax(0, m_errorSplitter->height() - m_errorListHeight), m_errorListHeight});
    if (!first)
        return;
    m_firstShow = false;
    if (!m_commandLineFiles.isEmpty()) {
        // Command-line files win over the last project, whose name is cleared so it is not saved
        // back.
        m_settings.projectName.clear();
        const QStringList files = m_commandLineFiles;
        // The member is emptied before opening, so a later show cannot open the files again.
        m_commandLineFiles.clear();
        for (const QString &name : files)
            OpenFile(name);
    } else if (m_settings.openLastProject && !m_settings.projectName.isEmpty() && !m_restored &&
               QFileInfo::exists(m_settings.projectName) && IsProjectFile(m_settings.projectName)) {
        // The last project opens only if wanted, named, not replaced by a recovery restore,
        // present on disk and recognised as a project file.
        ReadProjectFile();
        setProjectCaption(true);
    } else {
        // Otherwise the stored project name is dropped, so FormClose writes none back.
        m_settings.projectName.clear();
    }
}

void Tqonmainform::UniqueInstance1OtherInstance(int count, const QStringList &parameters)
{
    // Both the count and the list size bound the loop; entries that are not existing files are
    // skipped.
    for (int i = 0; i < count && i < parameters.size(); ++i) {
        const QFileInfo info(parameters[i]);
        if (!info.isFile())
            continue;
        // The same file may be open under another spelling ("./a.spin" from
        // this instance's command line, an absolute name from the other one).
        int open = -1;
        for (int t = 0; t < tabCount() && open < 0; ++t)
            if (tab(t)->OnDisk && QFileInfo(tab(t)->FileName).canonicalFilePath() == info.canonicalFilePath())
                open = t;
        if (open >= 0)
            selectTab(open);
        else
            OpenFile(parameters[i]);
    }
    // The user just asked for this window: bring it forward.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// --- quitting -------------------------------------------------------------

void Tqonmainform::MenuQuitClick()
{
    close();
}

void Tqonmainform::closeEvent(QCloseEvent *event)
{
    // After FormClose has run, a further close is accepted without asking again.
    if (m_formClosed) {
        event->accept();
        return;
    }
    // Quitting under a running compile or download would free the tabs and
    // windows it still uses; the window closes once it has finished.
    if (m_compiling || !FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool Tqonmainform::FormCloseQuery()
{
    // Set before CloseProject and CloseAll run.
    m_closing = true;
    if (!CloseProject())
        return false;
    if (!CloseAll(true)) {
        // A tab the user chose to keep cancels the whole close and clears m_closing.
        m_closing = false;
        return false;
    }
    return true;
}

void Tqonmainform::FormClose()
{
    // Set first so any later closeEvent accepts at once.
    m_formClosed = true;
    stopListing();
    UniqueInstance1.reset();
    if (m_terminal)
        m_settings.terminalPreferences = m_terminal->readsetting();
    if (m_listForm)
        m_settings.listingFontSize = m_listForm->fontSize();
    keepCharacterChartGeometry();
    const QRect g = geometry();
    // Same seven-entry order that applySettings reads.
    m_settings.geometry = std::vector<int>{g.top(), g.left(), g.height(), g.width(),
                                           m_treeSplitterPos, m_panelSplitterPos, m_errorListHeight};
    if (!m_settingsPath.isEmpty() && !m_settings.write(m_settingsPath))
        notice("Unable to save settings to " + m_settingsPath);
    if (!m_recoveryPath.isEmpty())
        RemoveRecoveryFiles(m_recoveryPath);
}

// --- keys -----------------------------------------------------------------

bool Tqonmainform::DoKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // KeyToCommand gives 0 for keys bound to no command.
    const int command = KeyToCommand(key, modifiers);
    // The editor's own commands (block indent, document start/end) only mean
    // something inside an editor, which already handled them.
    if (command == 0)
        return false;
    SynEdit1ProcessUserCommand(command);
    return true;
}

void Tqonmainform::keyPressEvent(QKeyEvent *event)
{
    if (DoKeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QMainWindow::keyPressEvent(event);
}

bool Tqonmainform::eventFilter(QObject *watched, QEvent *event)
{
    // Editor viewport events and directory list keys are handled first and consumed when they
    // match.
    if (editorViewportEvent(watched, event) || directoryListKey(watched, event))
        return true;
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // Only keys to widgets in this window; other top-level windows keep theirs.
    if (!widget || widget->window() != this)
        return QMainWindow::eventFilter(watched, event);
    // Ctrl+Tab would otherwise be eaten by whichever control has the focus;
    // the editor would type Ctrl+Space as a blank and swallow Ctrl+G.
    const int command = KeyToCommand(key->key(), key->modifiers());
    if (isWindowCommand(command)) {
        SynEdit1ProcessUserCommand(command);
        return true;
    }
    // fileIndex is -1 unless `watched` belongs to a tab's editor.
    const int index = fileIndex(watched);
    if (index >= 0 && key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
        // Plain Tab in an editor: behaviour 2 and 1 hand it to parallaxTab or smartTab, whose
        // result decides whether the key is consumed; behaviour 0 leaves it to the editor.
        if (m_settings.tabBehaviour == 2)
            return parallaxTab(tab(index));
        if (m_settings.tabBehaviour == 1)
            return smartTab(tab(index));
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tqonmainform::SynEdit1ProcessUserCommand(int command)
{
    // Valid commands lie from Open to PreviousTab in KeyCommand order, IdePrefs excluded; anything
    // else is reported and dropped.
    if (command < KeyCommand::Open || command > KeyCommand::PreviousTab || command == KeyCommand::IdePrefs) {
        notice("Unknown user keypress " + QString::number(command));
        return;
    }
    // While a compile or a download runs, keys still arrive through the
    // compile window and the terminal; only the compile commands pass (they
    // stop at the guard in Compile), anything else could close or change the
    // tab being compiled.
    if (m_compiling && !isCompileCommand(command))
        return;
    clearStatusMessage();
    // A command whose menu item is switched off does nothing from the
    // keyboard either.
    for (QAction *a : findChildren<QAction *>())
        if (!a->objectName().isEmpty() && menuShortcutCommand(a->objectName()) == command && !a->isEnabled())
            return;
    switch (command) {
    case KeyCommand::Open: MenuOpenClick(); break;
    case KeyCommand::New: MenuNewClick(action("MenuNew")); break;
    case KeyCommand::Save: MenuSaveClick(); break;
    case KeyCommand::SaveAs: MenuSaveAsClick(); break;
    case KeyCommand::SaveAll: MenuSaveAllClick(); break;
    case KeyCommand::Close: bCloseTabClick(); break;
    case KeyCommand::CloseAll: MenuCloseAllClick(); break;
    case KeyCommand::Quit: MenuQuitClick(); break;
    case KeyCommand::Undo: MenuUndoClick(); break;
    case KeyCommand::Redo: MenuRedoClick(); break;
    case KeyCommand::Cut: MenuCutClick(); break;
    case KeyCommand::Copy: MenuCopyClick(); break;
    case KeyCommand::Paste: MenuPasteClick(); break;
    case KeyCommand::IncFontSize: MenuIncFontSizeClick(); break;
    case KeyCommand::DecFontSize: MenuDecFontSizeClick(); break;
    case KeyCommand::SelectAll: MenuSelectAllClick(); break;
    case KeyCommand::PropDetect: MenuPropDetectClick(); break;
    case KeyCommand::CompileCurrent: MenuCompileCurrentClick(); break;
    case KeyCommand::CompileLoadRam: MenuCompileandLoadRamClick(); break;
    case KeyCommand::CompileLoadEeprom: MenuCompileandloadeepromClick(); break;
    case KeyCommand::CompileInformation: MenuCompileInformationClick(); break;
    case KeyCommand::LineNumbers: MenuLineNumbersClick(); break;
    case KeyCommand::ViewErrors: MenuViewErrorsClick(); break;
    case KeyCommand::FoldAll: MenuPop2FoldAllClick(); break;
    case KeyCommand::Find: MenuFindClick(); break;
    case KeyCommand::Replace: MenuReplaceClick(); break;
    case KeyCommand::FindNext: MenuFindNextClick(); break;
    case KeyCommand::GotoLine: MenuGotoLineClick(); break;
    case KeyCommand::CodeHelp: DoCodeHelp(); break;
    case KeyCommand::BlockIndicators: break; // the command has no effect
    case KeyCommand::NextTab: SwitchTabs(true); break;
    case KeyCommand::PreviousTab: SwitchTabs(false); break;
    default: notice("Unknown user keypress " + QString::number(command)); break;
    }
}

void Tqonmainform::SetVisibles()
{
    // With no tabs, the tab bar, editor area, close button and Edit menu are hidden or disabled;
    // the status bar also needs its setting.
    const bool any = !m_tabs.empty();
    TabControl1->setVisible(any);
    TabClientSpace->setVisible(any);
    bCloseTab->setVisible(any);
    m_statusPanel->setVisible(any && m_settings.statusBar);
    m_editMenu->setEnabled(any);
    m_editMenu->menuAction()->setEnabled(any);
    updateMenuStates();
}

void Tqonmainform::MenuTerminal1Click()
{
    // Created once and reused; its preferences are loaded only here and read back in FormClose.
    if (!m_terminal) {
        m_terminal = new Tqontform(this);
        m_terminal->writesetting(m_settings.terminalPreferences);
        // Shortcuts typed in the terminal run here, under the same compile guard.
        connect(m_terminal, &Tqontform::userCommand, this, &Tqonmainform::SynEdit1ProcessUserCommand);
        m_terminal->move(geometry().center() - m_terminal->rect().center());
    }
    // A device given on the command line takes precedence over the one from the IDE preferences.
    const QString &runDevice = m_settings.terminalDeviceOverride;
    m_terminal->setPresetDevice(runDevice.isEmpty() ? m_settings.overrideDevice : runDevice);
    m_terminal->show();
    m_terminal->raise();
    m_terminal->activateWindow();
}

void Tqonmainform::MenuDureVevedClick()
{
    if (!m_dureveved) {
        m_dureveved = new TfDureVeved(this);
        m_dureveved->move(geometry().center() - m_dureveved->rect().center());
    }
    // Shown only when hidden, without raising it, unlike the terminal and the pin view.
    if (!m_dureveved->isVisible())
        m_dureveved->show();
}

void Tqonmainform::MenuPinViewClick()
{
    if (!m_pinView)
        m_pinView = new TPinViewForm(this);
    m_pinView->show();
    m_pinView->raise();
}

// --- recent lists ---------------------------------------------------------

void Tqonmainform::AddRecentFile(const QString &path)
{
    addRecentEntry(m_settings.recentFiles, path);
}

void Tqonmainform::AddRecentProject(const QString &path)
{
    addRecentEntry(m_settings.recentProjects, path);
}

static void rebuildRecent(QMenu *menu, const QStringList &list, const QString &prefix,
                          const std::function<void(const QString &)> &open)
{
    for (QAction *a : menu->actions())
        a->deleteLater();
    // Old actions are deleted and the menu emptied before refilling.
    menu->clear();
    for (int i = 0; i < list.size() && i < TQonSettings::kRecentLimit; ++i) {
        const QString path = list[i];
        // Missing files are skipped but keep their number, so numbers can have gaps: {a, gone, c}
        // gives "&0 - a" and "&2 - c".
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        QString shown = path;
        // A literal '&' is doubled so it shows instead of marking a mnemonic.
        shown.replace('&', "&&");
        QAction *a = menu->addAction("&" + QString::number(i) + " - " + shown);
        a->setObjectName(prefix + QString::number(i));
        // The path goes into the action's data, where MenuRecentFilesClick reads it.
        a->setData(path);
        // The path is captured by value, so the action keeps opening that path however the list
        // changes later.
        QObject::connect(a, &QAction::triggered, menu, [open, path] { open(path); });
    }
}

void Tqonmainform::RebuildRecentMenu()
{
    rebuildRecent(MenuRecentFiles, m_settings.recentFiles, "RMenu",
                  [this](const QString &path) { OpenFile(path); });
    updateMenuStates();
}

void Tqonmainform::RebuildRecentProjectMenu()
{
    rebuildRecent(MenuRecentProjects, m_settings.recentProjects, "RPMenu",
                  [this](const QString &path) { MenuRecentProjectsClick(path); });
}

void Tqonmainform::MenuRecentFilesClick()
{
    // Does nothing unless called from an action's signal, since sender() is otherwise null.
    if (auto *a = qobject_cast<QAction *>(sender()))
        OpenFile(a->data().toString());
}

// --- toggles --------------------------------------------------------------

void Tqonmainform::reapplyCurrentEditor()
{
    if (TEditFile *f = tab(currentTabIndex()))
        ConfigureSyn(f);
}

void Tqonmainform::MenuLineNumbersClick()
{
    m_settings.lineNumbers = !m_settings.lineNumbers;
    action("MenuLineNumbers")->setChecked(m_settings.lineNumbers);
    reapplyCurrentEditor();
}

void Tqonmainform::MenuShowChangesClick()
{
    m_settings.showChanges = !m_settings.showChanges;
    action("MenuShowChanges")->setChecked(m_settings.showChanges);
    reapplyCurrentEditor();
}

void Tqonmainform::MenuInsertClick()
{
    // editMode 1 is insert and 2 is overwrite; only the current editor is reconfigured here.
    m_settings.editMode = 1;
    reapplyCurrentEditor();
}

void Tqonmainform::MenuOverWriteClick()
{
    m_settings.editMode = 2;
    reapplyCurrentEditor();
}

void Tqonmainform::MenuStatusBarClick()
{
    m_settings.statusBar = !m_settings.statusBar;
    action("MenuStatusBar")->setChecked(m_settings.statusBar);
    SetVisibles();
    reapplyCurrentEditor();
}

void Tqonmainform::MenuIncFontSizeClick()
{
    // No upper bound on the size.
    ++m_settings.editorFontSize;
    applyEditorFont();
}

void Tqonmainform::MenuDecFontSizeClick()
{
    // The size never goes below 2: from 3 one step gives 2, and further steps do nothing.
    if (m_settings.editorFontSize > 2) {
        --m_settings.editorFontSize;
        applyEditorFont();
    }
}

// --- drag and drop --------------------------------------------------------

void Tqonmainform::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags carrying URLs are accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Tqonmainform::dropEvent(QDropEvent *event)
{
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            OpenFile(url.toLocalFile());
    event->acceptProposedAction();
}

// --- messages -------------------------------------------------------------

QMessageBox::StandardButton Tqonmainform::ask(const QString &title, const QString &text,
                                              QMessageBox::StandardButtons buttons)
{
    // The question and notice hooks replace the modal boxes when set, so tests can answer them.
    if (m_question)
        return m_question(title, text, buttons);
    return QMessageBox::warning(this, title, text, buttons);
}

void Tqonmainform::notice(const QString &text)
{
    if (m_notice)
        m_notice(text);
    else
        ShowStyledMessage(this, "qon", text);
}
