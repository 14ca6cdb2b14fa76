// TCommsThread: the link to a DureVeved oscilloscope.
//
// While the scope window is connected this thread alone uses the serial
// port.  The window queues commands (QueueCommand) and takes results
// (TakeNode); both lists sit under one lock.  Each pass of the thread waits
// up to 10 ms for the wake event or for input, reads what arrived (up to
// 8192 bytes), parses it, and sends the head of the command queue when
// nothing is in flight.  Waking on input as well keeps a reply's latency
// at the line's own, so Run mode follows a fast device frame by frame.  A command is sent again every 250 ms until the device
// acknowledges it; later commands wait behind it.  Sample frames are decoded
// here, so the window only draws finished blocks.
//
// The device is outside input: a frame with a wrong check value is dropped,
// a length no device sends is refused, a frame abandoned half-way is dropped
// after a pause, results the window does not collect are capped, and a
// device that vanishes (read or write fails hard) ends the link's I/O with a
// Lost node that tells the window why.
//
// Diagnostic lines go to a log function (standard output by default).
#pragma once

#include "UnixSerial.h"
#include "udureveved_commands.h"
#include "udureveved_frame.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// What the thread hands to the window.
enum class TScopeNodeKind {
    Samples = 2,  // a decoded sample frame
    Lost = 254,   // the device went away; `text` says how
    Ready = 255,  // the device announced itself: send the settings again
};

struct TScopeNode {
    TScopeNodeKind kind = TScopeNodeKind::Samples;
    std::unique_ptr<TSampleBlock> block; // Samples only
    std::string text;                    // Lost only
    // When the thread made the node: the window measures the frame rate by
    // it, since it takes several nodes in one tick when frames come fast.
    std::chrono::steady_clock::time_point madeAt = std::chrono::steady_clock::now();
};

using TScopeLog = std::function<void(const std::string &line)>;
// Writes the line to standard output.
void PrintScopeLine(const std::string &line);

class TCommsThread {
public:
    // Sample nodes kept for the window at most; older ones are dropped first
    // when the window falls behind (it shows only the newest anyway).
    static constexpr std::size_t kMaxPendingFrames = 32;
    static constexpr std::chrono::milliseconds kResendInterval{250};
    // A frame whose bytes stop for this long is abandoned: whatever arrives
    // next is the start of something new.
    static constexpr std::chrono::milliseconds kStallLimit{100};

    // Starts the thread on `serial`, which must be open and configured and
    // must stay so until the thread has ended.
    explicit TCommsThread(TBlockSerial &serial, TScopeLog log = PrintScopeLine);
    // Stops the thread (see Stop) and frees the nodes not taken.
    ~TCommsThread();
    TCommsThread(const TCommsThread &) = delete;
    TCommsThread &operator=(const TCommsThread &) = delete;

    // Applies the queue rule under the lock and wakes the thread.
    void QueueCommand(const std::string &command);
    // The oldest node, if any.
    std::optional<TScopeNode> TakeNode();

    // Run mode: request the next frame as soon as one is acknowledged.
    void setContinuous(bool on) { m_continuous = on; }
    bool continuous() const { return m_continuous; }
    // Continuous off, stop on, wake, and wait until the thread has ended.
    void Stop();
    bool stopping() const { return m_stop; }

    // How long the command in flight has gone unanswered since it was first
    // sent (resends included); zero when nothing is waiting.
    std::chrono::milliseconds unansweredFor() const;
    // A copy of the command queue, head first (for tests and diagnostics).
    std::deque<std::string> pendingCommands() const;

private:
    using TClock = std::chrono::steady_clock;

    void Execute();
    void wake();
    void waitForWakeOrInput(int limitMs);
    void receive(const std::string &bytes);
    void handleReply(const std::vector<std::uint8_t> &payload);
    void handleContent(const std::vector<std::uint8_t> &payload, const std::optional<std::string> &removed);
    std::optional<std::string> acknowledge(const std::vector<std::uint8_t> &payload);
    void sendHeadIfIdle();
    void resendIfOverdue();
    void SendFrame(const std::string &command);
    void appendNode(TScopeNode node);
    void checkLine();

    TBlockSerial &m_serial;
    TScopeLog m_log;

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_continuous{false};

    // The wake event: an event counter the thread waits on together with the
    // port, so that both a queued command and arriving bytes end the wait.
    int m_wakeFd = -1;

    mutable std::mutex m_lock; // guards m_queue and m_nodes
    TCommandQueue m_queue;
    std::deque<TScopeNode> m_nodes;

    // The thread's own state.
    TFrameParser m_parser;
    bool m_waiting = false;
    TClock::time_point m_sentAt;
    TClock::time_point m_lastByteAt;
    bool m_lost = false;
    // When the head was first sent, in clock ticks; 0 when nothing waits.
    std::atomic<TClock::rep> m_firstSentAt{0};

    std::thread m_thread; // last: starts once everything above exists
};
