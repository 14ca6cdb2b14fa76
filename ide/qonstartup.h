// Process start of qon: the command line, the version texts, the per-user
// lock file and the single-instance channel.
//
// `parseCommandLine` is a pure function of the arguments (plus a file-exists
// test) so the option rules and texts are tested without a process.
// `TUniqueInstance` is the channel: the first instance of a user listens on a
// local socket named after the user's id; a later instance connects, hands
// over its arguments and ends.  Only the same user may connect, checked both
// by the socket's permissions and by the peer's credentials.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Version data printed by -v and shown by the splash and about windows.
QString programVersion();
QString targetText();     // "i386 Linux"
QString buildStampText(); // "At hh:nn:ss on yyyy/mm/dd"

struct TCommandLine {
    bool stop = false;        // end the process after printing `output`
    int exitCode = 0;
    QString output;           // text for standard output, lines ending in "\n"
    QString device;           // -d
    QStringList files;        // at most one entry
};

QString usageText();
// `arguments` excludes the program name.
TCommandLine parseCommandLine(const QStringList &arguments,
                              const std::function<bool(const QString &)> &exists);

// The user's numeric id followed by the application's fixed GUID.
QString instanceIdentifier();
// Folder of the lock file and the channel endpoint: /tmp, unless the
// environment names another one in QON_INSTANCE_DIR (used to keep test runs
// away from a real session).
QString instanceDirectory();
QString channelPath(const QString &identifier);
QString lockFilePath(const QString &identifier);

// Opens and write-locks the lock file.  Returns the descriptor (kept open
// for the life of the process) or -1; `message` receives the text to print.
// When the lock is granted the endpoint a crashed instance may have left is
// removed.
int CheckLockFile(const QString &identifier, QString &message);

// Asks a running instance to take `parameters`.  True when one took them.
bool sendToRunningInstance(const QString &identifier, const QStringList &parameters, int timeoutMs = 3000);

// Existing files among `parameters` become absolute names, so the running
// instance, which has its own working folder, opens the same files.
QStringList absoluteFileParameters(const QStringList &parameters);

class TUniqueInstance : public QObject {
    Q_OBJECT
public:
    explicit TUniqueInstance(QObject *parent = nullptr);
    ~TUniqueInstance() override;

    QString Identifier;
    bool Enabled = false;
    // Starts the server when enabled; replaces a stale endpoint.
    bool start();
    bool isListening() const { return m_server.isListening(); }

signals:
    void OnOtherInstance(int count, const QStringList &parameters);

private:
    void acceptConnection();
    QLocalServer m_server;
};
