#include "simulated_propeller.h"

#include <algorithm>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool lfsrNext(std::uint8_t &state)
{
    bool out = state & 1;
    int s = state;
    int feedback = ((s >> 7) ^ (s >> 5) ^ (s >> 4) ^ (s >> 1)) & 1;
    state = static_cast<std::uint8_t>(((s << 1) & 0xFE) | feedback);
    return out;
}

constexpr int kHostBits = 250;
constexpr int kReplies = 258; // 250 LFSR bits, then 8 version bits

} // namespace

TSimulatedPropeller::TSimulatedPropeller(const TSimulatedPropellerBehaviour &behaviour)
    : m_behaviour(behaviour)
{
    m_pty.setPacketMode(true);
    resetSession();
    m_thread = std::thread([this] { run(); });
}

TSimulatedPropeller::~TSimulatedPropeller()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TSimulatedPropeller::setBehaviour(const TSimulatedPropellerBehaviour &behaviour)
{
    std::lock_guard lock(m_mutex);
    m_behaviour = behaviour;
}

bool TSimulatedPropeller::waitForLoads(int count, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_loads >= count; });
}

TSimulatedLoad TSimulatedPropeller::lastLoad() const
{
    std::lock_guard lock(m_mutex);
    return m_lastLoad;
}

std::vector<std::uint8_t> TSimulatedPropeller::eeprom() const
{
    std::lock_guard lock(m_mutex);
    return m_eeprom;
}

std::vector<std::uint8_t> TSimulatedPropeller::ram() const
{
    std::lock_guard lock(m_mutex);
    return {m_ram.begin(), m_ram.end()};
}

std::string TSimulatedPropeller::sessionFault() const
{
    std::lock_guard lock(m_mutex);
    return m_sessionFault;
}

void TSimulatedPropeller::resetSession()
{
    m_phase = TPhase::Calibration;
    m_lowRun = 0;
    m_counter = 0;
    m_word = 0;
    m_wordBits = 0;
    m_pollSecondPulse = false;
    m_lfsr = 0x50;
    m_loadBytes = 0;
    m_repliesSession = 0;
    m_load = {};
    m_sessionFault.clear();
    m_bytesSession = 0;
}

void TSimulatedPropeller::run()
{
    std::uint8_t buffer[4096];
    while (!m_stop) {
        int fd = m_pty.masterFd();
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        bool chatter;
        {
            std::lock_guard lock(m_mutex);
            chatter = m_behaviour.chatter;
        }
        if (chatter) {
            static const char junk[64] = {0x5A, 0x00, 0x13, 0x7F, 0x42};
            [[maybe_unused]] ssize_t ignored = ::write(fd, junk, sizeof junk);
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2) <= 0 || !(p.revents & POLLIN))
            continue;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        std::lock_guard lock(m_mutex);
        if (buffer[0] != TIOCPKT_DATA) {
            // The host flushed the line: every connect does, right after the
            // reset pulse a real chip would see on DTR.
            if (buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE))
                resetSession();
            continue;
        }
        if (m_behaviour.silent)
            continue;
        receive(buffer + 1, static_cast<std::size_t>(n - 1));
        m_changed.notify_all();
    }
}

void TSimulatedPropeller::receive(const std::uint8_t *bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const long index = m_bytesSession++;
        ++m_bytesTotal;
        const TLineFault &f = m_behaviour.hostByteFault;
        std::uint8_t byte = bytes[i];
        int times = 1;
        if (index == f.position) {
            if (f.kind == TLineFaultKind::Lose)
                times = 0;
            else if (f.kind == TLineFaultKind::Duplicate)
                times = 2;
            else if (f.kind == TLineFaultKind::Corrupt)
                byte ^= f.mask;
        }
        for (int t = 0; t < times; ++t)
            if (!receiveByte(byte))
                return;
    }
}

