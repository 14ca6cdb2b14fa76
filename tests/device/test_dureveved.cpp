// The DureVeved link: frames, the command queue, sample decoding, display
// preparation and trigger geometry directly; the communication thread against
// a pseudo-terminal played by the test or by the simulated scope.
#include "pty.h"
#include "simulated_dureveved.h"
#include "udureveved_comms.h"
#include "udureveved_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

// Narrows each int to a char, so tests can spell frames byte by byte, NUL and values above 0x7F
// included.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

// Copies the bytes into the vector form that DecodeSamples and DumpLines take.
std::vector<std::uint8_t> payloadOf(const std::string &s) { return {s.begin(), s.end()}; }

// Feeds `stream` to a parser; returns the events other than None and the
// payloads of the good frames.
struct TParseResult {
    std::vector<TParseEvent> events;
    std::vector<std::string> frames;
};
TParseResult parseAll(const std::string &stream)
{
    // A fresh parser per stream, so no half-read frame carries over from one case into the next.
    TFrameParser parser;
    TParseResult result;
    for (char c : stream) {
        const TParseEvent e = parser.feed(std::uint8_t(c));
        if (e == TParseEvent::None)
            continue;
        result.events.push_back(e);
        if (e == TParseEvent::Frame)
            result.frames.emplace_back(parser.payload().begin(), parser.payload().end());
    }
    return result;
}

// ---- frames --------------------------------------------------------------------

struct TFrameCase {
    const char *name;
    std::string payload;
    std::string frame;
};

TEST(DureVevedFrame, CommandsAreFramedExactly)
{
    // The rows show the layout: AA 55, a two-byte big-endian payload length, the payload, then two
    // check bytes; the get-frame payload is the single byte 02, so its length reads 00 01.
    const TFrameCase cases[] = {
        {"get frame", GetFrameCommand(), bytes({0xAA, 0x55, 0x00, 0x01, 0x02, 0x0E, 0x6E})},
        {"echo", EchoCommand(),
         bytes({0xAA, 0x55, 0x00, 0x08, 0x01, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x45, 0x6A})},
        {"channels AC 20V", ChannelsCommand(ChannelByte(0, 3, 0, 3)), bytes({0xAA, 0x55, 0x00, 0x02, 0x06, 0x40, 0x5C, 0x4B})},
    };
    for (const TFrameCase &c : cases)
        EXPECT_EQ(EncodeFrame(c.payload), c.frame) << c.name;
}

TEST(DureVevedFrame, CrcIsCrc16UsbAndAnIntactFrameLeavesTheResidue)
{
    EXPECT_EQ(Crc16Usb("123456789"), 0xB4C8); // the algorithm's published check value
    const std::string frame = EncodeFrame(EchoCommand());
    std::uint16_t reg = 0xFFFF;
    // The register starts at 0xFFFF and runs over everything after the AA 55 pair, check bytes
    // included; an intact frame then ends at kCrcResidue.
    for (std::size_t i = 2; i < frame.size(); ++i)
        reg = CrcStep(reg, std::uint8_t(frame[i]));
    EXPECT_EQ(reg, kCrcResidue);
}

TEST(DureVevedFrame, ParserFindsFramesAndRejectsDamage)
{
    const std::string good = EncodeFrame(bytes({0x0A, 0x02}));
    std::string flipped = good;
    // Byte 5 is the second payload byte (AA 55, two length bytes, then 0A 02), so only the check
    // value can reveal the change.
    flipped[5] ^= 0x04;
    // A declared length of 0xFFFF exceeds the largest frame; it must be refused without swallowing
    // the good frame behind it as payload.
    const std::string tooLong = bytes({0xAA, 0x55, 0xFF, 0xFF, 0x01, 0x02, 0x03});
    const std::string empty = bytes({0xAA, 0x55, 0x00, 0x00});
    struct TCase {
        const char *name;
        std::string stream;
        std::vector<TParseEvent> events;
        std::size_t frames;
    } cases[] = {
        {"intact", good, {TParseEvent::Frame}, 1},
        {"one payload bit changed", flipped, {TParseEvent::Bogus}, 0},
        {"after noise", "\x13\x55\x00\x7F" + good, {TParseEvent::Frame}, 1},
        {"second AA before 55", "\xAA" + good, {TParseEvent::Frame}, 1},
        {"damaged then intact", flipped + good, {TParseEvent::Bogus, TParseEvent::Frame}, 1},
        {"length beyond the largest frame", tooLong + good, {TParseEvent::Refused, TParseEvent::Frame}, 1},
        {"length 0", empty + good, {TParseEvent::Refused, TParseEvent::Frame}, 1},
    };
    // Noise before AA, or an extra AA just ahead of AA 55, must not cost the good frame; after a
    // damaged or refused frame the parser must find the next one.
    for (const TCase &c : cases) {
        const TParseResult r = parseAll(c.stream);
        EXPECT_EQ(r.events, c.events) << c.name;
        ASSERT_EQ(r.frames.size(), c.frames) << c.name;
        if (c.frames) {
            // Each case holds at most one good frame, and it is always the 0A 02 payload.
            EXPECT_EQ(r.frames[0], bytes({0x0A, 0x02})) << c.name;
        }
    }
}

