// The main window of qon: menus, editor tabs, the error list and the status
// bar, plus start-up and shutdown of the window.
//
// The window stays thin: settings live in `TQonSettings`, encodings and tab
// stops in EditorFile, the key table in KeyBindings.  Message boxes and file
// dialogs go through replaceable hooks so tests can answer them without a
// modal loop.
#pragma once

#include "CompileSession.h"
#include "EditorFile.h"
#include "EditorSearch.h"
#include "LiveCheck.h"
#include "ProjectFile.h"
#include "SymTable.h"
#include "qonsettings.h"
#include "u_PropBasic.h"

#include <QMainWindow>
#include <QMessageBox>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QStackedLayout;
class QTabBar;
class QTimer;
class QToolBar;
class QToolButton;
class TCompilerForm;
class TPinViewForm;
class TCompilerPrefs;
struct TCompilerPrefValues;
class TCompilerStatusForm;
class TDirectoryTreeview;
class TFIdePrefs;
class TFolderScanner;
class TListForm;
class TLiveEditing;
class TParallaxFontForm;
class TPortConfig;
class TSearchDialog;
class TUniqueInstance;
class Tqontform;
class TfDureVeved;

class Tqonmainform : public QMainWindow {
    Q_OBJECT
public:
    using TQuestionHook = std::function<QMessageBox::StandardButton(
        const QString &title, const QString &text, QMessageBox::StandardButtons buttons)>;
    using TNoticeHook = std::function<void(const QString &text)>;
    // Returns the chosen file name, or an empty string for Cancel.
    using TFileDialogHook = std::function<QString(const QString &fileName, const QString &folder,
                                                  const QString &filter, const QString &defaultSuffix)>;

    explicit Tqonmainform(QWidget *parent = nullptr);
    ~Tqonmainform() override;

    void setQuestionHook(TQuestionHook hook) { m_question = std::move(hook); }
    void setNoticeHook(TNoticeHook hook) { m_notice = std::move(hook); }
    void setSaveDialogHook(TFileDialogHook hook) { m_saveDialog = std::move(hook); }
    void setOpenDialogHook(TFileDialogHook hook) { m_openDialog = std::move(hook); }
    // Called with every compile window right after it is made (compile and
    // Detect), so its device functions and message boxes can be replaced.
    void setCompileFormHook(std::function<void(TCompilerForm &)> hook) { m_compileFormHook = std::move(hook); }
    // Replaces the modal run of the compile information and port windows;
    // the port hook returns true for OK.
    void setCompileInfoHook(std::function<void(TCompilerStatusForm &)> hook) { m_compileInfoHook = std::move(hook); }
    void setPortConfigHook(std::function<bool(TPortConfig &)> hook) { m_portConfigHook = std::move(hook); }
    // Replaces the modal run of go to line, code help, about, release notes
    // and the image download window: the hook gets the prepared window.
    void setDialogHook(std::function<void(QDialog &)> hook) { m_dialogHook = std::move(hook); }
    // Replaces the modal run of the project options and compiler preferences dialogs.
    void setCompilerPrefsHook(std::function<void(TCompilerPrefs &)> hook) { m_compilerPrefsHook = std::move(hook); }
    // Replaces the modal run of the IDE preferences dialog.
    void setIdePrefsHook(std::function<void(TFIdePrefs &)> hook) { m_idePrefsHook = std::move(hook); }

    // Start-up and shutdown.
    void FormLoad();
    bool ReadRecovery();
    void setCommandLineFiles(const QStringList &files) { m_commandLineFiles = files; }
    void setSplashScreen(QWidget *splash) { SplashScreen = splash; }
    void startInstanceServer(const QString &identifier);
    TUniqueInstance *uniqueInstance() const { return UniqueInstance1.get(); }
    QWidget *SplashScreen = nullptr;

    TQonSettings &settings() { return m_settings; }
    QString settingsFile() const { return m_settingsPath; }

    // Tabs.
    int tabCount() const { return int(m_tabs.size()); }
    TEditFile *tab(int index) const;
    int currentTabIndex() const;
    TEditFile *GetNewTab(const QString &fileName, const QString &title, bool select);
    bool LoadFile(const QString &fileName);
    void OpenFile(const QString &fileName, bool noRecent = false);
    bool SaveFile(int index, bool saveAs);
    bool CloseSaveAsk(int index);
    bool CloseTab(int index, bool ask);
    bool CloseAll(bool ask);
    void ConfigureSyn(TEditFile *file);
    void SetVisibles();
    void UpdateStatusBar();
    void SwitchTabs(bool forward);
    void selectTab(int index);

