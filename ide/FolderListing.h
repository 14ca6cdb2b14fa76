// What the directory panel shows, without the widgets: the tree roots, the
// path of a tree node, the folders and files of one folder, the file-list
// filter, and the letter search of the file list.
//
// Reading a folder may take long (a network mount, ten thousand entries), so
// `scanFolder` runs anywhere, stops as soon as its abort flag is set and
// reports how far it got; `TFolderScanner` runs scans on worker threads and
// hands the results back on the thread that owns it.  A folder that is
// missing, unreadable or vanishes half-way gives an empty result: nothing
// here throws.
#pragma once

#include "qonsettings.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

// --- tree roots and node paths -----------------------------------------------

// Roots from the flat list title, path, image text, title, path, ...; nothing
// when the count is not a multiple of three.
std::optional<std::vector<TTreeRoot>> rootsFromTriples(const QStringList &triples);
QStringList triplesFromRoots(const std::vector<TTreeRoot> &roots);
// The two image indices (normal, selected) of an image text such as "0,1".
std::optional<std::pair<int, int>> imageIndices(const QString &imageText);

// The folder of a node from the data of its chain, root first: the root's
// path, then each folder name joined with "/", without doubling the slash
// after a root that is "/" itself (or ends in "/").
QString nodePath(const QStringList &chain);
// True when `path` is `folder` or lies below it ("/ab" is not below "/a").
bool isPathWithin(const QString &path, const QString &folder);

// --- reading a folder ----------------------------------------------------------

struct TFolderOptions {
    bool showHidden = false; // folders whose name starts with "."
    bool showSelf = false;   // the "." entry
    bool showParent = false; // the ".." entry
    bool wantFiles = false;  // also list the files (for the file list)
    bool markExpandable = false; // find out which subfolders hold folders themselves
};

struct TFolderScan {
    bool readable = false; // the folder existed and could be listed
    bool aborted = false;  // the abort flag stopped the listing
    QStringList folders;   // the shown subfolder names, sorted
    std::vector<bool> expandable; // per folder, when asked for: it holds a shown folder
    QStringList files;     // the file names, unsorted, when asked for
};

// Lists `path`.  `entriesSeen` counts the entries read so far, for a progress
// display on another thread; `abort` stops the listing between two entries.
TFolderScan scanFolder(const QString &path, const TFolderOptions &options, const std::atomic_bool &abort,
                       std::atomic_int *entriesSeen = nullptr);

// --- the file list -----------------------------------------------------------

// The entries of the filter box, in order; entry 0 takes the keys of entries
// 1 to 5, the last entry takes every file.
const QStringList &fileFilterNames();
// Whether entry `filterIndex` keeps a file named `name` (extension compared in
// lower case); an index outside the entries keeps everything.
bool filterKeeps(int filterIndex, const QString &name);
// The kept names, sorted without regard to case.
QStringList filteredFileNames(const QStringList &names, int filterIndex);
// The first entry starting with `letter` (compared in upper case), or -1.
int entryForLetter(const QStringList &entries, QChar letter);

// --- scans on worker threads -----------------------------------------------------

// Runs folder scans on the thread pool.  Each result comes back through its
// callback on this object's thread, unless `abort` was called after the scan
// started.  While scans run, `progress` reports the entries read so far at
// most every 500 ms.
class TFolderScanner : public QObject {
    Q_OBJECT
public:
    using TDone = std::function<void(const TFolderScan &)>;

    explicit TFolderScanner(QObject *parent = nullptr);
    ~TFolderScanner() override;

    void start(const QString &path, const TFolderOptions &options, TDone done);
    // Stops the running scans; their callbacks never run.
    void abort();
    bool busy() const { return m_running > 0; }

signals:
    void progress(int entries);
    void busyChanged(bool busy);

private:
    void finished(QFutureWatcher<TFolderScan> *watcher, const std::shared_ptr<std::atomic_bool> &stop,
                  const TDone &done);

    // Shared with the workers, which may outlive this object by a few entries.
    std::shared_ptr<std::atomic_bool> m_abort;
    std::shared_ptr<std::atomic_int> m_entries;
    int m_running = 0;
    int m_reported = 0;
    QTimer *m_progressTimer = nullptr;
};
