// A simulated DureVeved oscilloscope on the master side of a pseudo-terminal.
//
// The code under test opens devicePath() as the scope's serial device.  On
// its own thread the simulation reads the host's frames and answers them as
// the device does:
//   - every connect (the host flushes the line when it configures it, which a
//     packet-mode master sees) is answered with "ready" (acknowledgement of 0xFF);
//   - get frame is answered with a sample frame of the requested sample count:
//     two channels (type 2: a sine on A, a square on B) or one channel (an
//     acknowledgement of get frame, then type 3 with the sine);
//   - echo comes back as an echo reply, every other command is acknowledged.
// On request it misbehaves: corrupts the next frame, sends garbage or a
// length no device sends, cuts the next frame off half-way, stays silent, or
// closes the pty as a device pulled from its socket would.
#pragma once

#include "pty.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The payload of a sample frame of `count` samples: the sine on A (and the
// square on B for two channels), shifted by `phase` samples.
std::string SimulatedSamplePayload(int count, bool twoChannel, int phase = 0);

class TSimulatedDureVeved {
public:
    TSimulatedDureVeved();
    ~TSimulatedDureVeved();
    TSimulatedDureVeved(const TSimulatedDureVeved &) = delete;
    TSimulatedDureVeved &operator=(const TSimulatedDureVeved &) = delete;

    const std::string &devicePath() const { return m_pty.slavePath(); }

    void setTwoChannel(bool on);
    // The shortest time between two sample frames (0: answer at once).
    void setFrameInterval(std::chrono::milliseconds interval);
    // Reads and checks commands but answers nothing while on.
    void setSilent(bool on);
    // One-shot faults for the next reply.
    void corruptNextReply();  // one payload bit flipped
    void truncateNextReply(); // only its first half is sent
    // Written at once, ahead of whatever comes next.
    void sendRaw(const std::string &bytes);
    // Closes the pty: the host's port fails from now on.
    void hangUp();

    // Payloads of the good frames received so far, in order.
    std::vector<std::string> commands() const;
    // Waits until at least `count` commands with code `code` have arrived.
    bool waitForCommands(char code, std::size_t count, int timeoutMs) const;
    std::size_t countCommands(char code) const;
    int framesSent() const { return m_framesSent; }
    int readyAnnouncements() const { return m_readies; }
    int sampleCount() const;

private:
    void run();
    void onBytes(const std::uint8_t *bytes, std::size_t count);
    void answer(const std::string &command);
    void sendFrame(const std::string &payload);
    void sendPendingFrame();

    TPty m_pty;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_commands;
    std::string m_input; // bytes of a frame not yet complete
    bool m_twoChannel = true;
    bool m_silent = false;
    bool m_corruptNext = false;
    bool m_truncateNext = false;
    int m_sampleCount = 250;
    int m_phase = 0;
    std::chrono::milliseconds m_interval{0};
    bool m_framePending = false;
    std::chrono::steady_clock::time_point m_lastFrame{};
    std::atomic<int> m_framesSent{0};
    std::atomic<int> m_readies{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