    // Commands and keys.
    void SynEdit1ProcessUserCommand(int command);
    bool DoKeyDown(int key, Qt::KeyboardModifiers modifiers);
    QAction *action(const QString &name) const;

    // Recent lists.
    void AddRecentFile(const QString &path);
    void RebuildRecentMenu();
    void AddRecentProject(const QString &path);
    void RebuildRecentProjectMenu();

    void MenuNewClick(QObject *sender = nullptr);
    void MenuOpenClick();
    void MenuSaveClick();
    void MenuSaveAsClick();
    void MenuSaveAllClick();
    void bCloseTabClick();
    void MenuCloseAllClick();
    void MenuCloseAllOthersClick();
    void InsertCharacter(char16_t code);

    QLabel *statusLabel(const QString &name) const;
    Tqontform *terminal() const { return m_terminal; }
    TfDureVeved *dureveved() const { return m_dureveved; }
    TPinViewForm *pinView() const { return m_pinView; }
    TListForm *listForm() const { return m_listForm; }

    // Compiling and loading.  Modes: 0 compile, 1 load RAM, 3 load EEPROM,
    // 5 archive, 6 save binary, 7 save EEPROM, 8 compile information.
    bool Compile(TCompileMode mode, int index);
    bool compiling() const { return m_compiling; }
    // False while a compile or a download runs.
    bool inputEnabled() const;
    // The editor text the compiler gets instead of the file at `path`.
    std::optional<std::string> MemFile(const std::string &path) const;
    QString GetPort(const TEditFile *file) const;
    void SetPort(TEditFile *file, const QString &device);
    void MenuPropDetectClick();
    void MenuCompileCurrentClick() { Compile(TCompileMode::Compile, currentTabIndex()); }
    void MenuCompileandLoadRamClick() { Compile(TCompileMode::LoadRam, currentTabIndex()); }
    void MenuCompileandloadeepromClick() { Compile(TCompileMode::LoadEeprom, currentTabIndex()); }
    void MenuArchiveCreateClick();
    void MenuSaveBinaryClick() { Compile(TCompileMode::SaveBinary, currentTabIndex()); }
    void MenuSaveEEPROMClick() { Compile(TCompileMode::SaveEeprom, currentTabIndex()); }
    void MenuCompileInformationClick() { Compile(TCompileMode::Information, currentTabIndex()); }
    void MenuPop2AssignPropClick();
    void MenuListFormClick();
    void MenuViewErrorsClick();

    // PropBasic: the outside compiler is probed at start-up and whenever its
    // path changes; .pbas tabs compile through it to Spin first.
    void ProbePropBasic();
    bool propBasicAvailable() const { return m_propBasicAvailable; }
    QString propBasicVersion() const { return m_propBasicVersion; }
    bool CompileBasic(TEditFile *file);
    void LoadBasicTabs(bool compileSucceeded);
    void MenuCompileBasicClick();

    // Projects (qonmain_project.cpp).  The open project's path is the
    // settings' ProjectName; empty when none is open.
    bool IsProjectFile(const QString &path);
    void ReadProjectFile();
    bool WriteProjectFile();
    bool CloseProject();
    bool DoPreCompile();
    void MenuProjectClick();
    void MenuProjectOpenClick();
    void MenuRecentProjectsClick(const QString &path);
    void MenuProjectSaveClick();
    void MenuProjectSaveAsClick();
    void MenuProjectCloseClick() { CloseProject(); }
    void MenuProjectOptionsClick();
    const QString &projectName() const { return m_settings.projectName; }
    bool projectChanged() const { return m_projectChanged; }
    const TProjectOptions &projectOptions() const { return m_project; }

    // Preference dialogs (qonmain_prefs.cpp).
    void MenuPreferencesCompilerClick();
    void MenuIdePrefsClick();
    QTimer *autoSaveTimer() const { return AutoSaveTimer; }

