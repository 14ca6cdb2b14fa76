// The directory panel's plain logic; see FolderListing.h.
#include "FolderListing.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// How often the progress timer compares the shared entry count with the last count it reported.
constexpr int kProgressIntervalMs = 500;

// The extension keys of filter entries 1 to 5.
const char *const kFilterKeys[] = {"spin", "pbas", "sprj", "binary", "eeprom"};
// Filter entries 1 to kKeyedEntries match kFilterKeys[index - 1]; kAnyFileEntry is the index of
// the last entry, which keeps every file.
constexpr int kKeyedEntries = 5;
constexpr int kAnyFileEntry = 6;

// Compares without regard to case and breaks ties case-sensitively, so names that differ only in
// case still get a fixed order: "ABC" sorts before "abc".
bool lessIgnoringCase(const QString &a, const QString &b)
{
    const int order = a.compare(b, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a < b;
}

// The "." and ".." entries follow their own switches, whatever showHidden says; any other name
// starting with "." is shown only when showHidden is set.
bool isShownFolder(const QString &name, const TFolderOptions &options)
{
    if (name == QLatin1String("."))
        return options.showSelf;
    if (name == QLatin1String(".."))
        return options.showParent;
    return options.showHidden || !name.startsWith('.');
}

// Links to folders are folders to the user, as in the file dialogs.
QDir::Filters folderFilters(bool wantFiles)
{
    // Hidden and System let every entry through, so isShownFolder, not the iterator, decides what
    // is shown.
    const QDir::Filters folders = QDir::Dirs | QDir::Hidden | QDir::System;
    return wantFiles ? folders | QDir::Files : folders;
}

// True when `path` holds a folder the tree would show.
bool holdsShownFolder(const QString &path, const TFolderOptions &options, const std::atomic_bool &abort)
{
    // Stops at the first shown folder, or gives false once abort is set, so a large folder costs
    // only as much reading as needed.
    QDirIterator it(path, folderFilters(false));
    while (it.hasNext() && !abort.load()) {
        it.next();
        if (isShownFolder(it.fileName(), options))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::vector<TTreeRoot>> rootsFromTriples(const QStringList &triples)
{
    // Five strings give nothing, six give two roots, and an empty list gives an empty vector
    // rather than nothing.
    if (triples.size() % 3 != 0)
        return std::nullopt;
    std::vector<TTreeRoot> roots;
    for (qsizetype i = 0; i < triples.size(); i += 3)
        roots.push_back({triples[i], triples[i + 1], triples[i + 2]});
    return roots;
}

QStringList triplesFromRoots(const std::vector<TTreeRoot> &roots)
{
    QStringList triples;
    for (const TTreeRoot &root : roots)
        triples << root.title << root.path << root.state;
    return triples;
}

// "0, 1" gives (0, 1); "0,1,2" fails on the count and "a,1" fails on the number, so both give
// nothing.
std::optional<std::pair<int, int>> imageIndices(const QString &imageText)
{
    const QStringList parts = imageText.split(',');
    if (parts.size() != 2)
        return std::nullopt;
    bool normalOk = false;
    bool selectedOk = false;
    const int normal = parts[0].trimmed().toInt(&normalOk);
    const int selected = parts[1].trimmed().toInt(&selectedOk);
    if (!normalOk || !selectedOk)
        return std::nullopt;
    return std::pair{normal, selected};
}

QString nodePath(const QStringList &chain)
{
    QString path;
    for (const QString &part : chain) {
        // "/" itself, or a root written with a trailing slash, needs no
        // separator of its own.
        if (!path.isEmpty() && !path.endsWith('/'))
            path += '/';
        path += part;
    }
    return path;
}

bool isPathWithin(const QString &path, const QString &folder)
{
    if (path == folder)
        return true;
    // Adding the slash turns "/a" into the prefix "/a/", which "/a/b" starts with but "/ab" does
    // not; a folder "/" already ends in a slash, so every absolute path lies within it.
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    return path.startsWith(prefix);
}

TFolderScan scanFolder(const QString &path, const TFolderOptions &options, const std::atomic_bool &abort,
                       std::atomic_int *entriesSeen)
{
    TFolderScan scan;
    const QFileInfo info(path);
    // An empty, missing, non-folder or unreadable path returns with readable still false and no
    // names.
    if (path.isEmpty() || !info.isDir() || !info.isReadable())
        return scan;
    scan.readable = true;
    QDirIterator it(path, folderFilters(options.wantFiles));
    while (it.hasNext()) {
        if (abort.load()) {
            scan.aborted = true;
            return scan;
        }
        it.next();
        // Every entry read is counted, including ones that are hidden or not shown, so progress
        // measures work done rather than names kept.
        if (entriesSeen)
            entriesSeen->fetch_add(1);
        const QString name = it.fileName();
        if (it.fileInfo().isDir()) {
            if (isShownFolder(name, options))
                scan.folders << name;
        } else if (options.wantFiles) {
            scan.files << name;
        }
    }
    // Folders are sorted before the expandable pass so that expandable[i] belongs to folders[i];
    // files stay unsorted until filteredFileNames sorts them.
    std::sort(scan.folders.begin(), scan.folders.end(), lessIgnoringCase);
    if (options.markExpandable)
        for (const QString &name : std::as_const(scan.folders)) {
            // An abort here returns with aborted set and expandable shorter than folders.
            if (abort.load()) {
                scan.aborted = true;
                return scan;
            }
            // Only real subfolders are probed; "." and ".." always get false.
            const bool below = name != QLatin1String(".") && name != QLatin1String("..");
            scan.expandable.push_back(below && holdsShownFolder(QDir(path).filePath(name), options, abort));
        }
    return scan;
}

const QStringList &fileFilterNames()
{
    // The order matters: filterKeeps goes by position, so entries 1 to 5 must line up with
    // kFilterKeys.
    static const QStringList names{
        "All Files (spin, pbas, sprj, binary, eeprom)",
        "Spin Files (*.spin)",
        "PropBasic Files (*.pbas)",
        "qon Project Files (*.sprj)",
        "Propeller Binary Images (*.binary)",
        "Propeller EEPROM Images (*.eeprom)",
        "All files (*.*)",
    };
    return names;
}

bool filterKeeps(int filterIndex, const QString &name)
{
    // Negative indices and kAnyFileEntry (6) or above keep everything.
    if (filterIndex < 0 || filterIndex >= kAnyFileEntry)
        return true;
    const qsizetype dot = name.lastIndexOf('.');
    // Takes the text after the last dot, in lower case: "Main.SPIN" gives "spin" and "a.b.eeprom"
    // gives "eeprom", while a name without a dot gives an empty extension that no key matches.
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (filterIndex == 0)
        return std::any_of(std::begin(kFilterKeys), std::end(kFilterKeys),
                           [&](const char *key) { return extension == QLatin1String(key); });
    // Index 2 compares with kFilterKeys[1]; the <= check keeps the array index in range.
    return filterIndex <= kKeyedEntries && extension == QLatin1String(kFilterKeys[filterIndex - 1]);
}

QStringList filteredFileNames(const QStringList &names, int filterIndex)
{
    QStringList kept;
    for (const QString &name : names)
        if (filterKeeps(filterIndex, name))
            kept << name;
    std::sort(kept.begin(), kept.end(), lessIgnoringCase);
    return kept;
}

int entryForLetter(const QStringList &entries, QChar letter)
{
    const QChar wanted = letter.toUpper();
    // A linear search that returns the first match and skips empty entries: with {"beta", "Alpha",
    // "apple"} and 'a' the result is 1.
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (!entries[i].isEmpty() && entries[i].front().toUpper() == wanted)
            return static_cast<int>(i);
    return -1;
}

// --- TFolderScanner ----------------------------------------------------------------

TFolderScanner::TFolderScanner(QObject *parent)
    : QObject(parent), m_abort(std::make_shared<std::atomic_bool>(false)),
      m_entries(std::make_shared<std::atomic_int>(0))
{
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressIntervalMs);
    // Emits only when the shared count changed since the last report, so an idle interval sends
    // nothing.
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        const int entries = m_entries->load();
        if (entries != m_reported) {
            m_reported = entries;
            emit progress(entries);
        }
    });
}

