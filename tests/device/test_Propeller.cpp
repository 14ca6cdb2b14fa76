// The loader: the pulse encoder and LFSR by their bytes, and Connect/Load
// against the simulated chip over a real pseudo-terminal.
#include "Propeller.h"
#include "loader_fixtures.h"
#include "pty.h"
#include "simulated_propeller.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;

// Elapsed milliseconds on the steady clock since start, truncated.
long msSince(TClock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count());
}

TBytes bytesOf(const std::string &s)
{
    return TBytes(s.begin(), s.end());
}

// Builds count copies of byte followed by tail.
TBytes repeat(std::uint8_t byte, int count, TBytes tail = {})
{
    TBytes out(static_cast<std::size_t>(count), byte);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// ---------------------------------------------------------------- encoder

struct TLongCase {
    const char *name;
    bool highSpeed;
    std::uint32_t value;
    TBytes bytes;
};
// Each case pairs a long and a speed setting with the exact bytes the encoder must produce for it.
// The zero long encodes the same way at both speeds.
const TLongCase kLongCases[] = {
    {"zero", false, 0, repeat(0x92, 10, {0xF2})},
    {"one", false, 1, [] { TBytes b = repeat(0x92, 9, {0xF2}); b.insert(b.begin(), 0xC9); return b; }()},
    {"all ones", false, 0xFFFFFFFF, repeat(0x55, 6, {0xFD})},
    {"mixed", false, 0x12345678, {0x92, 0xD5, 0x52, 0x4A, 0x92, 0xA9, 0x92, 0x49, 0x92}},
    {"fast, zero", true, 0, repeat(0x92, 10, {0xF2})},
    {"fast, last bit starts a frame", true, 0xAAAAAAAA, repeat(0x4A, 7, {0xCA, 0xFF})},
    {"fast, 0x55555555", true, 0x55555555, repeat(0x29, 7, {0xE9, 0xFE})},
    {"fast, 0xDEADBEEF", true, 0xDEADBEEF,
     {0xD5, 0xAA, 0xAA, 0xA5, 0xA9, 0x4A, 0xAA, 0xE9, 0xFF}},
};

TEST(PulseEncoder, LongsEncodeToKnownBytes)
{
    // A fresh encoder for each case keeps bits left over from one case out of the next.
    for (const auto &c : kLongCases) {
        TPulseEncoder encoder;
        encoder.setHighSpeed(c.highSpeed);
        encoder.EncodeLong(c.value);
        EXPECT_EQ(bytesOf(encoder.Flush()), c.bytes) << c.name;
    }
}

TEST(PulseEncoder, BitGroupsFillWholeBytes)
{
    TPulseEncoder encoder;
    for (int i = 0; i < 3; ++i)
        encoder.AddBit(false, 0);
    // Three zero bits flush as one byte.
    EXPECT_EQ(bytesOf(encoder.Flush()), TBytes{0x92});
    for (int i = 0; i < 5; ++i)
        encoder.AddBit(true, 0);
    EXPECT_EQ(encoder.pendingBytes(), 1u); // five 1s fill a frame by themselves
    EXPECT_EQ(bytesOf(encoder.Flush()), TBytes{0x55});
    EXPECT_EQ(encoder.Flush(), ""); // nothing left over
}

// The first sixteen outputs of a fresh register must match this fixed sequence.
TEST(PropellerLfsr, FirstOutputs)
{
    TPropellerLfsr lfsr;
    const int expected[] = {0, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1};
    for (int bit : expected)
        EXPECT_EQ(lfsr.next(), bit == 1);
}

// ---------------------------------------------------------------- handshake

TEST(Propeller, HandshakeBytesOnTheWire)
{
    // The pty has nothing answering on it. So the handshake is sent in full, the read times out at
    // the first reply, and the port name is cleared.
    TPty pty;
    TPropeller propeller;
    auto timings = fastTimings();
    timings.handshakeReplyMs = 20;
    propeller.setTimings(timings);
    EXPECT_EQ(propeller.Connect(pty.slavePath()), 0);
    EXPECT_EQ(propeller.ErrorText(), "Timeout Failed at Read 1");
    EXPECT_EQ(propeller.PortName(), "");
    // The 328 bytes are one leading 0xF9, then 69 handshake bytes beginning 4A 25 D5 4A, then 258
    // bytes of 0xF9.
    TBytes wire = bytesOf(pty.readMasterExactly(328, 1000));
    ASSERT_EQ(wire.size(), 328u);
    EXPECT_EQ(wire[0], 0xF9);
    EXPECT_EQ(TBytes(wire.begin() + 1, wire.begin() + 5), (TBytes{0x4A, 0x25, 0xD5, 0x4A}));
    EXPECT_EQ(TBytes(wire.begin() + 70, wire.end()), repeat(0xF9, 258));
}

TEST(Propeller, ConnectReadsTheVersionAndKeepsThePortOpen)
{
    // Connect returns the version the chip reports, 0x80 included, and leaves the port open for
    // Load.
    for (int version : {1, 2, 0x80}) {
        TSimulatedPropellerBehaviour behaviour;
        behaviour.version = version;
        TSimulatedPropeller chip(behaviour);
        TPropeller propeller;
        propeller.setTimings(fastTimings());
        EXPECT_EQ(propeller.Connect(chip.devicePath()), version);
        EXPECT_EQ(propeller.Version(), version);
        EXPECT_EQ(propeller.PortName(), chip.devicePath());
        EXPECT_TRUE(propeller.serial().isOpen());
        EXPECT_EQ(propeller.ErrorText(), "");
        EXPECT_EQ(chip.handshakes(), 1);
        EXPECT_EQ(chip.sessionFault(), "");
    }
}

struct THandshakeCase {
    const char *name;
    TSimulatedPropellerBehaviour behaviour;
    const char *error;
};

// Builds a behaviour from a non-capturing lambda. Such a lambda converts to a function pointer,
// which lets the case tables be written as constant arrays.
TSimulatedPropellerBehaviour with(void (*change)(TSimulatedPropellerBehaviour &))
{
    TSimulatedPropellerBehaviour b;
    change(b);
    return b;
}

// The two version cases end with an empty error text even though Connect returns 0.
const THandshakeCase kHandshakeCases[] = {
    {"no chip", with([](auto &b) { b.silent = true; }), "Timeout Failed at Read 1"},
    {"wrong bit 3", with([](auto &b) { b.wrongBitAt = 3; }), "Mismatch Failed at Read 3"},
    {"wrong last bit", with([](auto &b) { b.wrongBitAt = 250; }), "Mismatch Failed at Read 250"},
    {"reply 0x00 at 17", with([](auto &b) { b.zeroReplyAt = 17; }), "Timeout Failed at Read 17"},
    {"no reply from 17", with([](auto &b) { b.stopReplyingAt = 17; }), "Timeout Failed at Read 17"},
    {"device sends junk", with([](auto &b) { b.chatter = true; }), "Timeout Failed at Read 1"},
    // Replies still queued when the device goes are lost with it.
    {"unplugged at 40", with([](auto &b) { b.hangUpAtReply = 40; }), "Timeout Failed at Read *"},
    {"version cut short", with([](auto &b) { b.stopReplyingAt = 254; }), ""},
    {"version 0", with([](auto &b) { b.version = 0; }), ""},
};

TEST(Propeller, HandshakeFailures)
{
    for (const auto &c : kHandshakeCases) {
        TSimulatedPropeller chip(c.behaviour);
        TPropeller propeller;
        propeller.setTimings(fastTimings());
        auto start = TClock::now();
        EXPECT_EQ(propeller.Connect(chip.devicePath()), 0) << c.name;
        std::string expected = c.error;
        // A trailing "*" in the expected text makes it a prefix match, because the read number at
        // which an unplug is noticed varies.
        if (expected.ends_with('*'))
            EXPECT_TRUE(propeller.ErrorText().starts_with(expected.substr(0, expected.size() - 1)))
                << c.name << ": " << propeller.ErrorText();
        else
            EXPECT_EQ(propeller.ErrorText(), expected) << c.name;
        // Every failure must clear the port name, close the port and give up within 2 s under the
        // fast timings.
        EXPECT_EQ(propeller.PortName(), "") << c.name;
        EXPECT_FALSE(propeller.serial().isOpen()) << c.name;
        EXPECT_LT(msSince(start), 2000) << c.name;
    }
}

TEST(Propeller, DevicesThatCannotBeUsed)
{
    TempDir dir;
    auto plainFile = dir.write("ttyUSB0", "");
    // A missing path, a regular file and a directory all fail at open.
    for (const std::string &path : {std::string("/dev/qon-missing"), plainFile.string(), dir.path().string()}) {
        TPropeller propeller;
        propeller.setTimings(fastTimings());
        EXPECT_EQ(propeller.Connect(path), 0) << path;
        EXPECT_EQ(propeller.ErrorText(), "Unable to open port") << path;
        EXPECT_FALSE(propeller.serial().isOpen());
    }
}

// ---------------------------------------------------------------- image

TEST(Propeller, PrepareImageSetsCountMarkersAndChecksum)
{
    TPropeller propeller;
    TBytes image = makeImage(0x20, 0x30);
    // Zeroing the stack markers checks that PrepareImage writes them back before the checksum is
    // checked.
    image[0x28] = image[0x2C] = 0; // the loader must put the markers back
    image[5] = makeImage(0x20, 0x30)[5];
    // Only the 0x20 program bytes are given, so the long count is 0x20 / 4 = 8.
    propeller.SetImage(image.data(), 0x20); // only the program part, like a .binary
    propeller.PrepareImage();
    EXPECT_EQ(propeller.LongCount(), 8);
    EXPECT_TRUE(propeller.ChecksumValid());
    // The markers are rewritten as 0xFFF9FFFF at stackBase-8 and stackBase-4, matching the bytes
    // makeImage places there.
    EXPECT_EQ(propeller.Image()[0x28 / 4], 0xFFF9FFFFu);
    EXPECT_EQ(propeller.Image()[0x2C / 4], 0xFFF9FFFFu);

    propeller.SetImage(makeImage(0x20, 0x30, false).data(), 32768);
    propeller.PrepareImage();
    EXPECT_FALSE(propeller.ChecksumValid());
}

TEST(Propeller, PrepareImageRefusesBasesOutsideTheHub)
{
    struct TCase {
        unsigned varBase, stackBase;
    };
    // Each case rewrites one of the variable or stack bases in the header. PrepareImage must
    // refuse each one, leaving zero longs and an invalid checksum.
    for (TCase c : {TCase{0x20, 0}, TCase{0x20, 4}, TCase{0x20, 0xFFFC}, TCase{0xFFF0, 0x30},
                    TCase{0x20, 0x31}}) {
        TBytes image = makeImage(0x20, 0x30);
        image[8] = static_cast<std::uint8_t>(c.varBase), image[9] = static_cast<std::uint8_t>(c.varBase >> 8);
        image[10] = static_cast<std::uint8_t>(c.stackBase), image[11] = static_cast<std::uint8_t>(c.stackBase >> 8);
        TPropeller propeller;
        propeller.SetImage(image.data(), image.size());
        propeller.PrepareImage();
        EXPECT_FALSE(propeller.ChecksumValid()) << c.varBase << " " << c.stackBase;
        EXPECT_EQ(propeller.LongCount(), 0);
    }
}

TEST(Propeller, LoadFileReadsAtMostTheHub)
{
    TempDir dir;
    TBytes image = makeImage(0x40, 0x50);
    // The short file holds only the program, and the big file adds 100 bytes past the 32 KB hub.
    auto shortFile = dir.write("short.binary", std::string(image.begin(), image.begin() + 0x40));
    auto bigFile = dir.write("big.eeprom", std::string(image.begin(), image.end()) + std::string(100, 'x'));
    TPropeller propeller;
    EXPECT_FALSE(propeller.LoadFile((dir.path() / "missing.binary").string()));
    ASSERT_TRUE(propeller.LoadFile(shortFile.string()));
    // Hub bytes after a short file read as zero.
    EXPECT_EQ(propeller.Image()[0x40 / 4], 0u);
    propeller.PrepareImage();
    EXPECT_TRUE(propeller.ChecksumValid());
    // The extra tail of the big file is ignored, so the checksum over the hub still holds.
    ASSERT_TRUE(propeller.LoadFile(bigFile.string()));
    propeller.PrepareImage();
    EXPECT_TRUE(propeller.ChecksumValid());
}

TEST(Propeller, EveryCorpusImagePassesTheChecksum)
{
    int checked = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(corpusDir() / "expected")) {
        if (entry.path().extension() != ".binary")
            continue;
        SCOPED_TRACE(entry.path().string());
        TPropeller propeller;
        const bool loaded = propeller.LoadFile(entry.path().string());
        EXPECT_TRUE(loaded);
        if (!loaded)
            continue;
        propeller.PrepareImage();
        EXPECT_TRUE(propeller.ChecksumValid()) << entry.path();
        // The long count must equal the file size in bytes divided by four.
        EXPECT_EQ(propeller.LongCount() * 4, std::filesystem::file_size(entry.path())) << entry.path();
        EXPECT_EQ(checkImageFile(entry.path().string()), "") << entry.path();
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

struct TFileCase {
    const char *name;
    const char *fileName;
    // The case writes the first size bytes of the image and then appends extra.
    std::size_t size;       // bytes of the image to write
    std::string extra;      // appended
    const char *fragment;   // in the error, or empty for a usable file
};

TEST(Propeller, ImageFilesAreCheckedBeforeSending)
{
    // The header gives a variable base of 0x100, so a .binary must hold exactly 256 bytes and a
    // .eeprom exactly 32768.
    TBytes image = makeImage(0x100, 0x110);
    const TFileCase cases[] = {
        {"program part", "a.binary", 0x100, "", ""},
        {"whole hub", "a.eeprom", 32768, "", ""},
        {"binary cut short", "a.binary", 0x80, "", "is truncated: 128 of 256 bytes"},
        {"binary with a tail", "a.binary", 0x100, std::string(8, '\0'), "8 bytes more"},
        {"eeprom cut short", "a.eeprom", 0x1000, "", "is truncated: 4096 of 32768 bytes"},
        {"bigger than the hub", "a.eeprom", 32768, std::string(4, '\0'), "more than the Propeller's 32768"},
        {"no header", "a.binary", 12, "", "too short"},
        {"odd length", "a.binary", 0x100, "x", "whole number of longs"},
        {"empty", "a.binary", 0, "", "too short"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        auto path = dir.write(
            c.fileName,
            std::string(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.size)) + c.extra);
        std::string error = checkImageFile(path.string());
        if (*c.fragment == '\0')
            EXPECT_EQ(error, "") << c.name;
        else
            EXPECT_NE(error.find(c.fragment), std::string::npos) << c.name << ": " << error;
    }
    TBytes badHeader = image;
    // A stack base of 0xFFFF lies outside the hub, so the header is rejected.
    badHeader[10] = 0xFF, badHeader[11] = 0xFF;
    TempDir dir;
    auto bad = dir.write("bad.binary", std::string(badHeader.begin(), badHeader.begin() + 0x100));
    EXPECT_NE(checkImageFile(bad.string()).find("no valid Propeller image header"), std::string::npos);
    EXPECT_EQ(checkImageFile((dir.path() / "none.binary").string()),
              "Could not load binary file " + (dir.path() / "none.binary").string());
    // A directory given as the path yields some error text.
    EXPECT_NE(checkImageFile(dir.path().string()), "");
}

// ---------------------------------------------------------------- download

struct TLoadRun {
    // The outcome of one download: result and error, status texts, progress calls, time spent in
    // Load and bytes written.
    bool ok = false;
    std::string error;
    std::vector<std::string> statuses;
    int pulses = 0;
    long ms = 0;
    std::size_t bytesSent = 0;
};

// Prepares the image before connecting, then times only Load. A failed connect is returned with
// "connect: " in front of its error text.
TLoadRun loadInto(TSimulatedPropeller &chip, const TBytes &image, int command,
                  TPropellerTimings timings = fastTimings(), int baud = 115200)
{
    TLoadRun run;
    TPropeller propeller;
    propeller.setTimings(timings);
    propeller.BaudRate = baud;
    propeller.SetImage(image.data(), image.size());
    propeller.PrepareImage();
    propeller.OnStatus = [&](const std::string &text) { run.statuses.push_back(text); };
    propeller.OnProgress = [&] { ++run.pulses; };
    if (propeller.Connect(chip.devicePath()) == 0) {
        run.error = "connect: " + propeller.ErrorText();
        return run;
    }
    auto start = TClock::now();
    run.ok = propeller.Load(command);
    run.ms = msSince(start);
    run.error = propeller.ErrorText();
    run.bytesSent = propeller.bytesSent();
    return run;
}

// Reads count little-endian longs from the start of the image.
std::vector<std::uint32_t> longsOf(const TBytes &image, std::size_t count)
{
    std::vector<std::uint32_t> longs(count);
    for (std::size_t i = 0; i < count; ++i)
        longs[i] = image[4 * i] | static_cast<std::uint32_t>(image[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(image[4 * i + 2]) << 16 |
                   static_cast<std::uint32_t>(image[4 * i + 3]) << 24;
    return longs;
}

TEST(Propeller, FullImageToRam)
{
    TSimulatedPropeller chip;
    TBytes image = fullImage();
    // A variable base of 32752 gives 32752 / 4 = 8188 longs.
    TLoadRun run = loadInto(chip, image, 1);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"Loading RAM 8188 Longs", "RAM Verify"}));
    ASSERT_TRUE(chip.waitForLoads(1, 2000));
    TSimulatedLoad load = chip.lastLoad();
    EXPECT_EQ(load.command, 1u);
    EXPECT_EQ(load.longCount, 8188u);
    EXPECT_EQ(load.longs, longsOf(image, 8188));
    EXPECT_TRUE(load.checksumOk);
    EXPECT_EQ(load.outcome, "ram");
    // The simulated hub must match all 32 KB, including the zero tail past the program.
    EXPECT_EQ(chip.ram(), image);
    // A pulse about every 512 bytes of the roughly 8188 * 9 sent, plus the poll.
    EXPECT_GT(run.pulses, 100);
}

TEST(Propeller, FullImageToEeprom)
{
    // Commands 3 and 2 both program the EEPROM after the RAM stage.
    for (int command : {3, 2}) {
        SCOPED_TRACE("command " + std::to_string(command));
        TSimulatedPropeller chip;
        TBytes image = fullImage();
        TLoadRun run = loadInto(chip, image, command);
        EXPECT_TRUE(run.ok) << run.error;
        if (!run.ok)
            continue;
        EXPECT_EQ(run.statuses, (std::vector<std::string>{"Loading RAM 8188 Longs", "RAM Verify",
                                                          "Programing EEPROM", "Verifying EEPROM"}));
        const bool loaded = chip.waitForLoads(1, 2000);
        EXPECT_TRUE(loaded);
        if (!loaded)
            continue;
        EXPECT_EQ(chip.lastLoad().outcome, "eeprom");
        EXPECT_EQ(chip.lastLoad().command, static_cast<std::uint32_t>(command));
        EXPECT_EQ(chip.eeprom(), image);
    }
}

TEST(Propeller, HighBaudRateStillDecodesExactly)
{
    TSimulatedPropeller chip;
    TBytes image = makeImage(0x400, 0x410);
    // At 230400 baud, the 0x400 program bytes must arrive as exactly 0x100 longs.
    TLoadRun run = loadInto(chip, image, 1, fastTimings(), 230400);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip.lastLoad().longs, longsOf(image, 0x100));
}

