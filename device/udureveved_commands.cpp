// DureVeved command payloads and the one-per-key command queue.
#include "udureveved_commands.h"

#include <algorithm>

namespace {

char byteOf(int value) { return static_cast<char>(value & 0xFF); }

// Sensitivity index -> (low bit, high bit) of a channel's pair.
// "1V" both, "2V" the low one, "10V" the high one, "20V" (or none) neither.
struct TSensitivityBits {
    bool low, high;
};
TSensitivityBits sensitivityBits(int index)
{
    switch (index) {
    case 0: return {true, true};
    case 1: return {true, false};
    case 2: return {false, true};
    default: return {false, false};
    }
}

} // namespace

std::string EchoCommand() { return std::string(1, char(kCommandEcho)) + "ABCDEFG"; }

std::string GetFrameCommand() { return std::string(1, char(kCommandGetFrame)); }

std::string SampleCountCommand(int count)
{
    return {char(kCommandSampleCount), byteOf(count >> 8), byteOf(count)};
}

std::string ChannelsCommand(std::uint8_t channelByte) { return {char(kCommandChannels), char(channelByte)}; }

std::string TriggerCommand(int position, int level, int source, int slope)
{
    return {char(kCommandTrigger), byteOf(position >> 8), byteOf(position), byteOf(level >> 8),
            byteOf(level),         byteOf(source),        byteOf(slope)};
}

std::string TimebaseCommand(int index) { return {char(kCommandTimebase), byteOf(index)}; }

std::uint8_t ChannelByte(int couplingA, int sensitivityA, int couplingB, int sensitivityB)
{
    // bit 0/1 coupling DC of A/B; bits 2,4 sensitivity of A; bits 3,5 of B.
    const TSensitivityBits a = sensitivityBits(sensitivityA);
    const TSensitivityBits b = sensitivityBits(sensitivityB);
    unsigned value = 0x40;
    value |= (couplingA == 1 ? 0x01 : 0) | (couplingB == 1 ? 0x02 : 0);
    value |= (a.low ? 0x04 : 0) | (a.high ? 0x10 : 0);
    value |= (b.low ? 0x08 : 0) | (b.high ? 0x20 : 0);
    return static_cast<std::uint8_t>(value);
}

void TCommandQueue::queue(const std::string &command)
{
    if (command.empty())
        return;
    const char key = command[0];
    // The head may be in flight: it is never replaced, only the entries behind it.
    const auto behindHead = m_entries.empty() ? m_entries.end() : m_entries.begin() + 1;
    const auto pending = std::find_if(behindHead, m_entries.end(),
                                      [key](const std::string &entry) { return entry[0] == key; });
    const bool sameAsHead = !m_entries.empty() && m_entries.front() == command;
    if (pending != m_entries.end()) {
        if (sameAsHead)
            m_entries.erase(pending); // back to what the device is getting anyway
        else
            *pending = command;
    } else if (!sameAsHead) {
        m_entries.push_back(command);
    }
}

std::string TCommandQueue::popHead()
{
    std::string head = std::move(m_entries.front());
    m_entries.pop_front();
    return head;
}
