/*
 * Builds the compiler preferences dialog as tabbed pages and converts between its widgets and a
 * TCompilerPrefValues. The constructor picks the pages by mode: global mode adds the Options page,
 * project mode adds the Defines and Pre-Compile pages instead, so the widget pointers of pages
 * never built stay null. setValues and values test those pointers before touching a page, and map
 * the optimisation list to flag bits by row, row i standing for bit i. The Add button goes through
 * a replaceable folder chooser, so the file dialog can be swapped out.
 */
#include "CompilerPref.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QVBoxLayout>

const QStringList &OptimisationNames()
{
    // The order is the bit order: row i is bit 1 << i, so the six names cover bits 0 to 5, and
    // inserting or moving a name shifts every later flag. The list is built once, on the first
    // call.
    static const QStringList names{
        "Fold Constants",
        "Eliminate unused SPIN methods",
        "Fold Constant/Unary pairs",
        "Generic \"Safe\" optimisations",
        "Fast Constants (Don't use ! to make constants smaller)",
        "Non-Parallax compatible Extensions",
    };
    return names;
}

TCompilerPrefs::TCompilerPrefs(QWidget *parent, const QString &projectFile)
    : QDialog(parent), m_projectMode(!projectFile.isEmpty())
{
    setObjectName("TCompilerPrefs");
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(m_projectMode ? "Project Options - " + QFileInfo(projectFile).fileName()
                                 : QString("Compiler Preferences"));
    // The default chooser opens the system folder dialog; setFolderChooser replaces it, and an
    // empty result means nothing was chosen.
    m_chooseFolder = [this] { return QFileDialog::getExistingDirectory(this, "Add Search Path"); };

    m_pages = new QTabWidget(this);
    m_pages->setObjectName("PageControl1");
    m_pages->addTab(searchPathPage(), "Search Paths");
    m_pages->addTab(optimisationPage(), "Optimisations");
    // The message and download options are global; the project pages serve
    // projects only.
    if (!m_projectMode)
        m_pages->addTab(optionsPage(), "Options");
    // Each page builder stores its widgets in the members, so the members of pages not built here
    // keep their nullptr.
    if (m_projectMode) {
        m_pages->addTab(definesPage(), "Defines");
        m_pages->addTab(preCompilePage(), "Pre-Compile Exec");
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
    resize(520, 360);
    // rect() already has the size set just above, so the dialog's centre lands on the parent's
    // centre.
    if (parent)
        move(parent->geometry().center() - rect().center());
}

QWidget *TCompilerPrefs::searchPathPage()
{
    auto *page = new QWidget;
    m_searchPaths = new QListWidget(page);
    m_searchPaths->setObjectName("SearchPaths");
    auto *add = new QPushButton("Add", page);
    add->setObjectName("AddPath");
    auto *remove = new QPushButton("Remove", page);
    remove->setObjectName("RemovePath");
    connect(add, &QPushButton::clicked, this, &TCompilerPrefs::addSearchPath);
    // Removes the selected folder; with no current item the pointer is null and the delete does
    // nothing.
    connect(remove, &QPushButton::clicked, this, [this] { delete m_searchPaths->currentItem(); });
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(page);
    layout->addWidget(m_searchPaths, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget *TCompilerPrefs::optimisationPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // The box is built in both modes so setValues and values need no null test; it is only hidden
    // in global mode.
    m_override = new QCheckBox("Override global compiler optimisations", page);
    m_override->setObjectName("ProjectOptimisations");
    m_override->setVisible(m_projectMode);
    layout->addWidget(m_override);
    auto *group = new QGroupBox("Compiler Optimisations", page);
    auto *groupLayout = new QVBoxLayout(group);
    m_optimisations = new QListWidget(group);
    m_optimisations->setObjectName("Optimisations");
    for (const QString &name : OptimisationNames()) {
        auto *item = new QListWidgetItem(name, m_optimisations);
        // Checkable but not selectable, so a click toggles the tick rather than moving a
        // selection.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    groupLayout->addWidget(m_optimisations);
    layout->addWidget(group, 1);
    return page;
}

QWidget *TCompilerPrefs::optionsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    m_doInfo = new QCheckBox("Generate compiler \"Info / Note\" messages", page);
    m_doInfo->setObjectName("DoInfo");
    m_doWarn = new QCheckBox("Generate compiler \"Warning\" messages", page);
    m_doWarn->setObjectName("DoWarn");
    m_highSpeed = new QCheckBox("High speed Propeller Download / Detect", page);
    m_highSpeed->setObjectName("HighSpeedDownload");
    layout->addWidget(m_doInfo);
    layout->addWidget(m_doWarn);
    layout->addWidget(m_highSpeed);
    layout->addStretch();
    return page;
}

QWidget *TCompilerPrefs::definesPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("One define per line; they apply when \"Non-Parallax compatible Extensions\" "
                                 "is ticked.",
                                 page));
    m_defines = new QPlainTextEdit(page);
    m_defines->setObjectName("Defines");
    auto *clear = new QPushButton("Clear", page);
    clear->setObjectName("ClearDefines");
    connect(clear, &QPushButton::clicked, m_defines, &QPlainTextEdit::clear);
    layout->addWidget(m_defines, 1);
    layout->addWidget(clear, 0, Qt::AlignLeft);
    return page;
}