TFolderScanner::~TFolderScanner()
{
    // Each worker holds its own shared copy of the flag, so setting it here stops the workers even
    // after this object is gone.
    m_abort->store(true);
}

void TFolderScanner::start(const QString &path, const TFolderOptions &options, TDone done)
{
    // The count and the timer restart only when going from idle to busy; scans started while
    // others run share one count, and busyChanged fires once at each end of a busy period.
    if (m_running == 0) {
        m_entries->store(0);
        m_reported = 0;
        m_progressTimer->start();
        emit busyChanged(true);
    }
    ++m_running;
    auto *watcher = new QFutureWatcher<TFolderScan>(this);
    // The current flag is captured, so a later abort() that replaces m_abort still reaches this
    // scan through the old flag.
    const std::shared_ptr<std::atomic_bool> stop = m_abort;
    const std::shared_ptr<std::atomic_int> entries = m_entries;
    connect(watcher, &QFutureWatcher<TFolderScan>::finished, this,
            [this, watcher, stop, done = std::move(done)] { finished(watcher, stop, done); });
    watcher->setFuture(QtConcurrent::run([path, options, stop, entries] {
        return scanFolder(path, options, *stop, entries.get());
    }));
}

void TFolderScanner::finished(QFutureWatcher<TFolderScan> *watcher, const std::shared_ptr<std::atomic_bool> &stop,
                              const TDone &done)
{
    watcher->deleteLater();
    --m_running;
    // The running count drops even for aborted scans, so busy ends when the last scan finishes.
    if (m_running == 0) {
        m_progressTimer->stop();
        emit busyChanged(false);
    }
    // Checks the flag captured at start, not m_abort, so a scan that was aborted and followed by a
    // new one never delivers its stale result.
    if (!stop->load())
        done(watcher->result());
}

void TFolderScanner::abort()
{
    // Scans already running keep the old flag and end early; later ones get a
    // fresh flag.
    m_abort->store(true);
    m_abort = std::make_shared<std::atomic_bool>(false);
}
