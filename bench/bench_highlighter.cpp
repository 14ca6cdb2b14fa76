// Speed and memory of the Spin highlighter: colouring a large file from scratch, the
// re-colouring after keystrokes in the middle, and memory per line.
//
//     bench_highlighter [lines]      (default 20000; runs offscreen)
#include "SpinScanner.h"
#include "SynHighlighterSpin.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Sci = QsciScintillaBase;

// One object's worth of typical Spin: every section type, comments, PASM.
const char *const kChunk = R"(CON
  _clkmode = xtal1 + pll16x         ' 80 MHz
  _xinfreq = 5_000_000
  MAX = $FF, MASK = %1010_0101
VAR
  long stack[32], count
  byte buffer[16]
OBJ
  ser : "FullDuplexSerial"
PUB main | i
{{ Starts the driver and
   counts forever. }}
  ser.start(31, 30, 0, 115200)
  repeat i from 0 to 7
    count += i * 2
    if count > MAX
      count := 0
  { a block comment
    over two lines }
  cognew(@entry, @stack)
PRI helper(x) : r
  r := x << 2 + lookupz(x : 1, 2, 3)
  return string("text")
DAT
        org     0
entry   mov     dira, pin_mask
loop    xor     outa, pin_mask  wc
        waitcnt time, delay
if_c    jmp     #loop
pin_mask long   1 << 16
delay   long    80_000
time    res     1
)";

std::string spinText(int lines)
{
    std::string text;
    int n = 0;
    const std::string chunk = kChunk;
    while (n < lines) {
        std::size_t start = 0;
        while (n < lines && start < chunk.size()) {
            const std::size_t end = chunk.find('\n', start);
            text.append(chunk, start, end - start + 1);
            start = end + 1;
            ++n;
        }
    }
    return text;
}

// Heap bytes in use (small blocks and mapped large ones), in KB.
long heapKb()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

double milliseconds(const QElapsedTimer &t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

std::unique_ptr<QsciScintilla> colouredEditor(const std::string &text, double *ms)
{
    auto editor = std::make_unique<QsciScintilla>();
    configureHighlighter(editor.get(), 1, true, QFont("Monospace", 10), Qt::white, Qt::black);
    editor->setFolding(QsciScintilla::BoxedTreeFoldStyle);
    editor->SendScintilla(Sci::SCI_SETTEXT, 0UL, text.c_str());
    QElapsedTimer t;
    t.start();
    editor->SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L);
    if (ms)
        *ms = milliseconds(t);
    return editor;
}

void scannerOnly(const std::string &text, int lines)
{
    std::vector<std::string_view> views;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        views.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        TSpinScanner scanner;
        TSpinLine line;
        TSpinRange range;
        std::size_t runs = 0;
        for (std::size_t i = 0; i < views.size(); ++i) {
            scanner.scanLine(views[i], static_cast<int>(i), range, line);
            range = line.end;
            runs += line.runs.size();
        }
        best = std::min(best, milliseconds(t));
        if (round == 0)
            std::printf("scanner only:        %d lines, %zu runs\n", lines, runs);
    }
    std::printf("scanner only:        %.1f ms (best of 5)\n", best);
}

// Keystrokes at `line`, each followed by colouring one screen page from there, as the
// editor does when it repaints.
void keystrokes(QsciScintilla *editor, int line, const char *key, int count, const char *what)
{
    auto *spin = qobject_cast<TSynSpinHighlighter *>(editor->lexer());
    const long pos = editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, line) + 2;
    double worst = 0, total = 0;
    quint64 scanned = 0;
    for (int i = 0; i < count; ++i) {
        editor->SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(pos), key);
        const quint64 before = spin->linesScanned();
        QElapsedTimer t;
        t.start();
        const long styled = editor->SendScintilla(Sci::SCI_GETENDSTYLED);
        const long pageEnd = editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, line + 60);
        editor->SendScintilla(Sci::SCI_COLOURISE, static_cast<unsigned long>(styled), pageEnd);
        const double ms = milliseconds(t);
        worst = std::max(worst, ms);
        total += ms;
        scanned += spin->linesScanned() - before;
        editor->SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(pos), static_cast<long>(std::strlen(key)));
        editor->SendScintilla(Sci::SCI_COLOURISE, static_cast<unsigned long>(editor->SendScintilla(Sci::SCI_GETENDSTYLED)),
                              pageEnd);
    }
    std::printf("keystroke %-10s %.3f ms mean, %.3f ms worst, %.1f lines re-scanned per key\n", what, total / count,
                worst, static_cast<double>(scanned) / count);
    // What is left for later (scrolling down) after a state-changing key.
    editor->SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(pos), key);
    const quint64 before = spin->linesScanned();
    QElapsedTimer t;
    t.start();
    editor->SendScintilla(Sci::SCI_COLOURISE, static_cast<unsigned long>(editor->SendScintilla(Sci::SCI_GETENDSTYLED)),
                          -1L);
    std::printf("  then the rest:     %.1f ms, %llu lines\n", milliseconds(t),
                static_cast<unsigned long long>(spin->linesScanned() - before));
    editor->SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(pos), static_cast<long>(std::strlen(key)));
    editor->SendScintilla(Sci::SCI_COLOURISE, static_cast<unsigned long>(editor->SendScintilla(Sci::SCI_GETENDSTYLED)), -1L);
}

