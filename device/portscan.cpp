// Port scanning and chip detection; see portscan.h.
#include "portscan.h"

#include "PortAdvice.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fnmatch.h>

// ScanPorts tries the patterns in this order, so every ttyUSB match precedes any ttyACM match in
// its result, whatever their numbers.
const std::vector<std::string> kPortPatterns = {
    "ttyUSB*", "ttyACM*", "tty.usbserial*", "ttyS*", "tty.PL23*",
};

namespace {

// Orders names so that the digit runs compare as numbers: ttyS2 < ttyS10.
bool naturalLess(const std::string &a, const std::string &b)
{
    // When both positions start a digit run, the runs are compared by value: leading zeros are
    // stripped, a shorter run is smaller, and equal lengths compare as text. "ttyS2" against
    // "ttyS10" compares "2" with "10", so ttyS2 sorts first.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // Once one name runs out, the one with fewer characters left is smaller, so "ttyS" precedes
    // "ttyS0"; names that match throughout, such as "ttyS02" and "ttyS2", compare as equal.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> matchingNames(const std::string &directory, const std::string &pattern)
{
    std::vector<std::string> names;
    std::error_code error;
    // A directory that cannot be opened gives an empty list; an error while iterating stops the
    // walk but keeps the names found so far.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (fnmatch(pattern.c_str(), name.c_str(), 0) != 0)
            continue;
        std::error_code statError;
        // Directories are skipped, but when their status cannot be read is_directory reports false
        // and the entry is kept.
        if (std::filesystem::is_directory(it->path(), statError))
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}

} // namespace

// Open refuses a device another program holds exclusively, so such ports count as unusable; the
// line is never configured.
bool CanOpen(const std::string &path)
{
    TBlockSerial serial;
    try {
        serial.Open(path);
    } catch (const TSerialError &) {
        return false;
    }
    serial.Close();
    return true;
}

std::vector<std::string> ScanPorts(const std::string &directory)
{
    std::vector<std::string> ports;
    for (const auto &pattern : kPortPatterns)
        for (const auto &name : matchingNames(directory, pattern))
            if (CanOpen(directory + name))
                ports.push_back(directory + name);
    return ports;
}

std::string UnusablePortsAdvice(const std::string &directory)
{
    // Only the USB kinds: built-in ports exist on nearly every machine, and a board
    // is not on them.
    std::string advice;
    for (const char *pattern : {"ttyUSB*", "ttyACM*"}) {
        for (const auto &name : matchingNames(directory, pattern)) {
            TBlockSerial serial;
            try {
                // Only failed opens produce advice; a port that opens is closed again when serial
                // goes out of scope.
                serial.Open(directory + name);
            } catch (const TSerialError &error) {
                const std::string text = PortOpenAdvice(directory + name, error.reason());
                if (!text.empty())
                    advice += (advice.empty() ? "" : "\n") + text;
            }
        }
    }
    return advice;
}

int TestComms(const std::string &path, const TPropellerTimings &timings, std::string *errorText)
{
    TPropeller propeller;
    propeller.setTimings(timings);
    // The result is whatever Connect returns, and the error text is copied even when the
    // connection succeeded.
    int version = propeller.Connect(path);
    if (errorText)
        *errorText = propeller.ErrorText();
    return version;
}

std::string FindFirstProp(const std::vector<std::string> &devices, const TPropellerTimings &timings)
{
    TPropeller propeller;
    propeller.setTimings(timings);
    // Every device is tried at 115200; the first one whose Connect gives a positive result is
    // disconnected and returned, and an empty string means none answered.
    propeller.BaudRate = 115200;
    for (const auto &device : devices) {
        if (propeller.Connect(device) > 0) {
            propeller.Disconnect();
            return device;
        }
    }
    return {};
}

std::string FindFirstProp(const std::string &directory, const TPropellerTimings &timings)
{
    return FindFirstProp(ScanPorts(directory), timings);
}
