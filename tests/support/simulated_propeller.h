// A simulated P8X32A boot ROM on the master side of a pseudo-terminal.
//
// The code under test opens devicePath() and talks to it exactly as to a
// real chip behind a USB serial adapter.  A thread turns the bytes it
// receives back into line levels (start bit, d0..d7, stop bit) and measures
// the low pulses: one bit-time is a 1, two are a 0, anything else is a
// framing fault.  From those bits it runs the boot ROM's sequence:
//   calibration (a 1 then a 0), 250 LFSR bits from the host,
//   258 polls answered with the next 250 LFSR bits and 8 version bits,
//   command, long count, the longs, the checksum over all 32 KB,
//   acknowledgement polls for RAM, EEPROM programming and EEPROM verify.
// A pseudo-terminal has no DTR, so a flush of the line's queues by the host
// (every connect configures the line and purges it) stands for the reset.
//
// Faults can be chosen before or between sessions (setBehaviour); what the
// chip received is readable afterwards (the last download, the EEPROM, byte
// counts).  Typical use:
//
//   TSimulatedPropellerBehaviour b;
//   b.eepromProgram = TAckBehaviour::Fail;        // or leave the defaults
//   TSimulatedPropeller chip(b);
//   TPropeller loader;                             // production timings work:
//   loader.Connect(chip.devicePath());             // the chip answers at once
//   loader.Load(3);                                // -> "EEPROM Program Error"
//   chip.waitForLoads(1, 1000); chip.lastLoad().outcome == "eeprom program failed"
//
// The chip keeps answering new sessions for as long as it lives, so one
// instance serves a detect followed by a download.
#pragma once

#include "pty.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How the chip answers one acknowledgement stage.
enum class TAckBehaviour {
    Ok,     // answers 0 once the stage's work is done
    Fail,   // answers 1 (checksum, programming or verify failure)
    Silent, // never answers
    Garbage, // answers every poll with a byte that is no reply bit
};

// One byte of the exchange gone wrong on the line, counted from 0 within a session
// (from the host's flush that stands for the reset).
enum class TLineFaultKind {
    None,
    Lose,      // the byte never arrives
    Duplicate, // the byte arrives twice
    Corrupt,   // the byte arrives XORed with `mask`
};

struct TLineFault {
    TLineFaultKind kind = TLineFaultKind::None;
    long position = -1;
    std::uint8_t mask = 0x01;
};

struct TSimulatedPropellerBehaviour {
    int version = 1;        // sent after the 250 handshake replies
    bool silent = false;    // a device that never answers at all
    bool chatter = false;   // a device that sends junk all the time
    int wrongBitAt = 0;     // handshake reply n (1-based) inverted
    int zeroReplyAt = 0;    // handshake reply n sent as 0x00
    int stopReplyingAt = 0; // no more replies from reply n (1-based, up to 258)
    int hangUpAtReply = 0;  // close the master instead of sending reply n
    TAckBehaviour ramAck = TAckBehaviour::Ok;     // Fail forces a checksum failure
    TAckBehaviour eepromProgram = TAckBehaviour::Ok;
    TAckBehaviour eepromVerify = TAckBehaviour::Ok;
    int ramVerifyMs = 0;        // busy time before each acknowledgement
    int eepromProgramMs = 30;
    int eepromVerifyMs = 20;
    long hangUpAfterLoadBytes = -1; // close the master after n bytes of the download
    int hangUpAtAck = 0;        // close the master instead of answering acknowledgement
                                // stage n (1 RAM, 2 EEPROM programming, 3 EEPROM verify)
    TLineFault hostByteFault;   // on a byte the host sends
    TLineFault replyByteFault;  // on a byte the chip sends
};

// What the chip made of one download.
struct TSimulatedLoad {
    std::uint32_t command = 0;
    std::uint32_t longCount = 0;
    std::vector<std::uint32_t> longs; // as received
    bool checksumOk = false;
    bool complete = false;            // every announced long arrived
    std::string outcome;              // "ram", "eeprom", "ram verify failed", ...
};

class TSimulatedPropeller {
public:
    explicit TSimulatedPropeller(const TSimulatedPropellerBehaviour &behaviour = {});
    ~TSimulatedPropeller();
    TSimulatedPropeller(const TSimulatedPropeller &) = delete;
    TSimulatedPropeller &operator=(const TSimulatedPropeller &) = delete;

    const std::string &devicePath() const { return m_pty.slavePath(); }
    void setBehaviour(const TSimulatedPropellerBehaviour &behaviour);

    // Completed handshakes (the host's 250 bits matched).
    int handshakes() const { return m_handshakes; }
    // Downloads that reached a final answer (or ended by a fault).
    int loads() const { return m_loads; }
    // Waits until `loads()` reaches `count`; false after `timeoutMs`.
    bool waitForLoads(int count, int timeoutMs);
    TSimulatedLoad lastLoad() const;
    // The chip's EEPROM after the last successful programming (32 KB).
    std::vector<std::uint8_t> eeprom() const;
    // The RAM as the chip checked it after the last download (32 KB).
    std::vector<std::uint8_t> ram() const;
    // Bytes received since creation, and since the last reset.
    long bytesReceived() const { return m_bytesTotal; }
    long bytesThisSession() const { return m_bytesSession; }
    // The first protocol fault the chip saw in the current session, if any.
    std::string sessionFault() const;

private:
    enum class TPhase { Calibration, HostBits, Replies, Command, Count, Data, RamAck,
                        EepromProgram, EepromVerify, Done, Dead };

    void run();
    void resetSession();
    void receive(const std::uint8_t *bytes, std::size_t count);
    bool receiveByte(std::uint8_t byte);
    void pulse(int bitTimes);
    void onBit(bool bit);
    void onPoll();
    void finishData();
    void answerAck(TAckBehaviour how, TPhase next, const char *failure);
    void reply(std::uint8_t byte);
    void fault(const std::string &what);
    void endLoad(const std::string &outcome);

    TPty m_pty;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    TSimulatedPropellerBehaviour m_behaviour;

    // Session state, used by the thread only (read under m_mutex).
    TPhase m_phase = TPhase::Calibration;
    int m_lowRun = 0;
    int m_counter = 0;       // bits, replies or longs of the phase so far
    std::uint32_t m_word = 0;
    int m_wordBits = 0;
    bool m_pollSecondPulse = false;
    std::uint8_t m_lfsr = 0x50;
    long m_loadBytes = 0;
    long m_repliesSession = 0;
    std::chrono::steady_clock::time_point m_busyUntil;
    TSimulatedLoad m_load;
    std::string m_sessionFault;
    std::array<std::uint8_t, 32768> m_ram{};
    std::vector<std::uint8_t> m_eeprom = std::vector<std::uint8_t>(32768, 0xFF);

    std::atomic<int> m_handshakes{0};
    std::atomic<int> m_loads{0};
    std::atomic<long> m_bytesTotal{0};
    std::atomic<long> m_bytesSession{0};
    TSimulatedLoad m_lastLoad;
};
