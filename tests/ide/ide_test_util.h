// Helpers shared by the IDE's Qt Test programs: whole-file reads and writes, and the
// small program most of them compile.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

// Clock settings, one variable and a loop: compiles without a message.
inline const char *const kBlink = "CON\n"
                                  "  _clkmode = xtal1 + pll16x\n"
                                  "  _xinfreq = 5_000_000\n"
                                  "VAR\n"
                                  "  long count\n"
                                  "PUB main\n"
                                  "  repeat\n"
                                  "    count++\n";

// The rows of a table for which `holds` is false, so that one check names every bad
// row: QVERIFY2(failing.isEmpty(), qPrintable(failing.join(", "))).
template <typename Row, typename Holds> QStringList failingRows(std::initializer_list<Row> rows, Holds holds)
{
    QStringList failing;
    for (const Row &row : rows)
        if (!holds(row))
            failing << QString(row);
    return failing;
}

// The next of a test's scripted answers, or `otherwise` once the script has run out.
template <typename T>
T nextAnswer(std::deque<T> &script, T otherwise)
{
    if (script.empty())
        return otherwise;
    T answer = std::move(script.front());
    script.pop_front();
    return answer;
}

// The whole file; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the file's contents with `bytes`; false when that failed.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The first `count` bytes (all of them when there are fewer), e.g. of a simulated chip's
// memory, to compare with a program image.
inline std::vector<std::uint8_t> leadingBytes(const std::vector<std::uint8_t> &bytes, std::size_t count)
{
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size()))};
}
