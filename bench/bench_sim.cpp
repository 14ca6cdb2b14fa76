// Speed of the simulated chip.
//
//   bench_sim [--corpus DIR] [--seconds S]
//
// Two programs at an 80 MHz clock, each run for S simulated seconds (default 5):
//   serial: one Spin cog printing numbers through FullDuplexSerial's PASM cog,
//           which polls its pins all the time; target: at least real time;
//   pasm8:  eight PASM cogs in busy loops (arithmetic and hub reads); target: at
//           least half real time.
// Reported: simulated seconds per wall second, executed instructions and bytecodes
// per second, and the wall time per executed instruction or bytecode.
#include "SimChip.h"
#include "SimUart.h"
#include "compile_program.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char *const kSerialProgram = R"(CON
  _clkmode = xtal1 + pll16x
  _xinfreq = 5_000_000
OBJ
  ser : "FullDuplexSerial"
PUB main | i
  ser.start(31, 30, 0, 115200)
  repeat
    ser.str(string("count "))
    ser.dec(i++)
    ser.tx(13)
)";

const char *const kPasmProgram = R"(CON
  _clkmode = xtal1 + pll16x
  _xinfreq = 5_000_000
PUB main | i
  repeat 7
    cognew(@busy, 0)
  coginit(0, @busy, 0)
DAT
        org 0
busy    add x, #3
        xor y, x
        rdlong z, #0
        ror y, #5
        djnz n, #busy
        jmp #busy
x       long 0
y       long 0
z       long 0
n       long 1000
)";

bool measure(const char *name, const char *source, const fs::path &corpus, double seconds, double target)
{
    const fs::path dir = fs::temp_directory_path() / ("bench_sim_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "bench.spin") << source;
    TCompileSettings settings;
    settings.SearchPaths = {dir.string(), (corpus / "lib").string()};
    settings.SymbolIndexWanted = false;
    const TCompileResult compiled = CompileProgram(settings, (dir / "bench.spin").string());
    fs::remove_all(dir);
    TSimChip chip;
    std::string error;
    if (!compiled.success || !chip.boot(compiled.image, error)) {
        for (const TError &e : compiled.errors)
            error += e.text + " ";
        std::printf("%s: the program did not start: %s\n", name, error.c_str());
        return false;
    }
    TSimUart uart(chip, 115200);
    std::size_t printed = 0;
    const std::clock_t cpuStart = std::clock();
    const auto start = Clock::now();
    const std::uint64_t end = chip.clockAfter(seconds);
    while (chip.clock() < end) {
        uart.runChipUntil(std::min(end, chip.clock() + chip.clockRate() / 100));
        printed += uart.takeOutput().size();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double ratio = chip.seconds() / wall;
    std::printf("%-7s %.2f simulated s in %.2f wall s (%.2f CPU s): %.2fx real time, %.2fx per CPU "
                "second (target %.1fx) %s\n",
                name, chip.seconds(), wall, cpu, ratio, chip.seconds() / cpu, target,
                ratio >= target ? "met" : "MISSED");
    std::printf("        %.1f M instructions+bytecodes per CPU s, %.1f ns each; %zu bytes printed\n",
                static_cast<double>(chip.executed()) / cpu / 1e6, cpu * 1e9 / double(chip.executed()),
                printed);
    return ratio >= target;
}

} // namespace

int main(int argc, char **argv)
{
    fs::path corpus = QON_CORPUS_DIR;
    double seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--corpus"))
            corpus = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
    }
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("load average %.2f\n", load[0]);
    const bool serial = measure("serial", kSerialProgram, corpus, seconds, 1.0);
    const bool pasm = measure("pasm8", kPasmProgram, corpus, seconds, 0.5);
    return serial && pasm ? 0 : 1;
}
