// The directory panel at the left of the main window: the folder tree over
// the configured roots, the filter box and the sorted file list of the
// selected folder.  Folders are read on worker threads; a read that takes a
// while shows its progress under the list with a Stop button.  The selected
// folder is the settings' CurrentPath, which the file dialogs start in.
#include "qonmain.h"

#include "DirectoryTreeview.h"
#include "FolderListing.h"
#include "SplashScreenUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

QWidget *Tqonmainform::buildDirectoryPanel(QWidget *parent)
{
    HorizontalSplitter = new QSplitter(Qt::Vertical, parent);
    HorizontalSplitter->setObjectName("HorizontalSplitter");
    DirectoryTreeview1 = new TDirectoryTreeview(HorizontalSplitter);
    QStyle *look = style();
    const QIcon root = look->standardIcon(QStyle::SP_DriveHDIcon);
    const QIcon closed = look->standardIcon(QStyle::SP_DirClosedIcon);
    DirectoryTreeview1->setImages({root, root, closed, look->standardIcon(QStyle::SP_DirOpenIcon), closed});
    DirectoryTreeview1->setMessageHook([this](const QString &text) { notice(text); });
    DirectoryTreeview1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenuDirTree = new QMenu(this);
    PopupMenuDirTree->setObjectName("PopupMenuDirTree");
    addItem(PopupMenuDirTree, "RefreshDirTree", "Refresh", &Tqonmainform::RefreshDirTreeClick);
    connect(DirectoryTreeview1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopupMenuDirTree->exec(DirectoryTreeview1->viewport()->mapToGlobal(pos));
    });
    connect(DirectoryTreeview1, &TDirectoryTreeview::selectedPathChanged, this, &Tqonmainform::DirectoryTreeview1Click);
    // A click on the folder already shown reads it again (new files appear);
    // a click that changed the selection has started its read already.
    connect(DirectoryTreeview1, &QTreeWidget::itemClicked, this, [this] {
        if (!m_fileScanner->busy())
            PopulateFileSelectBox(m_settings.currentPath);
    });
    connect(DirectoryTreeview1, &TDirectoryTreeview::progress, this, &Tqonmainform::showListingProgress);

    auto *files = new QWidget(HorizontalSplitter);
    auto *filesLayout = new QVBoxLayout(files);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->setSpacing(2);
    FilterBox = new QComboBox(files);
    FilterBox->setObjectName("FilterBox");
    FilterBox->addItems(fileFilterNames());
    // The long entry names must not make the panel wide.
    FilterBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FilterBox->setMinimumContentsLength(8);
    ListBox1 = new QListWidget(files);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true); // keeps ten thousand names quick to lay out
    ListBox1->installEventFilter(this);
    m_listingRow = new QWidget(files);
    m_listingRow->setObjectName("ListingProgress");
    auto *rowLayout = new QHBoxLayout(m_listingRow);
    rowLayout->setContentsMargins(2, 0, 2, 0);
    m_listingLabel = new QLabel(m_listingRow);
    auto *stop = new QToolButton(m_listingRow);
    stop->setObjectName("StopListing");
    stop->setText("Stop");
    rowLayout->addWidget(m_listingLabel, 1);
    rowLayout->addWidget(stop);
    m_listingRow->hide();
    filesLayout->addWidget(FilterBox);
    filesLayout->addWidget(ListBox1, 1);
    filesLayout->addWidget(m_listingRow);
    HorizontalSplitter->setCollapsible(0, false);
    HorizontalSplitter->setCollapsible(1, false);
    HorizontalSplitter->setStretchFactor(1, 1); // the tree keeps its height

    m_fileScanner = new TFolderScanner(this);
    connect(m_fileScanner, &TFolderScanner::progress, this, &Tqonmainform::showListingProgress);
    const auto hideWhenIdle = [this](bool busy) {
        if (!busy && !m_fileScanner->busy() && !DirectoryTreeview1->busy())
            m_listingRow->hide();
    };
    connect(m_fileScanner, &TFolderScanner::busyChanged, this, hideWhenIdle);
    connect(DirectoryTreeview1, &TDirectoryTreeview::busyChanged, this, hideWhenIdle);
    connect(stop, &QToolButton::clicked, this, &Tqonmainform::stopListing);
    connect(FilterBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_settings.filterIndex = index;
        PopulateFileSelectBox(m_settings.currentPath);
    });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &Tqonmainform::ListBox1DblClick);
    connect(HorizontalSplitter, &QSplitter::splitterMoved, this, [this](int pos) { m_treeSplitterPos = pos; });
    return HorizontalSplitter;
}

