/*
 * Converts between INI project text and TProjectContents through TIniFile, and between contents
 * and the open project's TProjectOptions. ParseProjectText reads [Main] and then the numbered
 * [FileN] sections. UpdateProjectText writes every project key into the existing text, so keys it
 * does not own survive. FoldsText and ParseFolds carry a tab's folded lines as a comma list.
 */
#include "ProjectFile.h"

#include "IniFile.h"

namespace {

// Defaults that mean "the key is absent" in the project-file check.
constexpr int kNoNumSubs = 999569;
// A key counts as present when reading it returns anything other than its default.
const char kNoTreePath[] = "invalidpatch&french";
const char kNoSearchPath[] = "gronkflibblewahoo";

QByteArray sectionName(std::size_t index)
{
    // Sections are 1-based: index 0 is "File1".
    return "File" + QByteArray::number(qulonglong(index + 1));
}

} // namespace

bool IsProjectText(const QByteArray &text)
{
    const TIniFile ini(text);
    // Any one of the four keys is enough to mark the text as a project.
    return ini.boolean("IamaqonProjectFile", "Iamthemagicnumber", false) ||
           ini.integer("Main", "NumSubs", kNoNumSubs) != kNoNumSubs ||
           ini.string("Main", "TreePath", kNoTreePath) != kNoTreePath ||
           ini.string("Main", "SearchPath", kNoSearchPath) != kNoSearchPath;
}

TProjectContents ParseProjectText(const QByteArray &text, int currentOptimiseFlags)
{
    const TIniFile ini(text);
    TProjectContents c;
    c.selectedTab = ini.integer("Main", "SelectedTab", 0);
    c.treePath = ini.string("Main", "TreePath", {});
    c.searchPath = ini.string("Main", "SearchPath", {});
    c.defines = ini.string("Main", "Defines", {});
    c.preCompileCmd = ini.string("Main", "PreCompileCmd", {});
    c.overrideOptimisation = ini.boolean("Main", "OverrideOptimisation", false);
    // A file without OptimiseFlags keeps the caller's current flags.
    c.optimiseFlags = ini.integer("Main", "OptimiseFlags", currentOptimiseFlags);
    // Sections are numbered without gaps: a NumSubs beyond the last one (a
    // hand-edited or damaged file) ends the list there.
    const int count = ini.integer("Main", "NumSubs", 0);
    for (int i = 0; i < count; ++i) {
        const QByteArray section = sectionName(std::size_t(i));
        // With NumSubs=3 but only File1 and File2 present, two tabs are read.
        if (!ini.hasSection(section.constData()))
            break;
        TProjectTab tab;
        tab.fileName = ini.string(section.constData(), "FileName", {});
        tab.topLine = ini.integer(section.constData(), "TopLine", 0);
        tab.deviceName = ini.string(section.constData(), "DeviceName", {});
        tab.folds = ParseFolds(ini.string(section.constData(), "Folds", {}));
        c.tabs.push_back(tab);
    }
    return c;
}

QByteArray UpdateProjectText(const QByteArray &existing, const TProjectContents &c)
{
    TIniFile ini(existing);
    // The magic key is written on every save, so IsProjectText recognises the file from then on.
    ini.write("IamaqonProjectFile", "Iamthemagicnumber", true);
    ini.write("Main", "SelectedTab", c.selectedTab);
    ini.write("Main", "TreePath", c.treePath);
    for (std::size_t i = 0; i < c.tabs.size(); ++i) {
        const QByteArray section = sectionName(i);
        const TProjectTab &tab = c.tabs[i];
        ini.write(section.constData(), "FileName", tab.fileName);
        ini.write(section.constData(), "TopLine", tab.topLine);
        ini.write(section.constData(), "DeviceName", tab.deviceName);
        ini.write(section.constData(), "Folds", FoldsText(tab.folds));
    }
    ini.write("Main", "SearchPath", c.searchPath);
    ini.write("Main", "Defines", c.defines);
    // Only File1 to FileN are rewritten; older sections beyond NumSubs stay in the text.
    ini.write("Main", "NumSubs", int(c.tabs.size()));
    ini.write("Main", "OverrideOptimisation", c.overrideOptimisation);
    // Without the override the flags are stored as 0.
    ini.write("Main", "OptimiseFlags", c.overrideOptimisation ? c.optimiseFlags : 0);
    ini.write("Main", "PreCompileCmd", c.preCompileCmd);
    return ini.text();
}

void ApplyProjectOptions(const TProjectContents &c, TProjectOptions &options)
{
    options.preCompileCmd = c.preCompileCmd;
    options.overrideOptimisation = c.overrideOptimisation;
    options.optimiseFlags = c.optimiseFlags;
    // Empty strings leave the options in force; "a,b" becomes ["a", "b"].
    if (!c.searchPath.isEmpty())
        options.searchPath = c.searchPath.split(',');
    if (!c.defines.isEmpty())
        options.defines = c.defines.split(',');
}

void StoreProjectOptions(const TProjectOptions &options, TProjectContents &c)
{
    // An absent list is stored as an empty string, which ApplyProjectOptions reads as leaving the
    // options in force.
    c.searchPath = options.searchPath ? options.searchPath->join(',') : QString();
    c.defines = options.defines ? options.defines->join(',') : QString();
    c.overrideOptimisation = options.overrideOptimisation;
    c.optimiseFlags = options.overrideOptimisation ? options.optimiseFlags : 0;
    c.preCompileCmd = options.preCompileCmd;
}

QString FoldsText(const std::vector<int> &lines)
{
    QString text;
    for (int line : lines)
        text += QString::number(line) + ',';
    return text;
}

std::vector<int> ParseFolds(const QString &text)
{
    std::vector<int> lines;
    // Skipping empty parts absorbs the trailing comma; "3,x,-1,10," gives [3, 10], since items
    // that are not numbers and lines below 1 are dropped.
    for (const QString &item : text.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int line = item.trimmed().toInt(&ok);
        if (ok && line > 0)
            lines.push_back(line);
    }
    return lines;
}
