/*
 * Turns the modified tabs' names and texts into the recovery file's bytes and back, reports what a
 * damaged file lost, and writes and removes the file on disk. BuildRecovery and ParseRecovery
 * share one layout through appendBlock and readBlock: a count byte, then a little-endian 32-bit
 * length before each name and each text. ParseRecovery keeps every complete entry it reads and
 * records truncation, lost names and trailing bytes in a TRecoveryRead, which RecoveryDamageText
 * turns into a message. WriteRecoveryFile writes through the "-new" file that RemoveRecoveryFiles
 * also deletes.
 */
#include "Recovery.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString newFileOf(const QString &path)
{
    return path + QStringLiteral("-new");
}

void appendBlock(QByteArray &out, const QByteArray &block)
{
    char length[4];
    qToLittleEndian<quint32>(quint32(block.size()), length);
    out.append(length, 4);
    out.append(block);
}

// Reads one length-prefixed block at `pos`; false when the data ends first.
bool readBlock(const QByteArray &bytes, qsizetype &pos, QByteArray &block)
{
    if (bytes.size() - pos < 4)
        return false;
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + pos);
    // The check is done in 64 bits so that a length near 4 GiB cannot wrap. For example, 10 bytes
    // with pos at 2 leave 4 bytes after the prefix, so a length of 5 fails.
    if (quint64(bytes.size() - pos - 4) < length)
        return false;
    block = bytes.mid(pos + 4, qsizetype(length));
    // `pos` moves past the prefix and the block only on success, so a failed read leaves it where
    // the block began.
    pos += 4 + qsizetype(length);
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        // A write interrupted by a signal is retried. Any other error, or a write of zero bytes,
        // fails the whole write.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A partial write moves on by the count actually written, and the loop writes the rest.
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

QByteArray BuildRecovery(const std::vector<TRecoveryEntry> &entries)
{
    // Entries past 255 are dropped so that the count fits in its one byte. With 300 entries the
    // count byte is 255 and only the first 255 are written.
    const std::size_t count = std::min(entries.size(), kMaxRecoveryEntries);
    QByteArray out(1, char(count));
    for (std::size_t i = 0; i < count; ++i) {
        appendBlock(out, entries[i].name);
        appendBlock(out, entries[i].text);
    }
    return out;
}

TRecoveryRead ParseRecovery(const QByteArray &bytes)
{
    TRecoveryRead read;
    // An empty file counts as truncated with a count of 0, which RecoveryDamageText reports as
    // ending before its first entry.
    if (bytes.isEmpty()) {
        read.truncated = true;
        return read;
    }
    // The quint8 cast makes a count byte of 0xFF read as 255 even where char is signed.
    read.declared = quint8(bytes[0]);
    qsizetype pos = 1;
    for (int i = 0; i < read.declared; ++i) {
        TRecoveryEntry entry;
        if (!readBlock(bytes, pos, entry.name)) {
            read.truncated = true;
            return read;
        }
        if (!readBlock(bytes, pos, entry.text)) {
            read.truncated = true;
            // The name was read but its text was not, so only the name can be reported as lost.
            read.lostNames << QString::fromUtf8(entry.name);
            return read;
        }
        read.entries.push_back(std::move(entry));
    }
    // The trailing bytes are measured only when every declared entry was read, because each early
    // return leaves extraBytes at 0.
    read.extraBytes = bytes.size() - pos;
    return read;
}

QString RecoveryDamageText(const QString &path, const TRecoveryRead &read)
{
    if (!read.damaged())
        return {};
    QString text = "The recovery file " + path + " is damaged.";
    if (read.truncated) {
        // For example, a count byte of 3 with one complete entry gives lost = 2.
        const int lost = read.declared - int(read.entries.size());
        // Only an empty file gets here with declared 0, because a count byte of 0 parses without
        // truncation.
        if (read.declared == 0 && read.entries.empty())
            text += "\nIt ends before its first entry: nothing could be recovered from it.";
        else
            text += "\nIt ends early: " + QString::number(lost) + " of " + QString::number(read.declared) +
                    " unsaved files could not be recovered.";
        for (const QString &name : read.lostNames)
            text += "\nLost: " + name;
    }
    if (read.extraBytes > 0)
        text += "\nIt holds " + QString::number(read.extraBytes) +
                " bytes after the files it lists; they were ignored.";
    return text;
}

bool WriteRecoveryFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = QFile::encodeName(newFileOf(path));
    // A "-new" file left by a crash is replaced, never written through (it
    // could be a link, or carry wider permissions).
    ::unlink(temporary.constData());
    // O_EXCL and O_NOFOLLOW make the open fail rather than reuse a file or follow a link that
    // appeared after the unlink.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // fsync runs before the rename so the new bytes are on the disk before they replace the old
    // file.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // close is tested first, so the descriptor is closed on every path. On any failure the "-new"
    // file is removed and `path` is not renamed over.
    if (::close(fd) != 0 || !written || std::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

void RemoveRecoveryFiles(const QString &path)
{
    // The "-new" file is removed before `path`.
    for (const QString &name : {newFileOf(path), path})
        if (QFile::exists(name))
            QFile::remove(name);
}
