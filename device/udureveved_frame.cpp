// DureVeved frames: CRC, framing, parsing and sample decoding.
#include "udureveved_frame.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// The register after eight steps from each low byte value, so a step is one
// look-up instead of eight shifts (a 6000-sample frame is 18 KB).
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        unsigned crc = value;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[value] = static_cast<std::uint16_t>(crc);
    }
    return table;
}
// The table is built at compile time, so nothing runs at start-up.
constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();

} // namespace

std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t byte)
{
    // The low register byte mixed with the input selects the entry that stands for that byte's
    // eight shifts; the high byte shifts down into place.
    return static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFF]);
}

std::uint16_t Crc16Usb(std::string_view bytes)
{
    // The register starts at all ones, so leading zero bytes still change the check; the result is
    // inverted at the end.
    std::uint16_t crc = 0xFFFF;
    for (char c : bytes)
        crc = CrcStep(crc, static_cast<std::uint8_t>(c));
    return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

std::string EncodeFrame(std::string_view payload)
{
    std::string frame;
    frame.reserve(payload.size() + 6);
    frame += '\xAA';
    frame += '\x55';
    // The length goes out as two bytes, high first; for example the one-byte get-frame payload
    // makes AA 55 00 01 02 plus two check bytes, seven in all.
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
    frame += payload;
    // The check covers length and payload, not the AA 55 marker.
    const std::uint16_t check = Crc16Usb(std::string_view(frame).substr(2));
    // The check goes out low byte first, the order in which the parser's running register ends at
    // kCrcResidue for an intact frame.
    frame += static_cast<char>(check & 0xFF);
    frame += static_cast<char>(check >> 8);
    return frame;
}

TParseEvent TFrameParser::feed(std::uint8_t byte)
{
    // States: 0 seeks AA, 1 seeks 55, 2 and 3 take the length's high and low bytes, 4 the payload,
    // 5 and 6 the check's two bytes.
    switch (m_state) {
    case 0:
        if (byte == 0xAA)
            m_state = 1;
        return TParseEvent::None;
    case 1:
        // A run of AA bytes before the 55 is noise ahead of the frame: stay.
        if (byte == 0x55)
            m_state = 2;
        return TParseEvent::None;
    case 2:
        // The register restarts at 0xFFFF with the first length byte, as Crc16Usb does over length
        // and payload; it is not inverted here, because the check bytes themselves are fed through
        // it.
        m_crc = CrcStep(0xFFFF, byte);
        m_length = std::size_t(byte) << 8;
        m_state = 3;
        return TParseEvent::None;
    case 3:
        m_crc = CrcStep(m_crc, byte);
        m_length += byte;
        // Zero is refused too, so state 4 never waits for an empty payload and every delivered
        // payload has a type byte.
        if (m_length == 0 || m_length > kMaxPayload) {
            // No device sends this: the length is line noise, and trusting it
            // would swallow the frames that follow.
            m_state = 0;
            return TParseEvent::Refused;
        }
        m_remaining = m_length;
        m_payload.clear();
        m_payload.reserve(m_length);
        m_state = 4;
        return TParseEvent::None;
    case 4:
        m_payload.push_back(byte);
        m_crc = CrcStep(m_crc, byte);
        if (--m_remaining == 0)
            m_state = 5;
        return TParseEvent::None;
    case 5:
        m_crc = CrcStep(m_crc, byte);
        m_state = 6;
        return TParseEvent::None;
    default:
        m_crc = CrcStep(m_crc, byte);
        m_state = 0;
        // With both check bytes fed through, the register of every intact frame ends at one fixed
        // value, so a single comparison tests the whole frame; either way the parser goes back to
        // seeking AA.
        return m_crc == kCrcResidue ? TParseEvent::Frame : TParseEvent::Bogus;
    }
}

TSampleBlock DecodeSamples(const std::vector<std::uint8_t> &payload)
{
    TSampleBlock block;
    if (payload.empty() || !IsSampleFrame(payload[0]))
        return block;
    const bool twoChannel = payload[0] == kReplyTwoChannel;
    const std::size_t width = twoChannel ? 3 : 2;
    // Two-channel samples take three bytes, single-channel ones two; bytes left over that do not
    // fill a sample are ignored, and the count is capped at kMaxSamples.
    const std::size_t count = std::min<std::size_t>((payload.size() - 1) / width, kMaxSamples);
    block.aPresent = true;
    block.bPresent = twoChannel;
    block.a.resize(count);
    block.digital.resize(count);
    if (twoChannel)
        block.b.resize(count);
    const std::uint8_t *d = payload.data() + 1;
    for (std::size_t i = 0; i < count; ++i, d += width) {
        // In both layouts the high nibble of the sample's first byte holds the digital bits.
        block.digital[i] = d[0] >> 4;
        if (twoChannel) {
            // Example: bytes 35 9A 40 give digital 3, A = 512 - (2 * 256 + 64) = -64 and B = 512 -
            // (5 * 64 + 38) = 154.
            block.a[i] = 512 - ((d[1] & 3) * 256 + d[2]);
            block.b[i] = 512 - ((d[0] & 0x0F) * 64 + (d[1] >> 2));
        } else {
            // The raw value has 10 bits: raw 0 gives 512, raw 1023 gives -511.
            block.a[i] = 512 - ((d[0] & 3) * 256 + d[1]);
        }
    }
    return block;
}

std::optional<std::uint8_t> ReplyKey(const std::vector<std::uint8_t> &payload)
{
    if (payload.empty())
        return std::nullopt;
    // Other replies are keyed by their own type byte; an acknowledgement carries the acknowledged
    // command's code in its second byte, and one without it has no key.
    if (payload[0] != kReplyAck)
        return payload[0];
    if (payload.size() < 2)
        return std::nullopt;
    return payload[1];
}

std::vector<std::string> DumpLines(const std::vector<std::uint8_t> &payload)
{
    std::vector<std::string> lines;
    for (std::size_t offset = 0; offset < payload.size(); offset += 8) {
        char text[8];
        // Offsets wrap at 16 bits to fit four hex digits, and "%04zX : " needs seven characters
        // plus the terminator, the eight of text; for example 10 bytes give a line at 0000 with
        // eight bytes and one at 0008 with two.
        std::snprintf(text, sizeof text, "%04zX : ", offset & 0xFFFF);
        std::string line = text;
        for (std::size_t i = offset; i < std::min(offset + 8, payload.size()); ++i) {
            std::snprintf(text, sizeof text, "%02X ", payload[i]);
            line += text;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}