// One byte as the chip's pin sees it; false once the chip has hung up.
bool TSimulatedPropeller::receiveByte(std::uint8_t byte)
{
    if (m_phase >= TPhase::Command && m_phase <= TPhase::Data) {
        ++m_loadBytes;
        if (m_behaviour.hangUpAfterLoadBytes >= 0 && m_loadBytes > m_behaviour.hangUpAfterLoadBytes) {
            m_pty.hangUp();
            endLoad("hung up");
            m_phase = TPhase::Dead;
            return false;
        }
    }
    // Line levels of one frame: start bit low, d0..d7, stop bit high.
    unsigned frame = static_cast<unsigned>(byte) << 1 | 0x200;
    for (int level = 0; level < 10; ++level) {
        if (!((frame >> level) & 1)) {
            ++m_lowRun;
        } else if (m_lowRun > 0) {
            int run = m_lowRun;
            m_lowRun = 0;
            pulse(run);
        }
    }
    return true;
}

void TSimulatedPropeller::fault(const std::string &what)
{
    if (m_sessionFault.empty())
        m_sessionFault = what;
    if (m_phase >= TPhase::Command && m_phase <= TPhase::EepromVerify)
        endLoad("fault: " + what);
    m_phase = TPhase::Dead;
}

void TSimulatedPropeller::pulse(int bitTimes)
{
    if (m_phase == TPhase::Dead || m_phase == TPhase::Done)
        return;
    if (bitTimes > 2) {
        fault("pulse of " + std::to_string(bitTimes) + " bit-times");
        return;
    }
    bool bit = bitTimes == 1;
    switch (m_phase) {
    case TPhase::Replies:
    case TPhase::RamAck:
    case TPhase::EepromProgram:
    case TPhase::EepromVerify:
        // A poll byte (0xF9) is two pulses; the chip answers the first and
        // lets the second pass.
        if (!m_pollSecondPulse) {
            m_pollSecondPulse = true;
            onPoll();
        } else {
            m_pollSecondPulse = false;
            if (m_phase == TPhase::Replies && m_counter == kReplies) {
                m_phase = TPhase::Command;
                m_counter = 0;
            }
        }
        return;
    default:
        onBit(bit);
    }
}

void TSimulatedPropeller::onBit(bool bit)
{
    switch (m_phase) {
    case TPhase::Calibration:
        if (bit != (m_counter == 0)) {
            fault("bad calibration");
            return;
        }
        if (++m_counter == 2) {
            m_phase = TPhase::HostBits;
            m_counter = 0;
        }
        return;
    case TPhase::HostBits:
        if (bit != lfsrNext(m_lfsr)) {
            fault("host LFSR bit " + std::to_string(m_counter + 1) + " wrong");
            return;
        }
        if (++m_counter == kHostBits) {
            ++m_handshakes;
            m_phase = TPhase::Replies;
            m_counter = 0;
        }
        return;
    default:
        break;
    }
    // Command, count and data are longs, least significant bit first.
    m_word |= static_cast<std::uint32_t>(bit) << m_wordBits;
    if (++m_wordBits < 32)
        return;
    std::uint32_t word = m_word;
    m_word = 0;
    m_wordBits = 0;
    if (m_phase == TPhase::Command) {
        m_load.command = word;
        if (word < 1 || word > 3) {
            endLoad("shut down (command " + std::to_string(word) + ")");
            m_phase = TPhase::Dead;
            return;
        }
        m_phase = TPhase::Count;
    } else if (m_phase == TPhase::Count) {
        m_load.longCount = word;
        if (word > 8192) {
            fault("long count " + std::to_string(word));
            return;
        }
        m_phase = TPhase::Data;
        if (word == 0)
            finishData();
    } else if (m_phase == TPhase::Data) {
        m_load.longs.push_back(word);
        if (m_load.longs.size() == m_load.longCount)
            finishData();
    }
}

void TSimulatedPropeller::finishData()
{
    m_load.complete = true;
    m_ram.fill(0);
    for (std::size_t i = 0; i < m_load.longs.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b)
            m_ram[4 * i + b] = static_cast<std::uint8_t>(m_load.longs[i] >> (8 * b));
    // The ROM places the two stack markers below the stack base before it
    // sums the whole hub.
    unsigned stackBase = m_ram[10] | static_cast<unsigned>(m_ram[11]) << 8;
    if (stackBase >= 8 && stackBase <= 32768 && stackBase % 4 == 0)
        for (unsigned a = stackBase - 8; a < stackBase; ++a)
            m_ram[a] = (a % 4 == 2) ? 0xF9 : 0xFF;
    unsigned sum = 0;
    for (auto byte : m_ram)
        sum += byte;
    m_load.checksumOk = (sum & 0xFF) == 0;
    m_phase = TPhase::RamAck;
    m_pollSecondPulse = false;
    m_busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_behaviour.ramVerifyMs);
}

