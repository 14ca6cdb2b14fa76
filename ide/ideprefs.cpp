// The IDE preferences dialog; see ideprefs.h.
#include "ideprefs.h"

#include <Qsci/qsciscintilla.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Captions of the three tab-key radio buttons. A caption's index is the value stored in
// tabBehaviour, from 0 to 2.
const char *const kTabBehaviourNames[] = {"Standard Tabs", "Smart Tabs", "Parallax Tabs"};

// Creates a push button owned by parent and gives it an object name, so it can be looked up with
// findChild.
QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QCheckBox *checkBox(const QString &caption, const char *name, QWidget *parent)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

// The width of one character in a fresh editor, as the editor lays text out.
int measureEditorCharWidth(const std::optional<QFont> &font)
{
    // A temporary editor is built for each call and destroyed on return. Without a font it
    // measures with the editor's default font.
    QsciScintilla editor;
    if (font)
        editor.setFont(*font);
    // SCI_TEXTWIDTH gives the pixel width of "M" in the default style, so the result depends on
    // the font that was set.
    return static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH,
                                                 QsciScintillaBase::STYLE_DEFAULT, "M"));
}

} // namespace

// Real dialogs back most hooks. configurePorts returns the device unchanged and probePropBasic
// always returns nothing, so with these hooks a browsed compiler file is never accepted.
TFIdePrefs::Hooks TFIdePrefs::systemHooks(QWidget *parent)
{
    Hooks hooks;
    hooks.chooseFolder = [parent](const QString &start) {
        return QFileDialog::getExistingDirectory(parent, "Select Directory", start);
    };
    hooks.chooseFile = [parent](const QString &start) {
        return QFileDialog::getOpenFileName(parent, "PropBasic compiler binary location", start);
    };
    hooks.chooseFont = [parent](const QFont &current) -> std::optional<QFont> {
        bool ok = false;
        // A cancelled font dialog leaves ok false, which is returned as nullopt so the caller
        // keeps its current font.
        const QFont font = QFontDialog::getFont(&ok, current, parent, "Editor Font");
        return ok ? std::optional(font) : std::nullopt;
    };
    hooks.chooseColour = [parent](const QColor &current, const QString &title) -> std::optional<QColor> {
        const QColor colour = QColorDialog::getColor(current, parent, title);
        // QColorDialog returns an invalid colour on cancel, which is mapped to nullopt.
        return colour.isValid() ? std::optional(colour) : std::nullopt;
    };
    hooks.configurePorts = [](const QString &device) { return device; };
    hooks.probePropBasic = [](const QString &) { return std::optional<QString>(); };
    hooks.message = [parent](const QString &text) { QMessageBox::information(parent, "qon", text); };
    hooks.editorCharWidth = measureEditorCharWidth;
    return hooks;
}

TFIdePrefs::TFIdePrefs(QWidget *parent, Hooks hooks) : QDialog(parent), m_hooks(std::move(hooks))
{
    setObjectName("TFIdePrefs");
    setModal(true);
    setWindowTitle("IDE Preferences");
    // Each page builder stores its controls in members. Those controls hold widget defaults until
    // setValues fills them.
    m_pages = new QTabWidget(this);
    m_pages->setObjectName("PageControl1");
    m_pages->addTab(editorPathsPage(), "Editor Paths");
    m_pages->addTab(fontsPage(), "Fonts and Colours");
    m_pages->addTab(idePage(), "IDE Preferences");
    m_pages->addTab(tabStopsPage(), "Tab Stops");
    m_pages->addTab(propBasicPage(), "PropBasic");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Only a Close button exists, and it rejects the dialog. The edits are read back through
    // values(), not applied here.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
    resize(560, 420);
    // With a parent, the dialog is centred over the parent's geometry, using the 560 by 420 size
    // set just above.
    if (parent)
        move(parent->geometry().center() - rect().center());
}

