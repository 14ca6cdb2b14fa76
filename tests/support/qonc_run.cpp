#include "qonc_run.h"

#include "temp_dir.h"

#include <sys/wait.h>

#include <cstdlib>

std::string ShellQuoted(const std::string &arg)
{
    std::string q(1, '\'');
    for (char c : arg) {
        if (c == '\'')
            q.append("'\\''");
        else
            q.push_back(c);
    }
    q.push_back('\'');
    return q;
}

TQoncRun RunQonc(const std::vector<std::string> &args, const std::string &launcher)
{
    TempDir dir;
    std::string command = "timeout 30 " + launcher + (launcher.empty() ? "" : " ");
    command += ShellQuoted(QONC_PATH);
    for (const auto &arg : args) {
        command.push_back(' ');
        command += ShellQuoted(arg);
    }
    command.append(" >").append(ShellQuoted((dir.path() / "out").string()));
    command.append(" 2>").append(ShellQuoted((dir.path() / "err").string()));
    command.append(" </dev/null");
    TQoncRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = fileContents(dir.path() / "out");
    run.err = fileContents(dir.path() / "err");
    return run;
}
