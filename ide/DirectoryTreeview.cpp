// The directory tree; see DirectoryTreeview.h.
#include "DirectoryTreeview.h"

#include <QDir>
#include <QHeaderView>
#include <QScrollBar>

namespace {

// Per-item data kept in column 0; a folder stores only its name, so its full path is rebuilt by
// walking up to its root.
constexpr int kDataRole = Qt::UserRole;       // root: its path; folder: its name
constexpr int kStateRole = Qt::UserRole + 1;  // the node's TFillState
// Folder nodes store -1 here, which makes showFolderIcon use the plain folder images.
constexpr int kRootImageRole = Qt::UserRole + 2; // a root's own image index, -1 for none
constexpr int kRootSelectedImageRole = Qt::UserRole + 3; // and when it is selected

} // namespace

TDirectoryTreeview::TDirectoryTreeview(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName("DirectoryTreeview1");
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAnimated(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The scanner belongs to the view; its progress and busy signals are passed on unchanged.
    m_scanner = new TFolderScanner(this);
    connect(m_scanner, &TFolderScanner::progress, this, &TDirectoryTreeview::progress);
    connect(m_scanner, &TFolderScanner::busyChanged, this, &TDirectoryTreeview::busyChanged);
    // Expanding reads the folder again, except while continueWalk expands a node it has just read,
    // which m_walking marks.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        showFolderIcon(item);
        if (!m_walking)
            fill(item);
    });
    connect(this, &QTreeWidget::itemCollapsed, this, &TDirectoryTreeview::showFolderIcon);
    // Both the old and the new current item are redrawn, because being selected changes a node's
    // icon.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current, QTreeWidgetItem *previous) {
        if (previous)
            showFolderIcon(previous);
        if (!current)
            return;
        showFolderIcon(current);
        emit selectedPathChanged(pathOf(current));
    });
}

bool TDirectoryTreeview::SetRoots(const QStringList &triples)
{
    emit beforeChange();
    // Aborting and raising the generation makes every callback of an earlier scan resolve to
    // nullptr in itemOf, so its result is dropped.
    m_scanner->abort();
    ++m_generation;
    m_wantedPath.clear();
    clear();
    const std::optional<std::vector<TTreeRoot>> roots = rootsFromTriples(triples);
    // Invalid triples leave an empty tree; beforeChange and afterChange are still emitted as a
    // pair.
    if (!roots) {
        if (m_message)
            m_message("Invalid root directories!");
        emit afterChange();
        return false;
    }
    for (const TTreeRoot &root : *roots) {
        auto *item = new QTreeWidgetItem(this, QStringList{root.title});
        item->setData(0, kDataRole, root.path);
        item->setData(0, kStateRole, Unread);
        const auto indices = imageIndices(root.state);
        // A root without images stores -1 and is drawn with the folder images.
        item->setData(0, kRootImageRole, indices ? indices->first : -1);
        item->setData(0, kRootSelectedImageRole, indices ? indices->second : -1);
        showFolderIcon(item);
        // Each root is read at once, so its expand button reflects its contents.
        fill(item);
    }
    emit afterChange();
    return true;
}

QString TDirectoryTreeview::pathOf(const QTreeWidgetItem *item) const
{
    QStringList chain;
    // Example: a root path "/home" above folders "a" and "b" gives the chain "/home", "a", "b",
    // which nodePath joins.
    for (const QTreeWidgetItem *node = item; node; node = node->parent())
        chain.prepend(node->data(0, kDataRole).toString());
    return nodePath(chain);
}

QString TDirectoryTreeview::SelectedPath() const
{
    const QTreeWidgetItem *item = currentItem();
    return item ? pathOf(item) : QString();
}

bool TDirectoryTreeview::busy() const
{
    return m_scanner->busy() || !m_wantedPath.isEmpty();
}

TDirectoryTreeview::TNodeKey TDirectoryTreeview::keyOf(const QTreeWidgetItem *item) const
{
    // The key holds the generation, the root's index and the folder names below it rather than a
    // pointer, so a node deleted before its scan ends is never touched.
    TNodeKey key{m_generation, -1, {}};
    const QTreeWidgetItem *node = item;
    for (; node->parent(); node = node->parent())
        key.names.prepend(node->data(0, kDataRole).toString());
    key.root = indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(node));
    return key;
}

