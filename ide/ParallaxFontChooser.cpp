#include "ParallaxFontChooser.h"

#include "EditorFile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The grid paints itself from the form's cell sizes and hands the mouse to
// the form.
class TCharGrid : public QWidget {
public:
    explicit TCharGrid(TParallaxFontForm *form) : QWidget(form), m_form(form)
    {
        setMouseTracking(true);
        setFont(QFont("Parallax"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const int w = m_form->columnWidth();
        const int h = m_form->rowHeight();
        if (w <= 0 || h <= 0)
            return;
        QPainter painter(this);
        QFont glyphs = font();
        glyphs.setPixelSize(qMax(1, m_form->glyphSize()));
        painter.setFont(glyphs);
        for (int row = 0; row < kChartRows; ++row)
            for (int column = 0; column < kChartColumns; ++column) {
                const QRect cell(column * w, row * h, w, h);
                const int code = chartCode(column, row);
                painter.fillRect(cell, code == m_form->selectedCode() ? QColor(0x80, 0x80, 0x80) : Qt::white);
                painter.setPen(Qt::black);
                painter.drawText(cell.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                                 QString(QChar(chartUnicode(code))));
            }
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_form->CharGridMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_form->CharGridMouseDown(event->position().toPoint().x(), event->position().toPoint().y());
    }

private:
    TParallaxFontForm *m_form;
};

QLabel *captionLabel(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    QFont font("Sans");
    font.setBold(true);
    font.setPixelSize(19);
    label->setFont(font);
    if (name)
        label->setObjectName(name);
    return label;
}

} // namespace

int chartCode(int column, int row)
{
    return row * kChartColumns + column;
}

std::optional<int> chartCodeAt(int x, int y, int columnWidth, int rowHeight)
{
    if (columnWidth <= 0 || rowHeight <= 0 || x < 0 || y < 0)
        return std::nullopt;
    const int column = x / columnWidth;
    const int row = y / rowHeight;
    if (column >= kChartColumns || row >= kChartRows)
        return std::nullopt;
    return chartCode(column, row);
}

char16_t chartUnicode(int code)
{
    return static_cast<char16_t>(mapFontToUnicode(static_cast<unsigned char>(code)));
}

QString chartHexLabel(int code)
{
    return "$" + QString("%1").arg(code, 2, 16, QChar('0')).toUpper();
}

QString chartDecimalLabel(int code)
{
    return QString::number(code);
}

QString chartUnicodeLabel(int code)
{
    return "$" + QString("%1").arg(int(chartUnicode(code)), 4, 16, QChar('0')).toUpper();
}

TParallaxFontForm::TParallaxFontForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName("ParallaxFontForm");
    setWindowTitle("Parallax Font Character Chart");
    resize(800, 300);
    m_captions = new QWidget(this);
    auto *captions = new QHBoxLayout(m_captions);
    captions->setContentsMargins(0, 4, 0, 4);
    captions->addWidget(captionLabel("Hex :", m_captions));
    Hex = captionLabel("", m_captions, "Hex");
    captions->addWidget(Hex);
    captions->addSpacing(24);
    captions->addWidget(captionLabel("Unicode : ", m_captions));
    Unicode = captionLabel("", m_captions, "Unicode");
    captions->addWidget(Unicode);
    captions->addSpacing(24);
    captions->addWidget(captionLabel("Dec :", m_captions));
    Decimal = captionLabel("", m_captions, "Decimal");
    captions->addWidget(Decimal);

    auto *panel = new QHBoxLayout;
    panel->addStretch();
    panel->addWidget(m_captions); // centred in the top panel
    panel->addStretch();
    CharGrid = new TCharGrid(this);
    CharGrid->setObjectName("CharGrid");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(panel);
    layout->addWidget(CharGrid, 1);

    // Sizing waits until the layout has settled.
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TParallaxFontForm::SetSize);
    showCode(0);
}

int TParallaxFontForm::glyphSize() const
{
    return int(m_rowHeight / 1.5);
}

void TParallaxFontForm::SetSize()
{
    Timer1->stop();
    m_rowHeight = CharGrid->height() / kChartRows;
    m_columnWidth = CharGrid->width() / kChartColumns;
    m_selected = 0;
    CharGrid->update();
}

void TParallaxFontForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_resizePending) {
        m_resizePending = false;
        Timer1->start();
    }
}

void TParallaxFontForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Timer1->start();
}

void TParallaxFontForm::showCode(int code)
{
    Decimal->setText(chartDecimalLabel(code));
    Hex->setText(chartHexLabel(code));
    Unicode->setText(chartUnicodeLabel(code));
}

void TParallaxFontForm::CharGridMouseMove(int x, int y)
{
    const std::optional<int> code = chartCodeAt(x, y, m_columnWidth, m_rowHeight);
    if (!code || *code == m_lastCell)
        return;
    m_lastCell = *code;
    m_selected = *code;
    showCode(*code);
    CharGrid->update();
}

void TParallaxFontForm::CharGridMouseDown(int x, int y)
{
    // A click without a move before it (a touch screen, a window that just
    // appeared) still means the cell under the pointer.
    CharGridMouseMove(x, y);
    if (m_insert && m_lastCell >= 0)
        m_insert(chartUnicode(m_lastCell));
}
