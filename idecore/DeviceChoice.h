// Choosing the serial device for a download or a detect: the device the
// settings name when it opens, else the first one a scan finds; and, when no
// chip answers, the "No Propeller" question that lets the user pick a port,
// search every port, or leave things as they are.
//
// Everything the choice needs from the outside (scanning, testing, the
// question, the port window, message boxes) is a replaceable function, so
// the compile window supplies real dialogs and the tests supply answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class TLocateAnswer { Yes, All, No };

struct TDeviceHooks {
    std::function<bool(const std::string &)> canOpen;           // CanOpen
    std::function<std::vector<std::string>()> scanPorts;        // ScanPorts on /dev/
    std::function<int(const std::string &)> testComms;          // chip version or 0
    std::function<std::string()> findFirstProp;                 // first device with a chip
    std::function<bool(const std::string &)> exists;            // the device file exists
    // The question; any way of closing it other than All or No counts as Yes.
    std::function<TLocateAnswer(const std::string &caption, const std::string &text)> question;
    // Runs the port configuration window with `port` selected; returns the
    // port chosen there (empty in "Auto" mode).
    std::function<std::string(const std::string &port)> portConfig;
    std::function<void(const std::string &)> message;           // a message box
    std::function<std::string()> unusablePorts;                 // UnusablePortsAdvice

    // The real device functions (dialogs left empty for the window to fill).
    static TDeviceHooks system();
};

// How the port came about, so the "No Propeller" question can say what
// really happened instead of naming only the port that was tried.
struct TPortOrigin {
    enum Kind {
        Given,        // set directly, or the configured device, which opened
        Missing,      // the configured device does not exist; a scan chose the port
        Unopenable,   // the configured device exists but would not open; a scan chose
        NotConfigured // no device configured; a scan chose the port
    };
    Kind kind = Given;
    std::string configured; // the configured device (Missing, Unopenable)
};

// The text of the "No Propeller" question for `port`: what went wrong first
// (naming a configured device that is not there, or the ports tried when
// none is configured), then the offer of the three answers.
std::string LocatePropText(const std::string &port, const TPortOrigin &origin = {});
inline const char *const kLocatePropCaption = "No Propeller";

class TDeviceChoice {
public:
    explicit TDeviceChoice(TDeviceHooks hooks) : m_hooks(std::move(hooks)) {}

    const std::string &port() const { return m_port; }
    void setPort(const std::string &port)
    {
        m_port = port;
        m_origin = {};
    }
    const TPortOrigin &origin() const { return m_origin; }

    // The device when it opens, otherwise the first device a scan finds; when
    // the scan finds none, the device if it exists, else empty.
    void SelectPort(const std::string &device);
    // True when the port is empty or names no existing file.
    bool portMissing() const;
    // Asks the user how to find the chip; true when a chip answered on the
    // (possibly changed) port.
    bool LocateProp();

    TDeviceHooks &hooks() { return m_hooks; }

private:
    TDeviceHooks m_hooks;
    std::string m_port;
    TPortOrigin m_origin;
};
