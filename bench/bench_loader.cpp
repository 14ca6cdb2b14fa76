// Loader throughput: downloads images to the simulated chip through a
// pseudo-terminal and reports the bytes put on the line and the time taken.
//
//   bench_loader [CORPUS_DIR] [ROUNDS]
//
// A pseudo-terminal does not pace bytes at the baud rate, so the measured
// time is the loader's own cost (encoding, streaming, polling); the time a
// real line needs at 115200 baud is printed beside it from the byte count.
//
// The simulated chip lives with the tests; it is compiled in here directly
// so the benchmark needs no test framework.
#include "Propeller.h"

#include "../tests/support/pty.cpp"
#include "../tests/support/simulated_propeller.cpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

struct TResult {
    std::size_t connectBytes = 0, totalBytes = 0;
    double connectMs = 0, loadMs = 0;
    bool ok = false;
};

TResult loadOnce(TSimulatedPropeller &chip, const std::vector<std::uint8_t> &image, int command)
{
    TResult result;
    TPropeller propeller;
    propeller.SetImage(image.data(), image.size());
    propeller.PrepareImage();
    auto start = TClock::now();
    if (propeller.Connect(chip.devicePath()) == 0)
        return result;
    auto connected = TClock::now();
    result.connectBytes = propeller.bytesSent();
    result.ok = propeller.Load(command);
    auto done = TClock::now();
    result.totalBytes = propeller.bytesSent();
    result.connectMs = std::chrono::duration<double, std::milli>(connected - start).count();
    result.loadMs = std::chrono::duration<double, std::milli>(done - connected).count();
    return result;
}

std::vector<std::uint8_t> readFile(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A synthetic image filling the hub: program up to 8 bytes below the top.
std::vector<std::uint8_t> fullHubImage()
{
    std::vector<std::uint8_t> image(32768, 0);
    auto word = [&](unsigned at, unsigned v) { image[at] = v & 0xFF, image[at + 1] = (v >> 8) & 0xFF; };
    word(6, 16), word(8, 32752), word(10, 32760), word(12, 24), word(14, 32764);
    std::uint32_t seed = 1;
    for (unsigned a = 16; a < 32752; ++a)
        image[a] = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    for (unsigned a = 32752; a < 32760; ++a)
        image[a] = (a % 4 == 2) ? 0xF9 : 0xFF;
    unsigned sum = 0;
    for (unsigned a = 0; a <= 32764; ++a)
        sum += image[a];
    image[5] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return image;
}

void report(const char *name, std::size_t imageBytes, TSimulatedPropeller &chip,
            const std::vector<std::uint8_t> &image, int command, int rounds)
{
    std::vector<double> loads, connects;
    TResult last;
    for (int i = 0; i < rounds; ++i) {
        last = loadOnce(chip, image, command);
        if (!last.ok) {
            std::printf("%s: download failed\n", name);
            return;
        }
        loads.push_back(last.loadMs);
        connects.push_back(last.connectMs);
    }
    std::sort(loads.begin(), loads.end());
    std::sort(connects.begin(), connects.end());
    std::size_t loadBytes = last.totalBytes - last.connectBytes;
    std::printf("%s (%zu image bytes, command %d)\n", name, imageBytes, command);
    std::printf("  bytes on the line: handshake %zu, download %zu, total %zu\n", last.connectBytes,
                loadBytes, last.totalBytes);
    std::printf("  through the pty: connect %.1f ms, load %.1f ms (median of %d)\n",
                connects[connects.size() / 2], loads[loads.size() / 2], rounds);
    std::printf("  at 115200 baud the line needs %.2f s\n",
                static_cast<double>(last.totalBytes) * 10.0 / 115200.0);
}

} // namespace

int main(int argc, char **argv)
{
    fs::path corpus = argc > 1 ? fs::path(argv[1])
                               : fs::path(__FILE__).parent_path() / ".." / ".." / "shared" / "corpus";
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    TSimulatedPropellerBehaviour behaviour;
    behaviour.eepromProgramMs = 0;
    behaviour.eepromVerifyMs = 0;
    TSimulatedPropeller chip(behaviour);

    auto full = fullHubImage();
    report("full hub image", full.size(), chip, full, 1, rounds);
    report("full hub image to EEPROM", full.size(), chip, full, 3, rounds);

    fs::path largest;
    std::uintmax_t largestSize = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(corpus / "expected", error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".binary" && it->file_size() > largestSize) {
            largestSize = it->file_size();
            largest = it->path();
        }
    }
    if (largest.empty()) {
        std::printf("no corpus images under %s\n", (corpus / "expected").c_str());
        return 0;
    }
    auto image = readFile(largest);
    report(largest.filename().c_str(), image.size(), chip, image, 1, rounds);
    return 0;
}