// Start-up: the roots, the filter entry and the remembered folder.
void Tqonmainform::applyDirectorySettings()
{
    DirectoryTreeview1->SetRoots(triplesFromRoots(m_settings.treeRoots));
    {
        const QSignalBlocker quiet(FilterBox);
        FilterBox->setCurrentIndex(qBound(0, m_settings.filterIndex, int(FilterBox->count()) - 1));
    }
    if (!m_settings.currentPath.isEmpty())
        selectFolder(m_settings.currentPath);
}

void Tqonmainform::selectFolder(const QString &folder)
{
    m_settings.currentPath = folder;
    DirectoryTreeview1->SetPath(folder);
    PopulateFileSelectBox(folder);
}

void Tqonmainform::DirectoryTreeview1Click()
{
    const QString folder = DirectoryTreeview1->SelectedPath();
    // Selecting a folder from the program already filled the list.
    if (folder.isEmpty() || folder == m_fileListFolder)
        return;
    m_settings.currentPath = folder;
    PopulateFileSelectBox(folder);
}

bool Tqonmainform::fileListBusy() const
{
    return m_fileScanner->busy();
}

void Tqonmainform::PopulateFileSelectBox(const QString &folder)
{
    // Only the newest request counts: a click on another folder stops the
    // read of the previous one.
    m_fileScanner->abort();
    ListBox1->clear();
    m_fileListFolder = folder;
    if (folder.isEmpty())
        return;
    TFolderOptions options;
    options.wantFiles = true;
    m_fileScanner->start(folder, options, [this](const TFolderScan &scan) {
        const QStringList names = filteredFileNames(scan.files, FilterBox->currentIndex());
        ListBox1->setUpdatesEnabled(false);
        ListBox1->clear();
        ListBox1->addItems(names);
        ListBox1->setUpdatesEnabled(true);
    });
}

void Tqonmainform::ListBox1DblClick()
{
    const QListWidgetItem *item = ListBox1->currentItem();
    if (!item)
        return;
    QString name = item->text();
    name.remove('\r');
    name.remove('\n');
    const QString path = QDir(m_fileListFolder).filePath(name);
    // A file that vanished since the list was filled is simply not opened.
    if (QFileInfo(path).isFile())
        OpenFile(path, true);
}

void Tqonmainform::ListBox1KeyPress(QChar character)
{
    QStringList entries;
    for (int i = 0; i < ListBox1->count(); ++i)
        entries << ListBox1->item(i)->text();
    const int row = entryForLetter(entries, character);
    if (row < 0)
        return;
    ListBox1->setCurrentRow(row);
    // Up to three entries stay visible above the chosen one.
    ListBox1->scrollToItem(ListBox1->item(qMax(0, row - 3)), QAbstractItemView::PositionAtTop);
}

// Letters choose a file by its first character; Enter opens it.
bool Tqonmainform::directoryListKey(QObject *watched, QEvent *event)
{
    if (watched != ListBox1 || event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        ListBox1DblClick();
        return true;
    }
    const QString text = key->text();
    if (text.size() != 1 || !text[0].isPrint() || text[0].isSpace() ||
        (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        return false;
    ListBox1KeyPress(text[0]);
    return true;
}

void Tqonmainform::RefreshDirTreeClick()
{
    DirectoryTreeview1->Refresh();
    PopulateFileSelectBox(m_settings.currentPath);
}

void Tqonmainform::MenuPop2SelectDirClick()
{
    const TEditFile *file = tab(m_popupTab >= 0 ? m_popupTab : currentTabIndex());
    if (!file || !file->OnDisk)
        return;
    const QString folder = QFileInfo(file->FileName).absolutePath();
    if (QFileInfo(folder).isDir())
        selectFolder(folder);
}

void Tqonmainform::showListingProgress(int entries)
{
    if (auto *splash = qobject_cast<TSplashScreen *>(SplashScreen))
        splash->progressStep();
    m_listingLabel->setText("Reading folder... " + QString::number(entries) + " entries");
    m_listingRow->show();
}

void Tqonmainform::stopListing()
{
    DirectoryTreeview1->Abort();
    m_fileScanner->abort();
    m_listingRow->hide();
}
