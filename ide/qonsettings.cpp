// Reading and writing ".qon.ini".  The file is written anew from an empty
// INI text, which appends sections in the order their first key is written:
// that fixes the file layout as Main, Editor, Compiler, Project, Terminal1,
// CompilerList, PropBasic.
#include "qonsettings.h"

#include "IniFile.h"

#include <QDir>
#include <QFile>

namespace {

// Returns `def` only when the key is absent; a present key always yields what `parseIntegerList`
// collected, even if it failed. So "2,8,x" gives {2,8}, and an empty value gives an empty list.
std::vector<int> readTabs(const TIniFile &ini, const char *key, const std::vector<int> &def)
{
    auto v = ini.value("Editor", key);
    if (!v)
        return def;
    std::vector<int> stops;
    parseIntegerList(*v, stops);
    return stops;
}

} // namespace

bool parseIntegerList(const QString &text, std::vector<int> &values)
{
    values.clear();
    // Without skipping empty parts, `split` returns one part more than there are commas, so
    // `parts[i]` exists for every index. Empty text still counts as one item, and that empty item
    // fails to convert.
    const qsizetype items = text.count(',') + 1;
    const QStringList parts = text.split(',');
    for (qsizetype i = 0; i < items; ++i) {
        // Any character other than '-' and a digit is dropped, so " 12px" reads as 12. A '-' is
        // kept wherever it sits, so "1-2" keeps "1-2" and fails.
        QString digits;
        for (QChar c : parts[i])
            if (c == '-' || (c >= '0' && c <= '9'))
                digits += c;
        bool ok = false;
        const int n = digits.toInt(&ok);
        if (!ok)
            return false;
        values.push_back(n);
    }
    return true;
}

// Writes the items with no spaces, e.g. {2,8,16} becomes "2,8,16". An empty vector gives "", which
// `readTabs` reads back as an empty list.
QString joinIntegerList(const std::vector<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(',');
}

