/*
 * Builds the about dialog: each version fact becomes a selectable label made by one small lambda,
 * laid out in a form beside a theme icon, above a read-only text box filled from the "changes"
 * resource. The PropBasic row is created empty and hidden; setPropBasicVersion fills it later and
 * shows it only for a non-empty version. The labels are public members, so a caller can read or
 * change them after construction.
 */
#include "AboutBox.h"

#include "TextResources.h"
#include "compiler.h"
#include "qonstartup.h"

#include <Qsci/qsciglobal.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

QString sourceRevision()
{
    // QStringLiteral takes its argument as a literal, so the macro must expand to a string
    // literal.
    return QStringLiteral(QON_SOURCE_REVISION);
}

QString toolkitRevision()
{
    // Adjacent literals are joined at compile time, so both version macros must be string
    // literals; the text reads "Qt <version>, QScintilla <version>".
    return QStringLiteral("Qt " QT_VERSION_STR ", QScintilla " QSCINTILLA_VERSION_STR);
}

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("AboutForm");
    setWindowTitle("About QON");
    // Each label is parented to the dialog, which deletes it, and is mouse-selectable so its text
    // can be copied; the object name lets lookups by name find it.
    const auto value = [this](const char *name, const QString &text) {
        auto *label = new QLabel(text, this);
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    QONVersion = value("QONVersion", Version());
    CompilerVers = value("CompilerVers", TCompilerForm::compilerVersion());
    OSCPU = value("OSCPU", Architecture());
    CompileDate = value("CompileDate", CompileTime());
    QONSvnRevNo = value("QONSvnRevNo", sourceRevision());
    ToolkitSvnRevNo = value("ToolkitSvnRevNo", toolkitRevision());
    // Created blank so the form already holds its row; it stays hidden until setPropBasicVersion
    // gets a non-empty version.
    PropBasicVersion = value("PropBasicVersion", QString());
    PropBasicVersion->hide();

    auto *facts = new QFormLayout;
    facts->addRow("QON Version", QONVersion);
    facts->addRow("Compiler Version :", CompilerVers);
    // These two rows have no caption, so the label's own text spans the whole row.
    facts->addRow(OSCPU);
    facts->addRow(CompileDate);
    facts->addRow("qon SVN Rev :", QONSvnRevNo);
    facts->addRow("Toolkit Rev :", ToolkitSvnRevNo);
    facts->addRow(PropBasicVersion);

    auto *head = new QHBoxLayout;
    auto *image = new QLabel(this);
    image->setObjectName("Image1");
    // An icon the current theme lacks gives a null icon, and the label then shows no picture.
    image->setPixmap(QIcon::fromTheme("applications-development").pixmap(64, 64));
    head->addWidget(image, 0, Qt::AlignTop);
    head->addLayout(facts, 1);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    // The second argument is the text shown in the box in place of the change log when the
    // resource cannot be read.
    Memo1->setPlainText(QString::fromStdString(TextResourceOrMessage("changes", "Error loading changes")));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close in a button box emits rejected, so the dialog closes through reject() and exec()
    // returns QDialog::Rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(Memo1, 1);
    layout->addWidget(buttons);
    resize(520, 420);
}

QString TAboutForm::Version() const
{
    return programVersion();
}

QString TAboutForm::CompileTime() const
{
    return buildStampText();
}

QString TAboutForm::Architecture() const
{
    return targetText();
}

void TAboutForm::setPropBasicVersion(const QString &version)
{
    PropBasicVersion->setText("PropBasic Version : " + version);
    // An empty version still sets the text to the bare prefix, but the row is hidden.
    PropBasicVersion->setVisible(!version.isEmpty());
}
