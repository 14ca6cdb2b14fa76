// qonc --run: a program on the simulated chip, its serial port on standard output
// and input.
#include "commands.h"
#include "compile_command.h"

#include "SimChip.h"
#include "SimUart.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The image to run: a .spin file compiled (its diagnostics printed), or the
// bytes of a .binary or .eeprom file. Empty with `error` set when there is none.
std::vector<std::uint8_t> imageToRun(const QoncOptions &options, std::string &error)
{
    const std::string ext = LowerExtension(options.file);
    if (ext == ".spin") {
        const auto image = CompileImage(options, error, "the program did not compile");
        if (!image)
            return {};
        return {image->begin(), image->end()};
    }
    if (ext != ".binary" && ext != ".eeprom") {
        error = "not a Propeller image (expected .spin, .binary or .eeprom)";
        return {};
    }
    std::ifstream in(options.file, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return {};
    }
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty())
        error = "the file is empty";
    return image;
}

// Standard input, read without blocking; what arrives is held until the
// program's serial port is open (it drives its transmit pin), so that input
// piped in at the start is not sent before anything listens.
class TInput {
public:
    void poll(std::string &pending)
    {
        if (m_closed)
            return;
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        while (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLIN | POLLHUP))) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                m_closed = true;
                return;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    bool m_closed = false;
};

} // namespace

int runSimulation(const QoncOptions &options)
{
    std::string error;
    const std::vector<std::uint8_t> image = imageToRun(options, error);
    TSimChip chip;
    if (!image.empty() && !chip.boot(image, error) && error.empty())
        error = "not a program image";
    if (image.empty() || !error.empty()) {
        std::fflush(stdout);
        if (!error.empty())
            std::fprintf(stderr, "qonc: %s: %s\n", options.file.c_str(), error.c_str());
        return 1;
    }
    TSimUart uart(chip, options.run.baud);
    if (options.run.trace)
        chip.setTrace([](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    const double seconds = options.run.secondsLimit().value_or(1e300);
    const std::uint64_t cycles = options.run.cycles.value_or(kSimNever);
    // Time before the last REBOOT, which starts the chip's clock again.
    double pastSeconds = 0;
    std::uint64_t pastCycles = 0;
    TInput input;
    std::string pending;
    while (true) {
        // REBOOT: the boot EEPROM holds the program being run.
        if (chip.rebooted()) {
            pastSeconds += chip.seconds();
            pastCycles += chip.clock();
            chip.boot(image, error);
            uart.reset();
        }
        const double secondsLeft = seconds - pastSeconds - chip.seconds();
        const std::uint64_t cyclesLeft = cycles - std::min(cycles, pastCycles + chip.clock());
        if (!chip.anyCogRunning() || secondsLeft <= 0 || cyclesLeft == 0)
            break;
        // A millisecond at a time, so that output and input keep flowing.
        std::uint64_t step = std::min<std::uint64_t>(std::max(1u, chip.clockRate() / 1000), cyclesLeft);
        const double clocksLeft = std::ceil(secondsLeft * chip.clockRate());
        if (clocksLeft < double(step))
            step = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(clocksLeft));
        uart.runChipUntil(chip.clock() + step);
        const std::string out = uart.takeOutput();
        std::fwrite(out.data(), 1, out.size(), stdout);
        input.poll(pending);
        if (!pending.empty() && (chip.pinDirections() >> TSimUart::kTransmitPin & 1)) {
            uart.send(pending);
            pending.clear();
        }
    }
    std::fflush(stdout);
    return 0;
}
