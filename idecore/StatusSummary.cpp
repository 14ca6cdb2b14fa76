// Status-bar lines after a successful command; see StatusSummary.h.
#include "StatusSummary.h"

namespace {
const char *const kDash = " \xE2\x80\x94 "; // an em dash between the result and its time
}

std::string DurationText(std::int64_t milliseconds)
{
    if (milliseconds < 1000)
        return std::to_string(milliseconds < 0 ? 0 : milliseconds) + " ms";
    const std::int64_t tenths = (milliseconds + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

std::string CompiledSummary(const TImageInfo &info, std::int64_t milliseconds)
{
    return "Compiled: " + std::to_string(info.programLongs) + " longs program, " +
           std::to_string(info.variableLongs) + " longs variables, " + std::to_string(info.stackLongs) +
           " longs free" + kDash + DurationText(milliseconds);
}

std::string LoadedSummary(int command, const std::string &port, std::int64_t milliseconds)
{
    return std::string("Loaded into ") + (command == 3 ? "EEPROM" : "RAM") + " over " + port + kDash +
           DurationText(milliseconds);
}

std::string ArchiveSummary(const std::string &path)
{
    return "Archive written: " + path;
}
