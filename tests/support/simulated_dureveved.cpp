#include "simulated_dureveved.h"

#include "udureveved_frame.h"

#include <algorithm>
#include <cmath>
#include <poll.h>
#include <utility>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Raw readings (0..1023) of sample i: two sine periods per frame on A, a
// square wave of the same period on B.
int sineAt(int i, int count) { return 512 + int(std::lrint(400 * std::sin(4 * kPi * i / count))); }
int squareAt(int i, int count) { return (i * 4 / count) % 2 ? 824 : 200; }

std::string ackPayload(char code) { return {char(kReplyAck), code}; }

} // namespace

std::string SimulatedSamplePayload(int count, bool twoChannel, int phase)
{
    std::string payload(1, char(twoChannel ? kReplyTwoChannel : kReplyOneChannel));
    for (int s = 0; s < count; ++s) {
        const int i = (s + phase) % count;
        const int a = sineAt(i, count);
        const int digital = i & 0x0F;
        if (twoChannel) {
            const int b = squareAt(i, count);
            payload += char(digital << 4 | b >> 6);
            payload += char((b & 0x3F) << 2 | a >> 8);
            payload += char(a & 0xFF);
        } else {
            payload += char(digital << 4 | a >> 8);
            payload += char(a & 0xFF);
        }
    }
    return payload;
}

TSimulatedDureVeved::TSimulatedDureVeved()
{
    m_pty.setPacketMode(true);
    m_thread = std::thread([this] { run(); });
}

TSimulatedDureVeved::~TSimulatedDureVeved()
{
    m_stop = true;
    m_thread.join();
}

void TSimulatedDureVeved::setTwoChannel(bool on)
{
    std::lock_guard lock(m_mutex);
    m_twoChannel = on;
}

void TSimulatedDureVeved::setFrameInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_mutex);
    m_interval = interval;
}

void TSimulatedDureVeved::setSilent(bool on)
{
    std::lock_guard lock(m_mutex);
    m_silent = on;
}

void TSimulatedDureVeved::corruptNextReply()
{
    std::lock_guard lock(m_mutex);
    m_corruptNext = true;
}

void TSimulatedDureVeved::truncateNextReply()
{
    std::lock_guard lock(m_mutex);
    m_truncateNext = true;
}

void TSimulatedDureVeved::sendRaw(const std::string &bytes)
{
    std::lock_guard lock(m_mutex);
    m_pty.writeMaster(bytes);
}

void TSimulatedDureVeved::hangUp()
{
    std::lock_guard lock(m_mutex);
    m_pty.hangUp();
}

std::vector<std::string> TSimulatedDureVeved::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::size_t TSimulatedDureVeved::countCommands(char code) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_commands.begin(), m_commands.end(),
                                                  [code](const std::string &c) { return c[0] == code; }));
}

bool TSimulatedDureVeved::waitForCommands(char code, std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::size_t(std::count_if(m_commands.begin(), m_commands.end(),
                                         [code](const std::string &c) { return c[0] == code; })) >= count;
    });
}

int TSimulatedDureVeved::sampleCount() const
{
    std::lock_guard lock(m_mutex);
    return m_sampleCount;
}

void TSimulatedDureVeved::run()
{
    std::uint8_t buffer[4096];
    while (!m_stop) {
        {
            std::lock_guard lock(m_mutex);
            sendPendingFrame();
        }
        const int fd = m_pty.masterFd();
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1) <= 0 || !(p.revents & POLLIN))
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        std::lock_guard lock(m_mutex);
        if (buffer[0] != TIOCPKT_DATA) {
            // The host configured the line: a fresh connection.
            if (buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) {
                m_input.clear();
                m_framePending = false;
                if (!m_silent) {
                    sendFrame(ackPayload(char(kDeviceReady)));
                    ++m_readies;
                }
            }
            continue;
        }
        onBytes(buffer + 1, std::size_t(n - 1));
        m_changed.notify_all();
    }
}

// Collects whole frames from the host; bytes that cannot start one are dropped.
void TSimulatedDureVeved::onBytes(const std::uint8_t *bytes, std::size_t count)
{
    m_input.append(reinterpret_cast<const char *>(bytes), count);
    for (;;) {
        const std::size_t start = m_input.find("\xAA\x55");
        if (start == std::string::npos) {
            m_input.clear();
            return;
        }
        m_input.erase(0, start);
        if (m_input.size() < 4)
            return;
        const std::size_t length =
            static_cast<std::size_t>(std::uint8_t(m_input[2])) << 8 | std::uint8_t(m_input[3]);
        if (m_input.size() < length + 6)
            return;
        const std::string frame = m_input.substr(0, length + 6);
        m_input.erase(0, length + 6);
        if (length > 0 && EncodeFrame(frame.substr(4, length)) == frame) {
            m_commands.push_back(frame.substr(4, length));
            if (!m_silent)
                answer(m_commands.back());
        }
    }
}

void TSimulatedDureVeved::answer(const std::string &command)
{
    switch (std::uint8_t(command[0])) {
    case kReplyEcho: // the echo command's code is the echo reply's type
        sendFrame(command);
        break;
    case 0x02: // get frame, answered when the frame interval allows
        m_framePending = true;
        break;
    case 0x05:
        if (command.size() >= 3)
            m_sampleCount = std::clamp(std::uint8_t(command[1]) << 8 | std::uint8_t(command[2]), 1, kMaxSamples);
        sendFrame(ackPayload(command[0]));
        break;
    default:
        sendFrame(ackPayload(command[0]));
        break;
    }
}

void TSimulatedDureVeved::sendPendingFrame()
{
    const auto now = std::chrono::steady_clock::now();
    if (!m_framePending || m_silent || now - m_lastFrame < m_interval)
        return;
    m_framePending = false;
    m_lastFrame = now;
    if (!m_twoChannel)
        sendFrame(ackPayload(0x02)); // a one-channel frame does not acknowledge get frame itself
    sendFrame(SimulatedSamplePayload(m_sampleCount, m_twoChannel, m_phase));
    m_phase = (m_phase + m_sampleCount / 50 + 1) % m_sampleCount;
    ++m_framesSent;
}

void TSimulatedDureVeved::sendFrame(const std::string &payload)
{
    std::string frame = EncodeFrame(payload);
    if (std::exchange(m_corruptNext, false))
        frame[4 + payload.size() / 2] ^= 0x10;
    if (std::exchange(m_truncateNext, false))
        frame.resize(frame.size() / 2);
    m_pty.writeMaster(frame);
}