QTreeWidgetItem *TDirectoryTreeview::itemOf(const TNodeKey &key) const
{
    // A key from before the last SetRoots matches nothing.
    if (key.generation != m_generation)
        return nullptr;
    QTreeWidgetItem *item = topLevelItem(key.root);
    for (const QString &name : key.names) {
        QTreeWidgetItem *next = nullptr;
        // A missing name sets item to null, and the later names then leave it null, so the result
        // is nullptr.
        for (int i = 0; item && i < item->childCount() && !next; ++i)
            if (item->child(i)->data(0, kDataRole).toString() == name)
                next = item->child(i);
        item = next;
    }
    return item;
}

void TDirectoryTreeview::fill(QTreeWidgetItem *item)
{
    // A node already being read does not start a second scan.
    if (item->data(0, kStateRole).toInt() == Reading)
        return;
    item->setData(0, kStateRole, Reading);
    // A copy of the public options, forced to list folders only and to mark which of them have
    // something below.
    TFolderOptions read = options;
    read.markExpandable = true;
    read.wantFiles = false;
    const TNodeKey key = keyOf(item);
    // The callback captures the key, not the item, and drops the result when the node is gone.
    m_scanner->start(pathOf(item), read, [this, key](const TFolderScan &scan) {
        if (QTreeWidgetItem *node = itemOf(key))
            applyScan(node, scan);
    });
}

// Keeps the nodes that are still there (with their own children and the
// selection), drops the vanished ones and adds the new ones.
void TDirectoryTreeview::applyScan(QTreeWidgetItem *item, const TFolderScan &scan)
{
    item->setData(0, kStateRole, Read);
    // Going backwards keeps the indices of the children not yet checked valid as takeChild removes
    // items.
    for (int i = item->childCount() - 1; i >= 0; --i)
        if (!scan.folders.contains(item->child(i)->data(0, kDataRole).toString()))
            delete item->takeChild(i);
    for (qsizetype i = 0; i < scan.folders.size(); ++i) {
        QTreeWidgetItem *child = nullptr;
        for (int c = 0; c < item->childCount() && !child; ++c)
            if (item->child(c)->data(0, kDataRole).toString() == scan.folders[i])
                child = item->child(c);
        if (!child)
            child = addFolderNode(item, scan.folders[i]);
        // The expandable flags run parallel to folders; a shorter vector counts the missing
        // entries as not expandable.
        const bool expandable = static_cast<std::size_t>(i) < scan.expandable.size() &&
                                scan.expandable[static_cast<std::size_t>(i)];
        // A node already read knows its children; the others show a button
        // exactly when there is something below them.
        if (child->data(0, kStateRole).toInt() != Read || child->childCount() == 0)
            child->setChildIndicatorPolicy(expandable ? QTreeWidgetItem::ShowIndicator
                                                      : QTreeWidgetItem::DontShowIndicator);
    }
    // Sorting after the additions puts new folders among the kept ones in name order.
    item->sortChildren(0, Qt::AscendingOrder);
    item->setChildIndicatorPolicy(item->childCount() > 0 ? QTreeWidgetItem::ShowIndicator
                                                         : QTreeWidgetItem::DontShowIndicator);
    // Resumes a SetPath walk that was waiting on this folder.
    continueWalk();
}

QTreeWidgetItem *TDirectoryTreeview::addFolderNode(QTreeWidgetItem *parent, const QString &name)
{
    auto *child = new QTreeWidgetItem(parent, QStringList{name});
    child->setData(0, kDataRole, name);
    child->setData(0, kStateRole, Unread);
    child->setData(0, kRootImageRole, -1);
    showFolderIcon(child);
    return child;
}

void TDirectoryTreeview::SetPath(const QString &path)
{
    // Example: "/a/b/" becomes "/a/b", the same form the walk compares node paths in; an empty
    // path cancels any pending walk.
    m_wantedPath = path.isEmpty() ? QString() : QDir::cleanPath(path);
    continueWalk();
}

QTreeWidgetItem *TDirectoryTreeview::childWithin(QTreeWidgetItem *item, const QString &path) const
{
    // Returns the first child whose folder contains the path, or nullptr when none does.
    for (int i = 0; i < item->childCount(); ++i)
        if (isPathWithin(path, pathOf(item->child(i))))
            return item->child(i);
    return nullptr;
}

