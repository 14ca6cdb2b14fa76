// Speed of search and Replace All in the editor of a main-window tab (with
// the window's change marks and status bar attached, as a user has them):
// finding a word on the last line of a large file, a search that finds
// nothing over the whole text, and Replace All of many occurrences, which
// must also stay one undo step.
//
//     bench_search [lines]      (default 20000, every other line holding
//                                one occurrence; runs offscreen)
#include "EditorSearch.h"
#include "qonmain.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QByteArray sourceText(int lines)
{
    QByteArray text;
    for (int i = 0; i < lines - 1; ++i)
        text += i % 2 ? QByteArray("    repeat while pin_state <> 0   ' waits\n")
                      : QByteArray("    counter += 1 ' one more\n");
    text += "    last_word := 1\n";
    return text;
}

// Median of `runs` timings of `step`, in milliseconds; `after` runs
// untimed after each.
template <typename Step>
double medianMs(int runs, Step step, const std::function<void()> &after = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (after)
            after();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20000;
    const QString file = home.filePath("Big.spin");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(sourceText(lines)) < 0)
        return 1;
    out.close();

    Tqonmainform window;
    window.FormLoad();
    window.show();
    window.OpenFile(file);
    QsciScintilla *editor = window.tab(window.currentTabIndex())->Editor;
    TEditorSearch &search = window.editorSearch();

    search.setText("last_word");
    const double findLast = medianMs(21, [&] {
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
        search.findNext(editor);
    });
    search.setText("absent_word");
    search.options().entireScope = true;
    const double findNone = medianMs(21, [&] { search.findNext(editor); });

    search.setText("counter");
    search.setReplacement("total_count");
    search.options().wholeWord = true;
    const QString original = editor->text();
    int replaced = 0;
    const double replaceAll = medianMs(5, [&] { replaced = search.replace(editor, true); },
                                       [&] { editor->undo(); });
    const bool oneUndoStep = editor->text() == original && !editor->isUndoAvailable();

    // The same replacement in a bare editor: no highlighter, marks or status bar.
    QsciScintilla bare;
    bare.setUtf8(true);
    bare.setText(original);
    const double bareReplaceAll = medianMs(5, [&] { search.replace(&bare, true); }, [&] { bare.undo(); });

    std::printf("lines %d\n", lines);
    std::printf("find on the last line:          %8.2f ms\n", findLast);
    std::printf("find nothing, entire scope:     %8.2f ms\n", findNone);
    std::printf("replace all (%d occurrences): %8.2f ms\n", replaced, replaceAll);
    std::printf("  in a bare editor:             %8.2f ms\n", bareReplaceAll);
    std::printf("replace all is one undo step:   %s\n", oneUndoStep ? "yes" : "NO");
    return oneUndoStep ? 0 : 1;
}
