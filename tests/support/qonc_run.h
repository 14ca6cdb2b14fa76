// Running the built qonc as a user does, with its exit status and both outputs.
#pragma once

#include <string>
#include <vector>

struct TQoncRun {
    int status = -1;
    std::string out, err;
};

// `arg` quoted for the shell.
std::string ShellQuoted(const std::string &arg);

// Runs qonc with `args` and no input; `launcher` (shell words, may be empty) comes
// before it on the command line, to run it as another user for example. A hard
// time limit keeps a hang from stalling the suite.
TQoncRun RunQonc(const std::vector<std::string> &args, const std::string &launcher = {});
