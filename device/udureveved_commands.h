// The commands qon sends to the DureVeved, and the queue that holds them
// until the device acknowledges each one.
//
// A command is a byte string whose first byte is its code, which is also its
// key in the queue.  The head is in flight (sent, not yet acknowledged) and
// is never replaced.  Behind it at most one command per key waits: a newer
// command with the key of a waiting entry replaces that entry in its place; a
// command equal to the head is dropped (and cancels a waiting one of its key,
// the device gets those settings anyway); anything else waits at the end.
// So a user dragging the trigger level sends the level the drag ends at, not
// every level on the way, and the last setting always reaches the device.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

inline constexpr std::uint8_t kCommandEcho = 0x01;
inline constexpr std::uint8_t kCommandGetFrame = 0x02;
inline constexpr std::uint8_t kCommandSampleCount = 0x05;
inline constexpr std::uint8_t kCommandChannels = 0x06;
inline constexpr std::uint8_t kCommandTrigger = 0x08;
inline constexpr std::uint8_t kCommandTimebase = 0x0B;

std::string EchoCommand();
std::string GetFrameCommand();
// The count's low 16 bits, high byte first.
std::string SampleCountCommand(int count);
std::string ChannelsCommand(std::uint8_t channelByte);
// Position: the trigger point in percent of the trace width from the right
// edge; level 0..1023; source 0 CH A, 1 CH B, 2 EXT; slope 0 +ve, 1 -ve.
// Indexes go out as their low byte, so "no selection" (-1) is 0xFF.
std::string TriggerCommand(int position, int level, int source, int slope);
std::string TimebaseCommand(int index);

// The channel byte from the radio groups' indexes: coupling 0 AC, 1 DC;
// sensitivity 0 "1V", 1 "2V", 2 "10V", 3 "20V".  Bit 6 is always set.
std::uint8_t ChannelByte(int couplingA, int sensitivityA, int couplingB, int sensitivityB);

class TCommandQueue {
public:
    // Applies the queue rule to `command` (an empty one is ignored).
    void queue(const std::string &command);
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    const std::string &head() const { return m_entries.front(); }
    std::string popHead();
    const std::deque<std::string> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

private:
    std::deque<std::string> m_entries;
};
