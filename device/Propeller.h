// TPropeller: reset, handshake and download of one image through the
// P8X32A boot ROM.
//
// Every protocol bit travels as the length of a low pulse on the serial line
// (one bit-time low for a 1, two for a 0), so the loader packs pulses into
// ordinary serial bytes with TPulseEncoder.  Connect pulses DTR, sends 250
// bits of the boot ROM's LFSR sequence, checks the 250 the chip sends back
// and reads its version; Load sends a command, the long count and the image
// longs, streaming every 512 encoded bytes, then polls for the chip's
// acknowledgements.  Nothing here raises: failures return 0 or false and
// leave ErrorText.
//
// The encoder and the reply timeout are one process-wide set, so Connect and
// Load hold a process-wide lock: one handshake or download at a time.
#pragma once

#include "UnixSerial.h"
#include "image_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Packs protocol bits into 10-bit serial frames.  The frame accumulator's
// position 0 is the previous stop bit (high), 1 the start bit (low), 2..9 the
// data bits d0..d7; the byte sent is positions 2..9.  Each protocol bit is one
// high position followed by its low pulse.
//   Three 0 bits: H LL H LL H LL + a free position -> 0x92 once filled.
class TPulseEncoder {
public:
    void reset();
    // Above 115200 baud the chip needs a little slack at the end of a long.
    void setHighSpeed(bool on) { m_highSpeed = on; }
    // `index` is the bit's position within its long (0 for handshake bits).
    void AddBit(bool bit, int index);
    // Bits 0..31, least significant first.
    void EncodeLong(std::uint32_t value);
    // Completes a partial frame with high positions and hands over every
    // byte emitted so far, leaving the encoder empty.
    std::string Flush();
    // Bytes emitted and not yet flushed.
    std::size_t pendingBytes() const { return m_out.size(); }

private:
    void setHigh(int position) { m_frame |= 1u << position; }
    void emitFrame(std::uint8_t orMask = 0);
    void addHighPosition();

    std::string m_out;
    std::uint32_t m_frame = 0; // positions 0..10
    int m_left = 10;           // positions still free in the frame
    bool m_highSpeed = false;
};

// The boot ROM's 8-bit LFSR, seeded with 'P'.  Each step yields bit 0, then
// shifts left and feeds back bits 7 ^ 5 ^ 4 ^ 1 into bit 0.
class TPropellerLfsr {
public:
    void reset() { m_state = 0x50; }
    bool next();

private:
    std::uint8_t m_state = 0x50;
};

// Waits of the protocol.  The defaults are what a real chip needs; tests
// shorten the reply waits so failure cases finish quickly.
struct TPropellerTimings {
    int handshakeReplyMs = 200; // per handshake reply byte
    int loadReplyMs = 50;       // per acknowledgement poll
    int resetPulseMs = 2;       // DTR held active
    int discardAfterResetMs = 35;
    int handshakeAfterResetMs = 95;
    int ackPolls = 101;         // polls before giving up on an acknowledgement
    int ackTimeLimitMs = 5000;  // ... or this long, whichever comes first
    int discardLimitMs = 500;   // a device that never stops talking is not waited out
};

class TPropeller {
public:
    static constexpr int kImageLongs = kImageSize / 4;

    TPropeller();
    // Takes over `serial` (a test may pass its own kind of port).
    explicit TPropeller(std::unique_ptr<TBlockSerial> serial);
    ~TPropeller();
    TPropeller(const TPropeller &) = delete;
    TPropeller &operator=(const TPropeller &) = delete;

    // Reads up to 8192 longs from `path` into a zeroed image buffer.
    bool LoadFile(const std::string &path);
    // Copies a compiled image (at most 32768 bytes; byte 0 is the low byte of
    // long 0) into a zeroed image buffer.
    void SetImage(const std::uint8_t *bytes, std::size_t count);
    // Places the two stack-marker longs below the stack base, sets the long
    // count from the variable base and checks the byte sum.  A header whose
    // bases lie outside the 32 KB hub leaves the image untouched and invalid.
    void PrepareImage();

    bool ChecksumValid() const { return m_checksumValid; }
    int Version() const { return m_version; }
    const std::string &ErrorText() const { return m_errorText; }
    // errno of the failed open after "Unable to open port" (ENOTTY for a file
    // that is no serial device), 0 otherwise.
    int OpenError() const { return m_openError; }
    const std::string &PortName() const { return m_portName; }
    int LongCount() const { return m_longCount; }

    // Resets the chip and shakes hands; the chip's version or 0.  The port
    // stays open after a non-zero result.
    int Connect(const std::string &device);
    // 1 loads RAM and runs it; 2 and 3 also program and verify the EEPROM.
    bool Load(int command);
    void Disconnect();

    // Called on the thread running Load: progress texts, and a pulse about
    // every 512 bytes sent and every acknowledgement poll.
    std::function<void(const std::string &)> OnStatus;
    std::function<void()> OnProgress;

    int BaudRate = 115200;

    const std::array<std::uint32_t, kImageLongs> &Image() const { return m_image; }
    void setTimings(const TPropellerTimings &timings) { m_timings = timings; }
    const TPropellerTimings &timings() const { return m_timings; }
    // Image longs sent by the running or last Load (for progress displays).
    int longsSent() const { return m_longsSent; }
    // Bytes written to the line by the last Connect plus Load.
    std::size_t bytesSent() const { return m_bytesSent; }
    TBlockSerial &serial() { return *m_serial; }

private:
    enum TAck { AckOk = 0, AckSendFailed = 1, AckTooLong = 2, AckRefused = 3, AckNoReply = 4 };
    enum TBit { BitZero = 0, BitOne = 1, BitNone = -1 };

    int connectLocked(const std::string &device);
    bool loadLocked(int command);
    bool openAndReset(const std::string &device);
    void discardInput();
    // Reads and drops input until none comes for `quietMs`.
    void discardPending(int quietMs);
    TBit ReceiveBit(int timeoutMs);
    TAck WaitAck();
    bool ackStep(const char *status, const char *sendFailed, const char *timeout, const char *refused);
    bool send(const std::string &bytes);
    void status(const std::string &text);
    void progress();
    std::uint32_t imageWord(int byteAddress) const;

    std::unique_ptr<TBlockSerial> m_serial;
    std::array<std::uint32_t, kImageLongs> m_image{};
    int m_longCount = 0;
    int m_version = 0;
    bool m_checksumValid = false;
    std::string m_portName;
    std::string m_errorText;
    int m_openError = 0;
    TPropellerTimings m_timings;
    int m_longsSent = 0;
    std::size_t m_bytesSent = 0;
};

// Checks an image file before anything is sent: readable, a whole number of
// longs, a header whose bases lie inside the hub, and, for a `.binary`
// (program part only) exactly the bytes its header announces, for an
// `.eeprom` all 32768.  Returns an empty string when the file is usable,
// otherwise the reason.
std::string checkImageFile(const std::string &path);
