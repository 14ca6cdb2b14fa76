// The hex input window: a short received-bytes log and the send line.
#include "fqont_hex_form.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

Tqont_hexform::Tqont_hexform(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName("qont_hexform");
    setWindowTitle("Terminal Hex Input / Output");
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert); // the history is kept by SendButtonClick
    ComboBox1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SendButton = new QPushButton("Send", this);
    SendButton->setObjectName("SendButton");

    auto *inputRow = new QHBoxLayout;
    inputRow->addWidget(ComboBox1);
    inputRow->addWidget(SendButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addLayout(inputRow);
    resize(420, 320);

    connect(SendButton, &QPushButton::clicked, this, &Tqont_hexform::SendButtonClick);
    connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, this, &Tqont_hexform::SendButtonClick);
}

void Tqont_hexform::showReceived(const std::string &bytes)
{
    // Bytes that arrive while the window is hidden are dropped rather than stored, and empty input
    // leaves the log and the scroll position as they were.
    if (!isVisible() || bytes.empty())
        return;
    m_log.add(bytes);
    // The whole log text replaces the box each time, and the view then jumps to the bottom so the
    // newest bytes are in view.
    Memo1->setPlainText(QString::fromStdString(m_log.text()));
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void Tqont_hexform::SendButtonClick()
{
    const QString text = ComboBox1->currentText();
    THexInput input;
    // The first invalid character is named as typed (not as a stray UTF-8 byte).
    for (QChar ch : text) {
        if (ch.unicode() > 126) {
            input.error = QString(ch).toStdString() + "% is not valid in a hexadecimal number";
            break;
        }
        // Each ASCII character is tried on its own. A rejected one ends the scan, but the error
        // then comes from parsing the whole line below, because input is still ok.
        if (!parseHexInput(std::string(1, char(ch.unicode()))).ok())
            break;
    }
    // The whole line is parsed only when no character above 126 was found, and the result replaces
    // input with either the parsed bytes or the parser's error.
    if (input.ok())
        input = parseHexInput(text.toStdString());
    if (!input.ok()) {
        const QString message = QString::fromStdString(input.error);
        // When a notice hook is set, it takes the message instead of a modal box.
        if (m_notice)
            m_notice(message);
        else
            QMessageBox::information(this, windowTitle(), message);
        return;
    }
    // A valid line joins the history once, so an exact duplicate is not added again, and the typed
    // text stays in the edit field for resending.
    if (ComboBox1->findText(text, Qt::MatchExactly) < 0)
        ComboBox1->addItem(text);
    ComboBox1->setEditText(text);
    // A parse that yields no bytes sends nothing, though the line still joins the history.
    if (m_send && !input.bytes.empty())
        m_send(QByteArray(input.bytes.data(), qsizetype(input.bytes.size())));
}
