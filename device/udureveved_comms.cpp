// The DureVeved communication thread: queue, send, resend, parse, decode.
#include "udureveved_comms.h"

#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

// Each line is written and flushed at once, so diagnostics show up in step with the thread's work
// instead of waiting for the buffer to fill.
void PrintScopeLine(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The wake counter is made before the thread starts, because the thread polls it from its first
// pass; if eventfd fails it stays -1, wake does nothing, and new commands are then only noticed at
// the 10 ms timeout.
TCommsThread::TCommsThread(TBlockSerial &serial, TScopeLog log)
    : m_serial(serial), m_log(std::move(log)), m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_thread([this] { Execute(); })
{
}

TCommsThread::~TCommsThread()
{
    // Stop comes first so the thread has ended before its wake counter is closed under it.
    Stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TCommsThread::Stop()
{
    // Continuous goes off so nothing more is requeued while the thread finishes its pass, and the
    // wake ends its wait early so the join does not sit out the 10 ms timeout.
    m_continuous = false;
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
}

void TCommsThread::wake()
{
    if (m_wakeFd < 0)
        return;
    // Adding 1 makes the counter readable for the thread's poll; several wakes before the thread
    // reads collapse into one.
    const std::uint64_t one = 1;
    const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    (void)written; // only a full counter refuses, and then the thread is woken already
}

void TCommsThread::QueueCommand(const std::string &command)
{
    {
        // The lock is released before waking, so the woken thread can take it straight away to
        // read the head.
        std::lock_guard lock(m_lock);
        m_queue.queue(command);
    }
    wake();
}

std::optional<TScopeNode> TCommsThread::TakeNode()
{
    // Nodes come out oldest first; the caller owns the moved node and its sample block.
    std::lock_guard lock(m_lock);
    if (m_nodes.empty())
        return std::nullopt;
    TScopeNode node = std::move(m_nodes.front());
    m_nodes.pop_front();
    return node;
}

std::chrono::milliseconds TCommsThread::unansweredFor() const
{
    // The start time is kept as raw ticks in an atomic so the window's thread can read it while
    // the comms thread writes it; zero means nothing is in flight.
    const TClock::rep first = m_firstSentAt;
    if (first == 0)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch() -
                                                                 TClock::duration(first));
}

std::deque<std::string> TCommsThread::pendingCommands() const
{
    // The copy is made under the lock, so the caller can inspect it while the thread keeps
    // changing the queue.
    std::lock_guard lock(m_lock);
    return m_queue.entries();
}

void TCommsThread::Execute()
{
    m_serial.clearError();
    // Starting the stall clock here keeps a first partial frame from being judged stalled against
    // a default time.
    m_lastByteAt = TClock::now();
    while (!m_stop) {
        waitForWakeOrInput(10);
        if (m_lost)
            continue; // nothing more to say to a vanished device; wait for Stop
        // Input is read before sending, so an acknowledgement that arrived during the wait settles
        // the head first; the line is checked last so a failed read or write in this pass is
        // reported at once.
        receive(m_serial.RecvBlock(8192, 1));
        sendHeadIfIdle();
        resendIfOverdue();
        checkLine();
    }
}

void TCommsThread::waitForWakeOrInput(int limitMs)
{
    pollfd watched[2] = {{m_wakeFd, POLLIN, 0}, {m_serial.handle(), POLLIN, 0}};
    // A lost port stays readable (hung up): then only the wake event counts.
    const nfds_t count = m_lost || m_serial.handle() < 0 ? 1 : 2;
    // A timeout, a poll error or input on the port alone returns without reading; only a readable
    // wake counter is drained, so the next poll blocks again instead of returning at once.
    if (::poll(watched, count, limitMs) <= 0 || !(watched[0].revents & POLLIN))
        return;
    std::uint64_t events = 0;
    const ssize_t taken = ::read(m_wakeFd, &events, sizeof events);
    (void)taken; // reading resets the counter; its value does not matter
}

void TCommsThread::receive(const std::string &bytes)
{
    const TClock::time_point now = TClock::now();
    // The stall check runs before the empty check, so a half-received frame is abandoned after 100
    // ms of silence even on passes that read nothing; only non-empty reads move the stall clock.
    if (m_parser.midFrame() && now - m_lastByteAt > kStallLimit)
        m_parser.reset();
    if (bytes.empty())
        return;
    m_lastByteAt = now;
    for (char c : bytes) {
        // A frame completed mid-buffer is handled before the rest is parsed, so one read may carry
        // several replies; refused lengths are dropped silently.
        switch (m_parser.feed(static_cast<std::uint8_t>(c))) {
        case TParseEvent::Frame: handleReply(m_parser.payload()); break;
        case TParseEvent::Bogus: m_log("Got bogus packet"); break;
        case TParseEvent::Refused:
        case TParseEvent::None: break;
        }
    }
}

void TCommsThread::sendHeadIfIdle()
{
    if (m_waiting)
        return;
    std::string head;
    {
        std::lock_guard lock(m_lock);
        if (m_queue.empty())
            return;
        // The head is copied under the lock and sent outside it, so a slow serial write never
        // holds up the window's QueueCommand or TakeNode.
        head = m_queue.head();
    }
    // Only first sends set this time, not resends, so unansweredFor counts the whole wait across
    // resends.
    m_firstSentAt = TClock::now().time_since_epoch().count();
    SendFrame(head);
}

void TCommsThread::resendIfOverdue()
{
    if (!m_waiting || TClock::now() - m_sentAt <= kResendInterval)
        return;
    std::string head;
    {
        std::lock_guard lock(m_lock);
        if (!m_queue.empty())
            head = m_queue.head();
    }
    // An empty copy means the queue has no head, so there is nothing to resend and the thread
    // stops waiting.
    if (head.empty()) {
        m_waiting = false;
        m_firstSentAt = 0;
    } else {
        SendFrame(head);
    }
}

// Every send, first or repeated, marks the link busy and restarts the 250 ms resend timer.
void TCommsThread::SendFrame(const std::string &command)
{
    m_serial.SendString(EncodeFrame(command));
    m_waiting = true;
    m_sentAt = TClock::now();
}

void TCommsThread::handleReply(const std::vector<std::uint8_t> &payload)
{
    handleContent(payload, acknowledge(payload));
}

// Removes the head when the reply acknowledges it and sends the next one at
// once; returns the removed command.
std::optional<std::string> TCommsThread::acknowledge(const std::vector<std::uint8_t> &payload)
{
    const std::optional<std::uint8_t> key = ReplyKey(payload);
    std::optional<std::string> removed;
    std::string next;
    {
        std::lock_guard lock(m_lock);
        // A reply settles the head only when its key equals the head's first byte; for example an
        // acknowledgement whose second byte is 0x0B settles a timebase command at the head.
        if (key && !m_queue.empty() && static_cast<std::uint8_t>(m_queue.head()[0]) == *key) {
            removed = m_queue.popHead();
            if (!m_queue.empty())
                next = m_queue.head();
        }
    }
    // Any other reply leaves the head in flight, so the resend timer keeps repeating it.
    if (!removed) {
        m_log("Did not get what we wanted!");
        return removed;
    }
    // The next command goes out from here without waiting for the next pass, and its first-send
    // time restarts the unanswered count.
    if (next.empty()) {
        m_waiting = false;
        m_firstSentAt = 0;
    } else {
        m_firstSentAt = TClock::now().time_since_epoch().count();
        SendFrame(next);
    }
    return removed;
}

void TCommsThread::handleContent(const std::vector<std::uint8_t> &payload, const std::optional<std::string> &removed)
{
    // The parser refuses a zero length, so every payload that reaches here has its type byte.
    const std::uint8_t type = payload[0];
    if (type == kReplyEcho) {
        m_log("Got an Echo Packet");
    } else if (IsSampleFrame(type)) {
        appendNode({TScopeNodeKind::Samples, std::make_unique<TSampleBlock>(DecodeSamples(payload)), {}});
        // Run mode: each acknowledged request is asked again at once.
        if (m_continuous && removed)
            QueueCommand(*removed);
    } else if (type == kReplyDebug) {
        m_log("Got Debug Packet");
        for (const std::string &line : DumpLines(payload))
            m_log(line);
    } else if (type == kReplyAck) {
        // Only an acknowledgement whose second byte is kDeviceReady produces a Ready node; other
        // acknowledgements only settle the queue.
        if (payload.size() > 1 && payload[1] == kDeviceReady)
            appendNode({TScopeNodeKind::Ready, nullptr, {}});
    } else {
        m_log("Got Frame Type " + std::to_string(type) + " which we are unfamiliar with");
    }
}

void TCommsThread::appendNode(TScopeNode node)
{
    std::lock_guard lock(m_lock);
    if (node.kind == TScopeNodeKind::Samples) {
        std::size_t frames = 0;
        for (const TScopeNode &n : m_nodes)
            frames += n.kind == TScopeNodeKind::Samples;
        // With 32 sample nodes waiting, the oldest sample node is erased before the new one is
        // added, keeping the count at 32; Lost and Ready nodes are never dropped.
        if (frames >= kMaxPendingFrames)
            for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
                if (it->kind == TScopeNodeKind::Samples) {
                    m_nodes.erase(it);
                    break;
                }
    }
    m_nodes.push_back(std::move(node));
}

// A hard read or write failure means the device is gone: tell the window
// once and stop using the port.
void TCommsThread::checkLine()
{
    const int error = m_serial.lastError();
    if (error == 0)
        return;
    // Setting m_lost makes Execute skip every later pass, so this reports once; clearing the wait
    // makes unansweredFor read zero.
    m_lost = true;
    m_waiting = false;
    m_firstSentAt = 0;
    // The node's text is the system's message for the error number.
    appendNode({TScopeNodeKind::Lost, nullptr, std::generic_category().message(error)});
}
