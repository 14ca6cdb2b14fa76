// Starting an outside program with posix_spawn and waiting for it (see child_process.h).
#include "child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long one look at the pipe waits when nothing arrives; it bounds the
// delay between the program's end and our noticing it.
constexpr int kPollMs = 10;

// Both ends close themselves in the child; the child gets only the
// duplicates the file actions make.
struct TPipe {
    int readEnd = -1;
    int writeEnd = -1;
    bool open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        readEnd = fds[0];
        writeEnd = fds[1];
        return true;
    }
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            close(writeEnd);
        writeEnd = -1;
    }
    ~TPipe()
    {
        closeWriteEnd();
        if (readEnd >= 0)
            close(readEnd);
    }
};

// Where the child's standard files go: stdin always from /dev/null; stdout
// (and stderr when joined) into the pipe, or /dev/null.
bool prepareFiles(posix_spawn_file_actions_t &actions, const TChildOptions &options, const TPipe &pipe)
{
    bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    if (options.captureOutput) {
        ok = ok && posix_spawn_file_actions_adddup2(&actions, pipe.writeEnd, 1) == 0;
        ok = ok && (options.joinErrorOutput ? posix_spawn_file_actions_adddup2(&actions, pipe.writeEnd, 2)
                                            : posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0)) == 0;
    } else {
        ok = ok && posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0;
        ok = ok && posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;
    }
    return ok;
}

// Starts the program in a process group of its own, so that a kill reaches
// whatever it started too.  -1 when it could not be started.
pid_t spawn(const std::vector<std::string> &argv, const TChildOptions &options, const TPipe &pipe)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    pid_t pid = -1;
    if (posix_spawnattr_init(&attributes) == 0) {
        // The child starts with no signal blocked and SIGPIPE at its default,
        // whatever this process has set up for itself.
        sigset_t none;
        sigemptyset(&none);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        const short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        const bool ready = prepareFiles(actions, options, pipe) && posix_spawnattr_setflags(&attributes, flags) == 0 &&
                           posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                           posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                           posix_spawnattr_setsigdefault(&attributes, &pipeSignal) == 0;
        if (ready && posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ) != 0)
            pid = -1;
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Reads one block when the pipe has something within `waitMs`.  False when
// the pipe reached its end (every writer closed it).
bool readBlock(int fd, int waitMs, const TChildOptions &options, TChildRun &run)
{
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, waitMs);
    if (ready <= 0)
        return true; // nothing yet, or interrupted: look again
    std::string block(static_cast<std::size_t>(options.readBlock), '\0');
    const ssize_t n = read(fd, block.data(), block.size());
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    if (n == 0)
        return false;
    const std::size_t room = options.outputLimit - std::min(options.outputLimit, run.output.size());
    run.output.append(block.data(), std::min(room, static_cast<std::size_t>(n)));
    if (static_cast<std::size_t>(n) > room)
        run.outputOverflow = true;
    return true;
}

void stop(pid_t pid)
{
    kill(-pid, SIGKILL);
}

} // namespace

TChildRun RunChild(const std::vector<std::string> &argv, const TChildOptions &options)
{
    TChildRun run;
    TPipe pipe;
    if (argv.empty() || argv[0].empty() || (options.captureOutput && !pipe.open()))
        return run;
    const pid_t pid = spawn(argv, options, pipe);
    pipe.closeWriteEnd();
    if (pid < 0)
        return run;
    run.started = true;

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeLimitMs);
    int fd = options.captureOutput ? pipe.readEnd : -1;
    int status = 0;
    bool exited = false;
    while (!exited) {
        if (fd >= 0) {
            if (!readBlock(fd, kPollMs, options, run))
                fd = -1;
        } else {
            poll(nullptr, 0, kPollMs);
        }
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited && (run.outputOverflow || Clock::now() >= deadline)) {
            run.timedOut = !run.outputOverflow;
            stop(pid);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            exited = true;
        }
    }
    // What the program wrote just before it ended is still in the pipe.  A
    // program it left running may keep the pipe open, so only what is there
    // now is read.
    while (fd >= 0 && !run.outputOverflow && !run.timedOut) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !readBlock(fd, 0, options, run))
            break;
    }
    run.exitCode = exitCodeOf(status);
    return run;
}