TEST(Propeller, SmallImageAnnouncesItsLongs)
{
    TSimulatedPropeller chip;
    TBytes image = makeImage(0x20, 0x30);
    TLoadRun run = loadInto(chip, image, 1);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.statuses.front(), "Loading RAM 8 Longs");
    EXPECT_EQ(chip.lastLoad().longCount, 8u);
    EXPECT_EQ(chip.lastLoad().longs, longsOf(image, 8));
}

TEST(Propeller, RamLoadDoesNotWaitForEepromAnswers)
{
    TSimulatedPropellerBehaviour behaviour;
    // A silent EEPROM stage must not matter for command 1, which ends after the RAM verify.
    behaviour.eepromProgram = TAckBehaviour::Silent;
    TSimulatedPropeller chip(behaviour);
    TLoadRun run = loadInto(chip, makeImage(0x40, 0x50), 1);
    EXPECT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.statuses, (std::vector<std::string>{"Loading RAM 16 Longs", "RAM Verify"}));
}

struct TAckCase {
    const char *name;
    int command;
    TSimulatedPropellerBehaviour behaviour;
    const char *error;
};

TEST(Propeller, AcknowledgementFailures)
{
    // Each failing stage maps to its own message. Garbage in place of an answer is treated the
    // same as silence.
    const TAckCase cases[] = {
        {"checksum refused", 1, with([](auto &b) { b.ramAck = TAckBehaviour::Fail; }), "Ram verify error"},
        {"no RAM answer", 1, with([](auto &b) { b.ramAck = TAckBehaviour::Silent; }),
         "Communication Timeout verifying RAM"},
        {"no RAM answer (EEPROM load)", 3, with([](auto &b) { b.ramAck = TAckBehaviour::Silent; }),
         "Communication Timeout verifying RAM"},
        {"programming fails", 3, with([](auto &b) { b.eepromProgram = TAckBehaviour::Fail; }),
         "EEPROM Program Error"},
        {"programming silent", 3, with([](auto &b) { b.eepromProgram = TAckBehaviour::Silent; }),
         "Communication Timeout writing EEPROM"},
        {"verify fails", 3, with([](auto &b) { b.eepromVerify = TAckBehaviour::Fail; }),
         "EEPROM Verify Error"},
        {"verify silent", 3, with([](auto &b) { b.eepromVerify = TAckBehaviour::Silent; }),
         "Communication Timeout verifying EEPROM"},
        {"junk instead of the RAM answer", 1, with([](auto &b) { b.ramAck = TAckBehaviour::Garbage; }),
         "Communication Timeout verifying RAM"},
        {"junk instead of the EEPROM answer", 3,
         with([](auto &b) { b.eepromProgram = TAckBehaviour::Garbage; }),
         "Communication Timeout writing EEPROM"},
    };
    for (const auto &c : cases) {
        TSimulatedPropeller chip(c.behaviour);
        TLoadRun run = loadInto(chip, makeImage(0x40, 0x50), c.command);
        EXPECT_FALSE(run.ok) << c.name;
        EXPECT_EQ(run.error, c.error) << c.name;
        // Each failure must be reported within 3 s under the fast timings.
        EXPECT_LT(run.ms, 3000) << c.name;
    }
}

