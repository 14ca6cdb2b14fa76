// Command line, version texts, lock file and the single-instance channel.
#include "qonstartup.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLocale>
#include <QTime>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every qon shares this GUID; with the user id in front it names one
// instance per user.
constexpr char kApplicationGuid[] = "6F1C2A9E-3B7D-4E58-9A0C-D41B72E5F836";

// Message on the channel: magic, parameter count, then each parameter as a
// length and its UTF-8 bytes (lengths little-endian, 32 bits).  The server
// answers one byte once it has taken the parameters.
constexpr char kMagic[] = "QON1";
// The single byte the server writes after decoding a complete message. sendToRunningInstance
// reports delivery only when it reads exactly this byte.
constexpr char kAck = 'A';
// 1 << 20 = 1048576 bytes. It caps each parameter's declared length in decodeMessage and the whole
// buffer a server connection accumulates.
constexpr qsizetype kMaxMessage = 1 << 20;

// Writes v as four bytes, lowest first: 0x00000102 becomes 02 01 00 00.
void appendU32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Reads the four bytes at pos as a little-endian value and advances pos by four. When fewer than
// four remain it returns false and leaves pos and v untouched, which decodeMessage reads as "need
// more bytes".
bool readU32(const QByteArray &in, qsizetype &pos, quint32 &v)
{
    if (pos + 4 > in.size())
        return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    pos += 4;
    return true;
}

// For the single parameter "a" the result is 13 bytes: "QON1", then 01 00 00 00 for the count,
// then 01 00 00 00 for the length, then 'a'.
QByteArray encodeMessage(const QStringList &parameters)
{
    QByteArray out(kMagic, 4);
    appendU32(out, quint32(parameters.size()));
    for (const QString &p : parameters) {
        const QByteArray bytes = p.toUtf8();
        appendU32(out, quint32(bytes.size()));
        out += bytes;
    }
    return out;
}

// 1: complete message in `parameters`; 0: need more bytes; -1: garbage.
int decodeMessage(const QByteArray &in, QStringList &parameters)
{
    // A shorter buffer cannot hold the magic yet, so a wrong prefix is only detected once four
    // bytes have arrived.
    if (in.size() < 4)
        return 0;
    if (!in.startsWith(QByteArray(kMagic, 4)))
        return -1;
    qsizetype pos = 4;
    quint32 count = 0;
    if (!readU32(in, pos, count))
        return 0;
    QStringList result;
    // Any truncation point returns 0 so the caller keeps buffering. Bytes after the last declared
    // parameter are not examined.
    for (quint32 i = 0; i < count; ++i) {
        quint32 length = 0;
        if (!readU32(in, pos, length))
            return 0;
        if (length > kMaxMessage)
            return -1;
        if (pos + qsizetype(length) > in.size())
            return 0;
        result << QString::fromUtf8(in.mid(pos, length));
        pos += length;
    }
    // parameters is assigned only on success, so on 0 or -1 the caller's list stays as it was.
    parameters = result;
    return 1;
}

// Uses the Linux SO_PEERCRED option. A failing query counts as a different user, so the connection
// is refused.
bool peerIsSameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == getuid();
}

// MSG_NOSIGNAL makes a peer that has gone away show up as an error return instead of a SIGPIPE. An
// interrupted call is retried, and a zero-byte send counts as failure so the loop cannot spin
// forever.
bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n =
            ::send(fd, data.constData() + done, static_cast<std::size_t>(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A single-digit day in __DATE__ is padded with a space, leaving two spaces; simplified()
// collapses them so the "MMM d yyyy" format still matches. If parsing fails anyway, the raw
// __DATE__ text is returned.
QString dateFromCompiler()
{
    // __DATE__ is "Mmm dd yyyy"; the stamp wants yyyy/mm/dd.
    const QDate date = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), "MMM d yyyy");
    return date.isValid() ? date.toString("yyyy/MM/dd") : QString::fromLatin1(__DATE__);
}

} // namespace

QString programVersion()
{
    return QStringLiteral(QON_VERSION);
}

