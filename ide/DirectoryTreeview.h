// TDirectoryTreeview: the folder tree of the directory panel over a set of
// root folders.
//
// Nodes are filled lazily: a node's folder is read when the node is shown or
// expanded, and the read also tells which of its subfolders hold folders, so
// the expand buttons are right before those are read.  Reads run on worker
// threads (`TFolderScanner`), so a huge or slow folder never stops the
// window; results that arrive for a node that is gone are dropped.  Set path
// walks down to a folder as the nodes on the way get filled.
#pragma once

#include "FolderListing.h"

#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <vector>

class TDirectoryTreeview : public QTreeWidget {
    Q_OBJECT
public:
    explicit TDirectoryTreeview(QWidget *parent = nullptr);

    // The five images (root, root selected, folder selected, folder open,
    // folder closed in the main window) that the indices below pick from.
    void setImages(std::vector<QIcon> images) { m_images = std::move(images); }
    int FolderImageIndex = 4;
    int FolderOpenImageIndex = 3;
    int FolderSelectedImageIndex = 2;
    int FolderOpenSelectedImageIndex = 3;
    TFolderOptions options; // ShowHidden, ShowSelf, ShowParent

    // Shown when roots do not come in triples.
    void setMessageHook(std::function<void(const QString &)> hook) { m_message = std::move(hook); }

    // Rebuilds the tree from title, path, image text triples; false (with the
    // message, and an empty tree) when the count is not a multiple of three.
    bool SetRoots(const QStringList &triples);
    // The folder of the selected node, or empty.
    QString SelectedPath() const;
    // Expands the tree down to `path` and selects its node, as fast as the
    // folders on the way can be read.  Nothing changes when no root holds it.
    void SetPath(const QString &path);
    // Scrolls the selected node into the middle of the view.
    void ShowSelected();
    // Reads the shown folders again and keeps the selection.
    void Refresh();
    // Stops every read in progress.
    void Abort();
    // A read or a walk to a path is in progress.
    bool busy() const;
    QString pathOf(const QTreeWidgetItem *item) const;

signals:
    void beforeChange();
    void afterChange();
    void progress(int entries);
    void busyChanged(bool busy);
    // The selection moved to the node of `path`.
    void selectedPathChanged(const QString &path);

private:
    enum TFillState { Unread, Reading, Read };
    // Where a node sits: its root's index and the folder names below it.
    struct TNodeKey {
        int generation;
        int root;
        QStringList names;
    };

    TNodeKey keyOf(const QTreeWidgetItem *item) const;
    QTreeWidgetItem *itemOf(const TNodeKey &key) const;
    void fill(QTreeWidgetItem *item);
    void applyScan(QTreeWidgetItem *item, const TFolderScan &scan);
    QTreeWidgetItem *addFolderNode(QTreeWidgetItem *parent, const QString &name);
    void continueWalk();
    QTreeWidgetItem *childWithin(QTreeWidgetItem *item, const QString &path) const;
    void forgetReads(QTreeWidgetItem *item);
    void refreshShown(QTreeWidgetItem *item);
    void showFolderIcon(QTreeWidgetItem *item);
    QIcon image(int index) const;

    TFolderScanner *m_scanner = nullptr;
    std::vector<QIcon> m_images;
    std::function<void(const QString &)> m_message;
    int m_generation = 0;    // bumped by every SetRoots, so late results are dropped
    QString m_wantedPath;    // the folder SetPath is still walking to
    bool m_walking = false;  // the walk itself expands nodes: no extra reads
};
