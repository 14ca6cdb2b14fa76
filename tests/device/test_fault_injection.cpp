// Fault injection on the loader's exchange with the chip: every stage of the protocol
// (calibration, the host's LFSR bits, the reply polls, the chip's LFSR replies, the
// version, command, long count, image longs, acknowledgement polls and replies) gets a
// byte lost, duplicated or corrupted, and the chip hangs up at each stage. Every case
// must end within a bounded time with the error text that stage gives, never report a
// download the chip did not finish, and leave the port closed once the owner is done.
#include "Propeller.h"
#include "loader_fixtures.h"
#include "simulated_propeller.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
// GCC 12 reports a false "may be used uninitialized" inside <regex>'s std::function when
// the sanitizers are on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int kCommand = 3; // RAM, EEPROM programming and verify: every stage runs
constexpr long kCaseLimitMs = 4000;

// The image: 16 longs of program, enough for several long-stage positions while the
// download stays short.
std::vector<std::uint8_t> smallImage()
{
    return makeImage(64, 80);
}

// Where each stage starts in the bytes the host sends, worked out with the loader's own
// encoder so the positions follow any change of encoding.
struct THostLayout {
    long lfsr = 1;     // the LFSR bytes follow the calibration byte
    long polls = 0;    // 258 reply polls
    long command = 0;
    long count = 0;
    long longs = 0;
    long ackPolls = 0; // first acknowledgement poll
};

THostLayout hostLayout(int longCount, const std::vector<std::uint8_t> &image)
{
    THostLayout l;
    TPulseEncoder encoder;
    TPropellerLfsr lfsr;
    for (int i = 0; i < 250; ++i)
        encoder.AddBit(lfsr.next(), 0);
    l.polls = l.lfsr + static_cast<long>(encoder.Flush().size());
    l.command = l.polls + 258;
    encoder.EncodeLong(kCommand);
    l.count = l.command + static_cast<long>(encoder.Flush().size());
    encoder.EncodeLong(static_cast<std::uint32_t>(longCount));
    l.longs = l.count + static_cast<long>(encoder.Flush().size());
    for (int i = 0; i < longCount; ++i) {
        const auto at = static_cast<std::size_t>(4 * i);
        encoder.EncodeLong(static_cast<std::uint32_t>(image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
                                                      image[at + 3] << 24));
    }
    l.ackPolls = l.longs + static_cast<long>(encoder.Flush().size());
    return l;
}

// Positions of the chip's replies: 250 LFSR bits, 8 version bits, then one byte per
// acknowledgement stage.
constexpr long kReplyVersion = 250;
constexpr long kReplyRamAck = 258;
constexpr long kReplyProgramAck = 259;
constexpr long kReplyVerifyAck = 260;

// Short enough that the many timeout cases stay quick, long enough that a busy machine
// does not turn a prompt reply into a timeout.
TPropellerTimings faultTimings()
{
    TPropellerTimings t = fastTimings();
    t.handshakeReplyMs = 250;
    t.loadReplyMs = 20;
    t.ackPolls = 30;
    return t;
}

struct TOutcome {
    std::string text;         // "connect failed: ...", "v1 load failed: ...", "v1 loaded"
    long ms = 0;
    bool openAfterConnectFailure = false;
    bool openAfterDisconnect = false;
    bool falseSuccess = false; // Load said true while the chip had not finished
};

TOutcome runCase(const TSimulatedPropellerBehaviour &behaviour)
{
    TSimulatedPropeller chip(behaviour);
    TPropeller loader;
    loader.setTimings(faultTimings());
    const std::vector<std::uint8_t> image = smallImage();
    loader.SetImage(image.data(), image.size());
    loader.PrepareImage();

    TOutcome out;
    const auto start = TClock::now();
    const int version = loader.Connect(chip.devicePath());
    if (version == 0) {
        out.text = "connect failed: " + loader.ErrorText();
        out.openAfterConnectFailure = loader.serial().isOpen();
    } else {
        const bool ok = loader.Load(kCommand);
        out.text = std::string("v").append(std::to_string(version));
        out.text += ok ? std::string(" loaded") : " load failed: " + loader.ErrorText();
        if (ok) {
            // The final acknowledgement is sent together with the chip's verdict, so a
            // finished download is visible here at once.
            const TSimulatedLoad load = chip.lastLoad();
            std::vector<std::uint32_t> longs(static_cast<std::size_t>(loader.LongCount()));
            for (std::size_t i = 0; i < longs.size(); ++i)
                longs[i] = loader.Image()[i];
            out.falseSuccess = load.outcome != "eeprom" || load.longs != longs;
        }
        loader.Disconnect();
        out.openAfterDisconnect = loader.serial().isOpen();
    }
    out.ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count());
    return out;
}

struct TFaultCase {
    std::string name;
    TSimulatedPropellerBehaviour behaviour;
    std::string expected; // regular expression over the outcome text
};

