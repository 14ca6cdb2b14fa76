// The terminal's hex input window: the last bytes received, in hex, and an
// input line whose space-separated hexadecimal values are sent to the chip.
#pragma once

#include "HexInput.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

class Tqont_hexform : public QWidget {
    Q_OBJECT
public:
    using TSendHook = std::function<void(const QByteArray &bytes)>;
    using TNoticeHook = std::function<void(const QString &text)>;

    explicit Tqont_hexform(QWidget *parent = nullptr);

    // Where parsed bytes go (the terminal's ProcessInput).
    void setSendHook(TSendHook hook) { m_send = std::move(hook); }
    void setNoticeHook(TNoticeHook hook) { m_notice = std::move(hook); }
    // Adds received bytes to the log; ignored while the window is hidden.
    void showReceived(const std::string &bytes);

    // Parses the input line and sends it, or shows why it cannot.
    void SendButtonClick();

    QPlainTextEdit *Memo1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QPushButton *SendButton = nullptr;

private:
    THexLog m_log;
    TSendHook m_send;
    TNoticeHook m_notice;
};