TEST(DureVevedFrame, TheLargestTwoChannelFrameIsAccepted)
{
    // Two channels at kMaxSamples fill exactly kMaxPayload, the largest length the parser may
    // accept.
    const std::string payload = SimulatedSamplePayload(kMaxSamples, true);
    ASSERT_EQ(payload.size(), kMaxPayload);
    const TParseResult r = parseAll(EncodeFrame(payload));
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(DecodeSamples(payloadOf(r.frames[0])).count(), kMaxSamples);
}

// ---- commands and the queue ----------------------------------------------------------

TEST(DureVevedCommands, PayloadsCarryTheirFields)
{
    // Counts go out as two big-endian bytes: 6000 is 0x1770, and 70000 is 0x11170, of which 0x1170
    // is sent.
    EXPECT_EQ(SampleCountCommand(6000), bytes({0x05, 0x17, 0x70}));
    EXPECT_EQ(SampleCountCommand(70000), bytes({0x05, 0x11, 0x70})); // low 16 bits
    // Position and level take two big-endian bytes each (49 is 00 31, 1023 is 03 FF); the last two
    // fields take one byte, and -1 goes out as FF.
    EXPECT_EQ(TriggerCommand(49, 1023, 1, 1), bytes({0x08, 0x00, 0x31, 0x03, 0xFF, 0x01, 0x01}));
    EXPECT_EQ(TriggerCommand(50, 512, -1, 0), bytes({0x08, 0x00, 0x32, 0x02, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(TimebaseCommand(3), bytes({0x0B, 0x03}));
    EXPECT_EQ(TimebaseCommand(-1), bytes({0x0B, 0xFF}));
}

TEST(DureVevedCommands, ChannelByteFromTheGroups)
{
    struct TCase {
        int couplingA, sensA, couplingB, sensB;
        int value;
    } cases[] = {
        {0, 3, 0, 3, 0x40}, {1, 3, 0, 3, 0x41}, {0, 3, 1, 3, 0x42}, {0, 0, 0, 3, 0x54},
        {0, 1, 0, 3, 0x44}, {0, 2, 0, 3, 0x50}, {0, 3, 0, 0, 0x68}, {0, 3, 0, 1, 0x48},
        {0, 3, 0, 2, 0x60}, {1, 0, 1, 0, 0x7F},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ChannelByte(c.couplingA, c.sensA, c.couplingB, c.sensB), c.value)
            << c.couplingA << c.sensA << c.couplingB << c.sensB;
}

TEST(DureVevedCommands, QueueRule)
{
    // The three trigger commands differ only in level, so the rows treat them as one kind with new
    // values; count and channels are kinds of their own.
    const std::string triggerOld = TriggerCommand(50, 100, 0, 0);
    const std::string triggerNew = TriggerCommand(50, 200, 0, 0);
    const std::string triggerNewest = TriggerCommand(50, 300, 0, 0);
    const std::string count = SampleCountCommand(500);
    const std::string channels = ChannelsCommand(0x40);
    struct TCase {
        const char *name;
        std::vector<std::string> queued;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty queue appends", {triggerOld}, {triggerOld}},
        {"a copy of the head is dropped", {triggerOld, triggerOld}, {triggerOld}},
        {"get frame in flight is not asked twice", {GetFrameCommand(), GetFrameCommand()}, {GetFrameCommand()}},
        {"new parameters wait behind the head", {triggerOld, triggerNew}, {triggerOld, triggerNew}},
        {"the head's parameters again cancel the waiting ones",
         {triggerOld, count, triggerNew, triggerOld},
         {triggerOld, count}},
        {"a pending entry is replaced in its place",
         {triggerOld, count, triggerNew, channels, triggerNewest},
         {triggerOld, count, triggerNewest, channels}},
        {"pending replaced, order kept", {count, triggerOld, channels, triggerNew}, {count, triggerNew, channels}},
        {"newest parameters win", {count, triggerOld, triggerNew, triggerNewest}, {count, triggerNewest}},
        {"different keys append", {count, channels, triggerOld}, {count, channels, triggerOld}},
        {"empty commands are ignored", {"", count}, {count}},
    };
    // Per the rows: the head is the command in flight and is not replaced in any row; a copy of
    // the head is dropped and cancels waiting ones of its kind; a waiting one of the same kind is
    // overwritten in its slot; anything else is appended. So count, triggerOld, channels,
    // triggerNew gives count, triggerNew, channels.
    for (const TCase &c : cases) {
        TCommandQueue queue;
        for (const std::string &command : c.queued)
            queue.queue(command);
        // entries() is copied into a vector so whole queues compare at once and print on mismatch.
        EXPECT_EQ(std::vector<std::string>(queue.entries().begin(), queue.entries().end()), c.expected) << c.name;
    }
}

// ---- decoding -------------------------------------------------------------------------

TEST(DureVevedSamples, DecodesEveryLayout)
{
    // Type 02 packs both channels and a digital value into three bytes per sample; 12 34 56 gives
    // a 426, b 371 and digital 1.
    const TSampleBlock two = DecodeSamples(payloadOf(bytes({0x02, 0x12, 0x34, 0x56, 0xFF})));
    ASSERT_EQ(two.count(), 1); // the left-over byte is ignored
    EXPECT_EQ(two.a[0], 426);
    EXPECT_EQ(two.b[0], 371);
    EXPECT_EQ(two.digital[0], 1);
    EXPECT_TRUE(two.aPresent && two.bPresent);

    for (int type : {3, 4}) {
        // Types 3 and 4 carry one channel in two bytes per sample, so five bytes after the type
        // give two samples and the 03 is dropped; raw 00 00 decodes to 512.
        const TSampleBlock one = DecodeSamples(payloadOf(bytes({type, 0x7F, 0xFF, 0x00, 0x00, 0x03})));
        ASSERT_EQ(one.count(), 2) << type;
        EXPECT_EQ(one.a[0], 512 - 1023) << type; // bits 2 and 3 of d0 are not used
        EXPECT_EQ(one.digital[0], 7) << type;
        EXPECT_EQ(one.a[1], 512) << type;
        EXPECT_TRUE(one.aPresent && !one.bPresent && one.b.empty()) << type;
    }
}

TEST(DureVevedSamples, MoreThanABlockHoldsIsCut)
{
    const std::string payload = SimulatedSamplePayload(kMaxSamples + 100, false);
    // A payload beyond kMaxSamples decodes only kMaxSamples, and a lone type byte gives an empty
    // block.
    EXPECT_EQ(DecodeSamples(payloadOf(payload)).count(), kMaxSamples);
    EXPECT_EQ(DecodeSamples(payloadOf(bytes({0x02}))).count(), 0);
}

TEST(DureVevedSamples, DebugDumpLines)
{
    // Eight bytes per line behind a four-digit hex offset, in uppercase hex, each followed by a
    // space; the type byte 09 is dumped as well.
    const auto lines = DumpLines(payloadOf(bytes({9, 1, 2, 3, 4, 5, 6, 0xAB, 0xCD, 0xEF})));
    EXPECT_EQ(lines, (std::vector<std::string>{"0000 : 09 01 02 03 04 05 06 AB ", "0008 : CD EF "}));
}

// ---- display preparation and trigger geometry ---------------------------------------

TSampleBlock blockOf(int count, bool twoChannel)
{
    // Runs the simulated payload through the real decoder, so display tests see the blocks the
    // link would deliver.
    return DecodeSamples(payloadOf(SimulatedSamplePayload(count, twoChannel)));
}

TEST(DureVevedDisplay, FewerSamplesThanColumnsMakeAPointEach)
{
    TPreparedFrame frame;
    std::vector<std::string> log;
    // 250 samples over 500 columns give one point per sample, two columns apart, the first at x 2
    // rather than 0.
    PrepareDisplay(blockOf(250, true), 500, 300, frame, [&](const std::string &l) { log.push_back(l); });
    ASSERT_EQ(frame.points.size(), 250u);
    for (std::size_t i = 0; i < frame.points.size(); ++i)
        ASSERT_EQ(frame.points[i].x, int(2 * (i + 1))) << i;
    const TSampleBlock block = blockOf(250, true);
    // y = round(value * 300 / 1024) + 150
    EXPECT_EQ(frame.points[0].ya, int(std::lrint(block.a[0] * 300 / 1024.0)) + 150);
    EXPECT_EQ(frame.points[0].yb, int(std::lrint(block.b[0] * 300 / 1024.0)) + 150);
    EXPECT_TRUE(frame.aPresent && frame.bPresent);
    EXPECT_TRUE(log.empty());
}

TEST(DureVevedDisplay, MoreSamplesThanColumnsAreAveragedPerColumn)
{
    TPreparedFrame frame;
    const TSampleBlock block = blockOf(6000, true);
    // 6000 samples over 500 columns give one point per column, at x = column + 1.
    PrepareDisplay(block, 500, 400, frame, [](const std::string &) {});
    ASSERT_EQ(frame.points.size(), 500u);
    for (std::size_t i = 0; i < frame.points.size(); ++i)
        ASSERT_EQ(frame.points[i].x, int(i + 1)) << i;
    // The first point is the mean of samples 1..7: samples 1 to 6 round to
    // column 0 (6 * 500 / 6000 = 0.5 goes to the even 0), sample 7 to column 1.
    double sum = 0;
    const int n = 7;
    for (int i = 1; i <= n; ++i)
        sum += static_cast<double>(std::lrint(block.a[static_cast<std::size_t>(i - 1)] * 400 / 1024.0) + 200);
    EXPECT_EQ(frame.points[0].ya, int(std::lrint(sum / n)));
}

TEST(DureVevedDisplay, OneChannelAndClippedPoints)
{
    TSampleBlock block;
    block.a = {512, -511, 0};
    block.digital = {0, 0, 0};
    // A hand-built one-channel block; bPresent stays false, so b is left empty.
    block.aPresent = true;
    TPreparedFrame frame;
    std::vector<std::string> log;
    // A canvas of height 10: 512 * 10 / 1024 + 5 = 10 (inside), -511 -> 0.
    PrepareDisplay(block, 3, 10, frame, [&](const std::string &l) { log.push_back(l); });
    EXPECT_EQ(frame.points.size(), 3u);
    EXPECT_FALSE(frame.bPresent);
    EXPECT_TRUE(log.empty());
    block.a = {2000, 0, 0}; // no device sends this, but nothing may break
    PrepareDisplay(block, 3, 10, frame, [&](const std::string &l) { log.push_back(l); });
    // 2000 * 10 / 1024 rounds to 20, plus 5 gives 25, beyond the height of 10; the line for A
    // carries no value.
    EXPECT_EQ(log, std::vector<std::string>{"Clipped SA"});
    block.bPresent = true;
    block.b = {0, -5000, 0};
    log.clear();
    PrepareDisplay(block, 3, 10, frame, [&](const std::string &l) { log.push_back(l); });
    // B's line carries the row: -5000 * 10 / 1024 = -48.8 rounds to -49, plus 5 gives -44.
    EXPECT_EQ(log, (std::vector<std::string>{"Clipped SA", "Clipped SB -44"}));
    // An empty block leaves no points, so nothing from the previous call survives in frame.
    PrepareDisplay(TSampleBlock{}, 500, 300, frame, [](const std::string &) {});
    EXPECT_TRUE(frame.points.empty());
}

TEST(DureVevedDisplay, TriggerPositionsAndDragLimits)
{
    const int positions[] = {16, 33, 49, 66, 83};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(TriggerPositionOfIndex(i), positions[i]) << i;
    EXPECT_EQ(ValidTriggerIndex(-1), 2);
    EXPECT_EQ(ValidTriggerIndex(6), 2);
    EXPECT_EQ(TriggerPositionOfIndex(-1), 49);

    struct TDrag {
        int x, width, position;
    } drags[] = {{500, 500, 5}, {499, 500, 5}, {0, 500, 95}, {-40, 500, 95}, {250, 500, 50}, {375, 500, 25}};
    for (const TDrag &d : drags)
        EXPECT_EQ(PositionAtX(d.x, d.width), d.position) << d.x;

    // Level runs from 1023 at the top to 0 at the bottom, 512 at half height; y outside the canvas
    // clamps to the ends.
    EXPECT_EQ(LevelAtY(0, 512), 1023);
    EXPECT_EQ(LevelAtY(512, 512), 0);
    EXPECT_EQ(LevelAtY(256, 512), 512);
    EXPECT_EQ(LevelAtY(-20, 512), 1023);
    EXPECT_EQ(LevelAtY(900, 512), 0);

    // The inverse mappings: x = width * (100 - position) / 100, so 33 on 500 gives 335; y = height
    // - level * height / 1024, rounded.
    EXPECT_EQ(PositionLineX(500, 50), 250);
    EXPECT_EQ(PositionLineX(500, 33), 335);
    EXPECT_EQ(LevelLineY(400, 512), 200);
    EXPECT_EQ(LevelLineY(300, 100), 271); // 300 - round(29.296875)
}

TEST(DureVevedDisplay, HitTestPrefersTheLevelLine)
{
    // 500 x 400, position 50 (x 250), level 512 (y 200).
    struct TCase {
        int x, y;
        TDragMode mode;
    } cases[] = {
        {100, 200, TDragMode::Level}, {100, 201, TDragMode::Level}, {100, 202, TDragMode::None},
        {250, 50, TDragMode::Position}, {251, 50, TDragMode::Position}, {252, 50, TDragMode::None},
        {250, 200, TDragMode::Level},
    };
    // A pointer on a line or one pixel past it grabs that line, two pixels past does not; where
    // both lines meet, the level line wins.
    for (const TCase &c : cases)
        EXPECT_EQ(HitTest(c.x, c.y, 500, 400, 50, 512), c.mode) << c.x << "," << c.y;
}

TEST(DureVevedDisplay, GridAndRate)
{
    EXPECT_EQ(GridLines(100), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(GridLines(25).size(), 13u); // step 2
    EXPECT_EQ(GridLines(7), std::vector<int>{0});
    EXPECT_TRUE(GridLines(0).empty());

    TFrameRate rate;
    const TClock::time_point start = TClock::now();
    rate.restart(start);
    // Frames within the first 100 ms report nothing; the tenth, at 100 ms, reports 10 frames in
    // 100 ms as 100 and starts a new window.
    for (int i = 1; i < 10; ++i)
        EXPECT_FALSE(rate.frame(start + std::chrono::milliseconds(10 * i)));
    EXPECT_EQ(rate.frame(start + std::chrono::milliseconds(100)), 100);
    for (int i = 1; i < 10; ++i)
        rate.frame(start + std::chrono::milliseconds(100));
    // Ten more frames at the same instant span 0 ms, taken as 1 ms, so 10 frames read as 10000.
    EXPECT_EQ(rate.frame(start + std::chrono::milliseconds(100)), 10000); // no time: counted as 1 ms
}

// ---- the communication thread against a pty the test plays --------------------------

// A link started on a device, with its diagnostic lines collected.
class DureVevedLinkTest : public ::testing::Test {
protected:
    void start(const std::string &device)
    {
        serial.Open(device);
        ASSERT_TRUE(serial.Configure(921600, 8, 'N', 1, false, false));
        // The log callback runs on the link's own thread, so lines is only touched under logLock.
        link = std::make_unique<TCommsThread>(serial, [this](const std::string &line) {
            std::lock_guard lock(logLock);
            lines.push_back(line);
        });
    }
    // Stops the link's thread before derived-class members, such as the pseudo-terminal it reads,
    // are destroyed underneath it.
    void TearDown() override { link.reset(); }
    std::vector<std::string> logLines()
    {
        std::lock_guard lock(logLock);
        // Returns a copy under the lock, so callers can inspect it while the thread keeps logging.
        return lines;
    }

    TBlockSerial serial;
    std::unique_ptr<TCommsThread> link;
    std::mutex logLock;
    std::vector<std::string> lines;
};

class DureVevedLink : public DureVevedLinkTest {
protected:
    void SetUp() override { start(pty.slavePath()); }
    // The next frame the link sends, as its payload; empty when none came.
    std::string nextCommand(int timeoutMs = 1000)
    {
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        while (TClock::now() < deadline) {
            for (std::size_t i = 0; i < received.size(); ++i) {
                // The parser persists across calls, so a frame split over two reads still parses;
                // bytes after a complete frame stay in received for the next call.
                if (parser.feed(std::uint8_t(received[i])) == TParseEvent::Frame) {
                    received.erase(0, i + 1);
                    return std::string(parser.payload().begin(), parser.payload().end());
                }
            }
            received.clear();
            // Everything buffered has been fed, so it is replaced by up to 10 ms worth of new
            // bytes from the master.
            received = pty.readMaster(10);
        }
        return {};
    }
    void reply(const std::string &payload) { ASSERT_TRUE(pty.writeMaster(EncodeFrame(payload))); }
    std::optional<TScopeNode> nextNode(int timeoutMs = 1000)
    {
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        while (TClock::now() < deadline) {
            if (auto node = link->TakeNode())
                return node;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }
    bool waitForLine(const std::string &text, int timeoutMs = 1000)
    {
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        while (TClock::now() < deadline) {
            // Checks a copy of the log, so the lock is not held while sleeping.
            const std::vector<std::string> now = logLines();
            if (std::find(now.begin(), now.end(), text) != now.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    TPty pty;
    TFrameParser parser;
    std::string received;
};

TEST_F(DureVevedLink, ResendsEvery250msUntilAcknowledged)
{
    link->QueueCommand(GetFrameCommand());
    ASSERT_EQ(nextCommand(), GetFrameCommand());
    const TClock::time_point first = TClock::now();
    // Nothing answers the first send, so the same command comes again after the resend interval.
    ASSERT_EQ(nextCommand(), GetFrameCommand());
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - first).count();
    // 230 rather than 250 leaves room for the 10 ms reads that time each arrival.
    EXPECT_GE(gap, 230);
    EXPECT_LE(gap, 600); // a loaded machine may run the thread late
    EXPECT_GT(link->unansweredFor().count(), 200);
    // A type 02 sample reply answers get-frame, becomes a Samples node and retires the command.
    reply(bytes({0x02, 0x12, 0x34, 0x56}));
    auto node = nextNode();
    ASSERT_TRUE(node);
    ASSERT_EQ(node->kind, TScopeNodeKind::Samples);
    EXPECT_EQ(node->block->a[0], 426);
    // 400 ms spans more than one resend interval, so silence shows the command was retired.
    EXPECT_EQ(nextCommand(400), ""); // acknowledged: no more resends
    EXPECT_EQ(link->unansweredFor().count(), 0);
    EXPECT_TRUE(link->pendingCommands().empty());
}

TEST_F(DureVevedLink, AnAcknowledgementSendsTheNextCommandAtOnce)
{
    link->QueueCommand(SampleCountCommand(500));
    link->QueueCommand(ChannelsCommand(0x40));
    ASSERT_EQ(nextCommand(), SampleCountCommand(500));
    // 0A followed by a command's first byte, here 05 for the sample count, acknowledges that
    // command.
    reply(bytes({0x0A, 0x05}));
    const TClock::time_point acked = TClock::now();
    ASSERT_EQ(nextCommand(), ChannelsCommand(0x40));
    // Well under the 250 ms resend interval, so the next command went out on the acknowledgement,
    // not on a timer.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - acked).count(), 150);
}

TEST_F(DureVevedLink, AReplyForAnotherCommandLeavesTheHead)
{
    link->QueueCommand(SampleCountCommand(500));
    ASSERT_EQ(nextCommand(), SampleCountCommand(500));
    // This acknowledgement names 06, the channel command's first byte, not the 05 in flight, so
    // the head stays and is resent.
    reply(bytes({0x0A, 0x06}));
    EXPECT_TRUE(waitForLine("Did not get what we wanted!"));
    EXPECT_EQ(nextCommand(), SampleCountCommand(500)); // sent again
}

TEST_F(DureVevedLink, ABadCheckValueIsDroppedAndTheCommandSentAgain)
{
    link->QueueCommand(GetFrameCommand());
    ASSERT_EQ(nextCommand(), GetFrameCommand());
    std::string frame = EncodeFrame(bytes({0x02, 0x12, 0x34, 0x56}));
    // Byte 6 lies in the payload (AA 55 00 04 02 12 34 56), so the check bytes no longer match.
    frame[6] ^= 0x01;
    ASSERT_TRUE(pty.writeMaster(frame));
    EXPECT_TRUE(waitForLine("Got bogus packet"));
    EXPECT_FALSE(link->TakeNode());
    EXPECT_EQ(nextCommand(), GetFrameCommand());
}

TEST_F(DureVevedLink, RunModeRequestsTheNextFrameWhenOneArrives)
{
    link->setContinuous(true);
    link->QueueCommand(GetFrameCommand());
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(nextCommand(), GetFrameCommand()) << frame;
        const TClock::time_point asked = TClock::now();
        reply(SimulatedSamplePayload(250, true));
        // 200 ms is below the resend interval, so this request must come from the reply, not from
        // a resend.
        ASSERT_EQ(nextCommand(200), GetFrameCommand()) << frame; // at once, not a resend
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - asked).count(), 200);
        // The link asks again at once, and that request is what the next turn of the loop reads
        // first.
        reply(SimulatedSamplePayload(250, true));
    }
    link->setContinuous(false);
}

TEST_F(DureVevedLink, RepliesOfEveryType)
{
    // Nothing is queued, so every reply is unexpected and logs the mismatch line before its own.
    reply(EchoCommand());
    reply(bytes({0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    reply(bytes({0x07, 0x00}));
    reply(bytes({0x0A, 0xFF}));
    auto node = nextNode();
    ASSERT_TRUE(node);
    // Only the first node is taken, and it must be Ready; the debug payload is logged in the
    // DumpLines format.
    EXPECT_EQ(node->kind, TScopeNodeKind::Ready);
    const std::vector<std::string> expected{
        "Did not get what we wanted!", "Got an Echo Packet",
        "Did not get what we wanted!", "Got Debug Packet", "0000 : 09 01 02 03 04 05 06 07 ", "0008 : 08 09 ",
        "Did not get what we wanted!", "Got Frame Type 7 which we are unfamiliar with",
        "Did not get what we wanted!"};
    EXPECT_EQ(logLines(), expected);
}

TEST_F(DureVevedLink, FramesTheWindowDoesNotCollectAreCapped)
{
    std::string burst;
    for (int i = 0; i < 50; ++i)
        burst += EncodeFrame(SimulatedSamplePayload(20, true, i));
    ASSERT_TRUE(pty.writeMaster(burst));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t nodes = 0;
    while (link->TakeNode())
        ++nodes;
    // With nothing taking nodes, only kMaxPendingFrames of the 50 are held.
    EXPECT_EQ(nodes, TCommsThread::kMaxPendingFrames);
}

TEST_F(DureVevedLink, AFrameCutOffHalfWayDoesNotSwallowTheNext)
{
    const std::string frame = EncodeFrame(bytes({0x02, 0x12, 0x34, 0x56}));
    // Six bytes: sync, length 00 04 and two of the four payload bytes; the rest never comes.
    ASSERT_TRUE(pty.writeMaster(frame.substr(0, 6)));
    // Waiting past kStallLimit makes the link drop the partial frame; otherwise the new frame's
    // bytes would be read as the old frame's missing payload and check bytes.
    std::this_thread::sleep_for(TCommsThread::kStallLimit + std::chrono::milliseconds(60));
    ASSERT_TRUE(pty.writeMaster(frame));
    auto node = nextNode();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->block->a[0], 426);
}

TEST_F(DureVevedLink, AVanishedDeviceGivesOneLostNode)
{
    link->QueueCommand(GetFrameCommand());
    ASSERT_EQ(nextCommand(), GetFrameCommand());
    pty.writeMaster(EncodeFrame(bytes({0x02, 0x12, 0x34, 0x56})).substr(0, 5)); // mid-frame
    pty.hangUp();
    auto node = nextNode();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->kind, TScopeNodeKind::Lost);
    EXPECT_FALSE(node->text.empty());
    // The loss is reported once; no further node follows within 300 ms.
    EXPECT_FALSE(nextNode(300));
}

// ---- against the simulated scope ----------------------------------------------------------

class DureVevedSimulated : public DureVevedLinkTest {
protected:
    void connect() { start(scope.devicePath()); }
    // Sample nodes collected until `count` arrived or the time is up.
    std::vector<TScopeNode> frames(std::size_t count, int timeoutMs = 2000)
    {
        std::vector<TScopeNode> got;
        const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        // Ready and other non-sample nodes are taken and skipped, so only Samples nodes count.
        while (got.size() < count && TClock::now() < deadline) {
            if (auto node = link->TakeNode()) {
                if (node->kind == TScopeNodeKind::Samples)
                    got.push_back(std::move(*node));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    }
    std::size_t count(const std::string &text)
    {
        const std::vector<std::string> all = logLines();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
    }

    TSimulatedDureVeved scope;
};

TEST_F(DureVevedSimulated, AnnouncesReadyAndAnswersFramesOfTheRequestedCount)
{
    connect();
    std::optional<TScopeNode> ready;
    for (int i = 0; i < 200 && !ready; ++i) {
        ready = link->TakeNode();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->kind, TScopeNodeKind::Ready);
    // The count goes first and is acknowledged before get-frame goes out, so the frame already has
    // 1000 samples.
    link->QueueCommand(SampleCountCommand(1000));
    link->QueueCommand(GetFrameCommand());
    auto two = frames(1);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].block->count(), 1000);
    EXPECT_TRUE(two[0].block->bPresent);
    // The count of 1000 still holds after the scope switches to one channel; only b disappears.
    scope.setTwoChannel(false);
    link->QueueCommand(GetFrameCommand());
    auto one = frames(1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].block->count(), 1000);
    EXPECT_FALSE(one[0].block->bPresent);
}

TEST_F(DureVevedSimulated, RecoversFromEachKindOfBadFrame)
{
    connect();
    struct TFault {
        const char *name;
        std::function<void()> inject;
    } faults[] = {
        {"corrupted frame", [this] { scope.corruptNextReply(); }},
        {"garbage", [this] { scope.sendRaw(std::string(300, '\xAA') + bytes({0x55, 0x00, 0x13, 'n', 'o', 'i', 's', 'e', 0x55, 0xAA})); }},
        {"oversized length", [this] { scope.sendRaw(bytes({0xAA, 0x55, 0xFF, 0xF0, 1, 2, 3})); }},
        {"frame cut off", [this] { scope.truncateNextReply(); }},
    };
    for (const TFault &f : faults) {
        // Each fault spoils what follows it; the first request may need a resend, and the second
        // shows the link is back to normal.
        f.inject();
        // The request is answered, by a resend where the reply was spoilt,
        // and the one after it as well.
        for (int request = 0; request < 2; ++request) {
            link->QueueCommand(GetFrameCommand());
            EXPECT_EQ(frames(1).size(), 1u) << f.name << " " << request;
        }
    }
    EXPECT_GE(count("Got bogus packet"), 2u);
}

TEST_F(DureVevedSimulated, ASilentDeviceKeepsTheCommandWaiting)
{
    scope.setSilent(true);
    connect();
    link->QueueCommand(GetFrameCommand());
    // The second get-frame is a copy of the head in flight and is dropped, leaving one pending
    // command.
    link->QueueCommand(GetFrameCommand());
    // Three get-frame sends within 1.5 s: the first and two resends 250 ms apart, hence more than
    // 450 ms unanswered.
    ASSERT_TRUE(scope.waitForCommands(0x02, 3, 1500)); // the first and two resends
    EXPECT_GT(link->unansweredFor().count(), 450);
    EXPECT_EQ(link->pendingCommands().size(), 1u);
    scope.setSilent(false);
    // Queued behind the waiting get-frame; once the scope answers again, the next resend of the
    // head gets the frame.
    link->QueueCommand(ChannelsCommand(0x40));
    EXPECT_EQ(frames(1, 1000).size(), 1u); // the next resend is answered
}

TEST_F(DureVevedSimulated, APulledDeviceIsReportedLost)
{
    connect();
    link->setContinuous(true);
    link->QueueCommand(GetFrameCommand());
    ASSERT_EQ(frames(2).size(), 2u);
    scope.hangUp();
    std::optional<TScopeNode> lost;
    const TClock::time_point deadline = TClock::now() + std::chrono::seconds(2);
    // Ready or Samples nodes still queued are passed over until a Lost node turns up or two
    // seconds pass.
    while (TClock::now() < deadline && !(lost && lost->kind == TScopeNodeKind::Lost)) {
        lost = link->TakeNode();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->kind, TScopeNodeKind::Lost);
}

} // namespace
