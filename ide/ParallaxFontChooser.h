// TParallaxFontForm: the character chart of the 256 characters of the
// Parallax font, 32 columns by 8 rows.  Moving the mouse over a cell shows
// its code in decimal and hexadecimal and the Unicode character it stands
// for; a click inserts that character at the caret of the selected tab
// through the insert-character event.
//
// The cell arithmetic and the label texts are plain functions, tested
// without the window.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;

inline constexpr int kChartColumns = 32;
inline constexpr int kChartRows = 8;

// The character code of a cell: row * 32 + column.
int chartCode(int column, int row);
// The code under (x, y) for cells of the given size, or nothing outside the
// grid (or before the grid has a size).
std::optional<int> chartCodeAt(int x, int y, int columnWidth, int rowHeight);
// The Unicode character a font code stands for (the font's character table).
char16_t chartUnicode(int code);
// The labels: "$" + two hex digits, the code in decimal, "$" + four hex
// digits of its Unicode value.
QString chartHexLabel(int code);
QString chartDecimalLabel(int code);
QString chartUnicodeLabel(int code);

class TParallaxFontForm : public QWidget {
    Q_OBJECT
public:
    explicit TParallaxFontForm(QWidget *parent = nullptr);

    // Called with the Unicode value of a clicked cell.
    void setInsertCharacter(std::function<void(char16_t)> insert) { m_insert = std::move(insert); }

    void SetSize();
    void CharGridMouseMove(int x, int y);
    void CharGridMouseDown(int x, int y);
    int selectedCode() const { return m_selected; }
    int columnWidth() const { return m_columnWidth; }
    int rowHeight() const { return m_rowHeight; }
    // The glyphs' pixel size: row height / 1.5.
    int glyphSize() const;

    QWidget *CharGrid = nullptr;
    QLabel *Hex = nullptr;
    QLabel *Unicode = nullptr;
    QLabel *Decimal = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showCode(int code);

    std::function<void(char16_t)> m_insert;
    QWidget *m_captions = nullptr;
    bool m_resizePending = true;
    int m_columnWidth = 0;
    int m_rowHeight = 0;
    int m_selected = 0;
    int m_lastCell = -1; // the cell last under the mouse
};
