// The new-file chooser (see newfiletype.h).
#include "newfiletype.h"

#include "TextResources.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// QFileInfo::suffix is the text after the last dot, compared in lower case, so "a.b.SPIN" and
// "x.Pbas" match while "x.spin2" does not.
bool isTemplateSuffix(const QString &suffix)
{
    const QString lower = suffix.toLower();
    return lower == "spin" || lower == "pbas";
}

} // namespace

QStringList TemplateFileNames(const QString &folder)
{
    QStringList names;
    const QDir dir(folder);
    // An empty path is checked first because QDir("") means the current directory, which would
    // otherwise be listed.
    if (folder.isEmpty() || !dir.exists())
        return names;
    // Every entry, hidden ones too; symbolic links count as what they point at.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (!entry.isDir() && isTemplateSuffix(entry.suffix()))
            names << entry.fileName();
    // Case-insensitive order first; ties fall back to a case-sensitive compare so the order is
    // total: "b.spin", "a.spin", "A.spin" sort to "A.spin", "a.spin", "b.spin".
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

TNewFileChoice Load_Template(const QString &name)
{
    // The built-in template is always PropBasic (type 2), even when loading fails; then only the
    // message is set and text stays empty.
    TNewFileChoice choice{2, std::nullopt, {}};
    std::string text;
    if (LoadTextResource(name.toStdString(), text) == TTextResourceStatus::Loaded)
        choice.text = QByteArray::fromStdString(text);
    else
        choice.message = "Could not load internal template : " + name;
    return choice;
}

TNewFileChoice ChooseNewFileEntry(int index, const QString &folder, const QStringList &userTemplates)
{
    switch (index) {
    case 0: return {1, std::nullopt, {}};
    case 1: return {2, std::nullopt, {}};
    case 2: return Load_Template(kBasicTemplateResource);
    default: break;
    }
    // Entries from index 3 on map to userTemplates[index - 3], so index 4 is userTemplates[1];
    // value() gives an empty name past the end, which returns the default choice with fileType -1.
    const QString name = userTemplates.value(index - kFixedNewFileEntries);
    if (name.isEmpty())
        return {};
    // The type comes from the suffix: "spin" in any case gives 1, everything else (".pbas") gives
    // 2.
    TNewFileChoice choice{QFileInfo(name).suffix().toLower() == "spin" ? 1 : 2, std::nullopt, {}};
    QFile file(folder + "/" + name);
    if (file.open(QIODevice::ReadOnly))
        choice.text = file.readAll();
    // An open failure leaves text unset; a read error after opening clears it. An empty but
    // readable file keeps an empty text, which still counts as a template.
    if (!choice.text || file.error() != QFileDevice::NoError) {
        choice.text.reset();
        choice.message = "Unable to load template " + name;
    }
    return choice;
}

TNewFile::TNewFile(QWidget *owner) : QDialog(owner)
{
    setObjectName("NewFile");
    setWindowTitle("New File Type");
    setModal(true);
    resize(260, 170);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    layout->addWidget(ListBox1);
    // The filter sends the list's key presses to eventFilter before the list handles them.
    ListBox1->installEventFilter(this);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TNewFile::ListBox1DblClick);
    if (owner) {
        const QRect area = owner->frameGeometry();
        // Centres on the owner's frame: owner at (100, 50) sized 800x600 with this 260x170 dialog
        // gives (100 + 400 - 130, 50 + 300 - 85) = (370, 265).
        move(area.left() + static_cast<int>(area.width() / 2.0 - width() / 2.0),
             area.top() + static_cast<int>(area.height() / 2.0 - height() / 2.0));
    }
}

void TNewFile::fillList()
{
    ListBox1->clear();
    for (const char *entry : kNewFileEntries)
        ListBox1->addItem(entry);
    // The names are kept so that ChooseNewFileEntry maps row numbers to the same names the list
    // shows; setTemplatePath must come before this call.
    m_userTemplates = TemplateFileNames(m_templatePath);
    ListBox1->addItems(m_userTemplates);
}

void TNewFile::selectEntry(int index)
{
    ListBox1->setCurrentRow(index >= 0 && index < ListBox1->count() ? index : 0);
}

int TNewFile::selectedEntry() const
{
    return ListBox1->currentRow();
}

void TNewFile::ListBox1DblClick()
{
    // currentRow is -1 with no selection; then the double click chooses nothing and the dialog
    // stays open.
    if (selectedEntry() >= 0)
        choose(selectedEntry());
}

void TNewFile::choose(int index)
{
    // The chosen entry is the selected one, so that the next chooser starts there.
    ListBox1->setCurrentRow(index);
    m_choice = ChooseNewFileEntry(index, m_templatePath, m_userTemplates);
    if (!m_choice.message.isEmpty()) {
        if (m_notice)
            m_notice(m_choice.message);
        else
            QMessageBox::information(this, "qon", m_choice.message);
    }
    // The dialog is accepted even after a load message, so fileType() can be set while
    // templateText() is empty.
    accept();
}

bool TNewFile::ListBox1KeyDown(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: ListBox1DblClick(); return true;
    // Clearing the choice makes fileType() read -1 after Escape.
    case Qt::Key_Escape: m_choice = {}; reject(); return true;
    // The letters choose the fixed entries directly, whatever row is selected.
    case Qt::Key_S: choose(0); return true;
    case Qt::Key_B: choose(1); return true;
    case Qt::Key_T: choose(2); return true;
    default: return false;
    }
}

bool TNewFile::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListBox1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Letters choose with or without Shift; other modifiers leave the list its keys.
        if ((key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0 && ListBox1KeyDown(key->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