TEST(Propeller, CorruptImageIsReportedByTheChip)
{
    TSimulatedPropeller chip;
    // The image is sent as it is. The wrong checksum byte is refused by the chip, not by the
    // loader.
    TLoadRun run = loadInto(chip, makeImage(0x40, 0x50, false), 1);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.error, "Ram verify error");
    EXPECT_FALSE(chip.lastLoad().checksumOk);
}

// Counts the acknowledgement polls of the RAM stage of one download.
struct TPollCount {
    std::string error;
    int polls = 0;
};

// Counts progress calls only after the "RAM Verify" status. The error stays empty if the connect
// fails or the load succeeds.
TPollCount ramPolls(TSimulatedPropeller &chip, TPropellerTimings timings)
{
    TPropeller propeller;
    propeller.setTimings(timings);
    TBytes image = makeImage(0x40, 0x50);
    propeller.SetImage(image.data(), image.size());
    propeller.PrepareImage();
    TPollCount count;
    bool verifying = false;
    propeller.OnStatus = [&](const std::string &text) { verifying = text == "RAM Verify"; };
    propeller.OnProgress = [&] { count.polls += verifying ? 1 : 0; };
    if (propeller.Connect(chip.devicePath()) != 1 || propeller.Load(1))
        return count;
    count.error = propeller.ErrorText();
    return count;
}

