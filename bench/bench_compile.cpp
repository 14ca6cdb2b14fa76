// Compile speed and memory on the public corpus.
//
//   bench_compile [--qonc PATH] [--corpus DIR] [--runs N] [--out DIR]
//
// Part one runs the ten largest corpus programs through whole qonc processes, each
// several times, and reports the median wall time and the child's peak resident
// memory (wait4's rusage); targets: under 15 ms and 30 MB each. The images go to --out,
// by default /dev/shm where there is one: replacing a file on a disk starts write-back
// that competes with the next run, which measures the disk rather than the compiler. Part two compiles every
// corpus program in this process through CompileProgram; target: under 10 s in all.
// The load average is printed first because the figures mean little on a busy machine.
#include "compiler.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kProcessTargetMs = 15.0;
constexpr double kProcessTargetMb = 30.0;
constexpr double kCorpusTargetS = 10.0;

struct TProgram {
    std::string path;  // under src/
    long bytes = 0;    // size of the reference .binary
};

std::vector<TProgram> readManifest(const fs::path &corpus)
{
    std::vector<TProgram> programs;
    std::ifstream in(corpus / "manifest.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string path, md5, eepromMd5, bytes;
        std::getline(fields, path, '\t');
        std::getline(fields, md5, '\t');
        std::getline(fields, eepromMd5, '\t');
        std::getline(fields, bytes, '\t');
        if (!path.empty())
            programs.push_back({path, std::atol(bytes.c_str())});
    }
    return programs;
}

// Next to this binary in the build tree: bench/ and cli/ are sibling folders.
fs::path defaultQonc()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / "cli" / "qonc";
}

// The corpus sits beside the checkout this file belongs to.
fs::path defaultCorpus()
{
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus";
}

struct TRun {
    bool ok = false;
    double ms = 0;
    double cpuMs = 0;   // the child's user + system time: what the load cannot inflate
    double peakMb = 0;
};

double cpuMilliseconds(const rusage &usage)
{
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// One qonc process with its output to /dev/null, timed from fork to reaping.
TRun runQonc(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return {};
    TRun run;
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    run.cpuMs = cpuMilliseconds(usage);
    run.peakMb = double(usage.ru_maxrss) / 1024.0;  // Linux reports kilobytes
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool benchProcesses(const fs::path &qonc, const fs::path &corpus, std::vector<TProgram> programs, int runs,
                    const fs::path &outDir)
{
    std::sort(programs.begin(), programs.end(),
              [](const TProgram &a, const TProgram &b) { return a.bytes > b.bytes; });
    programs.resize(std::min<std::size_t>(programs.size(), 10));
    const fs::path out = outDir / ("qon-bench-" + std::to_string(getpid()) + ".binary");
    bool withinTargets = true;
    std::printf("qonc processes (%s), %d runs each, images to %s:\n", qonc.c_str(), runs, outDir.c_str());
    for (const TProgram &p : programs) {
        const fs::path top = corpus / "src" / p.path;
        const std::vector<std::string> args = {qonc.string(), "-q", "-L", (corpus / "lib").string(),
                                               "-o", out.string(), top.string()};
        std::vector<double> times;
        std::vector<double> cpuTimes;
        double peak = 0;
        bool ok = true;
        for (int i = 0; i < runs; ++i) {
            const TRun run = runQonc(args);
            ok = ok && run.ok;
            times.push_back(run.ms);
            cpuTimes.push_back(run.cpuMs);
            peak = std::max(peak, run.peakMb);
        }
        const double ms = median(times);
        const bool good = ok && ms < kProcessTargetMs && peak < kProcessTargetMb;
        withinTargets = withinTargets && good;
        std::printf("  %7.2f ms wall  %6.2f ms cpu  %5.1f MB  %6ld bytes  %s%s\n", ms, median(cpuTimes),
                    peak, p.bytes, p.path.c_str(),
                    !ok ? "  [qonc failed]" : good ? "" : "  [over target]");
    }
    std::error_code ignored;
    fs::remove(out, ignored);
    return withinTargets;
}

bool benchInProcess(const fs::path &corpus, const std::vector<TProgram> &programs)
{
    int compiled = 0;
    double slowest = 0;
    std::string slowestName;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    for (const TProgram &p : programs) {
        const fs::path top = corpus / "src" / p.path;
        TCompileSettings settings;
        settings.SearchPaths = {top.parent_path().string(), (corpus / "lib").string()};
        const auto t0 = Clock::now();
        const TCompileResult result = CompileProgram(settings, top.string());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ms > slowest) {
            slowest = ms;
            slowestName = p.path;
        }
        compiled += result.success ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double cpuSeconds = (cpuMilliseconds(after) - cpuMilliseconds(before)) / 1000.0;
    std::printf("in-process: %zu programs (%d compiled) in %.2f s wall, %.2f s cpu, slowest %.1f ms (%s)%s\n",
                programs.size(), compiled, seconds, cpuSeconds, slowest, slowestName.c_str(),
                seconds < kCorpusTargetS ? "" : "  [over target]");
    return seconds < kCorpusTargetS;
}

} // namespace

int main(int argc, char **argv)
{
    fs::path qonc = defaultQonc();
    fs::path corpus = defaultCorpus();
    int runs = 7;
    std::error_code noShm;
    fs::path outDir = fs::is_directory("/dev/shm", noShm) ? fs::path("/dev/shm") : fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--qonc")
            qonc = argv[i + 1];
        else if (option == "--corpus")
            corpus = argv[i + 1];
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--out")
            outDir = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: bench_compile [--qonc PATH] [--corpus DIR] [--runs N] [--out DIR]\n");
            return 2;
        }
    }
    const std::vector<TProgram> programs = readManifest(corpus);
    if (programs.empty()) {
        std::fprintf(stderr, "no corpus manifest under %s\n", corpus.c_str());
        return 2;
    }
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
    const bool processes = benchProcesses(qonc, corpus, programs, runs, outDir);
    const bool inProcess = benchInProcess(corpus, programs);
    return processes && inProcess ? 0 : 1;
}