// Typed keys in a shown editor, each followed by a synchronous repaint: the whole path
// a user waits for (insertion, re-colouring, painting one page).
void paintedKeystrokes(const std::string &text, int line, bool highlighted)
{
    auto editor = colouredEditor(text, nullptr);
    if (!highlighted)
        configureHighlighter(editor.get(), 1, false, QFont("Monospace", 10), Qt::white, Qt::black);
    editor->resize(900, 1000);
    editor->show();
    QApplication::processEvents();
    editor->setCursorPosition(line, 2);
    editor->ensureLineVisible(line);
    editor->viewport()->repaint();
    auto *spin = qobject_cast<TSynSpinHighlighter *>(editor->lexer());
    const quint64 before = spin ? spin->linesScanned() : 0;
    double total = 0, worst = 0;
    const int keys = 50;
    for (int i = 0; i < keys; ++i) {
        QElapsedTimer t;
        t.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QApplication::sendEvent(editor.get(), &press);
        editor->viewport()->repaint();
        const double ms = milliseconds(t);
        total += ms;
        worst = std::max(worst, ms);
    }
    std::printf("typed and painted:   %.2f ms mean, %.2f ms worst per key, %s\n", total / keys, worst,
                spin ? qPrintable(QString("%1 lines re-scanned per key")
                                      .arg(static_cast<double>(spin->linesScanned() - before) / keys))
                     : "same editor without a highlighter");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const std::string text = spinText(lines);

    scannerOnly(text, lines);

    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        double ms = 0;
        colouredEditor(text, &ms);
        best = std::min(best, ms);
    }
    std::printf("editor from scratch: %.1f ms (best of 3; styles, line states, fold levels)\n", best);

    double ms = 0;
    auto editor = colouredEditor(text, &ms);
    keystrokes(editor.get(), lines / 2, "x", 200, "'x'");
    keystrokes(editor.get(), lines / 2, "{", 50, "'{'");
    keystrokes(editor.get(), lines / 2, "\n", 50, "Enter");
    editor.reset();
    paintedKeystrokes(text, lines / 2, true);
    paintedKeystrokes(text, lines / 2, false);

    // Memory: editors are kept alive so freed blocks are not reused between sizes; the
    // same text without a highlighter shows what the editor itself needs.
    std::printf("heap growth (undo collection off):\n");
    std::vector<std::unique_ptr<QsciScintilla>> keep;
    for (int n : {10000, 20000, 40000, 80000}) {
        const std::string t = spinText(n);
        long before = heapKb();
        auto plain = std::make_unique<QsciScintilla>();
        plain->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
        plain->SendScintilla(Sci::SCI_SETTEXT, 0UL, t.c_str());
        const long plainKb = heapKb() - before;
        before = heapKb();
        auto coloured = std::make_unique<QsciScintilla>();
        coloured->SendScintilla(Sci::SCI_SETUNDOCOLLECTION, 0UL);
        configureHighlighter(coloured.get(), 1, true, QFont("Monospace", 10), Qt::white, Qt::black);
        coloured->SendScintilla(Sci::SCI_SETTEXT, 0UL, t.c_str());
        coloured->SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L);
        const long colouredKb = heapKb() - before;
        std::printf("  %6d lines (%7zu bytes): plain editor +%5ld KB, coloured +%5ld KB, highlighting %.1f bytes/line\n",
                    n, t.size(), plainKb, colouredKb, static_cast<double>(colouredKb - plainKb) * 1024.0 / n);
        keep.push_back(std::move(plain));
        keep.push_back(std::move(coloured));
    }
    return 0;
}
