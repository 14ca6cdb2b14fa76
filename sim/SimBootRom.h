// TSimBootRom: the chip's boot loader, as the serial line sees it.
//
// Host bytes are turned back into line levels (start bit, d0..d7, stop bit) and
// the low pulses measured: one bit-time is a 1, two a 0. From those bits it runs
// the boot loader's exchange: calibration (a 1 then a 0), the host's 250 LFSR
// bits, 258 polls answered with the next 250 LFSR bits and the version, the
// command, the long count, the longs, then acknowledgement polls for the RAM
// checksum and, for the EEPROM commands, for programming and verifying. Anything
// that breaks the sequence ends the session until the next reset.
#pragma once

#include "Propeller.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSimBootRom {
public:
    enum class TOutcome { None, Run, Stop };

    TSimBootRom();
    void reset();

    // Takes host bytes and returns the chip's reply bytes.
    std::string receive(std::string_view bytes);

    // After a download: Run when the program should start (command 1, or 3 once the
    // EEPROM is written), Stop when the chip shuts down (bad checksum, command 2 or
    // any other command). Reading it clears it.
    TOutcome takeOutcome();
    // The hub image of the last download (32768 bytes, stack markers in place).
    const std::vector<std::uint8_t> &ram() const { return m_ram; }
    // The boot EEPROM: written by commands 2 and 3, all $FF until then.
    const std::vector<std::uint8_t> &eeprom() const { return m_eeprom; }
    // True while a session is under way (after the first calibration bit).
    bool busy() const { return m_phase != TPhase::Calibration || m_counter != 0; }

    // The first bytes every loader handshake starts with.
    static const std::string &handshakePrefix();

private:
    enum class TPhase { Calibration, HostBits, Replies, Command, Count, Data, Acks, Dead };

    void pulse(int bitTimes, std::string &reply);
    void bit(bool value);
    void poll(std::string &reply);
    void finishData();

    TPhase m_phase = TPhase::Calibration;
    TPropellerLfsr m_lfsr;
    int m_lowRun = 0;
    int m_counter = 0;
    bool m_secondPulse = false;
    std::uint32_t m_word = 0;
    int m_wordBits = 0;
    std::uint32_t m_command = 0;
    std::uint32_t m_longCount = 0;
    std::vector<std::uint32_t> m_longs;
    std::vector<bool> m_acks;   // answers still to give, 0 = success
    bool m_checksumOk = false;
    TOutcome m_outcome = TOutcome::None;
    std::vector<std::uint8_t> m_ram = std::vector<std::uint8_t>(32768, 0);
    std::vector<std::uint8_t> m_eeprom = std::vector<std::uint8_t>(32768, 0xFF);
};
