// Searching and replacing through Scintilla's target search.  The target is
// a range [start, end) of the document; with start > end Scintilla searches
// backwards.  After a hit the target is the match, which is what
// SCI_REPLACETARGET replaces.
#include "EditorSearch.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace {

using Sci = QsciScintillaBase;

bool isWordByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

long sendLong(QsciScintilla *editor, unsigned int message, unsigned long wParam = 0, long lParam = 0)
{
    return editor->SendScintilla(message, wParam, lParam);
}

// The start of the first match of `needle` in [from, to) (backwards when
// from > to), or -1.  On a hit the target is the match.
long searchRange(QsciScintilla *editor, const QByteArray &needle, long from, long to)
{
    sendLong(editor, Sci::SCI_SETTARGETSTART, static_cast<unsigned long>(from));
    sendLong(editor, Sci::SCI_SETTARGETEND, static_cast<unsigned long>(to));
    return editor->SendScintilla(Sci::SCI_SEARCHINTARGET, static_cast<unsigned long>(needle.size()),
                                 needle.constData());
}

long documentLength(QsciScintilla *editor)
{
    return sendLong(editor, Sci::SCI_GETLENGTH);
}

// Selects [start, end) with the caret at its end and unfolds its line.
void selectMatch(QsciScintilla *editor, long start, long end)
{
    editor->ensureLineVisible(int(sendLong(editor, Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start))));
    sendLong(editor, Sci::SCI_SETSEL, static_cast<unsigned long>(start), end);
}

} // namespace

QByteArray wordAtIndex(const QByteArray &line, int index)
{
    if (index < 0 || index >= line.size() || !isWordByte(line[index]))
        return {};
    qsizetype first = index;
    while (first > 0 && isWordByte(line[first - 1]))
        --first;
    qsizetype last = index;
    while (last + 1 < line.size() && isWordByte(line[last + 1]))
        ++last;
    return line.mid(first, last - first + 1);
}

QString wordUnderCaret(QsciScintilla *editor)
{
    int line = 0, index = 0;
    editor->getCursorPosition(&line, &index);
    return QString::fromUtf8(wordAtIndex(editor->text(line).toUtf8(), index));
}

QString searchPrefill(QsciScintilla *editor, const QString &previous)
{
    if (editor->hasSelectedText())
        return editor->selectedText();
    const QString word = wordUnderCaret(editor);
    return word.isEmpty() ? previous : word;
}

void TEditorSearch::applyFlags(QsciScintilla *editor) const
{
    const long flags = (m_options.matchCase ? Sci::SCFIND_MATCHCASE : 0) |
                       (m_options.wholeWord ? Sci::SCFIND_WHOLEWORD : 0);
    sendLong(editor, Sci::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(flags));
}

bool TEditorSearch::findNext(QsciScintilla *editor) const
{
    const QByteArray needle = m_text.toUtf8();
    if (!editor || needle.isEmpty())
        return false;
    applyFlags(editor);
    const long length = documentLength(editor);
    const bool down = m_options.down;
    const long from = sendLong(editor, down ? Sci::SCI_GETSELECTIONEND : Sci::SCI_GETSELECTIONSTART);
    long found = searchRange(editor, needle, from, down ? length : 0);
    if (found < 0 && m_options.entireScope)
        found = searchRange(editor, needle, down ? 0 : length, down ? length : 0);
    if (found < 0)
        return false;
    selectMatch(editor, found, sendLong(editor, Sci::SCI_GETTARGETEND));
    return true;
}

int TEditorSearch::replace(QsciScintilla *editor, bool all) const
{
    if (!editor || m_text.isEmpty())
        return 0;
    applyFlags(editor);
    const long length = documentLength(editor);
    const long selStart = sendLong(editor, Sci::SCI_GETSELECTIONSTART);
    const long selEnd = sendLong(editor, Sci::SCI_GETSELECTIONEND);
    const bool down = m_options.down;
    if (all) {
        // Replace All works forwards through its range; going up means from
        // the start of the text to the caret.
        const bool whole = m_options.entireScope;
        const long from = whole || !down ? 0 : selStart;
        const long to = whole || down ? length : selEnd;
        const int count = replaceInRange(editor, from, to, true);
        if (count == 0 && m_options.entireScope && (from != 0 || to != length))
            return replaceInRange(editor, 0, documentLength(editor), true);
        return count;
    }
    // A selected match is the one replaced.
    const int count = replaceInRange(editor, down ? selStart : selEnd, down ? length : 0, false);
    if (count == 0 && m_options.entireScope)
        return replaceInRange(editor, down ? 0 : length, down ? length : 0, false);
    return count;
}

