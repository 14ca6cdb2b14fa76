/*
 * Parses INI text into sections kept in reading order, each an ordered list of key and value
 * pairs, and writes that state back out as text. The constructor and write both go through
 * sectionFor, which reuses a section that find locates or appends a new one. Lookups are linear
 * and ignore case. text() rebuilds the file from the stored state, so the order of first
 * appearance survives a read, change and write.
 */
#include "IniFile.h"

#include <QSaveFile>

#include <algorithm>

TIniFile::TIniFile(const QByteArray &text)
{
    TSection *section = nullptr;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            // A header repeated later reuses the first section of that name; "[ Main ]" names the
            // section "Main".
            section = &sectionFor(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Lines without "=" or with nothing before it are skipped.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (!section)
            section = &sectionFor(QString());
        auto same = [&key](const auto &kv) { return kv.first.compare(key, Qt::CaseInsensitive) == 0; };
        auto it = std::find_if(section->keys.begin(), section->keys.end(), same);
        if (it != section->keys.end())
            it->second = value; // the last of repeated keys wins
        else
            section->keys.emplace_back(key, value);
    }
}

const TIniFile::TSection *TIniFile::find(const QString &section) const
{
    for (const TSection &s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

TIniFile::TSection &TIniFile::sectionFor(const QString &section)
{
    if (const TSection *s = find(section))
        return const_cast<TSection &>(*s);
    // push_back may move the vector, so references from earlier calls must not be kept; the
    // constructor takes a new one each time.
    m_sections.push_back({section, {}});
    return m_sections.back();
}

std::optional<QString> TIniFile::value(const char *section, const char *key) const
{
    const TSection *s = find(QString::fromLatin1(section));
    if (!s)
        return std::nullopt;
    const QString name = QString::fromLatin1(key);
    for (const auto &kv : s->keys)
        if (kv.first.compare(name, Qt::CaseInsensitive) == 0)
            return kv.second;
    return std::nullopt;
}

QString TIniFile::string(const char *section, const char *key, const QString &def) const
{
    return value(section, key).value_or(def);
}

bool TIniFile::boolean(const char *section, const char *key, bool def) const
{
    auto v = value(section, key);
    // "1" and "10" are true; "true" and "0" are false.
    return v ? v->startsWith('1') : def;
}

int TIniFile::integer(const char *section, const char *key, int def) const
{
    auto v = value(section, key);
    if (!v)
        return def;
    bool ok = false;
    const int n = v->toInt(&ok);
    // A value that is not an integer gives def, as a missing key does.
    return ok ? n : def;
}

QStringList TIniFile::list(const char *section, const char *key) const
{
    const QString v = string(section, key, {});
    // "a,,b" gives three entries, the middle one empty.
    return v.isEmpty() ? QStringList{} : v.split(',');
}

void TIniFile::write(const char *section, const char *key, const QString &value)
{
    TSection &s = sectionFor(QString::fromLatin1(section));
    const QString name = QString::fromLatin1(key);
    for (auto &kv : s.keys)
        if (kv.first.compare(name, Qt::CaseInsensitive) == 0) {
            kv.second = value;
            return;
        }
    s.keys.emplace_back(name, value);
}

void TIniFile::writeList(const char *section, const char *key, const QStringList &list)
{
    QStringList kept;
    for (const QString &entry : list)
        if (!entry.isEmpty())
            kept << entry;
    write(section, key, kept.join(','));
}

QByteArray TIniFile::text() const
{
    QByteArray out;
    for (const TSection &s : m_sections) {
        if (!out.isEmpty())
            out += '\n';
        // Only a nameless first section is written without a header, so keys read before any
        // header come back out the same way.
        if (!s.name.isEmpty() || &s != &m_sections.front())
            out += '[' + s.name.toUtf8() + "]\n";
        for (const auto &kv : s.keys)
            out += kv.first.toUtf8() + '=' + kv.second.toUtf8() + '\n';
    }
    return out;
}

bool WriteFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    // commit runs only after all bytes were written; otherwise the temporary file is dropped and
    // path keeps its old content.
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}