QString targetText()
{
    return QStringLiteral("i386 Linux");
}

QString buildStampText()
{
    // Gives "At hh:mm:ss on yyyy/mm/dd" from the compiler's time and date for this file.
    return QStringLiteral("At ") + QString::fromLatin1(__TIME__) + QStringLiteral(" on ") + dateFromCompiler();
}

QString usageText()
{
    return QStringLiteral("Program Usage :- qon (Options) Filename[.spin/.binary/.eeprom]\n"
                          " -d <device>   - Overide the device to load to\n"
                          " -h            - Display this help information\n");
}

// Options may be grouped after one dash and are read left to right, and the first of h, v, d or an
// unknown letter decides the rest of the group. -h stops with the usage and code 0. -vn prints
// only the version, and -v with any other suffix prints the full version line. An unknown letter
// stops with the usage and code 1.
TCommandLine parseCommandLine(const QStringList &arguments,
                              const std::function<bool(const QString &)> &exists)
{
    TCommandLine result;
    // Every early return goes through here, so a stopped result still carries any device or file
    // gathered before it.
    const auto stopWith = [&](const QString &text, int code) {
        result.stop = true;
        result.output = text;
        result.exitCode = code;
        return result;
    };
    qsizetype i = 0;
    // POSIX getopt: options end at the first argument that is not one, or at "--".
    for (; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == "--") {
            ++i;
            break;
        }
        // A lone "-" or any word without a leading dash ends the options and is taken as the file
        // name.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        for (qsizetype j = 1; j < arg.size(); ++j) {
            const QChar option = arg[j];
            if (option == 'h')
                return stopWith(usageText(), 0);
            if (option == 'v') {
                const QString value = arg.mid(j + 1);
                if (value == "n")
                    return stopWith(programVersion() + "\n", 0);
                return stopWith("qon Version " + programVersion() + " Compiled for " + targetText() +
                                    " at " + buildStampText() + "\n", 0);
            }
            if (option == 'd') {
                // The value is either the rest of the group ("-d/dev/ttyUSB0") or, when that is
                // empty, the next argument. A trailing "-d" with nothing after it is a usage
                // error.
                QString device = arg.mid(j + 1);
                if (device.isEmpty()) {
                    if (i + 1 >= arguments.size())
                        return stopWith(usageText(), 1);
                    device = arguments[++i];
                }
                if (!exists(device))
                    return stopWith("Device " + device + " does not appear to exist\n", 1);
                result.device = device;
                // The rest of the group was the device name, so scanning its characters stops
                // here.
                break;
            }
            return stopWith(usageText(), 1);
        }
    }
    // Only the first operand is used and later arguments are ignored. An empty operand names no
    // file.
    if (i < arguments.size() && !arguments[i].isEmpty()) {
        QString name = arguments[i];
        // A bare name gets "./" in front, so "blink.spin" is tested and returned as
        // "./blink.spin". Names containing any slash are kept as given.
        if (!name.contains('/'))
            name.prepend("./");
        result.files << name;
        if (!exists(name))
            return stopWith(usageText(), 1);
    }
    return result;
}

QString instanceIdentifier()
{
    // A user with id 1000 gets "1000" followed by the GUID, giving each user a separate lock file
    // and channel.
    return QString::number(getuid()) + QString::fromLatin1(kApplicationGuid);
}

QString instanceDirectory()
{
    const QString dir = qEnvironmentVariable("QON_INSTANCE_DIR");
    return dir.isEmpty() ? QStringLiteral("/tmp") : dir;
}

QString channelPath(const QString &identifier)
{
    // With the default folder and identifier X this is "/tmp/tuniqueinstance_X", and the lock file
    // adds ".lock".
    return instanceDirectory() + "/tuniqueinstance_" + identifier;
}

QString lockFilePath(const QString &identifier)
{
    return channelPath(identifier) + ".lock";
}

