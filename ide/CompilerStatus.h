// TCompilerStatusForm: the "Compiler Information" window.  It shows the
// program's object tree, a bar of how the 32 KB hub divide between program,
// variables and stack, the sizes in longs and the clock settings, all read
// from the finished program image the owner copies in.
#pragma once

#include "ImageInfo.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <cstdint>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QFrame;

class TMemoryBarBox;

class TCompilerStatusForm : public QDialog {
    Q_OBJECT
public:
    explicit TCompilerStatusForm(QWidget *parent = nullptr);

    // The owner's inputs, set before showing.
    void setImage(const std::uint8_t *bytes, std::size_t count);
    void setHierarchy(const QStringList &lines) { m_hierarchy = lines; }
    QStringList hierarchy() const { return m_hierarchy; }
    const TImageInfo &info() const { return m_info; }

    void FormShow();
    void GenerateTree(const QStringList &lines);
    void bCloseClick() { close(); }

    QTreeWidget *TreeView1 = nullptr;
    QFrame *Panel1 = nullptr;
    TMemoryBarBox *PaintBox1 = nullptr;
    QFrame *Panel5 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Panel3 = nullptr;
    QFrame *Panel4 = nullptr;
    QLabel *lClkMode = nullptr;
    QLabel *lClkFreq = nullptr;
    QLabel *lPSize = nullptr;
    QLabel *lVSize = nullptr;
    QLabel *lDSize = nullptr;
    QPushButton *bClose = nullptr;

    static const QColor kProgramColour;
    static const QColor kVariableColour;
    static const QColor kStackColour;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildWidgets();

    std::array<std::uint8_t, kImageSize> m_image{};
    QStringList m_hierarchy;
    TImageInfo m_info;
};

// The memory bar: program, variables, stack and free space across its width.
class TMemoryBarBox : public QWidget {
public:
    explicit TMemoryBarBox(QWidget *parent) : QWidget(parent) {}
    void setInfo(const TImageInfo &info)
    {
        m_info = info;
        update();
    }
    // The bar as drawn at the current size (PanelPaint).
    QImage render() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintBar(QPainter &painter) const;
    TImageInfo m_info;
};
