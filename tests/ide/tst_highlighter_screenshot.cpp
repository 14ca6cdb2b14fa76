// A Spin file with every section type, painted by a real editor: each line's background
// beyond its text must show its section colour. The picture is kept as
// <temp>/qon-screenshots/highlighter-sections.png for a look by eye (run it under
// xvfb-run with QT_QPA_PLATFORM=xcb to see the X11 rendering).
#include "SynHighlighterSpin.h"

#include <Qsci/qsciscintilla.h>
#include <QDir>
#include <QtTest>

namespace {

using Sci = QsciScintillaBase;

// One row of the sample program: the Spin text of a line and the section whose background the
// highlighter is expected to paint past that line's end.
struct TSampleLine {
    const char *text;
    int section; // expected section kind at the end of the line
};

// A repeated keyword switches between a section kind and its Alt kind, so both colours of every
// section are checked. The opening comment line, before any keyword, is expected in ssCon. The
// two-line {{ }} block shows that a block comment does not change the section.
const TSampleLine kLines[] = {
    {"' Every section type, each twice in a row", ssCon},
    {"CON", ssConAlt},
    {"  _clkmode = xtal1 + pll16x   ' comment", ssConAlt},
    {"CON", ssCon},
    {"  MAX = $FF", ssCon},
    {"VAR", ssVar},
    {"  long stack[20]", ssVar},
    {"VAR", ssVarAlt},
    {"  byte flags", ssVarAlt},
    {"OBJ", ssObj},
    {"  ser : \"FullDuplexSerial\"", ssObj},
    {"OBJ", ssObjAlt},
    {"  pst : \"Parallax Serial Terminal\"", ssObjAlt},
    {"PUB main | i", ssPub},
    {"{{ documentation", ssPub},
    {"   over two lines }}", ssPub},
    {"  repeat i from 0 to 7", ssPub},
    {"    x += i  { a comment }", ssPub},
    {"PUB second", ssPubAlt},
    {"  cognew(@entry, @stack)", ssPubAlt},
    {"PRI helper(x) : r", ssPri},
    {"  r := x << 2", ssPri},
    {"PRI other", ssPriAlt},
    {"  return string(\"text\")", ssPriAlt},
    {"DAT", ssDat},
    {"entry   mov   dira, mask", ssDat},
    {"        jmp   #entry", ssDat},
    {"DAT", ssDatAlt},
    {"mask    long  1 << 16", ssDatAlt},
};

// Reads c as 0xRRGGBB; for example 0x336699 gives red 0x33, green 0x66 and blue 0x99, with alpha
// left opaque.
QColor rgb(std::uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

} // namespace

class TestHighlighterScreenshot : public QObject {
    Q_OBJECT
private slots:
    void everySectionShowsItsColour()
    {
        QsciScintilla editor;
        editor.resize(640, 760);
        configureHighlighter(&editor, 1, true, QFont("Monospace", 10), Qt::white, Qt::black);
        // The line-number and fold margins lie at the left edge, so the sample column near the
        // right edge still falls in the text area.
        editor.setMarginLineNumbers(0, true);
        editor.setMarginWidth(0, QString("0000"));
        editor.setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
        QStringList text;
        for (const TSampleLine &line : kLines)
            text << line.text;
        editor.setText(text.join('\n'));
        editor.show();
        // Grabbing before the window is exposed would capture a viewport that has not been painted
        // yet.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));

        // The grabbed image is in device pixels, while Scintilla reports logical pixels, so y
        // values are scaled by devicePixelRatio before sampling.
        const QImage image = editor.viewport()->grab().toImage();
        const QString folder = QDir::temp().filePath("qon-screenshots");
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath("highlighter-sections.png");
        QVERIFY(image.save(file));
        qInfo("screenshot: %s", qPrintable(file));

        // Adding half of SCI_TEXTHEIGHT to the top of a line puts the sample in the middle of that
        // line, away from the rows of its neighbours.
        const int lineHeight = static_cast<int>(editor.SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL));
        // The sample is taken 12 logical pixels from the right edge, in the area past each short
        // sample line's text, where only the section background is painted.
        const int x = image.width() - 12 * static_cast<int>(image.devicePixelRatio());
        QStringList failing;
        for (int i = 0; i < int(std::size(kLines)); ++i) {
            const long pos = editor.SendScintilla(Sci::SCI_POSITIONFROMLINE, i);
            // The top of the line plus half a line height; for example, with a line top at 32 and
            // lineHeight 16, y is 40.
            const int y = static_cast<int>(editor.SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, pos)) + lineHeight / 2;
            // A line whose middle falls below the viewport was not painted, and neither were the
            // lines after it, so checking stops there.
            if (y >= image.height() / image.devicePixelRatio())
                break;
            const QPoint p(x, static_cast<int>(y * image.devicePixelRatio()));
            // Comparing QColor::name() strings (#rrggbb) compares only the RGB values and ignores
            // alpha.
            const QString expected = rgb(sectionBackground(kLines[i].section)).name();
            if (image.pixelColor(p).name() != expected)
                failing << QString("line %1: %2, not %3").arg(i).arg(image.pixelColor(p).name(), expected);
        }
        // Every mismatch is collected first, so a failure reports all the wrong lines at once.
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", ")));
    }
};

QTEST_MAIN(TestHighlighterScreenshot)
#include "tst_highlighter_screenshot.moc"