// A refusal ends the polling at once; silence is polled until the count runs out.
TEST(Propeller, RamAcknowledgementPolls)
{
    struct TCase {
        const char *name;
        TAckBehaviour ramAck;
        int loadReplyMs;
        const char *error;
        int polls;
    };
    // A refusal ends polling on the first poll even with a 500 ms reply wait. A silent chip is
    // polled 101 times at 1 ms each.
    const TCase cases[] = {
        {"refusal answers the first poll at once", TAckBehaviour::Fail, 500, "Ram verify error", 1},
        {"silent chip is polled 101 times", TAckBehaviour::Silent, 1, "Communication Timeout verifying RAM", 101},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TSimulatedPropellerBehaviour behaviour;
        behaviour.ramAck = c.ramAck;
        TSimulatedPropeller chip(behaviour);
        auto timings = fastTimings();
        timings.loadReplyMs = c.loadReplyMs;
        TPollCount count = ramPolls(chip, timings);
        EXPECT_EQ(count.error, c.error);
        EXPECT_EQ(count.polls, c.polls);
    }
}

TEST(Propeller, AcknowledgementTimeLimit)
{
    TSimulatedPropellerBehaviour behaviour;
    behaviour.ramAck = TAckBehaviour::Silent;
    TSimulatedPropeller chip(behaviour);
    auto timings = fastTimings();
    timings.loadReplyMs = 20;
    // 101 polls at 20 ms would take about 2 s. The 60 ms time limit must end the wait well under 1
    // s.
    timings.ackTimeLimitMs = 60;
    TLoadRun run = loadInto(chip, makeImage(0x40, 0x50), 1, timings);
    EXPECT_EQ(run.error, "Communication Timeout verifying RAM");
    EXPECT_LT(run.ms, 1000);
}

