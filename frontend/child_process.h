// Running an outside program and collecting what it writes: the PropBasic compiler and
// its probes use this.
//
// The program is started directly (no shell) with its arguments as a list, so no
// character in a path or argument can change what runs.  Standard input is /dev/null.
// The caller either collects standard output (optionally with standard error joined into
// the same pipe) or sends both to /dev/null.  The wait is bounded: a program still
// running at the time limit, or one whose output passes the size limit, is killed
// together with everything it started (it runs in a process group of its own).
//
//     TChildRun run = RunChild({"/opt/propbasic", "prog.pbas", "/qon"}, {.captureOutput = true});
//     if (run.started && !run.timedOut && run.exitCode == 0) use(run.output);
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct TChildOptions {
    bool captureOutput = false;       // collect standard output (otherwise /dev/null)
    bool joinErrorOutput = false;     // standard error into the same pipe (when collecting)
    std::size_t outputLimit = 16u << 20; // bytes kept; more stops the program
    int timeLimitMs = 60000;          // the longest the program may run
    int readBlock = 2048;             // bytes per read from the pipe
};

struct TChildRun {
    bool started = false;        // the program could be started at all
    int exitCode = -1;           // its exit status; 128 + the signal when a signal ended it
    bool timedOut = false;       // killed at the time limit
    bool outputOverflow = false; // killed because its output passed the limit
    std::string output;          // what it wrote, at most outputLimit bytes
};

// Runs `argv[0]` (a path, or a bare name looked up in PATH) with the rest of `argv` as
// its arguments, and waits for it within the options' limits.
TChildRun RunChild(const std::vector<std::string> &argv, const TChildOptions &options);