QWidget *TFIdePrefs::editorPathsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("Directory Tree Root Paths", page));
    // Two columns, title and path. Whole rows are selected so that Remove acts on the row holding
    // the current cell.
    m_roots = new QTableWidget(0, 2, page);
    m_roots->setObjectName("TreeRoots");
    m_roots->setHorizontalHeaderLabels({"Title", "Path"});
    m_roots->horizontalHeader()->setStretchLastSection(true);
    m_roots->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cell edits mark the roots as changed. m_filling suppresses the signals that setValues causes
    // while it inserts rows.
    connect(m_roots, &QTableWidget::itemChanged, this, [this] {
        if (!m_filling)
            m_rootsChanged = true;
    });
    auto *row = new QHBoxLayout;
    QPushButton *add = button("Add", "AddRoot", page);
    QPushButton *remove = button("Remove", "RemoveRoot", page);
    connect(add, &QPushButton::clicked, this, &TFIdePrefs::addRootClick);
    connect(remove, &QPushButton::clicked, this, &TFIdePrefs::removeRootClick);
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch();
    layout->addWidget(m_roots, 1);
    layout->addLayout(row);
    return page;
}

QWidget *TFIdePrefs::fontsPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *row = new QHBoxLayout;
    QPushButton *font = button("Editor Font", "EditorFont", page);
    QPushButton *editorColour = button("Editor Colour", "EditorColour", page);
    QPushButton *fontColour = button("Font Colour", "FontColour", page);
    connect(font, &QPushButton::clicked, this, &TFIdePrefs::editorFontClick);
    connect(editorColour, &QPushButton::clicked, this, &TFIdePrefs::editorColourClick);
    connect(fontColour, &QPushButton::clicked, this, &TFIdePrefs::fontColourClick);
    row->addWidget(font);
    row->addWidget(editorColour);
    row->addWidget(fontColour);
    row->addStretch();
    layout->addLayout(row);
    m_syntax = checkBox("Enable Colour Syntax Highlighting", "SyntaxHighlight", page);
    m_antiAlias = checkBox("Anti alias Editor font", "AntiAlias", page);
    m_overrideHighlight = checkBox("Override OS Highlight Colour", "OverrideHighlightColour", page);
    m_highlightButton = button("Select Colour", "HighlightColour", page);
    // The highlight button starts disabled. The toggled connection below then keeps it usable only
    // while the override box is ticked.
    m_highlightButton->setEnabled(false);
    connect(m_overrideHighlight, &QCheckBox::toggled, m_highlightButton, &QWidget::setEnabled);
    connect(m_highlightButton, &QPushButton::clicked, this, &TFIdePrefs::highlightColourClick);
    // Toggling anti-aliasing redraws the sample with the new style strategy.
    connect(m_antiAlias, &QCheckBox::toggled, this, &TFIdePrefs::showSample);
    layout->addWidget(m_syntax);
    layout->addWidget(m_antiAlias);
    auto *highlight = new QHBoxLayout;
    highlight->addWidget(m_overrideHighlight);
    highlight->addWidget(m_highlightButton);
    highlight->addStretch();
    layout->addLayout(highlight);
    // A read-only line that showSample restyles with the chosen font, background and text colour.
    m_sample = new QLineEdit("Editor Font Sample", page);
    m_sample->setObjectName("FontSample");
    m_sample->setReadOnly(true);
    layout->addWidget(m_sample);
    layout->addStretch();
    return page;
}

