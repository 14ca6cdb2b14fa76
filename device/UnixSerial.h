// TBlockSerial: the one door to a POSIX serial device.
//
// It opens a terminal device node, puts the line into raw mode at a given
// rate and frame, writes bytes, reads with a timeout in milliseconds and
// drives DTR (the loader's reset line).  It keeps no buffer: every call goes
// straight to the kernel.  Only Open raises (TSerialError "Port not open",
// carrying the reason); read timeouts give empty results.  Write and line failures are remembered
// in lastError() so a caller that must notice a vanished device (the loader)
// can, while callers that do not care (the terminal) are never interrupted.
//
// The descriptor is non-blocking underneath: reads wait with select, and
// writes wait for room with select under a deadline, so neither a device
// without carrier nor a peer that stops reading can hang the caller.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class TSerialError : public std::runtime_error {
public:
    explicit TSerialError(const std::string &what, int reason = 0)
        : std::runtime_error(what), m_reason(reason) {}
    // errno of the failed open: EBUSY also when another program holds the
    // device locked.
    int reason() const { return m_reason; }

private:
    int m_reason;
};

class TBlockSerial {
public:
    TBlockSerial() = default;
    virtual ~TBlockSerial();
    TBlockSerial(const TBlockSerial &) = delete;
    TBlockSerial &operator=(const TBlockSerial &) = delete;

    // Opens `path` read/write without making it the controlling terminal,
    // and takes a shared lock on it so that a program wanting the device to
    // itself (a terminal such as picocom) sees it in use.  A device another
    // program holds exclusively is refused with EBUSY.  Does not configure
    // the line.  Raises TSerialError("Port not open").
    virtual void Open(const std::string &path);
    // fsync, close; harmless on a closed port.
    virtual void Close();
    // Raw mode at `rate` with the given frame; discards both queues first.
    // Flow flags are accepted and ignored.  False when the line refused the
    // settings (the path is not a terminal, or it went away); nothing on a
    // closed port.
    virtual bool Configure(int rate, int dataBits, char parity, int stopBits,
                           bool softwareFlow, bool hardwareFlow);
    // Waits up to 50 ms for room, then writes the byte.
    virtual void SendByte(std::uint8_t byte);
    // Writes all of `bytes`, waiting for room as the line drains.
    virtual void SendString(const std::string &bytes);
    // Waits until everything written has left the device.
    virtual void Drain();
    // Discards unread input and unsent output.
    virtual void Purge();
    // One byte, or 0 when nothing arrived within `timeoutMs`.
    virtual std::uint8_t RecvByte(int timeoutMs);
    // One read of at most `count` bytes once input is there; empty on timeout.
    virtual std::string RecvBlock(int count, int timeoutMs);
    // Raises or lowers DTR.  Devices without modem lines (pseudo-terminals)
    // ignore it.
    virtual void SetDTR(bool on);

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    const std::string &deviceName() const { return m_device; }

    // errno of the last failed write, drain or line-control call since Open
    // or clearError(); 0 when none failed.
    int lastError() const { return m_lastError; }
    void clearError() { m_lastError = 0; }

    // The termios speed constant `Configure` uses for `rate` (the 9600 one
    // for a rate the system does not know).
    static unsigned speedCode(int rate);
    // The control flags `Configure` builds for a rate and frame.
    static unsigned controlFlags(int rate, int dataBits, char parity, int stopBits);

private:
    // select() for reading or writing; true when the descriptor is ready.
    bool waitReady(bool forWrite, int timeoutMs) const;
    void noteFailure(int error);

    int m_fd = -1;
    std::string m_device;
    int m_lastError = 0;
    int m_rate = 9600; // for the write deadline
};
