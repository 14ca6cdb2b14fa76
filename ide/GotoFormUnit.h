// "Go to line": a small modal window that reads a line number, and the rule
// that puts that line in the middle of the editor.
//
// The parsing and the scrolling rule are plain functions so they are tested
// without the window.  Lines are counted from 1 as the gutter shows them.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QsciScintilla;

// The text as a line number: an optionally signed decimal integer, blanks
// around it allowed; nothing when it is not one.
std::optional<int> parseLineNumber(const QString &text);
// The first visible line (1-based) that centres `line` among `visibleLines`.
int centredTopLine(int line, int visibleLines);
// Moves the caret to `line` (1-based, kept inside the text; its column
// unchanged where the line is long enough) with that line centred.
void gotoLine(QsciScintilla *editor, int line);

class TGotoForm : public QDialog {
    Q_OBJECT
public:
    explicit TGotoForm(QWidget *parent = nullptr);

    // Shows "Invalid Line Number"; a message box unless replaced.
    void setNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }
    // The accepted line, -1 when none was accepted.
    int line() const { return m_line; }
    void GoBtnClick();

    QLineEdit *Edit1 = nullptr;
    QPushButton *GoBtn = nullptr;

private:
    std::function<void(const QString &)> m_notice;
    int m_line = -1;
};