void PrintTo(const TFaultCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string kindName(TLineFaultKind kind)
{
    switch (kind) {
    case TLineFaultKind::Lose: return "lost";
    case TLineFaultKind::Duplicate: return "duplicated";
    case TLineFaultKind::Corrupt: return "corrupted";
    case TLineFaultKind::None: break;
    }
    return "none";
}

TSimulatedPropellerBehaviour quickChip()
{
    TSimulatedPropellerBehaviour b;
    b.eepromProgramMs = 20;
    b.eepromVerifyMs = 10;
    return b;
}

// Any timeout or refusal a damaged download can end in; what matters there is that the
// chip's verdict, not a guess, decides.
const std::string kLoadFailure =
    "v1 load failed: (Communication Timeout verifying RAM|Ram verify error|"
    "Communication Timeout writing EEPROM|EEPROM Program Error|"
    "Communication Timeout verifying EEPROM|EEPROM Verify Error)";

std::vector<TFaultCase> lineFaultCases()
{
    const std::vector<std::uint8_t> image = smallImage();
    const THostLayout l = hostLayout(16, image);
    struct TStage {
        const char *name;
        bool toChip;
        long position;
        std::string lost, duplicated, corrupted;
    };
    const std::string handshakeDead = "connect failed: Timeout Failed at Read 1";
    const std::string handshakeOrLoad = handshakeDead + "|" + kLoadFailure;
    const std::string anyFailure = "connect failed: .*|" + kLoadFailure;
    const std::string loadedOrNot = "v1 loaded|" + kLoadFailure;
    const std::vector<TStage> stages = {
        // The chip checks the host's bits one by one and stops answering at the first
        // wrong one, so the first reply never comes.
        {"calibration", true, 0, handshakeDead, handshakeDead, handshakeDead},
        {"first LFSR byte", true, l.lfsr, handshakeDead, handshakeDead, handshakeDead},
        {"middle LFSR byte", true, (l.lfsr + l.polls) / 2, handshakeDead, handshakeDead, handshakeDead},
        // The last byte carries the last few bits and the fill; the polls that follow
        // can stand in for what it loses, and the chip then misreads the download.
        {"last LFSR byte", true, l.polls - 1, handshakeOrLoad, handshakeOrLoad, handshakeOrLoad},
        // A lost poll leaves the last version bit unanswered; a spare poll runs into the
        // command, which the chip then misreads.
        {"first reply poll", true, l.polls, "connect failed: ", kLoadFailure, anyFailure},
        {"last reply poll", true, l.command - 1, "connect failed: ", kLoadFailure, anyFailure},
        {"command", true, l.command, kLoadFailure, kLoadFailure, kLoadFailure},
        // (Losing the count's second byte instead turns the count into 0 for this image:
        // the chip then checks an empty, all-zero RAM, whose sum is valid, and accepts
        // it. The boot protocol has no way to tell; the count's first byte is a case
        // that it can.)
        {"long count", true, l.count, kLoadFailure, kLoadFailure, kLoadFailure},
        {"first image long", true, l.longs, kLoadFailure, kLoadFailure, kLoadFailure},
        // The last byte is mostly fill: the chip may still read every long right.
        {"last image byte", true, l.ackPolls - 1, kLoadFailure, loadedOrNot, loadedOrNot},
        // A poll that goes missing is simply repeated. A spare one falls into the chip's
        // programming time and is ignored, unless the chip is already done: then its
        // answer comes unasked and is discarded, and the next stage times out.
        {"first acknowledgement poll", true, l.ackPolls, "v1 loaded", loadedOrNot, loadedOrNot},
        // A reply bit that flips is a mismatch at that read; a lost or extra one shifts
        // the sequence, which shows as a mismatch later or a missing version bit.
        {"first LFSR reply", false, 0, "connect failed: (Mismatch Failed at Read [0-9]+|)",
         "connect failed: Mismatch Failed at Read 2", "connect failed: Mismatch Failed at Read 1"},
        {"middle LFSR reply", false, 124, "connect failed: (Mismatch Failed at Read [0-9]+|)",
         "connect failed: (Mismatch Failed at Read [0-9]+|)", "connect failed: Mismatch Failed at Read 125"},
        {"last LFSR reply", false, 249, "connect failed: (Mismatch Failed at Read 250|)",
         "connect failed: (Mismatch Failed at Read 250|)|v[0-9]+ loaded", "connect failed: Mismatch Failed at Read 250"},
        // Version 1 with its only set bit flipped is no chip at all.
        {"first version reply", false, kReplyVersion, "connect failed: ", "v[0-9]+ loaded", "connect failed: "},
        {"last version reply", false, kReplyVersion + 7, "connect failed: ", "v1 loaded", "v129 loaded"},
        // A lost acknowledgement is waited for until the stage times out (the chip has
        // moved on); a flipped one is the chip refusing; an extra one must not be taken
        // for the next stage's answer.
        {"RAM acknowledgement", false, kReplyRamAck,
         "v1 load failed: Communication Timeout (verifying RAM|writing EEPROM|verifying EEPROM)", "v1 loaded",
         "v1 load failed: Ram verify error"},
        {"EEPROM programming acknowledgement", false, kReplyProgramAck,
         "v1 load failed: Communication Timeout (writing EEPROM|verifying EEPROM)", "v1 loaded",
         "v1 load failed: EEPROM Program Error"},
        {"EEPROM verify acknowledgement", false, kReplyVerifyAck,
         "v1 load failed: Communication Timeout verifying EEPROM", "v1 loaded",
         "v1 load failed: EEPROM Verify Error"},
    };
    std::vector<TFaultCase> cases;
    for (const TStage &s : stages) {
        for (TLineFaultKind kind : {TLineFaultKind::Lose, TLineFaultKind::Duplicate, TLineFaultKind::Corrupt}) {
            TFaultCase c;
            c.name = std::string(s.toChip ? "host byte: " : "chip byte: ") + s.name + " " + kindName(kind);
            c.behaviour = quickChip();
            TLineFault &f = s.toChip ? c.behaviour.hostByteFault : c.behaviour.replyByteFault;
            f.kind = kind;
            f.position = s.position;
            // Towards the chip a flipped high bit stretches a pulse; towards the host the
            // low bit is the reply bit itself.
            f.mask = s.toChip ? 0x10 : 0x01;
            c.expected = kind == TLineFaultKind::Lose ? s.lost
                       : kind == TLineFaultKind::Duplicate ? s.duplicated : s.corrupted;
            cases.push_back(c);
        }
    }
    return cases;
}

std::vector<TFaultCase> hangUpCases()
{
    const std::vector<std::uint8_t> image = smallImage();
    const THostLayout l = hostLayout(16, image);
    std::vector<TFaultCase> cases;
    auto add = [&](std::string name, auto set, std::string expected) {
        TFaultCase c{std::move(name), quickChip(), std::move(expected)};
        set(c.behaviour);
        cases.push_back(c);
    };
    add("before the first LFSR reply", [](auto &b) { b.hangUpAtReply = 1; },
        "connect failed: Timeout Failed at Read 1");
    // A hang-up discards what the line still held, so the host may see the silence at
    // an earlier read than the one the chip stopped at.
    add("in the middle of the LFSR replies", [](auto &b) { b.hangUpAtReply = 125; },
        "connect failed: Timeout Failed at Read [0-9]+");
    add("before the version", [](auto &b) { b.hangUpAtReply = 251; },
        "connect failed: (Timeout Failed at Read [0-9]+|)");
    const std::string lost = "v1 load failed: Catastrophic Communication Error";
    add("at the command", [](auto &b) { b.hangUpAfterLoadBytes = 0; }, lost);
    add("at the long count", [&](auto &b) { b.hangUpAfterLoadBytes = l.count - l.command; }, lost);
    add("during the image", [&](auto &b) { b.hangUpAfterLoadBytes = l.longs - l.command + 20; }, lost);
    add("at the RAM acknowledgement", [](auto &b) { b.hangUpAtAck = 1; }, lost);
    add("at the EEPROM programming acknowledgement", [](auto &b) { b.hangUpAtAck = 2; }, lost);
    add("at the EEPROM verify acknowledgement", [](auto &b) { b.hangUpAtAck = 3; }, lost);
    return cases;
}

void checkCase(const TFaultCase &c)
{
    SCOPED_TRACE(c.name);
    const TOutcome out = runCase(c.behaviour);
    if (std::getenv("QON_FAULT_TRACE"))
        std::printf("%-60s %5ld ms  %s%s\n", c.name.c_str(), out.ms, out.text.c_str(), out.falseSuccess ? "  FALSE SUCCESS" : "");
    EXPECT_TRUE(std::regex_match(out.text, std::regex(c.expected)))
        << c.name << ": got \"" << out.text << "\", expected /" << c.expected << "/";
    EXPECT_LT(out.ms, kCaseLimitMs) << c.name;
    EXPECT_FALSE(out.falseSuccess) << c.name << ": reported a download the chip had not finished";
    EXPECT_FALSE(out.openAfterConnectFailure) << c.name << ": port left open after a failed connect";
    EXPECT_FALSE(out.openAfterDisconnect) << c.name;
}

} // namespace

TEST(LoaderFaultInjection, ControlCaseLoads)
{
    const TOutcome out = runCase(quickChip());
    EXPECT_EQ(out.text, "v1 loaded");
    EXPECT_FALSE(out.falseSuccess);
    EXPECT_FALSE(out.openAfterDisconnect);
}

// One test per case so the runner can spread them over the cores.
class LineFault : public ::testing::TestWithParam<TFaultCase> {};
TEST_P(LineFault, EndsWithTheStagesError) { checkCase(GetParam()); }

class ChipHangsUp : public ::testing::TestWithParam<TFaultCase> {};
TEST_P(ChipHangsUp, EndsWithTheStagesError) { checkCase(GetParam()); }

std::string caseName(const ::testing::TestParamInfo<TFaultCase> &info)
{
    std::string name;
    for (char c : info.param.name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(LoaderFaultInjection, LineFault, ::testing::ValuesIn(lineFaultCases()), caseName);
INSTANTIATE_TEST_SUITE_P(LoaderFaultInjection, ChipHangsUp, ::testing::ValuesIn(hangUpCases()), caseName);