TEST(Propeller, DeviceVanishingMidLoad)
{
    // A full image sends roughly 8188 * 9 bytes. So hang-ups after 0, 5000 and 60000 bytes cover
    // the start, the early part and the late part of the stream.
    for (long after : {0L, 5000L, 60000L}) {
        TSimulatedPropellerBehaviour behaviour;
        behaviour.hangUpAfterLoadBytes = after;
        TSimulatedPropeller chip(behaviour);
        TLoadRun run = loadInto(chip, fullImage(), 3);
        EXPECT_FALSE(run.ok) << after;
        EXPECT_EQ(run.error, "Catastrophic Communication Error") << after;
        EXPECT_LT(run.ms, 3000) << after;
    }
}

TEST(Propeller, LoadNeedsAConnectionAndAKnownCommand)
{
    TPropeller closed;
    // Without a Connect, Load fails with the open-port message.
    EXPECT_FALSE(closed.Load(1));
    EXPECT_EQ(closed.ErrorText(), "Unable to open port");

    TSimulatedPropeller chip;
    // Only commands 1 to 3 are accepted. Commands 0, 4 and -1 are refused even on a live
    // connection.
    for (int command : {0, 4, -1}) {
        SCOPED_TRACE("command " + std::to_string(command));
        TPropeller propeller;
        propeller.setTimings(fastTimings());
        const int connected = propeller.Connect(chip.devicePath());
        EXPECT_EQ(connected, 1);
        if (connected != 1)
            continue;
        EXPECT_FALSE(propeller.Load(command));
    }
}

