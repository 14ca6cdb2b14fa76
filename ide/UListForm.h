// TListForm: the "Compiled Listing" window.  Each compile made while it is
// visible clears it first and then adds the listing lines; the view keeps its
// place across recompiles so the developer can watch one method's bytecode
// change.  One exists at most; the main window creates it on first use.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <functional>

class QAction;
class QsciScintilla;

class TListForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TListForm(QWidget *parent = nullptr);

    // The listing receiver of a compile.
    void clearListing();
    void addLines(const QStringList &lines);

    // The editor font (a copy of the main editor's, at the listing's size).
    void setEditorFont(const QFont &font);
    int fontSize() const;
    void setFontSize(int size);

    // Save dialog and message box, replaceable for tests; the dialog returns
    // the chosen file name or an empty one when cancelled.
    void setSaveDialogHook(std::function<QString()> hook) { m_saveDialog = std::move(hook); }
    void setMessageHook(std::function<void(const QString &)> hook) { m_message = std::move(hook); }

    void MenuSaveClick();
    bool SaveTo(const QString &fileName);
    void MenuIncFontSizeClick() { setFontSize(fontSize() + 1); }
    void MenuDecFontSizeClick();
    void MenuCloseClick() { close(); }
    // A command of the shared key table typed in the listing; true when it
    // was consumed.
    bool SynMemo1ProcessUserCommand(int command);

    QsciScintilla *SynMemo1 = nullptr;
    QAction *MenuSave = nullptr;
    QAction *MenuIncFontSize = nullptr;
    QAction *MenuDecFontSize = nullptr;
    QAction *MenuClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();

    int m_topLine = 0;
    std::function<QString()> m_saveDialog;
    std::function<void(const QString &)> m_message;
};