    // The directory panel (qonmain_directory.cpp): the folder tree, the
    // filter box and the file list of the selected folder.
    TDirectoryTreeview *directoryTree() const { return DirectoryTreeview1; }
    QListWidget *fileList() const { return ListBox1; }
    QComboBox *filterBox() const { return FilterBox; }
    // The folder the file list shows (or is being filled from).
    QString fileListFolder() const { return m_fileListFolder; }
    // A file listing is in progress.
    bool fileListBusy() const;
    void DirectoryTreeview1Click();
    void PopulateFileSelectBox(const QString &folder);
    void ListBox1DblClick();
    void ListBox1KeyPress(QChar character);
    void RefreshDirTreeClick();
    void MenuPop2SelectDirClick();
    // Selects `folder` in the tree and fills the file list from it.
    void selectFolder(const QString &folder);

    // Crash recovery (qonmain_project.cpp).
    void WriteRecovery();
    void AutoSaveTimerTimer() { WriteRecovery(); }
    void MenuSaveRecoveryClick() { WriteRecovery(); }
    [[noreturn]] void MenuCrashClick();
    QString recoveryFile() const { return m_recoveryPath; }

    // Search, go to line, code help, the character chart and the Help menu
    // (qonmain_search.cpp).
    void MenuFindClick();
    void MenuFindNextClick();
    void MenuReplaceClick();
    void MenuGotoLineClick();
    void DoCodeHelp();
    void MenuOpenObjectClick();
    void MenuCharacterChartClick();
    void MenuAboutClick();
    void MenuReleaseNotesClick();
    TEditorSearch &editorSearch() { return m_search; }
    TSearchDialog *findDialog() const { return m_findDialog; }
    TSearchDialog *replaceDialog() const { return m_replaceDialog; }
    TParallaxFontForm *characterChart() const { return m_fontForm; }
    // The code-help index of the last successful compile.
    const std::optional<TSymTable> &symbolIndex() const { return m_symbols; }

    // Live error marks, go to definition and the outline (qonmain_live.cpp).
    TLiveEditing *liveEditing() const { return m_live; }
    TCheckRequest liveCheckRequest(TEditFile *edited);
    void showPlace(const QString &path, int line, int column);
    void MenuGoToDefinitionClick();
    void MenuGoBackClick();
    void MenuLiveErrorMarksClick();

    // The error list under the editor.
    void ErrorBoxClear();
    void ShowErrorBox(bool force);
    void ErrorBoxClick();
    QListWidget *errorBox() const { return ErrorBox; }
    std::optional<TErrorPointer> errorPointer(int row) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Building the window.
    void buildWidgets();
    QWidget *buildDirectoryPanel(QWidget *parent);
    void applyDirectorySettings();
    void showListingProgress(int entries);
    void stopListing();
    bool directoryListKey(QObject *watched, QEvent *event);
    void applyIdePrefs(const TFIdePrefs &dialog);
    // Runs the compiler preferences dialog (project mode when `projectFile`
    // is given) on `values` and returns what it closed with.
    TCompilerPrefValues runCompilerPrefs(const QString &projectFile, const TCompilerPrefValues &values);
    void buildMenus();
    QMenu *topMenu(const char *name, const QString &caption);
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildLiveEditing();
    void buildCompileMenu();
    void buildToolsAndHelpMenus();
    void buildPopupMenus();
    void buildToolBar();
    void applyToolBarTips();
    QAction *addItem(QMenu *menu, const char *name, const QString &caption, void (Tqonmainform::*slot)() = nullptr);
    QMenu *addSubMenu(QMenu *menu, const char *name, const QString &caption);
    void applySettings();
    void applyEditorFont();
    QFont editorFont() const;

    // Start-up and quitting.
    void dismissSplash();
    void FormShow(bool first);
    bool FormCloseQuery();
    void FormClose();
    void UniqueInstance1OtherInstance(int count, const QStringList &parameters);

    // Saving steps.
    QByteArray fixPropBasicText(TEditFile *file, const QByteArray &text);
    QString saveName(TEditFile *file, bool saveAs);
    QString askSaveName(const QString &fileName, const QString &folder, const QString &filter,
                        const QString &suffix);
    QString askOpenName(const QString &folder, const QString &filter, const QString &suffix, int *filterIndex);
    void markSaved(int index, const QString &newName);

