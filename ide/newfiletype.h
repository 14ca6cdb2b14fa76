// The new-file chooser: what kind of file a new editor tab starts as.
//
// `TNewFile` ("New File Type") lists three fixed entries, a blank Spin file, a blank
// PropBasic file and the built-in PropBasic template, followed by the user's own
// templates (the .spin and .pbas files of the template folder).  Choosing an entry
// (double click, Enter, or the letters S, B and T for the fixed entries) gives the new
// tab's file type and, for a template, its starting text; Escape closes without a choice.
//
// The decisions are plain functions (`TemplateFileNames`, `ChooseNewFileEntry`) that the
// tests drive directly; the window only shows the list and passes keys on.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QListWidget;

// The fixed entries; their bracketed letters are the keys that choose them.
inline const char *const kNewFileEntries[] = {"Blank (S)PIN File", "Blank Prop(B)asic File",
                                              "PropBasic (T)emplate"};
inline constexpr int kFixedNewFileEntries = 3;
// The built-in PropBasic program skeleton.
inline const char *const kBasicTemplateResource = "template_pbas_001";

// The names (with extension, without folder) of the files in `folder` whose extension is
// "spin" or "pbas" in any letter case, sorted; empty when the folder does not exist.
QStringList TemplateFileNames(const QString &folder);

struct TNewFileChoice {
    int fileType = -1;                  // 1 Spin, 2 PropBasic
    std::optional<QByteArray> text;     // the template's bytes, when there is one
    QString message;                    // what went wrong loading it
};

// The built-in template `name` unpacked; the message when it cannot be.
TNewFileChoice Load_Template(const QString &name);

// What choosing list entry `index` gives; `userTemplates` are the names listed after the
// fixed entries.
TNewFileChoice ChooseNewFileEntry(int index, const QString &folder, const QStringList &userTemplates);

class TNewFile : public QDialog {
    Q_OBJECT
public:
    explicit TNewFile(QWidget *owner);

    // Message boxes go through this hook when it is set.
    void setNoticeHook(std::function<void(const QString &)> hook) { m_notice = std::move(hook); }
    void setTemplatePath(const QString &folder) { m_templatePath = folder; }
    // The fixed entries, then the user templates of the template folder.
    void fillList();
    // Selects entry `index` (the first one when there is no such entry).
    void selectEntry(int index);
    int selectedEntry() const;

    // -1 while nothing was chosen, 1 Spin, 2 PropBasic.
    int fileType() const { return m_choice.fileType; }
    const std::optional<QByteArray> &templateText() const { return m_choice.text; }

    void ListBox1DblClick();
    // True when the key was one of the chooser's own (and so consumed).
    bool ListBox1KeyDown(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(int index);

    QListWidget *ListBox1 = nullptr;
    QString m_templatePath;
    QStringList m_userTemplates;
    TNewFileChoice m_choice;
    std::function<void(const QString &)> m_notice;
};
