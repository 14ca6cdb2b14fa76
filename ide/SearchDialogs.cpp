/*
 * Builds the find or the replace shape of one search window, chosen by the `replacing` flag, and
 * copies values between its widgets and a TEditorSearch. The replace-only widgets (ReplaceText,
 * Prompt, ReplaceButton, ReplaceAllButton) stay null in the find shape, which is why showSearch
 * and readSearch test ReplaceText and Prompt before using them. The buttons only emit
 * findRequested or replaceRequested, so the search itself runs in whatever receives those signals.
 */
#include "SearchDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TSearchDialog::TSearchDialog(bool replacing, QWidget *parent) : QDialog(parent), m_replacing(replacing)
{
    setObjectName(replacing ? "ReplaceDialog1" : "FindDialog1");
    setWindowTitle(replacing ? "Replace" : "Find");
    setModal(false);
    auto *fields = new QFormLayout;
    FindText = new QLineEdit(this);
    FindText->setObjectName("FindText");
    fields->addRow("Text to find:", FindText);
    if (replacing) {
        ReplaceText = new QLineEdit(this);
        ReplaceText->setObjectName("ReplaceText");
        fields->addRow("Replace with:", ReplaceText);
    }

    auto *options = new QGroupBox("Options", this);
    auto *optionLayout = new QVBoxLayout(options);
    // Each option is a named check box inside the Options group, stacked in that group's layout in
    // the order of the calls.
    const auto box = [&](const char *name, const QString &caption) {
        auto *b = new QCheckBox(caption, options);
        b->setObjectName(name);
        optionLayout->addWidget(b);
        return b;
    };
    MatchCase = box("MatchCase", "&Match case");
    WholeWord = box("WholeWord", "&Whole words only");
    EntireScope = box("EntireScope", "&Entire scope");
    if (replacing)
        Prompt = box("Prompt", "&Prompt on replace");
    auto *direction = new QGroupBox("Direction", this);
    auto *directionLayout = new QVBoxLayout(direction);
    Up = new QRadioButton("&Up", direction);
    Up->setObjectName("Up");
    Down = new QRadioButton("&Down", direction);
    Down->setObjectName("Down");
    // A new dialog starts out searching forward.
    Down->setChecked(true);
    directionLayout->addWidget(Up);
    directionLayout->addWidget(Down);
    directionLayout->addStretch();
    auto *groups = new QHBoxLayout;
    groups->addWidget(options);
    groups->addWidget(direction);

    auto *buttons = new QDialogButtonBox(Qt::Horizontal, this);
    FindButton = buttons->addButton(replacing ? "&Find Next" : "&Find", QDialogButtonBox::ActionRole);
    FindButton->setObjectName("FindButton");
    // As the default button, Find is pressed when Enter is hit in the dialog.
    FindButton->setDefault(true);
    connect(FindButton, &QPushButton::clicked, this, &TSearchDialog::findRequested);
    if (replacing) {
        ReplaceButton = buttons->addButton("&Replace", QDialogButtonBox::ActionRole);
        ReplaceButton->setObjectName("ReplaceButton");
        ReplaceAllButton = buttons->addButton("Replace &All", QDialogButtonBox::ActionRole);
        ReplaceAllButton->setObjectName("ReplaceAllButton");
        // Both buttons feed the one signal; its argument tells a single replacement (false) from
        // Replace All (true).
        connect(ReplaceButton, &QPushButton::clicked, this, [this] { emit replaceRequested(false); });
        connect(ReplaceAllButton, &QPushButton::clicked, this, [this] { emit replaceRequested(true); });
    }
    // Close calls close() directly and emits neither findRequested nor replaceRequested.
    connect(buttons->addButton(QDialogButtonBox::Close), &QPushButton::clicked, this, &QDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(groups);
    layout->addWidget(buttons);
}

void TSearchDialog::showSearch(const TEditorSearch &search)
{
    FindText->setText(search.text());
    // Selecting the restored text lets typing replace it at once.
    FindText->selectAll();
    // In the find shape there is no replacement field, so the remembered replacement is left
    // untouched.
    if (ReplaceText)
        ReplaceText->setText(search.replacement());
    const TSearchOptions &o = search.options();
    MatchCase->setChecked(o.matchCase);
    WholeWord->setChecked(o.wholeWord);
    EntireScope->setChecked(o.entireScope);
    if (Prompt)
        Prompt->setChecked(o.prompt);
    (o.down ? Down : Up)->setChecked(true);
}

void TSearchDialog::readSearch(TEditorSearch &search) const
{
    search.setText(FindText->text());
    if (ReplaceText)
        search.setReplacement(ReplaceText->text());
    TSearchOptions &o = search.options();
    o.matchCase = MatchCase->isChecked();
    o.wholeWord = WholeWord->isChecked();
    o.entireScope = EntireScope->isChecked();
    if (Prompt)
        o.prompt = Prompt->isChecked();
    // Only Down is read; an unchecked Down means Up, since exactly one of the two is checked.
    o.down = Down->isChecked();
}