int CheckLockFile(const QString &identifier, QString &message)
{
    const QByteArray path = QFile::encodeName(lockFilePath(identifier));
    // No symlinks and only our own file: /tmp is shared with every user.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat st {};
    // The open can still land on a file another user created, so the descriptor is kept only when
    // it is a regular file owned by this user.
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        message = QStringLiteral("Died trying to open lockfile");
        return -1;
    }
    // A write lock with length 0 covers the whole file. F_SETLK does not wait, and the kernel
    // drops the lock when the process exits, even after a crash.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // On refusal the descriptor is returned rather than -1, so callers tell the two outcomes apart
    // by the non-empty message.
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        message = QStringLiteral("Another instance of qon is already running");
        return fd;
    }
    // We own the lock, so any endpoint left there belongs to a dead instance.
    ::unlink(QFile::encodeName(channelPath(identifier)).constData());
    // An empty message means this process holds the lock and is the first instance.
    message.clear();
    return fd;
}

bool sendToRunningInstance(const QString &identifier, const QStringList &parameters, int timeoutMs)
{
    const QByteArray path = QFile::encodeName(channelPath(identifier));
    sockaddr_un addr{};
    // sun_path must keep the terminating zero byte from the zeroed addr, so a path that would fill
    // it entirely is rejected.
    if (path.size() >= qsizetype(sizeof addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool delivered = false;
    // A stale endpoint refuses the connection; so does one of another user,
    // which we also refuse to talk to.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && peerIsSameUser(fd) &&
        writeAll(fd, encodeMessage(parameters))) {
        // Waits at most timeoutMs for the one-byte answer. A timeout, a closed connection (read
        // returns 0) or any other byte leaves delivered false.
        pollfd p{fd, POLLIN, 0};
        char answer = 0;
        if (::poll(&p, 1, timeoutMs) == 1 && ::read(fd, &answer, 1) == 1)
            delivered = answer == kAck;
    }
    ::close(fd);
    return delivered;
}

QStringList absoluteFileParameters(const QStringList &parameters)
{
    QStringList out;
    for (const QString &p : parameters) {
        const QFileInfo info(p);
        // Options beginning with '-' stay as they are even when a file of that name exists. Other
        // existing paths are resolved against this process's working folder.
        out << (!p.startsWith('-') && info.exists() ? info.absoluteFilePath() : p);
    }
    return out;
}

TUniqueInstance::TUniqueInstance(QObject *parent) : QObject(parent)
{
    // Restricts the socket file's permissions to the user, and peerIsSameUser checks each
    // connection again.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &TUniqueInstance::acceptConnection);
}

TUniqueInstance::~TUniqueInstance()
{
    m_server.close();
}

bool TUniqueInstance::start()
{
    // Returns false without listening when not enabled or when no identifier was set.
    if (!Enabled || Identifier.isEmpty())
        return false;
    const QString path = channelPath(Identifier);
    // listen fails when a file already occupies the path. removeServer then deletes it before the
    // one retry.
    if (m_server.listen(path))
        return true;
    // Nobody answered the instance check, so whatever sits there is stale.
    QLocalServer::removeServer(path);
    return m_server.listen(path);
}

void TUniqueInstance::acceptConnection()
{
    // Takes every pending connection in one call. Parenting each socket to this deletes any still
    // open when the instance is destroyed.
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        if (!peerIsSameUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Shared by the handler's copies, so bytes from several readyRead signals join into one
        // message.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            QStringList parameters;
            // A buffer larger than kMaxMessage is treated like garbage: no answer is sent and the
            // connection is closed.
            const int state = buffer->size() > kMaxMessage ? -1 : decodeMessage(*buffer, parameters);
            if (state == 0)
                return;
            if (state > 0) {
                // The acknowledgement is flushed before disconnecting so the waiting client can
                // read it.
                socket->write(&kAck, 1);
                socket->flush();
            }
            socket->disconnectFromServer();
            buffer->clear();
            // Emitted only after the connection has been answered and closed, so the sender does
            // not wait on the receiver's handling.
            if (state > 0)
                emit OnOtherInstance(int(parameters.size()), parameters);
        });
        // A client that never finishes its message is dropped.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
    }
}
