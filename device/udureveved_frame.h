// The DureVeved oscilloscope's wire format: frames, their check value, the
// byte-at-a-time receive parser and the decoding of sample frames.
//
// A frame, the same in both directions:
//   AA 55 | length n (2 bytes, high first) | payload (n bytes) | check (2 bytes, low first)
// The payload's first byte is the command code (sent) or the reply type
// (received).  The check value is CRC-16/USB over the length and the payload.
//
// Nothing here touches a port or a thread: the communication thread feeds
// the parser what it reads and sends what EncodeFrame builds, and the tests
// drive both directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Samples per channel a block holds; a frame that carries more is cut here.
inline constexpr int kMaxSamples = 8192;
// The largest payload a device sends: a two-channel frame of kMaxSamples
// (type byte plus three bytes a sample).  Longer lengths are refused.
inline constexpr std::size_t kMaxPayload = 1 + 3 * kMaxSamples;
// The CRC register after running over length, payload and both check bytes
// of an intact frame (without the final inversion).
inline constexpr std::uint16_t kCrcResidue = 0xB001;

// One CRC-16/USB step (reflected polynomial 0xA001, least significant bit first).
std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t byte);
// CRC-16/USB of `bytes`: preset 0xFFFF, final inversion.
std::uint16_t Crc16Usb(std::string_view bytes);

// The frame for `payload` (at most 65535 bytes).
std::string EncodeFrame(std::string_view payload);

// What one byte did to the parser.
enum class TParseEvent {
    None,    // nothing finished yet
    Frame,   // a frame with a good check value: payload() holds it
    Bogus,   // a frame with a wrong check value was dropped
    Refused, // a length of 0 or beyond kMaxPayload: back to hunting for AA 55
};

// The receive state machine: hunts for AA 55, reads the length, collects the
// payload while running the CRC, and judges the frame by the register's
// residue.  Every finished or refused frame returns it to the hunt.
class TFrameParser {
public:
    TParseEvent feed(std::uint8_t byte);
    // The payload of the last good frame (valid until the next feed).
    const std::vector<std::uint8_t> &payload() const { return m_payload; }
    // True between the first AA and the end of a frame.
    bool midFrame() const { return m_state != 0; }
    // Drops a partial frame (its sender went quiet half-way).
    void reset() { m_state = 0; }

private:
    int m_state = 0;            // 0 hunt AA, 1 want 55, 2/3 length, 4 payload, 5/6 check
    std::uint16_t m_crc = 0xFFFF;
    std::size_t m_length = 0;
    std::size_t m_remaining = 0;
    std::vector<std::uint8_t> m_payload;
};

// Decoded samples of one frame.  Values are 512 - raw (-511..512); index 0
// is the first sample.
struct TSampleBlock {
    std::vector<std::int32_t> a;       // channel A
    std::vector<std::int32_t> b;       // channel B (empty for a one-channel frame)
    std::vector<std::uint8_t> digital; // the digital nibble of each sample
    bool aPresent = false;
    bool bPresent = false;
    int count() const { return int(a.size()); }
};

// Reply types.
inline constexpr std::uint8_t kReplyEcho = 1;
inline constexpr std::uint8_t kReplyTwoChannel = 2;
inline constexpr std::uint8_t kReplyOneChannel = 3;
inline constexpr std::uint8_t kReplyOneChannelAlt = 4;
inline constexpr std::uint8_t kReplyDebug = 9;
inline constexpr std::uint8_t kReplyAck = 10;
inline constexpr std::uint8_t kDeviceReady = 0xFF; // acknowledged "command" that announces the device

inline bool IsSampleFrame(std::uint8_t type)
{
    return type == kReplyTwoChannel || type == kReplyOneChannel || type == kReplyOneChannelAlt;
}

// Decodes a sample frame's payload (type byte first).  Type 2 packs three
// bytes d0 d1 d2 per sample: A = (d1 & 3) * 256 + d2, B = (d0 & 15) * 64 +
// (d1 >> 2), nibble = d0 >> 4.  Types 3 and 4 pack two bytes d0 d1:
// A = (d0 & 3) * 256 + d1, nibble = d0 >> 4.  Bytes left over are ignored.
TSampleBlock DecodeSamples(const std::vector<std::uint8_t> &payload);

// The acknowledgement key of a reply: payload byte 1 for an acknowledgement,
// otherwise the type.  A reply too short to carry it has none.
std::optional<std::uint8_t> ReplyKey(const std::vector<std::uint8_t> &payload);

// A debug dump as lines of eight bytes: "0000 : 09 01 ... ".
std::vector<std::string> DumpLines(const std::vector<std::uint8_t> &payload);