QWidget *TCompilerPrefs::preCompilePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Pre-compile command and command line", page));
    m_preCompile = new QLineEdit(page);
    m_preCompile->setObjectName("PreCompileCmd");
    layout->addWidget(m_preCompile);
    layout->addWidget(new QLabel("Runs in the project's folder before every compile; a non-zero exit "
                                 "status stops the compile.",
                                 page));
    layout->addStretch();
    return page;
}

void TCompilerPrefs::addSearchPath()
{
    const QString folder = m_chooseFolder();
    if (!folder.isEmpty())
        m_searchPaths->addItem(folder);
}

void TCompilerPrefs::setValues(const TCompilerPrefValues &v)
{
    m_searchPaths->clear();
    // Clearing first makes the list match the given values instead of adding to what was shown.
    m_searchPaths->addItems(v.searchPaths);
    for (int i = 0; i < m_optimisations->count(); ++i)
        m_optimisations->item(i)->setCheckState(v.optimiseFlags & (1 << i) ? Qt::Checked : Qt::Unchecked);
    m_override->setChecked(v.overrideOptimisation);
    // The three option boxes exist only in global mode and are built together, so one test covers
    // all of them.
    if (m_doInfo) {
        m_doInfo->setChecked(v.doInfo);
        m_doWarn->setChecked(v.doWarn);
        m_highSpeed->setChecked(v.highSpeedDownload);
    }
    // The defines box and the command line exist only in project mode and are built together.
    if (m_defines) {
        m_defines->setPlainText(v.defines.join('\n'));
        m_preCompile->setText(v.preCompileCmd);
    }
}

TCompilerPrefValues TCompilerPrefs::values() const
{
    // Fields the current mode does not show keep the struct's defaults, so in project mode doInfo
    // and doWarn come back false and highSpeedDownload true.
    TCompilerPrefValues v;
    for (int i = 0; i < m_searchPaths->count(); ++i)
        v.searchPaths << m_searchPaths->item(i)->text();
    for (int i = 0; i < m_optimisations->count(); ++i)
        if (m_optimisations->item(i)->checkState() == Qt::Checked)
            v.optimiseFlags |= 1 << i;
    v.overrideOptimisation = m_override->isChecked();
    if (m_doInfo) {
        v.doInfo = m_doInfo->isChecked();
        v.doWarn = m_doWarn->isChecked();
        v.highSpeedDownload = m_highSpeed->isChecked();
    }
    if (m_defines) {
        // One define per line; a comma would split it in the project file,
        // so it separates defines as well.
        for (const QString &item : m_defines->toPlainText().split(QRegularExpression("[\n,]"))) {
            // Example: "A, B", an empty line and " C" give the defines A, B and C; blank pieces
            // are dropped.
            const QString define = item.trimmed();
            if (!define.isEmpty())
                v.defines << define;
        }
        // Surrounding spaces are dropped, so a command of only spaces is stored as empty.
        v.preCompileCmd = m_preCompile->text().trimmed();
    }
    return v;
}
