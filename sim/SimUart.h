// TSimUart: the serial bridge between a simulated chip and a byte stream.
//
// The program's transmit pin (P30) is decoded as 8N1 at the bridge's baud rate:
// a falling edge while idle starts a frame, data bits are sampled at their
// middles, least significant first, and a byte whose stop bit is high is
// delivered. Bytes to send become bit timing on the program's receive pin (P31),
// which idles high. Edges come from the chip's pin listener with their clock
// counts, so decoding is exact whatever the simulation speed; the chip must be
// run no further than nextEvent() before advance() is called.
#pragma once

#include "SimChip.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

class TSimUart {
public:
    static constexpr int kTransmitPin = 30; // the program sends here
    static constexpr int kReceivePin = 31;  // and receives here

    explicit TSimUart(TSimChip &chip, std::uint32_t baud = 115200);

    void setBaud(std::uint32_t baud);
    // Forgets the line's state and queued bytes: call after the chip was reset.
    void reset();
    std::uint32_t baud() const { return m_baud; }

    // Queues bytes for the program to receive.
    void send(std::string_view bytes);
    bool sending() const { return m_bit >= 0 || !m_queue.empty(); }

    // The next clock count at which the receive pin changes (kSimNever when idle).
    std::uint64_t nextEvent() const;
    // Drives the receive pin for the chip's current clock count and decodes the
    // transmit pin up to it.
    void advance();

    // Runs the chip up to `clock`, stopping at every change of the receive pin.
    void runChipUntil(std::uint64_t clock);

    // The bytes the program sent since the last call.
    std::string takeOutput();

private:
    double bitClocks() const;
    void onPins(std::uint64_t clock, std::uint32_t outputs, std::uint32_t directions);
    void decodeUntil(std::uint64_t clock);
    void startFrame();

    TSimChip &m_chip;
    std::uint32_t m_baud;

    // Decoder of the transmit pin.
    bool m_lineHigh = true;          // level since the last edge
    bool m_inFrame = false;
    double m_frameStart = 0;         // clock of the start bit's falling edge
    int m_sampled = 0;               // data bits sampled so far in the frame
    std::uint32_t m_shift = 0;
    std::string m_output;

    // Encoder for the receive pin.
    std::deque<std::uint8_t> m_queue;
    std::uint32_t m_frame = 0;       // start bit, 8 data bits, stop bit
    int m_bit = -1;                  // next bit to put on the pin, -1 when idle
    double m_sendStart = 0;          // clock of the current frame's start bit
};
