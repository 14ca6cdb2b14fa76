// The find and replace dialogs: one non-modal window in two shapes.  The
// find shape has the search text, the options and "Find"; the replace shape
// adds the replacement text, "Prompt on replace", "Replace" and
// "Replace All".  The window only gathers input: the main window runs the
// search (TEditorSearch) when it signals.
#pragma once

#include "EditorSearch.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TSearchDialog : public QDialog {
    Q_OBJECT
public:
    TSearchDialog(bool replacing, QWidget *parent);

    bool replacing() const { return m_replacing; }
    // Fills the fields from the remembered search.
    void showSearch(const TEditorSearch &search);
    // Copies the fields into the remembered search.
    void readSearch(TEditorSearch &search) const;

    QLineEdit *FindText = nullptr;
    QLineEdit *ReplaceText = nullptr;
    QCheckBox *MatchCase = nullptr;
    QCheckBox *WholeWord = nullptr;
    QCheckBox *EntireScope = nullptr;
    QCheckBox *Prompt = nullptr;
    QRadioButton *Up = nullptr;
    QRadioButton *Down = nullptr;
    QPushButton *FindButton = nullptr;
    QPushButton *ReplaceButton = nullptr;
    QPushButton *ReplaceAllButton = nullptr;

signals:
    void findRequested();
    void replaceRequested(bool all);

private:
    bool m_replacing;
};
