// The compile information window; see CompilerStatus.h.
#include "CompilerStatus.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

// The swatches and the memory bar take the same three colours, so the legend matches the bar.
const QColor TCompilerStatusForm::kProgramColour(0xFF, 0x72, 0x72);
const QColor TCompilerStatusForm::kVariableColour(0xFF, 0xFF, 0x72);
const QColor TCompilerStatusForm::kStackColour(0x72, 0x72, 0xFF);

namespace {
QFrame *swatch(QWidget *parent, const char *name)
{
    // A fixed 16 by 16 box; autoFillBackground makes the palette's Window colour fill it.
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFixedSize(16, 16);
    panel->setFrameShape(QFrame::Box);
    panel->setAutoFillBackground(true);
    return panel;
}

void paintSwatch(QFrame *panel, const QColor &colour)
{
    // Only the Window role changes, the one the auto-filled background draws with.
    QPalette colours = panel->palette();
    colours.setColor(QPalette::Window, colour);
    panel->setPalette(colours);
}

QLabel *valueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

void addTreeNode(QTreeWidgetItem *item, const TObjectNode &node)
{
    // Copies the node's children and their subtrees beneath item; the node's own text is placed by
    // the caller.
    for (const TObjectNode &child : node.children) {
        auto *childItem = new QTreeWidgetItem(item, QStringList(QString::fromStdString(child.text)));
        addTreeNode(childItem, child);
    }
}
} // namespace

TCompilerStatusForm::TCompilerStatusForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CompilerStatusForm"));
    setWindowTitle(QStringLiteral("Compiler Information"));
    setModal(true);
    buildWidgets();
}

