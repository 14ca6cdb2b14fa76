// Device choice and the "No Propeller" question; see DeviceChoice.h.
#include "DeviceChoice.h"

#include "SimulatorPort.h"
#include "portscan.h"

#include <filesystem>

TDeviceHooks TDeviceHooks::system()
{
    TDeviceHooks hooks;
    hooks.canOpen = [](const std::string &path) { return CanOpen(DevicePath(path)); };
    hooks.scanPorts = [] { return ScanPorts("/dev/"); };
    hooks.testComms = [](const std::string &path) { return TestComms(DevicePath(path)); };
    hooks.findFirstProp = [] { return FindFirstProp(std::string("/dev/")); };
    hooks.unusablePorts = [] { return UnusablePortsAdvice("/dev/"); };
    hooks.exists = [](const std::string &path) {
        std::error_code error;
        return std::filesystem::exists(DevicePath(path), error);
    };
    return hooks;
}

// The first line(s) of the question: what was tried and why.
static std::string whatWasTried(const std::string &port, const TPortOrigin &origin)
{
    const std::string tried = port.empty() ? std::string("No serial port was found to try instead.")
                                           : "We tried " + port + " instead and can't find a propeller there.";
    switch (origin.kind) {
    case TPortOrigin::Missing: return "The configured device " + origin.configured + " is not present.\r" + tried;
    case TPortOrigin::Unopenable:
        return "The configured device " + origin.configured + " cannot be opened.\r" + tried;
    case TPortOrigin::NotConfigured:
        return port.empty() ? std::string("No device is configured and no serial port was found.")
                            : "No device is configured. Ports tried: " + port + "; no propeller answered.";
    case TPortOrigin::Given: break;
    }
    return "We can't find a propeller on port " + port;
}

std::string LocatePropText(const std::string &port, const TPortOrigin &origin)
{
    return whatWasTried(port, origin) +
           "\rWould you like to configure the port manually? "
           "\rClicking \"Yes\" will allow you to select/search for the Propeller manually,"
           "\rClicking \"All\" will automatically search all known ports for a Propeller,"
           "\rwhile clicking \"No\" will leave all as is and allow you to try again";
}

void TDeviceChoice::SelectPort(const std::string &device)
{
    m_origin = {};
    if (!device.empty() && m_hooks.canOpen && m_hooks.canOpen(device)) {
        m_port = device;
        return;
    }
    if (device.empty())
        m_origin.kind = TPortOrigin::NotConfigured;
    else
        m_origin = {m_hooks.exists && m_hooks.exists(device) ? TPortOrigin::Unopenable : TPortOrigin::Missing,
                    device};
    const std::vector<std::string> ports = m_hooks.scanPorts ? m_hooks.scanPorts()
                                                             : std::vector<std::string>{};
    // With nothing else to use, a device that exists but would not open stays
    // chosen: the download then tells why (not allowed, or busy) instead of
    // asking where the chip is.
    const bool keepDevice = ports.empty() && !device.empty() && m_hooks.exists && m_hooks.exists(device);
    m_port = !ports.empty() ? ports.front() : keepDevice ? device : std::string();
}

bool TDeviceChoice::portMissing() const
{
    return m_port.empty() || !m_hooks.exists || !m_hooks.exists(m_port);
}

bool TDeviceChoice::LocateProp()
{
    const TLocateAnswer answer = m_hooks.question
                                     ? m_hooks.question(kLocatePropCaption, LocatePropText(m_port, m_origin))
                                     : TLocateAnswer::No;
    // From here on the port is the user's choice.
    m_origin = {};
    const auto tell = [this](const std::string &text) {
        if (m_hooks.message)
            m_hooks.message(text);
    };
    if (answer == TLocateAnswer::No)
        return false;
    if (answer == TLocateAnswer::All) {
        const std::string found = m_hooks.findFirstProp ? m_hooks.findFirstProp() : std::string();
        if (found.empty()) {
            const std::string advice = m_hooks.unusablePorts ? m_hooks.unusablePorts() : std::string();
            tell(advice.empty() ? "No Propeller Found" : "No Propeller Found\n" + advice);
            return false;
        }
        m_port = found;
        return true;
    }
    if (m_hooks.portConfig)
        m_port = m_hooks.portConfig(m_port);
    if (!m_port.empty() && m_hooks.testComms && m_hooks.testComms(m_port) > 0)
        return true;
    tell("No Propeller found on port : " + m_port);
    return false;
}