TEST(Propeller, ReconnectAfterAFailedLoadStartsAfresh)
{
    TSimulatedPropellerBehaviour behaviour;
    behaviour.ramAck = TAckBehaviour::Fail;
    TSimulatedPropeller chip(behaviour);
    TBytes image = makeImage(0x80, 0x90);
    EXPECT_FALSE(loadInto(chip, image, 1).ok);
    // An empty behaviour resets the chip to default answers, so the second download on a new
    // connection must succeed.
    chip.setBehaviour({});
    TLoadRun run = loadInto(chip, image, 1);
    EXPECT_TRUE(run.ok) << run.error;
}

TEST(Propeller, ConcurrentDownloadsTakeTurns)
{
    TSimulatedPropeller first, second;
    TBytes a = makeImage(0x2000, 0x2010), b = makeImage(0x3000, 0x3010);
    TLoadRun runA, runB;
    // Two downloads run on separate threads against separate chips. Both must finish with their
    // own image intact: 0x2000/4 = 0x800 longs and 0x3000/4 = 0xC00 longs.
    std::thread other([&] { runB = loadInto(second, b, 1); });
    runA = loadInto(first, a, 1);
    other.join();
    EXPECT_TRUE(runA.ok) << runA.error;
    EXPECT_TRUE(runB.ok) << runB.error;
    EXPECT_EQ(first.lastLoad().longs, longsOf(a, 0x800));
    EXPECT_EQ(second.lastLoad().longs, longsOf(b, 0xC00));
}

