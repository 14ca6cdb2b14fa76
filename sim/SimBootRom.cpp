#include "SimBootRom.h"

namespace {

constexpr int kHostBits = 250;
constexpr int kReplies = 258;          // 250 LFSR bits and 8 version bits
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kMaxLongs = 8192;
constexpr char kReplyZero = '\xFE';
constexpr char kReplyOne = '\xFF';

} // namespace

TSimBootRom::TSimBootRom()
{
    reset();
}

void TSimBootRom::reset()
{
    m_phase = TPhase::Calibration;
    m_lfsr.reset();
    m_lowRun = m_counter = m_wordBits = 0;
    m_secondPulse = false;
    m_word = m_command = m_longCount = 0;
    m_longs.clear();
    m_acks.clear();
}

const std::string &TSimBootRom::handshakePrefix()
{
    static const std::string prefix = [] {
        TPulseEncoder encoder;
        TPropellerLfsr lfsr;
        for (int i = 0; i < kHostBits; ++i)
            encoder.AddBit(lfsr.next(), 0);
        std::string bytes(1, '\xF9');
        bytes += encoder.Flush().substr(0, 4);
        return bytes;
    }();
    return prefix;
}

TSimBootRom::TOutcome TSimBootRom::takeOutcome()
{
    const TOutcome outcome = m_outcome;
    m_outcome = TOutcome::None;
    return outcome;
}

std::string TSimBootRom::receive(std::string_view bytes)
{
    std::string reply;
    for (const char c : bytes) {
        const unsigned frame = static_cast<unsigned>(static_cast<std::uint8_t>(c)) << 1 | 0x200;
        for (int level = 0; level < 10; ++level) {
            if (!(frame >> level & 1)) {
                ++m_lowRun;
            } else if (m_lowRun > 0) {
                const int run = m_lowRun;
                m_lowRun = 0;
                pulse(run, reply);
            }
        }
    }
    return reply;
}

void TSimBootRom::pulse(int bitTimes, std::string &reply)
{
    if (m_phase == TPhase::Dead)
        return;
    if (bitTimes > 2) {
        m_phase = TPhase::Dead;
        return;
    }
    if (m_phase == TPhase::Replies || m_phase == TPhase::Acks) {
        // A poll byte ($F9) is two pulses: the first is answered, the second passes.
        m_secondPulse = !m_secondPulse;
        if (m_secondPulse)
            poll(reply);
        else if (m_phase == TPhase::Replies && m_counter == kReplies) {
            m_phase = TPhase::Command;
            m_counter = 0;
        }
        return;
    }
    bit(bitTimes == 1);
}

void TSimBootRom::bit(bool value)
{
    if (m_phase == TPhase::Calibration) {
        if (value != (m_counter == 0)) {
            m_phase = TPhase::Dead;
        } else if (++m_counter == 2) {
            m_phase = TPhase::HostBits;
            m_counter = 0;
        }
        return;
    }
    if (m_phase == TPhase::HostBits) {
        if (value != m_lfsr.next())
            m_phase = TPhase::Dead;
        else if (++m_counter == kHostBits) {
            m_phase = TPhase::Replies;
            m_counter = 0;
        }
        return;
    }
    // Command, count and data: longs, least significant bit first.
    m_word |= std::uint32_t(value) << m_wordBits;
    if (++m_wordBits < 32)
        return;
    const std::uint32_t word = m_word;
    m_word = 0;
    m_wordBits = 0;
    if (m_phase == TPhase::Command) {
        m_command = word;
        if (word < 1 || word > 3) {
            m_outcome = TOutcome::Stop;
            m_phase = TPhase::Dead;
            return;
        }
        m_phase = TPhase::Count;
    } else if (m_phase == TPhase::Count) {
        if (word > kMaxLongs) {
            m_phase = TPhase::Dead;
            return;
        }
        m_longCount = word;
        m_phase = TPhase::Data;
        if (word == 0)
            finishData();
    } else if (m_phase == TPhase::Data) {
        m_longs.push_back(word);
        if (m_longs.size() == m_longCount)
            finishData();
    }
}

void TSimBootRom::poll(std::string &reply)
{
    if (m_phase == TPhase::Replies) {
        const int n = ++m_counter;
        const bool value = n <= kHostBits ? m_lfsr.next() : (kVersion >> (n - kHostBits - 1) & 1);
        reply.push_back(value ? kReplyOne : kReplyZero);
        return;
    }
    if (m_acks.empty())
        return;
    const bool failed = m_acks.front();
    m_acks.erase(m_acks.begin());
    reply.push_back(failed ? kReplyOne : kReplyZero);
    if (failed || m_acks.empty()) {
        m_phase = TPhase::Dead;
        m_outcome = failed || m_command == 2 ? TOutcome::Stop : TOutcome::Run;
    }
}

// The whole hub is summed with the stack markers in place, as the chip does
// before it answers the RAM acknowledgement.
void TSimBootRom::finishData()
{
    std::fill(m_ram.begin(), m_ram.end(), 0);
    for (std::size_t i = 0; i < m_longs.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b)
            m_ram[4 * i + b] = static_cast<std::uint8_t>(m_longs[i] >> (8 * b));
    const unsigned dbase = m_ram[10] | static_cast<unsigned>(m_ram[11]) << 8;
    if (dbase >= 8 && dbase <= m_ram.size())
        for (unsigned a = dbase - 8; a < dbase; ++a)
            m_ram[a] = a % 4 == 2 ? 0xF9 : 0xFF;
    unsigned sum = 0;
    for (const std::uint8_t byte : m_ram)
        sum += byte;
    m_checksumOk = sum % 256 == 0;
    m_phase = TPhase::Acks;
    m_secondPulse = false;
    m_acks = {!m_checksumOk};
    if (m_checksumOk && m_command != 1) {
        m_eeprom = m_ram;
        m_acks.push_back(false); // programmed
        m_acks.push_back(false); // verified
    }
}