    // Editor events.
    void SynEdit1Change(TEditFile *file);
    bool parallaxTab(TEditFile *file);
    bool smartTab(TEditFile *file);
    void markChangedLines(TEditFile *file, int position, int type, int linesAdded);
    void markLinesSaved(TEditFile *file);
    int fileIndex(const QObject *editor) const;
    bool editorViewportEvent(QObject *watched, QEvent *event);
    void SynEdit1TripleClick(TEditFile *file);
    void TabControl1Change(int index);
    void PopupMenu1Popup(int index);
    void moveTab(int from, int to);

    // Other menu handlers.
    void MenuQuitClick();
    void MenuUndoClick();
    void MenuRedoClick();
    void MenuCutClick();
    void MenuCopyClick();
    void MenuPasteClick();
    void MenuSelectAllClick();
    void MenuBlockIndentClick();
    void MenuBlockOutdentClick();
    void MenuPop2FoldAllClick();
    void MenuPop2UnfoldAllClick();
    void EditMenuClick();
    void updateMenuStates();
    void MenuLineNumbersClick();
    void MenuShowChangesClick();
    void MenuInsertClick();
    void MenuOverWriteClick();
    void MenuStatusBarClick();
    void MenuToolBarClick();
    void MenuIncFontSizeClick();
    void MenuDecFontSizeClick();
    void MenuRecentFilesClick();
    void MenuTerminal1Click();
    void MenuDureVevedClick();
    void MenuPinViewClick();
    void reapplyCurrentEditor();
    bool saveCompiledOutput(TCompilerForm &form, TCompileMode mode, const TEditFile *file);
    // Which serial window a download took off its device.
    enum class TReleased { None, Terminal, Scope };
    // What one compile command came to.
    struct TCompileRun {
        bool compiled = false;
        bool downloaded = false;
        TReleased released = TReleased::None;
    };
    // The tab to compile and the options it compiles with.
    struct TCompileSetup {
        TEditFile *file;
        TCompileOptions options;
    };
    std::optional<TCompileSetup> collectCompile(int index);
    TCompileOptions compileOptionsFor(const TEditFile &file, bool projectOpen) const;
    void snapshotEditorTexts();
    TCompileRun runCompile(TCompilerForm &form, TCompileMode mode, const TCompileSetup &request);
    void prepareCompileForm(TCompilerForm &form, const TEditFile &file, const TCompileOptions &options);
    void downloadCompiled(TCompilerForm &form, TCompileMode mode, TEditFile *file, TCompileRun &run);
    void presentCompile(TCompilerForm &form, TCompileMode mode, TEditFile *file, const TCompileRun &run);
    void presentCompiledImage(TCompilerForm &form, TCompileMode mode, const TEditFile *file);
    void bringLoadedWindowForward(TReleased released);
    TReleased releaseSerialWindow(const QString &device);
    bool releaseTerminal(const QString &device);
    void setInputEnabled(bool enabled);
    void addErrorLine(const QString &text, const std::optional<TErrorPointer> &pointer);
    // The line after a command that succeeded; it stays until the next
    // command or edit clears it.
    void setStatusMessage(const std::string &text);
    void clearStatusMessage();
    bool saveBasicTabs(const TEditFile *file);

    // Projects.
    // "QON - Qondra - Project : p.sprj" after an open, "QON - Qondra - p.sprj"
    // after a save or a pick from the recent list.
    void setProjectCaption(bool opened);
    void openProject(const QString &path, bool fromRecentList);
    void restoreProjectTab(const TProjectTab &entry);
    void closeTabsForProject();
    void connectProjectMenu();

    // Search, code help and the other windows of qonmain_search.cpp.
    TSearchDialog *searchDialog(bool replacing);
    void Findproc();
    void Replaceproc(bool all);
    TReplaceAnswer askReplace();
    void showSymbolOrFileName(TEditFile *file);
    void createCharacterChart();
    void keepCharacterChartGeometry();
    void openImageDownload(const QString &fileName);
    void runDialog(QDialog &dialog);

    // Messages.
    QMessageBox::StandardButton ask(const QString &title, const QString &text, QMessageBox::StandardButtons buttons);
    void notice(const QString &text);