void TDirectoryTreeview::continueWalk()
{
    if (m_wantedPath.isEmpty())
        return;
    QTreeWidgetItem *item = nullptr;
    // The walk starts at the first root whose folder contains the wanted path.
    for (int i = 0; i < topLevelItemCount() && !item; ++i)
        if (isPathWithin(m_wantedPath, pathOf(topLevelItem(i))))
            item = topLevelItem(i);
    while (item) {
        if (QDir::cleanPath(pathOf(item)) == m_wantedPath) {
            m_wantedPath.clear();
            setCurrentItem(item);
            ShowSelected();
            return;
        }
        // An unread folder is read first; applyScan then calls continueWalk and the walk starts
        // again from the roots.
        if (item->data(0, kStateRole).toInt() != Read) {
            fill(item); // the walk goes on when the folder has been read
            return;
        }
        QTreeWidgetItem *next = childWithin(item, m_wantedPath);
        if (next) {
            // The folder is already read, so the expand handler must not start a second scan of
            // it.
            m_walking = true;
            expandItem(item);
            m_walking = false;
        }
        item = next;
    }
    // Reached when no root or child contains the path, so the walk ends without changing the
    // selection.
    m_wantedPath.clear(); // no node holds the folder
}

void TDirectoryTreeview::ShowSelected()
{
    if (QTreeWidgetItem *item = currentItem()) {
        scrollToItem(item, QAbstractItemView::PositionAtCenter);
        horizontalScrollBar()->setValue(0); // names are read from their start
    }
}

void TDirectoryTreeview::forgetReads(QTreeWidgetItem *item)
{
    // A read cut off by the abort will not come back, so the node returns to Unread; left at
    // Reading, fill would refuse it on every later expand.
    if (item->data(0, kStateRole).toInt() == Reading)
        item->setData(0, kStateRole, Unread);
    for (int i = 0; i < item->childCount(); ++i)
        forgetReads(item->child(i));
}

void TDirectoryTreeview::Abort()
{
    m_scanner->abort();
    m_wantedPath.clear();
    for (int i = 0; i < topLevelItemCount(); ++i)
        forgetReads(topLevelItem(i));
}

// Reads again every folder whose children are on show.
void TDirectoryTreeview::refreshShown(QTreeWidgetItem *item)
{
    // Every visited node returns to Unread, so fill starts a new scan even for a node whose read
    // was still running.
    item->setData(0, kStateRole, Unread);
    // Roots count as shown whether expanded or not; a collapsed folder is marked Unread and read
    // again when it is next expanded.
    const bool shown = !item->parent() || item->isExpanded();
    for (int i = 0; i < item->childCount(); ++i)
        if (shown)
            refreshShown(item->child(i));
    if (shown)
        fill(item);
}

void TDirectoryTreeview::Refresh()
{
    // A walk still under way keeps its target; otherwise the current selection is restored once
    // the reads finish.
    const QString selected = m_wantedPath.isEmpty() ? SelectedPath() : m_wantedPath;
    for (int i = 0; i < topLevelItemCount(); ++i)
        refreshShown(topLevelItem(i));
    SetPath(selected);
}

QIcon TDirectoryTreeview::image(int index) const
{
    // An index out of range, including -1, gives an empty icon.
    return index >= 0 && static_cast<std::size_t>(index) < m_images.size() ? m_images[static_cast<std::size_t>(index)]
                                                                           : QIcon();
}

void TDirectoryTreeview::showFolderIcon(QTreeWidgetItem *item)
{
    const int rootImage = item->data(0, kRootImageRole).toInt();
    const bool selected = item == currentItem();
    // A root with its own images uses them; every other node shows the open or closed folder
    // image, each with a selected variant.
    if (!item->parent() && rootImage >= 0) {
        item->setIcon(0, image(selected ? item->data(0, kRootSelectedImageRole).toInt() : rootImage));
        return;
    }
    if (item->isExpanded())
        item->setIcon(0, image(selected ? FolderOpenSelectedImageIndex : FolderOpenImageIndex));
    else
        item->setIcon(0, image(selected ? FolderSelectedImageIndex : FolderImageIndex));
}
