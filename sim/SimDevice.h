// TSimDevice: the simulated chip as a serial device on a pseudo-terminal.
//
// Whatever opens devicePath() finds a Propeller behind it: the boot loader answers
// the loader's reset, handshake and download (SimBootRom.h), and the downloaded
// program then runs in real time with its serial pins bridged to the line at the
// baud rate the other side configured. A pseudo-terminal carries no DTR, so a
// flush of the line (every open and configure does one) stands for the reset
// pulse: a running program pauses, and resumes unless the loader's handshake
// follows within 150 ms; with no program running the boot loader starts afresh,
// and boots the EEPROM when nothing talks to it. A downloaded program waits for
// the line to be reopened (then 150 ms), or one second, so that a terminal that
// reconnects after the download hears it from its start.
//
// The chip runs on a thread of its own; snapshot() is the pin view's window on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// What the pin view shows of the running chip.
struct TSimSnapshot {
    bool running = false;        // a program runs
    std::uint32_t outputs = 0;   // levels the cogs drive
    std::uint32_t directions = 0;// pins driven as outputs
    std::uint32_t levels = 0;    // every pin's level
    std::uint8_t cogs = 0;       // bit n: cog n runs
    double seconds = 0;          // simulated time since the program started
    double speed = 0;            // simulated seconds per real second, lately
    std::uint32_t baud = 0;      // the serial bridge's rate
};

class TSimDevice {
public:
    TSimDevice();
    ~TSimDevice();
    TSimDevice(const TSimDevice &) = delete;
    TSimDevice &operator=(const TSimDevice &) = delete;

    // False when no pseudo-terminal could be created (errorText says why).
    bool isOpen() const { return m_master >= 0; }
    const std::string &errorText() const { return m_error; }
    // The device node to open, like /dev/pts/7.
    const std::string &devicePath() const { return m_slavePath; }

    TSimSnapshot snapshot() const;
    // Stops the running program (every cog), as the Stop button does.
    void stopProgram() { m_stopRequest = true; }

private:
    class TLoop;
    void run();

    int m_master = -1;
    int m_slaveHold = -1;
    std::string m_slavePath;
    std::string m_error;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_stopRequest{false};
    mutable std::mutex m_snapshotMutex;
    TSimSnapshot m_snapshot;
    std::thread m_thread;
};
