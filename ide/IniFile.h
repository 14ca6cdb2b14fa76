// The INI text of the settings file and of project files.
//
// `TIniFile` keeps sections and keys in the order they were read or first
// written, finds them without regard to letter case (hand-edited files vary
// in case) and changes a value in place, so a file that is read, changed and
// written again keeps everything it did not touch: the settings file is
// written anew from an empty one, a project file is updated in place.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class TIniFile {
public:
    TIniFile() = default;
    // Reads "[Section]" lines and "Key=Value" lines; ";" and "#" start comments.
    explicit TIniFile(const QByteArray &text);

    bool hasSection(const char *section) const { return find(QString::fromLatin1(section)) != nullptr; }
    std::optional<QString> value(const char *section, const char *key) const;
    QString string(const char *section, const char *key, const QString &def) const;
    // "1..." is true, anything else false.
    bool boolean(const char *section, const char *key, bool def) const;
    int integer(const char *section, const char *key, int def) const;
    // Split at every ","; an empty value is an empty list.
    QStringList list(const char *section, const char *key) const;

    // Replaces the value when the key exists, otherwise appends the key to its
    // section (and the section to the file).
    void write(const char *section, const char *key, const QString &value);
    void write(const char *section, const char *key, int value) { write(section, key, QString::number(value)); }
    void write(const char *section, const char *key, bool value) { write(section, key, QString(value ? "1" : "0")); }
    // Joined with ","; empty entries are left out.
    void writeList(const char *section, const char *key, const QStringList &list);

    QByteArray text() const;

private:
    struct TSection {
        QString name;
        std::vector<std::pair<QString, QString>> keys;
    };
    const TSection *find(const QString &section) const;
    TSection &sectionFor(const QString &section);

    std::vector<TSection> m_sections;
};

// Writes `bytes` through a temporary file in the same folder that then
// replaces `path`: a crash or a full disk leaves the previous file intact.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes);