TEST(Propeller, LargestCorpusImageBytesOnTheWire)
{
    const auto path = corpusDir() / "expected" / "Wav Players" / "WavPlayers" / "PlayWav_8bit.binary";
    // The test is skipped rather than failed when that corpus image is absent.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "corpus image not present";
    const std::string bytes = fileContents(path);
    TSimulatedPropeller chip;
    TLoadRun run = loadInto(chip, TBytes(bytes.begin(), bytes.end()), 1);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip.lastLoad().longCount * 4, bytes.size());
    // The wire byte count and load time are recorded as test properties, not asserted.
    RecordProperty("bytes_on_wire", static_cast<int>(run.bytesSent));
    RecordProperty("load_ms", static_cast<int>(run.ms));
}

} // namespace

namespace {

// setTimings is never called, so this runs with the default timings. The failing EEPROM program
// stage ends it early.
TEST(Propeller, DefaultTimingsWorkAgainstTheSimulatedChip)
{
    TSimulatedPropellerBehaviour behaviour;
    behaviour.eepromProgram = TAckBehaviour::Fail;
    TSimulatedPropeller chip(behaviour);
    TPropeller loader;
    TBytes image = makeImage(0x100, 0x110);
    loader.SetImage(image.data(), image.size());
    loader.PrepareImage();
    ASSERT_EQ(loader.Connect(chip.devicePath()), 1) << loader.ErrorText();
    EXPECT_FALSE(loader.Load(3));
    EXPECT_EQ(loader.ErrorText(), "EEPROM Program Error");
    ASSERT_TRUE(chip.waitForLoads(1, 1000));
    EXPECT_EQ(chip.lastLoad().outcome, "eeprom program failed");
}

} // namespace

