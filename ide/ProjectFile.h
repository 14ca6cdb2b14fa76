// Projects: the ".sprj" file and the open project's options.
//
// A project file is INI text.  [Main] holds the selected tab, the folder of
// the directory panel, the compiler options (search paths, defines, an
// optimisation set that may replace the global one, a command run before
// every compile) and NumSubs, the number of [FileN] sections that follow,
// one per saved tab with its top line, serial device and folded blocks.  A
// file is updated in place: [FileN] sections beyond NumSubs that an earlier
// save left behind stay and are ignored.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The compiler options of the open project.
struct TProjectOptions {
    // While present they replace the global search paths / are the defines.
    std::optional<QStringList> searchPath;
    std::optional<QStringList> defines;
    bool overrideOptimisation = false;
    int optimiseFlags = 0; // used only with overrideOptimisation
    QString preCompileCmd; // empty: none
};

// One tab as a project remembers it.
struct TProjectTab {
    QString fileName;
    int topLine = 0; // 1-based first visible line; 0 when not known
    QString deviceName;
    std::vector<int> folds; // 1-based first lines of the folded blocks
};

// What one project file holds.
struct TProjectContents {
    int selectedTab = 0;
    QString treePath;
    std::vector<TProjectTab> tabs;
    QString searchPath; // as written: paths joined with ","
    QString defines;    // likewise
    bool overrideOptimisation = false;
    int optimiseFlags = 0;
    QString preCompileCmd;
};

// True when the text carries the magic key, or [Main] NumSubs, TreePath or
// SearchPath.
bool IsProjectText(const QByteArray &text);

// The contents of a project file; `currentOptimiseFlags` stands in for a
// missing OptimiseFlags key.
TProjectContents ParseProjectText(const QByteArray &text, int currentOptimiseFlags);

// `existing` (the file as it is now, possibly empty) with every project key
// replaced by `contents`.
QByteArray UpdateProjectText(const QByteArray &existing, const TProjectContents &contents);

// Takes the file's options over: empty lists leave the ones in force.
void ApplyProjectOptions(const TProjectContents &contents, TProjectOptions &options);
// The options as a file stores them; the flags are 0 without the override.
void StoreProjectOptions(const TProjectOptions &options, TProjectContents &contents);

// "3,10," for lines 3 and 10; empty when nothing is folded.
QString FoldsText(const std::vector<int> &lines);
// The line numbers of a Folds value; items that are not numbers are skipped.
std::vector<int> ParseFolds(const QString &text);