QString absolutePath(const QString &path)
{
    if (path.isEmpty())
        return path;
    // Relative paths are resolved against the process's current folder, e.g. "src/../a.spin" run
    // from /home/u gives "/home/u/a.spin". Absolute paths are only cleaned.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

void addRecentEntry(QStringList &list, const QString &path)
{
    // Matching is done on the absolute form, so "a.spin" and "./a.spin" collapse into one entry.
    // The list is not trimmed here; `toIniText` cuts it to `kRecentLimit`.
    const QString absolute = absolutePath(path);
    list.removeAll(absolute);
    list.prepend(absolute);
}

TQonSettings::TQonSettings()
{
    // This root stands until `read` finds a non-empty TreeRoots value, which replaces the whole
    // vector.
    treeRoots.push_back({QStringLiteral("Root"), QStringLiteral("/")});
}

QString TQonSettings::settingsPath(const QString &home)
{
    // With HOME unset or empty the result becomes "/.qon.ini", because the separator is appended
    // to the empty text.
    QString dir = home.isEmpty() ? qEnvironmentVariable("HOME") : home;
    if (!dir.endsWith('/'))
        dir += '/';
    return dir + QStringLiteral(".qon.ini");
}

QString TQonSettings::recoveryPath(const QString &home)
{
    QString path = settingsPath(home);
    // Drops the trailing "ini" and keeps the dot, so "/home/u/.qon.ini" becomes
    // "/home/u/.qon.recover".
    path.chop(3);
    return path + QStringLiteral("recover");
}

QStringList TQonSettings::read(const QString &path)
{
    QByteArray text;
    QFile file(path);
    // An unopenable file leaves `text` empty and adds nothing to `problems`.
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    const TIniFile ini(text);
    QStringList problems;

    // The list keys are assigned outright, while the scalars below pass their current value as the
    // fallback argument.
    recentFiles = ini.list("Main", "RecentFiles");
    recentProjects = ini.list("Main", "RecentProjects");
    editorFontName = ini.string("Main", "EditorFontName", editorFontName);
    editorFontSize = ini.integer("Main", "EditorFontSize", editorFontSize);
    const QStringList roots = ini.list("Main", "TreeRoots");
    if (!roots.isEmpty()) {
        treeRoots.clear();
        // The values are read as title, path pairs; an unpaired last item is ignored, e.g.
        // Root,/,Work gives one root. Each root's `state` keeps its default because it is not
        // stored.
        for (qsizetype i = 0; i + 1 < roots.size(); i += 2)
            treeRoots.push_back({roots[i], roots[i + 1]});
    }
    // A window's numbers, kept when enough of them read; a bad list adds the key's own
    // message.
    auto readGeometry = [&](const char *key, const QString &problem, std::size_t least,
                            std::optional<std::vector<int>> &into) {
        // A missing key leaves `into` untouched. A present key that fails to parse adds its
        // message but still keeps the values read before the bad item, as long as there are at
        // least `least` of them. Example: "1,2,3,4,5,6,x" reports a problem and keeps six numbers.
        // Too few numbers are silently ignored.
        if (auto g = ini.value("Main", key)) {
            std::vector<int> values;
            if (!parseIntegerList(*g, values))
                problems << problem;
            if (values.size() >= least)
                into = values;
        }
    };
    readGeometry("Geometry", QStringLiteral("Invalid .ini file"), 6, geometry);
    readGeometry("FontGeometry", QStringLiteral("Invalid .ini File"), 4, fontGeometry);
    compilerPath = ini.string("Main", "CompilerPath", compilerPath);
    currentPath = ini.string("Main", "CurrentPath", currentPath);
    overrideDevice = ini.string("Main", "OverrideDevice", overrideDevice);
    initialDevice = ini.string("Main", "InitialDevice", initialDevice);
    saveAsUTF8 = ini.boolean("Main", "SaveAsUTF8", saveAsUTF8);
    saveBeforeCompile = ini.boolean("Main", "SaveBeforeCompile", saveBeforeCompile);
    liveErrorMarks = ini.boolean("Editor", "LiveErrorMarks", liveErrorMarks);
    statusBar = ini.boolean("Main", "StatusBar", statusBar);
    toolBar = ini.boolean("Main", "ToolBar", toolBar);
    syntaxHighlight = ini.boolean("Main", "SyntaxHighlight", syntaxHighlight);
    lineNumbers = ini.boolean("Main", "LineNumbers", lineNumbers);
    individualPorts = ini.boolean("Editor", "IndividualPorts", individualPorts);
    showChanges = ini.boolean("Editor", "ShowChanges", showChanges);
    editorColour = ini.integer("Main", "EditorColour", editorColour);
    editorFontColour = ini.integer("Main", "EditorFontColour", editorFontColour);
    editorAntiAlias = ini.boolean("Main", "EditorAntiAlias", editorAntiAlias);
    optimiseFlags = ini.integer("Compiler", "OptimiseFlags", optimiseFlags);
    recoverySaveTimer = ini.integer("Main", "RecoverySaveTimer", recoverySaveTimer);
    projectName = ini.string("Project", "ProjectName", projectName);
    openLastProject = ini.boolean("Project", "OpenLastProject", openLastProject);
    tabBehaviour = ini.integer("Editor", "TabBehaviour", tabBehaviour);
    tabWidth = ini.integer("Editor", "TabWidth", tabWidth);
    conTabs = readTabs(ini, "CONTabs", conTabs);
    varTabs = readTabs(ini, "VARTabs", varTabs);
    objTabs = readTabs(ini, "OBJTabs", objTabs);
    datTabs = readTabs(ini, "DATTabs", datTabs);
    pubTabs = readTabs(ini, "PUBTabs", pubTabs);
    infoMessage = ini.boolean("Compiler", "InfoMessage", infoMessage);
    warnMessage = ini.boolean("Compiler", "WarnMessage", warnMessage);
    editMode = ini.integer("Editor", "EditMode", editMode);
    highSpeedDownload = ini.boolean("Compiler", "HighSpeedDownload", highSpeedDownload);
    overrideHighlightColour = ini.boolean("Editor", "OverrideHighlightColour", overrideHighlightColour);
    highlightColour = ini.integer("Editor", "HighlightColour", highlightColour);
    filterIndex = ini.integer("Main", "FilterIndex", filterIndex);
    lastNewFile = ini.integer("Main", "LastNewFile", lastNewFile);
    openFilterIndex = ini.integer("Main", "OpenFilterIndex", openFilterIndex);
    projectFilterIndex = ini.integer("Main", "ProjectFilterIndex", projectFilterIndex);
    terminalPreferences = ini.string("Terminal1", "Preferences", terminalPreferences);
    // Only the key's presence sets the optional, so a file without [CompilerList] leaves it unset
    // and `toIniText` then writes no such section.
    if (ini.value("CompilerList", "FontSize"))
        listingFontSize = ini.integer("CompilerList", "FontSize", 12);
    compilerSearchPath = ini.list("Main", "CompilerSearchPath");
    compilerBinary = ini.string("PropBasic", "CompilerBinary", compilerBinary);
    templatePath = ini.string("Editor", "TemplatePath", templatePath);
    return problems;
}

QByteArray TQonSettings::toIniText()
{
    // Trims the members themselves, so calling this changes the object. The kept entries are the
    // first ones, which `addRecentEntry` makes the most recent.
    while (recentFiles.size() > kRecentLimit)
        recentFiles.removeLast();
    while (recentProjects.size() > kRecentLimit)
        recentProjects.removeLast();

    TIniFile ini;
    ini.writeList("Main", "RecentFiles", recentFiles);
    ini.writeList("Main", "RecentProjects", recentProjects);
    ini.write("Main", "EditorFontName", editorFontName);
    ini.write("Main", "EditorFontSize", editorFontSize);
    QStringList roots;
    // Flattened into title, path pairs to match how `read` splits them; `state` is not written.
    for (const TTreeRoot &root : treeRoots)
        roots << root.title << root.path;
    ini.write("Main", "TreeRoots", roots.join(','));
    // An unset `geometry` writes no key, so a file whose Geometry was missing or too short keeps
    // it absent on the next save.
    if (geometry)
        ini.write("Main", "Geometry", joinIntegerList(*geometry));
    if (fontGeometry)
        ini.write("Main", "FontGeometry", joinIntegerList(*fontGeometry));
    ini.write("Main", "CompilerPath", compilerPath);
    ini.write("Main", "CurrentPath", currentPath);
    ini.write("Main", "OverrideDevice", overrideDevice);
    ini.write("Main", "InitialDevice", initialDevice);
    ini.write("Main", "SaveAsUTF8", saveAsUTF8);
    ini.write("Main", "SaveBeforeCompile", saveBeforeCompile);
    ini.write("Main", "StatusBar", statusBar);
    ini.write("Main", "ToolBar", toolBar);
    ini.write("Main", "SyntaxHighlight", syntaxHighlight);
    ini.write("Main", "LineNumbers", lineNumbers);
    ini.write("Editor", "IndividualPorts", individualPorts);
    ini.write("Editor", "ShowChanges", showChanges);
    ini.write("Main", "EditorColour", editorColour);
    ini.write("Main", "EditorFontColour", editorFontColour);
    ini.write("Main", "EditorAntiAlias", editorAntiAlias);
    ini.write("Compiler", "OptimiseFlags", optimiseFlags);
    ini.write("Main", "RecoverySaveTimer", recoverySaveTimer);
    ini.write("Project", "ProjectName", projectName);
    ini.write("Project", "OpenLastProject", openLastProject);
    ini.write("Editor", "TabBehaviour", tabBehaviour);
    ini.write("Editor", "TabWidth", tabWidth);
    ini.write("Editor", "CONTabs", joinIntegerList(conTabs));
    ini.write("Editor", "VARTabs", joinIntegerList(varTabs));
    ini.write("Editor", "OBJTabs", joinIntegerList(objTabs));
    ini.write("Editor", "DATTabs", joinIntegerList(datTabs));
    ini.write("Editor", "PUBTabs", joinIntegerList(pubTabs));
    ini.write("Compiler", "InfoMessage", infoMessage);
    ini.write("Compiler", "WarnMessage", warnMessage);
    ini.write("Editor", "EditMode", editMode);
    ini.write("Compiler", "HighSpeedDownload", highSpeedDownload);
    ini.write("Editor", "OverrideHighlightColour", overrideHighlightColour);
    ini.write("Editor", "HighlightColour", highlightColour);
    ini.write("Main", "FilterIndex", filterIndex);
    ini.write("Main", "LastNewFile", lastNewFile);
    ini.write("Main", "OpenFilterIndex", openFilterIndex);
    ini.write("Main", "ProjectFilterIndex", projectFilterIndex);
    ini.write("Terminal1", "Preferences", terminalPreferences);
    if (listingFontSize)
        ini.write("CompilerList", "FontSize", *listingFontSize);
    ini.writeList("Main", "CompilerSearchPath", compilerSearchPath);
    ini.write("PropBasic", "CompilerBinary", compilerBinary);
    ini.write("Editor", "TemplatePath", templatePath);
    // Written only when switched off, so a file with the defaults keeps its classic keys.
    if (!liveErrorMarks)
        ini.write("Editor", "LiveErrorMarks", liveErrorMarks);
    return ini.text();
}

bool TQonSettings::write(const QString &path)
{
    // The text comes from `toIniText`, so saving also trims the recent lists held in memory.
    return WriteFileAtomically(path, toIniText());
}

QString TQonSettings::getPort(const QString *tabPort) const
{
    // A tab's device wins only when per-tab devices are on and the tab has a non-empty one. A null
    // `tabPort` skips it. Example: individual ports on, tab "" and no override gives
    // `initialDevice`.
    if (individualPorts && tabPort && !tabPort->isEmpty())
        return *tabPort;
    return overrideDevice.isEmpty() ? initialDevice : overrideDevice;
}

void TQonSettings::setPort(QString *tabPort, const QString &device)
{
    // Mirrors `getPort`: a tab that already owns a device gets the new one and the global fields
    // stay as they are. A tab with an empty device is left empty and the global choice is updated
    // instead.
    if (individualPorts && tabPort && !tabPort->isEmpty()) {
        *tabPort = device;
        return;
    }
    // An override is only replaced, never created, while `initialDevice` always follows the new
    // device. So `getPort` returns `device` afterwards either way.
    if (!overrideDevice.isEmpty())
        overrideDevice = device;
    initialDevice = device;
}
