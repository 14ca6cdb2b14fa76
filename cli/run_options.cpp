#include "run_options.h"

#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

std::optional<std::uint64_t> parseCount(const char *text)
{
    if (!*text || *text == '-' || *text == '+')
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end || errno == ERANGE)
        return std::nullopt;
    return value;
}

} // namespace

bool applyRunOption(int code, const char *arg, QoncOptions &o, std::string &error)
{
    switch (code) {
    case OptRun: o.action = QoncAction::Run; return true;
    case OptRunTrace: o.run.trace = true; return true;
    case OptRunBaud: {
        const auto baud = parseCount(arg);
        if (!baud || *baud == 0 || *baud > 10000000) {
            error = std::string("--baud takes a rate from 1 to 10000000, not ") + arg;
            return false;
        }
        o.run.baud = static_cast<std::uint32_t>(*baud);
        return true;
    }
    case OptRunCycles: {
        const auto cycles = parseCount(arg);
        if (!cycles || *cycles == 0) {
            error = std::string("--cycles takes a positive count, not ") + arg;
            return false;
        }
        o.run.cycles = *cycles;
        return true;
    }
    case OptRunSeconds: {
        char *end = nullptr;
        const double seconds = std::strtod(arg, &end);
        if (end == arg || *end || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e6) {
            error = std::string("--seconds takes a positive number of seconds, not ") + arg;
            return false;
        }
        o.run.seconds = seconds;
        return true;
    }
    default:
        error = "unknown option";
        return false;
    }
}
