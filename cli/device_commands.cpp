// qonc's device actions: --ports, --detect and --load.
//
// Each takes the parsed options, makes one call into the device library
// (portscan, TPropeller) and prints the outcome: results on stdout, progress
// and errors on stderr, exit status 0 on success and 1 on any failure.  An
// image is checked completely (size, header, checksum) before a device is
// touched, so a bad file never reaches the chip.
#include "commands.h"
#include "compile_command.h"

#include "PortAdvice.h"
#include "Propeller.h"
#include "portscan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

int fail(const std::string &message)
{
    std::fprintf(stderr, "qonc: %s\n", message.c_str());
    return 1;
}

// The loader's failure as one line: the device, the system's text and, when
// the device itself is the problem, why; then what the user can do about it.
std::string loaderFailure(const std::string &device, const TPropeller &propeller)
{
    const std::string &errorText = propeller.ErrorText();
    if (errorText == "Unable to open port") {
        const int reason = propeller.OpenError();
        std::string line = device + ": " + errorText;
        if (reason != 0)
            line += reason == ENOTTY ? " (not a serial device)" : " (" + std::string(std::strerror(reason)) + ")";
        const std::string advice = PortOpenAdvice(device, reason);
        return advice.empty() ? line : line + "\n" + advice;
    }
    std::string line = "No Propeller found on port : " + device;
    if (!errorText.empty())
        line += " (" + errorText + ")";
    return line;
}

// A failed search's line, followed by what to do about the devices that would not
// open: a board on one of those is what the user is looking for.
std::string withUnusablePorts(const std::string &line)
{
    const std::string advice = UnusablePortsAdvice();
    return advice.empty() ? line : line + "\n" + advice;
}

// Status texts and a progress figure on stderr.  On a terminal the line is
// rewritten in place; otherwise each status text is one line and the
// progress pulses are not shown.
class TLoadReporter {
public:
    TLoadReporter(TPropeller &propeller, bool quiet)
        : m_propeller(propeller), m_quiet(quiet), m_terminal(::isatty(STDERR_FILENO))
    {
        propeller.OnStatus = [this](const std::string &text) { status(text); };
        propeller.OnProgress = [this] { pulse(); };
    }
    ~TLoadReporter() { finish(); }

    void finish()
    {
        if (m_terminal && m_lineOpen)
            std::fputc('\n', stderr);
        m_lineOpen = false;
    }

private:
    void status(const std::string &text)
    {
        if (m_quiet)
            return;
        m_status = text;
        m_loading = text.starts_with("Loading RAM");
        m_percent = -1;
        if (m_terminal) {
            std::fprintf(stderr, "\r\033[K%s", text.c_str());
            m_lineOpen = true;
        } else {
            std::fprintf(stderr, "%s\n", text.c_str());
        }
        std::fflush(stderr);
    }

    void pulse()
    {
        if (m_quiet || !m_terminal || !m_loading || m_propeller.LongCount() == 0)
            return;
        int percent = m_propeller.longsSent() * 100 / m_propeller.LongCount();
        if (percent == m_percent)
            return;
        m_percent = percent;
        std::fprintf(stderr, "\r\033[K%s %3d%%", m_status.c_str(), percent);
        std::fflush(stderr);
    }

    TPropeller &m_propeller;
    bool m_quiet;
    bool m_terminal;
    bool m_lineOpen = false;
    bool m_loading = false;
    int m_percent = -1;
    std::string m_status;
};

// Fills the loader's image from the file named on the command line. A .spin file is
// compiled first, exactly as a plain compile would, and nothing is loaded when it has
// errors (they are printed; `error` is left empty after a compiler crash, which has
// already been reported).
bool prepareImage(const QoncOptions &options, TPropeller &propeller, std::string &error)
{
    const std::string ext = LowerExtension(options.file);
    if (ext == ".spin") {
        const auto image =
            CompileImage(options, error, options.file + ": the program did not compile; nothing was loaded");
        if (!image)
            return false;
        propeller.SetImage(image->data(), kImageSize);
    } else if (ext != ".binary" && ext != ".eeprom") {
        error = options.file + ": not a Propeller image (expected .binary or .eeprom)";
        return false;
    } else {
        error = checkImageFile(options.file);
        if (!error.empty())
            return false;
        if (!propeller.LoadFile(options.file)) {
            error = "Could not load binary file " + options.file;
            return false;
        }
    }
    propeller.PrepareImage();
    if (!propeller.ChecksumValid()) {
        error = "Invalid propeller image! - This is _very_ bad!";
        return false;
    }
    return true;
}

} // namespace

int runPorts(const QoncOptions &)
{
    auto ports = ScanPorts();
    if (ports.empty())
        std::fputs("qonc: no serial devices found\n", stderr);
    for (const auto &port : ports)
        std::printf("%s\n", port.c_str());
    return 0;
}

int runDetect(const QoncOptions &options)
{
    if (!options.port.empty()) {
        TPropeller propeller;
        const int version = propeller.Connect(options.port);
        propeller.Disconnect();
        if (version == 0)
            return fail(loaderFailure(options.port, propeller));
        std::printf("Propeller Version %d Detected on Port %s\n", version, options.port.c_str());
        return 0;
    }
    // The first device where a chip answers, as FindFirstProp searches, but
    // keeping the version that answer carried.
    for (const auto &device : ScanPorts()) {
        if (int version = TestComms(device)) {
            std::printf("Propeller Version %d Detected on Port %s\n", version, device.c_str());
            return 0;
        }
    }
    return fail(withUnusablePorts("No Propeller Detected"));
}

int runLoad(const QoncOptions &options)
{
    TPropeller propeller;
    std::string error;
    if (!prepareImage(options, propeller, error))
        return error.empty() ? 1 : fail(error);

    std::string device = options.port;
    if (device.empty()) {
        device = FindFirstProp();
        if (device.empty())
            return fail(withUnusablePorts("No Propeller Found"));
    }
    const int version = propeller.Connect(device);
    if (version == 0)
        return fail(loaderFailure(device, propeller));
    if (options.port.empty() && !options.quiet) // say where the search found it
        std::fprintf(stderr, "Propeller Version %d Detected on Port %s\n", version, device.c_str());

    const bool eeprom = options.loadTarget == LoadTarget::Eeprom;
    bool ok;
    {
        TLoadReporter reporter(propeller, options.quiet);
        ok = propeller.Load(eeprom ? 3 : 1);
    }
    propeller.Disconnect();
    if (!ok)
        return fail(propeller.ErrorText());
    if (!options.quiet)
        std::printf("%s\n", eeprom ? "Download to EEPROM sucessful" : "Download to RAM sucessful");
    return 0;
}