void TSimulatedPropeller::reply(std::uint8_t byte)
{
    const long index = m_repliesSession++;
    const TLineFault &f = m_behaviour.replyByteFault;
    std::string bytes(1, static_cast<char>(byte));
    if (index == f.position) {
        if (f.kind == TLineFaultKind::Lose)
            return;
        if (f.kind == TLineFaultKind::Duplicate)
            bytes += bytes;
        else if (f.kind == TLineFaultKind::Corrupt)
            bytes[0] = static_cast<char>(byte ^ f.mask);
    }
    m_pty.writeMaster(bytes);
}

void TSimulatedPropeller::onPoll()
{
    if (m_phase == TPhase::Replies) {
        int n = ++m_counter;
        if (n == m_behaviour.hangUpAtReply) {
            m_pty.hangUp();
            m_phase = TPhase::Dead;
            return;
        }
        if (m_behaviour.stopReplyingAt > 0 && n >= m_behaviour.stopReplyingAt) {
            m_phase = TPhase::Dead;
            return;
        }
        bool bit = n <= kHostBits ? lfsrNext(m_lfsr) : (m_behaviour.version >> (n - kHostBits - 1)) & 1;
        if (n == m_behaviour.wrongBitAt)
            bit = !bit;
        reply(n == m_behaviour.zeroReplyAt ? 0x00 : (bit ? 0xFF : 0xFE));
        return;
    }
    if (std::chrono::steady_clock::now() < m_busyUntil)
        return; // still busy: the chip does not answer yet
    const int stage = m_phase == TPhase::RamAck ? 1 : m_phase == TPhase::EepromProgram ? 2
                    : m_phase == TPhase::EepromVerify ? 3 : 0;
    if (stage != 0 && stage == m_behaviour.hangUpAtAck) {
        m_pty.hangUp();
        endLoad("hung up");
        m_phase = TPhase::Dead;
        return;
    }
    switch (m_phase) {
    case TPhase::RamAck: {
        TAckBehaviour how = m_behaviour.ramAck;
        if (how == TAckBehaviour::Ok && !m_load.checksumOk)
            how = TAckBehaviour::Fail;
        answerAck(how, m_load.command == 1 ? TPhase::Done : TPhase::EepromProgram, "ram verify failed");
        return;
    }
    case TPhase::EepromProgram:
        answerAck(m_behaviour.eepromProgram, TPhase::EepromVerify, "eeprom program failed");
        return;
    case TPhase::EepromVerify:
        answerAck(m_behaviour.eepromVerify, TPhase::Done, "eeprom verify failed");
        return;
    default:
        return;
    }
}

void TSimulatedPropeller::answerAck(TAckBehaviour how, TPhase next, const char *failure)
{
    if (how == TAckBehaviour::Silent)
        return;
    if (how == TAckBehaviour::Garbage) {
        reply(0x13);
        return;
    }
    if (how == TAckBehaviour::Fail) {
        reply(0xFF);
        endLoad(failure);
        m_phase = TPhase::Dead;
        return;
    }
    reply(0xFE);
    if (next == TPhase::EepromVerify)
        std::copy(m_ram.begin(), m_ram.end(), m_eeprom.begin());
    m_phase = next;
    int busyMs = next == TPhase::EepromProgram ? m_behaviour.eepromProgramMs : m_behaviour.eepromVerifyMs;
    m_busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyMs);
    if (next == TPhase::Done)
        endLoad(m_load.command == 1 ? "ram" : "eeprom");
}

void TSimulatedPropeller::endLoad(const std::string &outcome)
{
    m_load.outcome = outcome;
    m_lastLoad = m_load;
    ++m_loads;
    m_changed.notify_all();
}