QWidget *TFIdePrefs::idePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *form = new QFormLayout;
    m_timedSave = checkBox("Timed recovery save", "TimedSave", page);
    m_saveInterval = new QSpinBox(page);
    m_saveInterval->setObjectName("SaveInterval");
    // The spin box holds its value within the kSaveInterval range and is enabled only while timed
    // saving is ticked, through the toggled connection below.
    m_saveInterval->setRange(kSaveIntervalMinimum, kSaveIntervalMaximum);
    m_saveInterval->setEnabled(false);
    connect(m_timedSave, &QCheckBox::toggled, m_saveInterval, &QWidget::setEnabled);
    m_tabSize = new QSpinBox(page);
    m_tabSize->setObjectName("TabSize");
    // The tab size is held within kTabSizeMinimum to kTabSizeMaximum by the widget itself.
    m_tabSize->setRange(kTabSizeMinimum, kTabSizeMaximum);
    layout->addWidget(m_timedSave);
    form->addRow("Save interval (in minutes)", m_saveInterval);
    form->addRow("Tab Size (Default 8)", m_tabSize);
    layout->addLayout(form);
    QPushButton *ports = button("Configure Ports", "ConfigurePorts", page);
    connect(ports, &QPushButton::clicked, this, &TFIdePrefs::configurePortsClick);
    layout->addWidget(ports, 0, Qt::AlignLeft);
    m_utf8 = checkBox("Save as UTF8", "SaveAsUTF8", page);
    m_saveBeforeCompile = checkBox("Save Before Compile", "SaveBeforeCompile", page);
    m_liveErrorMarks = checkBox("Mark errors while typing", "LiveErrorMarks", page);
    m_individualPorts = checkBox("Allow an individual port per edit tab", "IndividualPorts", page);
    m_openLastProject = checkBox("Re-open last active project on startup", "OpenLastProject", page);
    for (QCheckBox *c : {m_utf8, m_saveBeforeCompile, m_liveErrorMarks, m_individualPorts, m_openLastProject})
        layout->addWidget(c);
    auto *group = new QGroupBox("Tab key behaviour", page);
    group->setObjectName("TabBehaviour");
    auto *groupLayout = new QHBoxLayout(group);
    // The button group makes the three radio buttons exclusive and gives each its index as id,
    // matching kTabBehaviourNames.
    auto *exclusive = new QButtonGroup(group);
    for (int i = 0; i < 3; ++i) {
        m_tabBehaviour[i] = new QRadioButton(kTabBehaviourNames[i], group);
        exclusive->addButton(m_tabBehaviour[i], i);
        groupLayout->addWidget(m_tabBehaviour[i]);
    }
    layout->addWidget(group);
    layout->addWidget(new QLabel("New file template directory", page));
    auto *row = new QHBoxLayout;
    m_templatePath = new QLineEdit(page);
    m_templatePath->setObjectName("TemplatePath");
    QPushButton *browse = button("Browse", "TemplateBrowse", page);
    connect(browse, &QPushButton::clicked, this, &TFIdePrefs::templateBrowseClick);
    row->addWidget(m_templatePath, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

QLineEdit *TFIdePrefs::tabStopField(QWidget *page, const char *name)
{
    auto *field = new QLineEdit(page);
    field->setObjectName(name);
    return field;
}

QWidget *TFIdePrefs::tabStopsPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    // Each field holds the tab-stop text for one section as typed. It is stored as it stands, with
    // no parsing here.
    m_conTabs = tabStopField(page, "CONTabs");
    m_varTabs = tabStopField(page, "VARTabs");
    m_objTabs = tabStopField(page, "OBJTabs");
    m_datTabs = tabStopField(page, "DATTabs");
    m_pubTabs = tabStopField(page, "PUBTabs");
    form->addRow("CON Tab stops", m_conTabs);
    form->addRow("VAR Tab stops", m_varTabs);
    form->addRow("OBJ Tab stops", m_objTabs);
    form->addRow("DAT Tab stops", m_datTabs);
    form->addRow("PUB/PRI Tab stops", m_pubTabs);
    return page;
}

QWidget *TFIdePrefs::propBasicPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel("PropBasic compiler binary location", page));
    auto *row = new QHBoxLayout;
    m_compilerBinary = new QLineEdit(page);
    m_compilerBinary->setObjectName("CompilerBinary");
    QPushButton *browse = button("Browse", "PropBasicBrowse", page);
    connect(browse, &QPushButton::clicked, this, &TFIdePrefs::propBasicBrowseClick);
    row->addWidget(m_compilerBinary, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    layout->addStretch();
    return page;
}

