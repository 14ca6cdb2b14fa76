// Searching and replacing in one source editor, and the word-under-the-caret
// rule that also prefills the dialogs and drives the status bar's symbol
// description.
//
// `TEditorSearch` keeps the last search and replacement texts and options for
// the whole session, so Find Next (F3) repeats the last search without a
// dialog.  Searches run on the editor's own buffer through Scintilla's
// target search: a Replace All finds every match first and rewrites them in
// a few edits (see replaceEvery), as a single undo step.
//
//     TEditorSearch search;
//     search.setText("pin_count");
//     search.options().down = true;
//     search.findNext(editor);                      // selects the next match
//     int n = search.replace(editor, "pins", true); // Replace All
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

class QsciScintilla;

// The word under the caret: when the character at `index` (a byte offset into
// the UTF-8 line) is an ASCII letter, digit or "_", the run of such characters
// around it; otherwise empty.
QByteArray wordAtIndex(const QByteArray &line, int index);
// The same for the caret of `editor`.
QString wordUnderCaret(QsciScintilla *editor);
// What the find and replace dialogs start with: the selection when there is
// one, else the word under the caret, else `previous`.
QString searchPrefill(QsciScintilla *editor, const QString &previous);

struct TSearchOptions {
    bool down = true;         // forwards from the caret; backwards otherwise
    bool matchCase = false;
    bool wholeWord = false;
    bool entireScope = false; // search the whole text once more when nothing was found
    bool prompt = false;      // ask before each replacement
};

// A range of bytes of the text, [start, end).
struct TSpan {
    long start;
    long end;
};
// Groups sorted, non-overlapping matches into at most `maxGroups` runs, cut
// at the widest gaps; the index of the first match of each run, ascending.
std::vector<std::size_t> editGroups(const std::vector<TSpan> &matches, std::size_t maxGroups);

// The answer to "replace this one?" while replacing with prompts.
enum class TReplaceAnswer { Yes, No, All, Cancel };

class TEditorSearch {
public:
    using TPrompt = std::function<TReplaceAnswer()>;

    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    const QString &replacement() const { return m_replacement; }
    void setReplacement(const QString &text) { m_replacement = text; }
    TSearchOptions &options() { return m_options; }
    const TSearchOptions &options() const { return m_options; }
    // Asked (with the match selected) before each replacement when prompting.
    void setPrompt(TPrompt prompt) { m_prompt = std::move(prompt); }

    // Selects the next match from the caret in the chosen direction; false
    // (caret unchanged) when there is none.
    bool findNext(QsciScintilla *editor) const;
    // Replaces the next match from the caret, or with `all` every match from
    // the caret on in the chosen direction (the whole text with entire
    // scope).  Returns the number of replacements.
    int replace(QsciScintilla *editor, bool all) const;

private:
    static constexpr std::size_t kMaxEdits = 8;

    int replaceInRange(QsciScintilla *editor, long from, long to, bool all) const;
    int replaceEvery(QsciScintilla *editor, long from, long to, long &caret) const;
    void applyFlags(QsciScintilla *editor) const;

    QString m_text;
    QString m_replacement;
    TSearchOptions m_options;
    TPrompt m_prompt;
};

// "Replaced n Instances of text", shown after a Replace All of n > 0.
QString replacedMessage(int count, const QString &text);
