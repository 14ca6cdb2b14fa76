// The per-user preferences of the environment and the file that keeps them.
//
// `TQonSettings` holds every preference as a plain value with its default,
// reads them from the INI file ".qon.ini" in the home directory and writes
// the whole file anew in a fixed section and key order (the order matters to
// people who diff or hand-edit the file, so no generic settings class that
// reorders keys is used).  The recent-file and recent-project lists, the
// integer-list parser and the serial device choice for a load live here too,
// so tests can drive all of it without a window.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One root of the directory tree: what it is called, where it points and
// the tree's own state text (never written to the file).
struct TTreeRoot {
    QString title;
    QString path;
    QString state = QStringLiteral("0,1");
};

// Parses "1,2,-3": every comma-separated item keeps only '-' and digits and
// must convert; the first item that does not makes the parse fail, leaving
// the items before it in `values`.
bool parseIntegerList(const QString &text, std::vector<int> &values);
QString joinIntegerList(const std::vector<int> &values);

// `path` made absolute against the current folder and cleaned of "./" and
// "..": a remembered path must still name the same file when qon is started
// from another folder.  Empty stays empty.
QString absolutePath(const QString &path);

// Removes every entry equal to `path` (exact comparison, after making it
// absolute) and puts it first.
void addRecentEntry(QStringList &list, const QString &path);

class TQonSettings {
public:
    static constexpr int kRecentLimit = 10;
    static constexpr int kDefaultErrorListHeight = 150;
    // The toolkit's "system highlight colour" constant kept from older files.
    static constexpr int kSystemHighlightColour = -2147483635;

    TQonSettings();

    // ".qon.ini" in `home` (HOME when empty); the recovery file sits beside it.
    static QString settingsPath(const QString &home = {});
    static QString recoveryPath(const QString &home = {});

    // A missing file reads as all defaults.  Problems the user should hear
    // about (an unreadable Geometry) are returned as message texts.
    QStringList read(const QString &path);
    // Writes the whole file through a temporary file and a rename, so a crash
    // or a full disk never leaves a half-written settings file behind.
    bool write(const QString &path);
    // The text `write` puts into the file.
    QByteArray toIniText();

    // Serial device for a load: the tab's own device when devices are kept per
    // tab and it has one, else the override, else the last used one.
    QString getPort(const QString *tabPort) const;
    void setPort(QString *tabPort, const QString &device);

    int downloadBaud() const { return highSpeedDownload ? 230400 : 115200; }

    // [Main]
    QStringList recentFiles;
    QStringList recentProjects;
    QString editorFontName = QStringLiteral("Parallax");
    int editorFontSize = 12;
    std::vector<TTreeRoot> treeRoots;
    // top, left, height, width, tree splitter, panel splitter, error-list height
    std::optional<std::vector<int>> geometry;
    // character chart: left, top, width, height
    std::optional<std::vector<int>> fontGeometry;
    QString compilerPath;
    QString currentPath;
    QString overrideDevice;
    QString initialDevice;
    bool saveAsUTF8 = false;
    bool saveBeforeCompile = false;
    bool liveErrorMarks = true; // [Editor] LiveErrorMarks: check the program while typing
    bool statusBar = true;
    bool toolBar = true; // the toolbar under the menu bar is shown
    bool syntaxHighlight = true;
    bool lineNumbers = false;
    int editorColour = 16777215;
    int editorFontColour = 0;
    bool editorAntiAlias = false;
    int recoverySaveTimer = 0;
    int filterIndex = 1;
    int lastNewFile = 0;
    int openFilterIndex = 0;
    int projectFilterIndex = 0;
    QStringList compilerSearchPath;
    // [Editor]
    bool individualPorts = false;
    bool showChanges = true;
    int tabBehaviour = 2; // 0 standard, 1 smart, 2 Parallax tab stops
    int tabWidth = 8;
    std::vector<int> conTabs{2, 8, 16, 18, 32, 56, 80};
    std::vector<int> varTabs{2, 8, 22, 32, 56, 64, 80};
    std::vector<int> objTabs{2, 8, 16, 18, 32, 56, 80};
    std::vector<int> datTabs{8, 14, 24, 32, 48, 56, 80};
    std::vector<int> pubTabs{2, 4, 6, 8, 10, 32, 56, 80};
    int editMode = 1; // 1 insert, 2 overwrite
    bool overrideHighlightColour = false;
    int highlightColour = kSystemHighlightColour;
    QString templatePath;
    // [Compiler]
    int optimiseFlags = 0;
    bool infoMessage = false;
    bool warnMessage = false;
    bool highSpeedDownload = true;
    // [Project]
    QString projectName;
    bool openLastProject = false;
    // [Terminal1]
    QString terminalPreferences;
    // [CompilerList] written only while the listing window exists
    std::optional<int> listingFontSize;
    // [PropBasic]
    QString compilerBinary;

    // Not in the file: the -d device of this run.
    QString terminalDeviceOverride;
};