void TFIdePrefs::setValues(const TIdePrefValues &v)
{
    // m_values keeps every field, including those with no control (font name and size, colours,
    // override device), so values() can pass them through unchanged.
    m_values = v;
    // m_filling blocks the itemChanged handler while rows are inserted, and m_rootsChanged is
    // reset afterwards, so only later user edits count as changes.
    m_filling = true;
    // Old rows are removed first, so calling setValues twice does not duplicate the roots.
    m_roots->setRowCount(0);
    for (const auto &[title, path] : v.rootRows) {
        const int row = m_roots->rowCount();
        m_roots->insertRow(row);
        m_roots->setItem(row, 0, new QTableWidgetItem(title));
        m_roots->setItem(row, 1, new QTableWidgetItem(path));
    }
    m_filling = false;
    m_rootsChanged = false;
    m_syntax->setChecked(v.syntaxHighlight);
    m_antiAlias->setChecked(v.antiAlias);
    m_overrideHighlight->setChecked(v.overrideHighlightColour);
    // This is set directly as well, because setChecked with the box's current state emits no
    // toggled signal, and the button would otherwise keep a stale enabled state.
    m_highlightButton->setEnabled(v.overrideHighlightColour);
    m_timedSave->setChecked(v.timedSave);
    // With timed saving off, the box shows kSaveIntervalWhenOff instead of the stored interval,
    // and values() then returns that shown value.
    m_saveInterval->setValue(v.timedSave ? clampSaveInterval(v.saveInterval) : kSaveIntervalWhenOff);
    // This is set directly for the same reason as the highlight button: toggled may not fire.
    m_saveInterval->setEnabled(v.timedSave);
    m_tabSize->setValue(clampTabSize(v.tabWidth));
    m_utf8->setChecked(v.saveAsUTF8);
    m_saveBeforeCompile->setChecked(v.saveBeforeCompile);
    m_liveErrorMarks->setChecked(v.liveErrorMarks);
    m_individualPorts->setChecked(v.individualPorts);
    m_openLastProject->setChecked(v.openLastProject);
    // An out-of-range tabBehaviour is bounded to 0..2. For example, 5 checks Parallax Tabs and -1
    // checks Standard Tabs.
    m_tabBehaviour[qBound(0, v.tabBehaviour, 2)]->setChecked(true);
    m_templatePath->setText(v.templatePath);
    m_conTabs->setText(v.conTabs);
    m_varTabs->setText(v.varTabs);
    m_objTabs->setText(v.objTabs);
    m_datTabs->setText(v.datTabs);
    m_pubTabs->setText(v.pubTabs);
    m_compilerBinary->setText(v.compilerBinary);
    // The sample picks up the new font, colours and anti-alias state. The anti-alias toggle may
    // already have called it once.
    showSample();
}

TIdePrefValues TFIdePrefs::values() const
{
    // It starts from the stored copy so fields without a control pass through, and then each
    // control overwrites its own field.
    TIdePrefValues v = m_values;
    v.rootRows.clear();
    for (int row = 0; row < m_roots->rowCount(); ++row) {
        const QTableWidgetItem *title = m_roots->item(row, 0);
        const QTableWidgetItem *path = m_roots->item(row, 1);
        // A cell with no item reads as an empty string instead of being skipped, so the rows keep
        // their count and order.
        v.rootRows.emplace_back(title ? title->text() : QString(), path ? path->text() : QString());
    }
    v.syntaxHighlight = m_syntax->isChecked();
    v.antiAlias = m_antiAlias->isChecked();
    v.overrideHighlightColour = m_overrideHighlight->isChecked();
    v.timedSave = m_timedSave->isChecked();
    v.saveInterval = m_saveInterval->value();
    v.tabWidth = m_tabSize->value();
    v.saveAsUTF8 = m_utf8->isChecked();
    v.saveBeforeCompile = m_saveBeforeCompile->isChecked();
    v.liveErrorMarks = m_liveErrorMarks->isChecked();
    v.individualPorts = m_individualPorts->isChecked();
    v.openLastProject = m_openLastProject->isChecked();
    // If no radio button is checked, the stored tabBehaviour is left as it was.
    for (int i = 0; i < 3; ++i)
        if (m_tabBehaviour[i]->isChecked())
            v.tabBehaviour = i;
    v.templatePath = m_templatePath->text();
    v.conTabs = m_conTabs->text();
    v.varTabs = m_varTabs->text();
    v.objTabs = m_objTabs->text();
    v.datTabs = m_datTabs->text();
    v.pubTabs = m_pubTabs->text();
    v.compilerBinary = m_compilerBinary->text();
    return v;
}

void TFIdePrefs::addRootClick()
{
    // A cancelled folder dialog returns an empty string and adds no row.
    const QString folder = m_hooks.chooseFolder(QString());
    if (folder.isEmpty())
        return;
    const int row = m_roots->rowCount();
    m_roots->insertRow(row);
    m_roots->setItem(row, 0, new QTableWidgetItem("Default"));
    m_roots->setItem(row, 1, new QTableWidgetItem(folder));
    // A new row gets the title Default, and the change is recorded here directly rather than left
    // to the itemChanged handler.
    m_rootsChanged = true;
}

void TFIdePrefs::removeRootClick()
{
    // currentRow is -1 when there is no current row, in which case nothing is removed and the
    // changed flag stays as it was.
    const int row = m_roots->currentRow();
    if (row < 0)
        return;
    m_roots->removeRow(row);
    m_rootsChanged = true;
}

