// A project's pre-compile command: the user's own command line, run before
// every compile of the project.
//
// The line is split into program and arguments the way a POSIX shell splits
// words (single quotes keep everything, double quotes keep everything but
// \" \\ \$ \` escapes, a backslash outside quotes keeps the next character),
// and the program is started directly, without a shell, so nothing else in
// the line is interpreted.  The caller's window keeps serving its events while
// the command runs.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The words of `command`; none when a quote is left open or a line ends in a
// lone backslash.
std::optional<QStringList> SplitCommandLine(const QString &command);

struct TPreCompileResult {
    enum TOutcome { Succeeded, NotStarted, Failed } outcome = Succeeded;
    int exitCode = 0;   // Failed: the exit status (the signal number after a crash)
    QString reason;     // NotStarted: why
    QByteArray output;  // what the command wrote to its standard output and error
};

// Runs `command` in `folder` and waits for it, processing the caller's
// events meanwhile.  An empty command succeeds at once.
TPreCompileResult RunPreCompile(const QString &command, const QString &folder);
