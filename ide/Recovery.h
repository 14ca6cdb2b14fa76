// The crash-recovery file ".qon.recover": the text of every modified tab.
//
// Layout (integers little-endian): a count byte, then per entry a 4-byte
// name length, the name (the tab's file name), a 4-byte text length and the
// editor text (UTF-8, LF line ends).  The count byte limits the file to 255
// entries.  The file is written to a "-new" file beside it, flushed and
// renamed over the old one, so a crash or a full disk in the middle of a
// write leaves the previous file whole; it is created readable by its owner
// only, since it holds unsaved source text.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

struct TRecoveryEntry {
    QByteArray name;
    QByteArray text;
};

inline constexpr std::size_t kMaxRecoveryEntries = 255;

// The file's bytes for the first 255 entries (the count always matches).
QByteArray BuildRecovery(const std::vector<TRecoveryEntry> &entries);

// What a recovery file gave back.
struct TRecoveryRead {
    std::vector<TRecoveryEntry> entries; // the complete entries, in order
    int declared = 0;                    // the count byte
    bool truncated = false;              // the file ended inside an entry
    qsizetype extraBytes = 0;            // bytes after the last counted entry
    QStringList lostNames;               // entries whose name was read but not their text
    bool damaged() const { return truncated || extraBytes > 0; }
};

TRecoveryRead ParseRecovery(const QByteArray &bytes);

// The message that tells what a damaged file lost; empty when it is whole.
QString RecoveryDamageText(const QString &path, const TRecoveryRead &read);

// Writes `bytes` to `path` + "-new" (mode 0600), flushes it to the disk and
// renames it over `path`.  False when any step failed; `path` is then as it was.
bool WriteRecoveryFile(const QString &path, const QByteArray &bytes);

// Deletes `path` and its "-new" file, each when it exists.
void RemoveRecoveryFiles(const QString &path);