int TEditorSearch::replaceInRange(QsciScintilla *editor, long from, long to, bool all) const
{
    const QByteArray needle = m_text.toUtf8();
    const QByteArray replacement = m_replacement.toUtf8();
    bool ask = m_options.prompt && m_prompt;
    int count = 0;
    long pos = from;
    long end = to;
    long caret = -1;
    editor->beginUndoAction();
    for (;;) {
        if (all && !ask) {
            count += replaceEvery(editor, pos, end, caret);
            break;
        }
        const long found = searchRange(editor, needle, pos, end);
        if (found < 0)
            break;
        const long matchEnd = sendLong(editor, Sci::SCI_GETTARGETEND);
        if (ask) {
            selectMatch(editor, found, matchEnd);
            const TReplaceAnswer answer = m_prompt();
            if (answer == TReplaceAnswer::Cancel || (answer == TReplaceAnswer::No && !all))
                break;
            if (answer == TReplaceAnswer::No) {
                pos = matchEnd;
                continue;
            }
            ask = answer != TReplaceAnswer::All;
            sendLong(editor, Sci::SCI_SETTARGETSTART, static_cast<unsigned long>(found));
            sendLong(editor, Sci::SCI_SETTARGETEND, static_cast<unsigned long>(matchEnd));
        }
        const long written = editor->SendScintilla(Sci::SCI_REPLACETARGET,
                                                   static_cast<unsigned long>(replacement.size()),
                                                   replacement.constData());
        ++count;
        caret = found + written;
        if (!all)
            break;
        end += written - (matchEnd - found);
        pos = caret;
    }
    editor->endUndoAction();
    if (caret >= 0)
        sendLong(editor, Sci::SCI_GOTOPOS, static_cast<unsigned long>(caret));
    return count;
}

// Replace All as few edits.  Every edit notifies the editor's listeners, and
// the editor's accessibility support counts the characters from the start of
// the text for each notification: one edit per match would take time in
// proportion to the file for every match (seconds for thousands of matches
// in a large file).  The matches are therefore grouped into at most
// kMaxEdits spans, cut at the widest gaps between matches, and each span is
// rewritten at once.  Sparse matches stay separate edits, so change marks and
// folds between them are untouched.
int TEditorSearch::replaceEvery(QsciScintilla *editor, long from, long to, long &caret) const
{
    const QByteArray needle = m_text.toUtf8();
    const QByteArray replacement = m_replacement.toUtf8();
    std::vector<TSpan> matches;
    for (long pos = from;;) {
        const long found = searchRange(editor, needle, pos, to);
        if (found < 0)
            break;
        matches.push_back({found, sendLong(editor, Sci::SCI_GETTARGETEND)});
        pos = std::max(matches.back().end, found + 1);
    }
    if (matches.empty())
        return 0;
    const std::vector<std::size_t> firsts = editGroups(matches, kMaxEdits);
    long growth = 0; // how much the groups before the last one grew
    long lastEnd = 0;
    // From the last group to the first, so the positions of the groups still
    // to do stay valid.
    for (std::size_t g = firsts.size(); g-- > 0;) {
        const std::size_t first = firsts[g];
        const std::size_t end = g + 1 < firsts.size() ? firsts[g + 1] : matches.size();
        const long start = matches[first].start;
        const long stop = matches[end - 1].end;
        const char *old = reinterpret_cast<const char *>(
            editor->SendScintilla(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), stop - start));
        QByteArray text;
        long copied = start;
        for (std::size_t m = first; m < end; ++m) {
            text.append(old + (copied - start), matches[m].start - copied);
            text.append(replacement);
            copied = matches[m].end;
        }
        sendLong(editor, Sci::SCI_SETTARGETSTART, static_cast<unsigned long>(start));
        sendLong(editor, Sci::SCI_SETTARGETEND, static_cast<unsigned long>(stop));
        editor->SendScintilla(Sci::SCI_REPLACETARGET, static_cast<unsigned long>(text.size()), text.constData());
        if (g + 1 == firsts.size())
            lastEnd = start + long(text.size());
        else
            growth += long(text.size()) - (stop - start);
    }
    caret = lastEnd + growth;
    return int(matches.size());
}

std::vector<std::size_t> editGroups(const std::vector<TSpan> &matches, std::size_t maxGroups)
{
    std::vector<std::size_t> gaps; // gap i lies between match i and match i + 1
    for (std::size_t i = 0; i + 1 < matches.size(); ++i)
        gaps.push_back(i);
    const std::size_t cuts = std::min(gaps.size(), maxGroups > 0 ? maxGroups - 1 : 0);
    std::partial_sort(gaps.begin(), gaps.begin() + long(cuts), gaps.end(), [&](std::size_t a, std::size_t b) {
        return matches[a + 1].start - matches[a].end > matches[b + 1].start - matches[b].end;
    });
    std::vector<std::size_t> firsts{0};
    for (std::size_t i = 0; i < cuts; ++i)
        firsts.push_back(gaps[i] + 1);
    std::sort(firsts.begin(), firsts.end());
    return firsts;
}

QString replacedMessage(int count, const QString &text)
{
    return "Replaced " + QString::number(count) + " Instances of " + text;
}
