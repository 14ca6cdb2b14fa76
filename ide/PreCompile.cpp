/*
 * Splits a pre-compile command line into words and runs the program directly with QProcess,
 * waiting in a local event loop so the caller's events keep being served. Standard output and
 * error are merged, read as they arrive, and capped at kOutputLimit bytes. An unclosed quote or a
 * failed launch gives NotStarted with a reason. A crash or non-zero exit gives Failed with the
 * exit code, and anything else, including an empty command, gives Succeeded.
 */
#include "PreCompile.h"

#include <QEventLoop>
#include <QProcess>

namespace {

// Output beyond this is dropped: the command's messages matter, not a flood.
constexpr qsizetype kOutputLimit = 1 << 20;

} // namespace

std::optional<QStringList> SplitCommandLine(const QString &command)
{
    QStringList words;
    QString word;
    bool inWord = false;
    // The quote state decides how each character is read; outside quotes, whitespace ends a word.
    enum { Plain, Single, Double } quote = Plain;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        switch (quote) {
        case Single:
            if (c == '\'')
                quote = Plain;
            else
                word += c;
            break;
        case Double:
            if (c == '"') {
                quote = Plain;
            } else if (c == '\\' && i + 1 < command.size() && QString("\"\\$`").contains(command[i + 1])) {
                word += command[++i];
            } else {
                word += c;
            }
            break;
        case Plain:
            if (c.isSpace()) {
                // inWord rather than an empty word decides whether a word ended, so x '' y gives
                // three words, the middle one empty.
                if (inWord)
                    words << word;
                word.clear();
                inWord = false;
                break;
            }
            inWord = true;
            if (c == '\'')
                quote = Single;
            else if (c == '"')
                quote = Double;
            else if (c == '\\') {
                // A lone backslash at the end has nothing to escape, so the line is rejected.
                if (i + 1 >= command.size())
                    return std::nullopt;
                word += command[++i];
            } else
                word += c;
            break;
        }
    }
    if (quote != Plain)
        return std::nullopt;
    if (inWord)
        words << word;
    return words;
}

TPreCompileResult RunPreCompile(const QString &command, const QString &folder)
{
    TPreCompileResult result;
    const std::optional<QStringList> words = SplitCommandLine(command);
    if (!words) {
        result.outcome = TPreCompileResult::NotStarted;
        result.reason = "a quote is not closed";
        return result;
    }
    // An empty or all-space command succeeds with no output and starts nothing.
    if (words->isEmpty())
        return result;

    QProcess process;
    process.setProgram(words->first());
    process.setArguments(words->mid(1));
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    // Standard input comes from the null device, so a command that reads input gets end of file
    // instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    bool ended = false;
    // Read as it comes: a command that writes more than a pipe holds would
    // otherwise wait for us forever.
    QObject::connect(&process, &QProcess::readyRead, &loop, [&] {
        const QByteArray chunk = process.readAll();
        // Each chunk is cut to the room left below the limit; once full, chunks are still read,
        // which keeps the pipe drained, but they are dropped.
        result.output += chunk.left(qMax<qsizetype>(0, kOutputLimit - result.output.size()));
    });
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        // Only a launch failure ends the loop here; for other errors the loop waits for finished.
        if (error == QProcess::FailedToStart) {
            ended = true;
            loop.quit();
        }
    });
    process.start(QIODevice::ReadOnly);
    // If start already reported failure, its quit came before exec and would not end the loop, so
    // the loop is skipped.
    if (!ended)
        loop.exec();
    if (process.error() == QProcess::FailedToStart) {
        result.outcome = TPreCompileResult::NotStarted;
        result.reason = process.errorString();
        return result;
    }
    // Collects output still buffered after finished, under the same limit.
    result.output += process.readAll().left(qMax<qsizetype>(0, kOutputLimit - result.output.size()));
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        result.outcome = TPreCompileResult::Failed;
        result.exitCode = process.exitCode();
    }
    return result;
}
