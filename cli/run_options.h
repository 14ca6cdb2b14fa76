// The options of `qonc --run`, parsed apart from the compiler's and the loader's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct QoncOptions;

// Codes of the --run long options (above the other long options' codes).
enum RunOption { OptRun = 512, OptRunBaud, OptRunSeconds, OptRunCycles, OptRunTrace };

struct TRunOptions {
    std::uint32_t baud = 115200;
    std::optional<double> seconds;        // simulated seconds; 10 unless --cycles alone
    std::optional<std::uint64_t> cycles;  // clock cycles
    bool trace = false;

    // The simulated time limit in seconds, none when only cycles limit the run.
    std::optional<double> secondsLimit() const
    {
        if (seconds || !cycles)
            return seconds.value_or(10.0);
        return std::nullopt;
    }
};

// Applies one of the options above; returns false with `error` set on a bad value
// or an unknown code.
bool applyRunOption(int code, const char *arg, QoncOptions &options, std::string &error);
