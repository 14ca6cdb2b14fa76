// Device choice and the "No Propeller" question; see DeviceChoice.h.
#include "DeviceChoice.h"

#include "SimulatorPort.h"
#include "portscan.h"

#include <filesystem>

TDeviceHooks TDeviceHooks::system()
{
    // Each hook passes the port name through DevicePath before use, and scanning looks under
    // "/dev/"; question, message and portConfig are left unset, so LocateProp answers No unless
    // the caller adds a question hook.
    TDeviceHooks hooks;
    hooks.canOpen = [](const std::string &path) { return CanOpen(DevicePath(path)); };
    hooks.scanPorts = [] { return ScanPorts("/dev/"); };
    hooks.testComms = [](const std::string &path) { return TestComms(DevicePath(path)); };
    hooks.findFirstProp = [] { return FindFirstProp(std::string("/dev/")); };
    hooks.exists = [](const std::string &path) {
        std::error_code error;
        // The error_code overload makes a failed check report false instead of throwing.
        return std::filesystem::exists(DevicePath(path), error);
    };
    return hooks;
}

std::string LocatePropText(const std::string &port)
{
    // Each "\r" starts a new line of the question text.
    return "We can't find a propeller on port " + port +
           "\rWould you like to configure the port manually? "
           "\rClicking \"Yes\" will allow you to select/search for the Propeller manually,"
           "\rClicking \"All\" will automatically search all known ports for a Propeller,"
           "\rwhile clicking \"No\" will leave all as is and allow you to try again";
}

void TDeviceChoice::SelectPort(const std::string &device)
{
    // A named device is kept only when it can be opened; otherwise the first scanned port is
    // taken, or an empty port when the scan finds nothing.
    if (!device.empty() && m_hooks.canOpen && m_hooks.canOpen(device)) {
        m_port = device;
        return;
    }
    const std::vector<std::string> ports = m_hooks.scanPorts ? m_hooks.scanPorts()
                                                             : std::vector<std::string>{};
    m_port = ports.empty() ? std::string() : ports.front();
}

bool TDeviceChoice::portMissing() const
{
    // With no exists hook the port always counts as missing.
    return m_port.empty() || !m_hooks.exists || !m_hooks.exists(m_port);
}

bool TDeviceChoice::LocateProp()
{
    // With no question hook the answer counts as No, so nothing is searched or changed.
    const TLocateAnswer answer = m_hooks.question
                                     ? m_hooks.question(kLocatePropCaption, LocatePropText(m_port))
                                     : TLocateAnswer::No;
    const auto tell = [this](const std::string &text) {
        if (m_hooks.message)
            m_hooks.message(text);
    };
    if (answer == TLocateAnswer::No)
        return false;
    if (answer == TLocateAnswer::All) {
        const std::string found = m_hooks.findFirstProp ? m_hooks.findFirstProp() : std::string();
        if (found.empty()) {
            tell("No Propeller Found");
            return false;
        }
        m_port = found;
        return true;
    }
    // The Yes path lets the port dialog change the port; it counts as found only when testComms
    // returns more than zero for the resulting port.
    if (m_hooks.portConfig)
        m_port = m_hooks.portConfig(m_port);
    if (!m_port.empty() && m_hooks.testComms && m_hooks.testComms(m_port) > 0)
        return true;
    tell("No Propeller found on port : " + m_port);
    return false;
}
