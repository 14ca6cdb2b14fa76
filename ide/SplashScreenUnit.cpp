// The splash window: a drawn picture, the loading line, the version line.
#include "SplashScreenUnit.h"

#include "qonstartup.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// progressStep builds each loading line from this base, so the leading spaces and dots are kept
// and new dots are added after them.
const char kLoadingText[] = "      qon loading.... please wait";

// A chip outline with eight cogs, drawn so the picture needs no file.
QPixmap splashPicture()
{
    // The chip body fills 20..100 on both axes, and its eight pins run from 12 to 20 above it and
    // from 100 to 108 below it.
    QPixmap pixmap(360, 120);
    pixmap.fill(QColor(0x20, 0x30, 0x50));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC0, 0xC8, 0xD0), 2));
    p.setBrush(QColor(0x30, 0x44, 0x6C));
    p.drawRoundedRect(QRectF(20, 20, 80, 80), 6, 6);
    // The pins are 8.5 px apart, starting at x = 30, so the eighth (i = 7) sits at x = 89.5,
    // inside the body's span.
    for (int i = 0; i < 8; ++i) {
        p.drawLine(QPointF(30 + i * 8.5, 12), QPointF(30 + i * 8.5, 20));
        p.drawLine(QPointF(30 + i * 8.5, 100), QPointF(30 + i * 8.5, 108));
    }
    p.setPen(QColor(0xF0, 0xF0, 0xF0));
    QFont font = p.font();
    font.setPointSize(36);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(120, 20, 220, 80), Qt::AlignVCenter | Qt::AlignLeft, "qon");
    font.setPointSize(10);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRectF(122, 80, 220, 24), Qt::AlignLeft, "Propeller P8X32A development");
    return pixmap;
}

} // namespace

TSplashScreen::TSplashScreen(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName("SplashScreen");
    auto *layout = new QVBoxLayout(this);
    auto *picture = new QLabel(this);
    picture->setPixmap(splashPicture());
    m_loading = new QLabel(kLoadingText, this);
    m_loading->setObjectName("LoadingLabel");
    auto *version = new QLabel(programVersion() + " for " + targetText() + " " + buildStampText(), this);
    version->setObjectName("VersionLabel");
    auto *line = new QLabel("Spin and PASM for the Parallax Propeller", this);
    layout->addWidget(picture);
    layout->addWidget(m_loading);
    layout->addWidget(version);
    layout->addWidget(line);
    adjustSize();
    // adjustSize runs first, so rect() already has its final size when the window is centred.
    // Without a primary screen the window keeps its position.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TSplashScreen::progressStep()
{
    // The dot count cycles through 1 to 8: 0 → 1, 7 → 8, 8 → 1.
    m_dots = m_dots % 8 + 1;
    m_loading->setText(QString(kLoadingText) + QString(m_dots, '.'));
}

QString TSplashScreen::loadingText() const
{
    return m_loading->text();
}