QFont TFIdePrefs::checkFont(const QFont &chosen)
{
    // Measures the default editor font and a font named Parallax, and lets checkParallaxFont
    // decide whether to show a message and which family, if any, to use instead.
    const int defaultWidth = m_hooks.editorCharWidth(std::nullopt);
    // When the default width is 2 or less, the Parallax font is not measured and 0 is passed in
    // its place.
    const int parallaxWidth = defaultWidth <= 2 ? 0 : m_hooks.editorCharWidth(QFont("Parallax"));
    const TFontCheck check = checkParallaxFont(defaultWidth, parallaxWidth, chosen.family());
    if (!check.message.isEmpty())
        tell(check.message);
    QFont font = chosen;
    if (!check.replacementFont.isEmpty())
        font.setFamily(check.replacementFont);
    return font;
}

void TFIdePrefs::editorFontClick()
{
    QFont current(m_values.fontName);
    // qMax keeps the size at 1 or more, because setPointSize does not accept sizes below 1.
    current.setPointSize(qMax(1, m_values.fontSize));
    const std::optional<QFont> chosen = m_hooks.chooseFont(current);
    if (!chosen)
        return;
    const QFont font = checkFont(*chosen);
    m_values.fontName = font.family();
    // A font sized in pixels reports a pointSize of -1, so the stored size is kept in that case.
    if (font.pointSize() > 0)
        m_values.fontSize = font.pointSize();
    showSample();
}

void TFIdePrefs::editorColourClick()
{
    // Colours are kept as setting values and converted both ways with colourFromSetting and
    // settingFromColour. A cancelled dialog changes nothing.
    if (auto colour = m_hooks.chooseColour(colourFromSetting(m_values.editorColour), "Select Editor Background Colour")) {
        m_values.editorColour = settingFromColour(*colour);
        showSample();
    }
}

void TFIdePrefs::fontColourClick()
{
    if (auto colour = m_hooks.chooseColour(colourFromSetting(m_values.editorFontColour), "Select Editor Font Colour")) {
        m_values.editorFontColour = settingFromColour(*colour);
        showSample();
    }
}

void TFIdePrefs::highlightColourClick()
{
    // The highlight colour is not part of the sample, so no redraw follows a change.
    if (auto colour = m_hooks.chooseColour(colourFromSetting(m_values.highlightColour),
                                           "Select Editor Highlighted Text Colour"))
        m_values.highlightColour = settingFromColour(*colour);
}

void TFIdePrefs::configurePortsClick()
{
    // Whatever the hook returns replaces the override device. The system hook returns the device
    // unchanged.
    m_values.overrideDevice = m_hooks.configurePorts(m_values.overrideDevice);
}

void TFIdePrefs::templateBrowseClick()
{
    // The dialog opens at the current text, and cancelling keeps that text.
    const QString folder = m_hooks.chooseFolder(m_templatePath->text());
    if (!folder.isEmpty())
        m_templatePath->setText(folder);
}

void TFIdePrefs::propBasicBrowseClick()
{
    // A cancelled file dialog leaves the field unchanged and probes nothing.
    const QString file = m_hooks.chooseFile(m_compilerBinary->text());
    if (file.isEmpty())
        return;
    // Only a program that answers like a PropBasic compiler is taken.
    if (const std::optional<QString> version = m_hooks.probePropBasic(file)) {
        m_compilerBinary->setText(file);
        // The version text shown is whatever the probe hook returned.
        tell("Found PropBasic compiler Version : " + *version);
    }
}

void TFIdePrefs::showSample()
{
    // The sample is built from m_values rather than from controls, because the font and colours
    // have no control of their own. Only anti-aliasing is read from its box, so the sample follows
    // that tick at once.
    QFont font(m_values.fontName);
    font.setPointSize(qMax(1, m_values.fontSize));
    font.setStyleStrategy(m_antiAlias->isChecked() ? QFont::PreferAntialias : QFont::NoAntialias);
    m_sample->setFont(font);
    QPalette colours = m_sample->palette();
    colours.setColor(QPalette::Base, colourFromSetting(m_values.editorColour));
    colours.setColor(QPalette::Text, colourFromSetting(m_values.editorFontColour));
    m_sample->setPalette(colours);
}

void TFIdePrefs::tell(const QString &text)
{
    // Without a message hook, messages are dropped without any notice.
    if (m_hooks.message)
        m_hooks.message(text);
}