    std::unique_ptr<TUniqueInstance> UniqueInstance1;
    TQonSettings m_settings;
    QString m_settingsPath;
    QString m_recoveryPath;
    std::vector<std::unique_ptr<TEditFile>> m_tabs;
    QStringList m_commandLineFiles;
    int m_newFileCounter = 1;
    bool m_firstShow = false;
    bool m_closing = false;
    bool m_restored = false;
    bool m_formClosed = false;
    int m_popupTab = -1;
    qint64 m_lastDoubleClickMs = -1;
    int m_lastCaretLine = -1;
    int m_lastCaretColumn = -1;
    int m_treeSplitterPos = 0;
    int m_panelSplitterPos = 0;
    int m_errorListHeight = TQonSettings::kDefaultErrorListHeight;

    QTabBar *TabControl1 = nullptr;
    QWidget *TabClientSpace = nullptr;
    QStackedLayout *m_editorStack = nullptr;
    QToolButton *bCloseTab = nullptr;
    QListWidget *ErrorBox = nullptr;
    QSplitter *m_errorSplitter = nullptr;
    QSplitter *VerticalSplitter = nullptr;   // directory panel | editor
    QSplitter *HorizontalSplitter = nullptr; // tree above, file list below
    TDirectoryTreeview *DirectoryTreeview1 = nullptr;
    QComboBox *FilterBox = nullptr;
    QListWidget *ListBox1 = nullptr;
    QMenu *PopupMenuDirTree = nullptr;
    QWidget *m_listingRow = nullptr;   // progress of a long folder read, with Stop
    QLabel *m_listingLabel = nullptr;
    TFolderScanner *m_fileScanner = nullptr;
    QString m_fileListFolder;
    QWidget *m_statusPanel = nullptr;
    QLabel *CursorPos = nullptr;
    QLabel *StatusFileName = nullptr;
    QLabel *StatusInsert = nullptr;
    QLabel *StatusModified = nullptr;
    QLabel *StatusMessage = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QMenu *MenuRecentFiles = nullptr;
    QMenu *MenuRecentProjects = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QMenu *m_editMenu = nullptr;
    QTimer *SynFocusTimer = nullptr;
    QTimer *splash_m = nullptr;
    QTimer *BGColTimer = nullptr;
    QTimer *AutoSaveTimer = nullptr;
    Tqontform *m_terminal = nullptr; // created on first use, a window of its own
    TfDureVeved *m_dureveved = nullptr; // likewise
    TPinViewForm *m_pinView = nullptr; // the simulated chip's pins, created on first use
    TListForm *m_listForm = nullptr;  // created on first use, lives until the end
    bool m_compiling = false;
    // The editor texts the running compile may ask for, taken before it
    // starts: the worker thread never touches the editors themselves.
    std::vector<TEditorText> m_editorTexts;
    // One entry per line of ErrorBox.
    std::vector<std::optional<TErrorPointer>> m_errorPointers;
    bool m_propBasicAvailable = false;
    QString m_propBasicVersion;
    // The Spin files of the PropBasic run of the command in progress; the
    // compile worker reads them through MemFile, nothing changes them meanwhile.
    std::unique_ptr<TBasicCompiler> m_basicResult;

    TEditorSearch m_search;             // the last search, for the whole session
    TSearchDialog *m_findDialog = nullptr;    // created on first use
    TSearchDialog *m_replaceDialog = nullptr; // created on first use
    TParallaxFontForm *m_fontForm = nullptr;  // created hidden at load
    bool m_fontFormShown = false;
    std::optional<TSymTable> m_symbols;
    TLiveEditing *m_live = nullptr;
    QString m_objectUnderCursor; // the file of the OBJ symbol the status bar shows

    TQuestionHook m_question;
    TNoticeHook m_notice;
    TFileDialogHook m_saveDialog;
    TFileDialogHook m_openDialog;
    std::function<void(TCompilerForm &)> m_compileFormHook;
    std::function<void(TCompilerStatusForm &)> m_compileInfoHook;
    std::function<bool(TPortConfig &)> m_portConfigHook;
    std::function<void(QDialog &)> m_dialogHook;
    std::function<void(TCompilerPrefs &)> m_compilerPrefsHook;
    std::function<void(TFIdePrefs &)> m_idePrefsHook;

    TProjectOptions m_project;
    bool m_projectChanged = false;
};