void TCompilerStatusForm::buildWidgets()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // 350 x 400 unless the texts need more: a value must never be cut off,
    // whatever the font size.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(true);
    TreeView1->setItemsExpandable(true);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree keeps a fixed height, so extra vertical space goes to the bar panel, added with
    // stretch factor 1.
    TreeView1->setFixedHeight(211);
    layout->addWidget(TreeView1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *barLayout = new QVBoxLayout(Panel1);
    barLayout->setContentsMargins(0, 0, 0, 0);
    PaintBox1 = new TMemoryBarBox(Panel1);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    barLayout->addWidget(PaintBox1);
    layout->addWidget(Panel1, 1);

    Panel5 = new QFrame(this);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    // At least 136 pixels tall, the height the tight grid rows are measured against.
    Panel5->setMinimumHeight(136);
    QFont sans(QStringLiteral("Sans"));
    sans.setPixelSize(16);
    Panel5->setFont(sans);
    auto *grid = new QGridLayout(Panel5);
    // Tight rows: five lines of 16-pixel text fit the panel's 136 pixels.
    grid->setContentsMargins(9, 4, 9, 4);
    grid->setVerticalSpacing(2);
    // The values above the Close button may run into its column.
    grid->addWidget(new QLabel(QStringLiteral("Clock Mode : "), Panel5), 0, 0);
    grid->addWidget(lClkMode = valueLabel(Panel5, "lClkMode"), 0, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Clock Freq : "), Panel5), 1, 0);
    grid->addWidget(lClkFreq = valueLabel(Panel5, "lClkFreq"), 1, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Program :"), Panel5), 2, 0);
    grid->addWidget(Panel2 = swatch(Panel5, "Panel2"), 2, 1);
    grid->addWidget(lPSize = valueLabel(Panel5, "lPSize"), 2, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Variable : "), Panel5), 3, 0);
    grid->addWidget(Panel3 = swatch(Panel5, "Panel3"), 3, 1);
    grid->addWidget(lVSize = valueLabel(Panel5, "lVSize"), 3, 2, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Stack / Free :"), Panel5), 4, 0);
    grid->addWidget(Panel4 = swatch(Panel5, "Panel4"), 4, 1);
    // The stack value takes only column 2, because the Close button sits in column 3 of the same
    // row.
    grid->addWidget(lDSize = valueLabel(Panel5, "lDSize"), 4, 2);
    bClose = new QPushButton(QStringLiteral("Close"), Panel5);
    bClose->setObjectName(QStringLiteral("bClose"));
    grid->addWidget(bClose, 4, 3);
    // Column 2 takes the spare width, so values grow rightward while the captions and swatches
    // keep their size.
    grid->setColumnStretch(2, 1);
    layout->addWidget(Panel5);
    connect(bClose, &QPushButton::clicked, this, &TCompilerStatusForm::bCloseClick);
}

void TCompilerStatusForm::setImage(const std::uint8_t *bytes, std::size_t count)
{
    // Zeroing first leaves the tail zero when fewer bytes come in; more than kImageSize bytes are
    // cut off. Example: 100 bytes fill bytes 0 to 99 and the rest stay zero.
    m_image.fill(0);
    std::copy(bytes, bytes + std::min(count, m_image.size()), m_image.begin());
}

void TCompilerStatusForm::FormShow()
{
    // The image is read again on each showing, so a setImage between showings is reflected the
    // next time the window opens.
    m_info = ReadImageInfo(m_image.data(), m_image.size());
    paintSwatch(Panel2, kProgramColour);
    paintSwatch(Panel3, kVariableColour);
    paintSwatch(Panel4, kStackColour);
    lPSize->setText(QStringLiteral("%1 Longs").arg(m_info.programLongs));
    lVSize->setText(QStringLiteral("%1 Longs").arg(m_info.variableLongs));
    lDSize->setText(QStringLiteral("%1 Longs").arg(m_info.stackLongs));
    lClkFreq->setText(QString::fromStdString(ClockFrequencyText(m_info.clockFreq)));
    lClkMode->setText(QString::fromStdString(ClockModeText(m_info.clockMode)));
    PaintBox1->setInfo(m_info);
    // The tree is rebuilt from the hierarchy the owner set.
    GenerateTree(m_hierarchy);
    // The labels have just changed; the minimum size follows their texts.
    layout()->activate();
    // The window is at least 350 by 400, and larger when the refreshed labels need more room.
    resize(std::max(350, minimumWidth()), std::max(400, minimumHeight()));
}

void TCompilerStatusForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when the window is
    // restored; only a show requested by the program reads the image again.
    if (!event->spontaneous())
        FormShow();
}

void TCompilerStatusForm::GenerateTree(const QStringList &lines)
{
    // Clearing first means an empty list leaves an empty tree rather than the previous one.
    TreeView1->clear();
    if (lines.isEmpty())
        return;
    std::vector<std::string> plain;
    for (const QString &line : lines)
        plain.push_back(line.toStdString());
    const TObjectNode root = BuildObjectTree(plain);
    // The root node's text becomes the single top-level item and its children are added beneath
    // it.
    auto *rootItem = new QTreeWidgetItem(TreeView1, QStringList(QString::fromStdString(root.text)));
    addTreeNode(rootItem, root);
    TreeView1->expandAll();
}

// ---------------------------------------------------------------------------------------

void TMemoryBarBox::paintBar(QPainter &painter) const
{
    const int w = width(), h = height();
    const TMemoryBar bar = MemoryBarSegments(m_info, w);
    // The three rectangles tile the width with no gap, from 0 to variablesX, up to stackX and up
    // to w, provided MemoryBarSegments returns its boundaries in that order.
    painter.fillRect(0, 0, bar.variablesX, h, TCompilerStatusForm::kProgramColour);
    painter.fillRect(bar.variablesX, 0, bar.stackX - bar.variablesX, h, TCompilerStatusForm::kVariableColour);
    painter.fillRect(bar.stackX, 0, w - bar.stackX, h, TCompilerStatusForm::kStackColour);
}

void TMemoryBarBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBar(painter);
}

QImage TMemoryBarBox::render() const
{
    // The black fill covers any pixel the bar leaves unpainted, so the image never holds
    // uninitialised memory.
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintBar(painter);
    return image;
}