namespace {

// A real port that also notes every call and when it was made, to check the
// order and spacing of the reset and handshake.
class TRecordingSerial : public TBlockSerial {
public:
    struct TCall {
        std::string what;
        TClock::time_point when;
    };
    // Points at a log the test owns, which must outlive the port.
    std::vector<TCall> *calls;
    explicit TRecordingSerial(std::vector<TCall> *log) : calls(log) {}

    // Each override notes the call first, then does the real port work.
    void Open(const std::string &path) override { note("Open"); TBlockSerial::Open(path); }
    bool Configure(int rate, int dataBits, char parity, int stopBits, bool sw, bool hw) override
    {
        note("Configure " + std::to_string(rate) + " " + std::to_string(dataBits) + parity +
             std::to_string(stopBits));
        return TBlockSerial::Configure(rate, dataBits, parity, stopBits, sw, hw);
    }
    void SetDTR(bool on) override { note(on ? "DTR on" : "DTR off"); TBlockSerial::SetDTR(on); }
    void Purge() override { note("Purge"); TBlockSerial::Purge(); }
    void SendString(const std::string &bytes) override
    {
        note("Send " + std::to_string(bytes.size()));
        TBlockSerial::SendString(bytes);
    }

private:
    void note(const std::string &what) { calls->push_back({what, TClock::now()}); }
};

TEST(Propeller, ResetPulseAndHandshakeTiming)
{
    TSimulatedPropeller chip;
    std::vector<TRecordingSerial::TCall> calls;
    // The loader takes the recording port in place of its own, so every call it makes is logged.
    TPropeller loader(std::make_unique<TRecordingSerial>(&calls));
    ASSERT_EQ(loader.Connect(chip.devicePath()), 1);
    std::vector<std::string> order;
    for (const auto &call : calls)
        order.push_back(call.what);
    EXPECT_EQ(order, (std::vector<std::string>{"Open", "Configure 115200 8N1", "DTR off", "DTR on", "DTR off",
                                               "Purge", "Send 328"}));
    ASSERT_EQ(calls.size(), 7u);
    auto ms = [](TClock::time_point a, TClock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    // Calls are Open, Configure, DTR off, DTR on, DTR off, Purge, Send. calls[4] is the release
    // that ends the reset pulse.
    const auto released = calls[4].when;
    EXPECT_GE(ms(calls[3].when, released), 2.0);  // DTR held for 2 ms
    EXPECT_GE(ms(released, calls[5].when), 35.0); // input discarded after 35 ms
    EXPECT_GE(ms(released, calls[6].when), 95.0); // handshake after 95 ms
    // The upper bound keeps the handshake from waiting far beyond its 95 ms delay.
    EXPECT_LT(ms(released, calls[6].when), 400.0);
}

TEST(Propeller, FastBaudRateConfiguresTheLine)
{
    TSimulatedPropeller chip;
    std::vector<TRecordingSerial::TCall> calls;
    TPropeller loader(std::make_unique<TRecordingSerial>(&calls));
    loader.BaudRate = 921600;
    loader.setTimings(fastTimings());
    ASSERT_EQ(loader.Connect(chip.devicePath()), 1);
    // The second logged call is the line configuration, which must use the requested rate.
    EXPECT_EQ(calls.at(1).what, "Configure 921600 8N1");
}

} // namespace
