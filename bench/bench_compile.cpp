// Compile speed and memory on the public corpus.
//
//   bench_compile [--qonc PATH] [--baseline PATH] [--corpus DIR] [--runs N] [--out DIR]
//
// Part one runs the ten largest corpus programs through whole qonc processes, each
// several times, and reports the median wall time and the child's peak resident
// memory (wait4's rusage); targets: under 15 ms and 30 MB each. The images go to --out,
// by default /dev/shm where there is one: replacing a file on a disk starts write-back
// that competes with the next run, which measures the disk rather than the compiler.
// With --baseline (another qonc, say one built from an earlier revision) each run of qonc
// is paired with a run of the baseline, so both see the same load, and both medians are
// shown side by side. Part two compiles sources of 10 000 and 100 000 constants (the
// symbol index must keep this linear; target: 100 000 in under 0.5 s of cpu). Part three
// compiles every corpus program in this process through CompileProgram; target: under
// 10 s in all. The load average is printed first because the figures mean little on a
// busy machine; the cpu time (user + system of the child) is what the load cannot inflate.
#include "compile_program.h"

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
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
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

// The medians of several runs of one command.
struct TTimes {
    std::vector<double> wall, cpu;
    double peakMb = 0;
    bool ok = true;

    void add(const TRun &run)
    {
        ok = ok && run.ok;
        wall.push_back(run.ms);
        cpu.push_back(run.cpuMs);
        peakMb = std::max(peakMb, run.peakMb);
    }
};

std::vector<std::string> compileArgs(const fs::path &qonc, const fs::path &corpus, const fs::path &top,
                                     const fs::path &out)
{
    return {qonc.string(), "-q", "-L", (corpus / "lib").string(), "-o", out.string(), top.string()};
}

// "  base 18.20 ms (cpu 14.10)  ratio 0.48" when there is a baseline.
std::string baselineColumn(const TTimes &base, const TTimes &times)
{
    if (base.wall.empty())
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "  baseline %7.2f ms wall %6.2f ms cpu  cpu ratio %.2f%s", median(base.wall),
                  median(base.cpu), median(times.cpu) / std::max(median(base.cpu), 0.001),
                  base.ok ? "" : " [baseline failed]");
    return text;
}

bool benchProcesses(const fs::path &qonc, const fs::path &baseline, const fs::path &corpus,
                    std::vector<TProgram> programs, int runs, const fs::path &outDir)
{
    std::sort(programs.begin(), programs.end(),
              [](const TProgram &a, const TProgram &b) { return a.bytes > b.bytes; });
    programs.resize(std::min<std::size_t>(programs.size(), 10));
    const fs::path out = outDir / ("qon-bench-" + std::to_string(getpid()) + ".binary");
    bool withinTargets = true;
    std::printf("qonc processes (%s), %d runs each, images to %s:\n", qonc.c_str(), runs, outDir.c_str());
    for (const TProgram &p : programs) {
        const fs::path top = corpus / "src" / p.path;
        TTimes times, base;
        for (int i = 0; i < runs; ++i) {
            if (!baseline.empty())
                base.add(runQonc(compileArgs(baseline, corpus, top, out)));
            times.add(runQonc(compileArgs(qonc, corpus, top, out)));
        }
        const double ms = median(times.wall);
        const bool good = times.ok && ms < kProcessTargetMs && times.peakMb < kProcessTargetMb;
        withinTargets = withinTargets && good;
        std::printf("  %7.2f ms wall  %6.2f ms cpu  %5.1f MB  %6ld bytes  %s%s%s\n", ms, median(times.cpu),
                    times.peakMb, p.bytes, p.path.c_str(), !times.ok ? "  [qonc failed]" : good ? "" : "  [over target]",
                    baselineColumn(base, times).c_str());
    }
    std::error_code ignored;
    fs::remove(out, ignored);
    return withinTargets;
}

// Sources of many constants, each compiled by qonc (and the baseline) a few times.
bool benchConstants(const fs::path &qonc, const fs::path &baseline, const fs::path &outDir, int runs)
{
    const fs::path source = outDir / ("qon-bench-" + std::to_string(getpid()) + ".spin");
    const fs::path out = outDir / ("qon-bench-" + std::to_string(getpid()) + "-k.binary");
    bool withinTarget = true;
    std::printf("sources of many constants, %d runs each:\n", runs);
    for (const int count : {10000, 100000}) {
        {
            std::ofstream text(source);
            text << "CON\n";
            for (int i = 0; i < count; ++i)
                text << "  K" << i << " = " << i << "\n";
            text << "PUB main\n  return K" << count - 1 << "\n";
        }
        TTimes times, base;
        for (int i = 0; i < runs; ++i) {
            if (!baseline.empty())
                base.add(runQonc({baseline.string(), "-q", "-o", out.string(), source.string()}));
            times.add(runQonc({qonc.string(), "-q", "-o", out.string(), source.string()}));
        }
        const bool good = times.ok && (count < 100000 || median(times.cpu) < 500.0);
        withinTarget = withinTarget && good;
        std::printf("  %7.2f ms wall  %6.2f ms cpu  %5.1f MB  %6d constants%s%s\n", median(times.wall),
                    median(times.cpu), times.peakMb, count, !times.ok ? "  [qonc failed]" : good ? "" : "  [over target]",
                    baselineColumn(base, times).c_str());
    }
    std::error_code ignored;
    fs::remove(source, ignored);
    fs::remove(out, ignored);
    return withinTarget;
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
    fs::path baseline;
    fs::path corpus = defaultCorpus();
    int runs = 7;
    std::error_code noShm;
    fs::path outDir = fs::is_directory("/dev/shm", noShm) ? fs::path("/dev/shm") : fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--qonc")
            qonc = argv[i + 1];
        else if (option == "--baseline")
            baseline = argv[i + 1];
        else if (option == "--corpus")
            corpus = argv[i + 1];
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--out")
            outDir = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: bench_compile [--qonc PATH] [--baseline PATH] [--corpus DIR] [--runs N] [--out DIR]\n");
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
    const bool processes = benchProcesses(qonc, baseline, corpus, programs, runs, outDir);
    const bool constants = benchConstants(qonc, baseline, outDir, std::min(runs, 3));
    const bool inProcess = benchInProcess(corpus, programs);
    return processes && constants && inProcess ? 0 : 1;
}
