// The chip itself: ROM tables, PASM timing against the clock and the hub window,
// the serial bridge in both directions, and programs that misbehave.
#include "sim_test_util.h"

#include "SimChip.h"
#include "SimHub.h"
#include "SimSpin.h"
#include "SimUart.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Clock counts of every change of one pin while the chip runs.
class TEdgeRecorder {
public:
    TEdgeRecorder(TSimChip &chip, int pin)
    {
        chip.addPinListener([this, pin](std::uint64_t clock, std::uint32_t outputs, std::uint32_t directions) {
            const bool level = (outputs & directions) >> pin & 1;
            if (level != m_level) {
                m_level = level;
                edges.push_back(clock);
            }
        });
    }
    std::vector<std::uint64_t> periods() const
    {
        std::vector<std::uint64_t> result;
        for (std::size_t i = 1; i < edges.size(); ++i)
            result.push_back(edges[i] - edges[i - 1]);
        return result;
    }
    std::vector<std::uint64_t> edges;

private:
    bool m_level = false;
};

// A program whose PASM cog toggles P5 in `loop`, written between the labels.
std::string pasmToggler(const std::string &loop)
{
    return "CON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\n"
           "PUB main\n  cognew(@entry, 0)\n"
           "DAT\n  org 0\n"
           "entry   or dira, mask\n"
           "        mov t, cnt\n"
           "        add t, #100\n" +
           loop +
           "mask    long 1 << 5\n"
           "period  long 1000\n"
           "x       long 0\n"
           "t       res 1\n";
}

TEST(SimRom, TablesFollowTheirDefinitions)
{
    TSimHub hub;
    EXPECT_EQ(hub.read16(TSimHub::kLogTable), 0u);
    EXPECT_EQ(hub.read16(TSimHub::kLogTable + 2 * 1024), 38336u);   // log2(1.5) * 65536 = 38336.10
    EXPECT_EQ(hub.read16(TSimHub::kAntiLogTable + 2 * 1024), 27146u); // (sqrt 2 - 1) * 65536
    EXPECT_EQ(hub.read16(TSimHub::kSineTable), 0u);
    EXPECT_EQ(hub.read16(TSimHub::kSineTable + 2 * 1024), 46340u);  // sin 45 degrees * 65535
    EXPECT_EQ(hub.read16(TSimHub::kSineTable + 2 * 2048), 65535u);
    EXPECT_EQ(hub.read8(0xFFFF), 1u);                               // CHIPVER
    hub.write32(0x9000, 0x12345678);
    EXPECT_EQ(hub.read32(0x9000), 0u) << "ROM is read-only";
    hub.write32(0x10004, 0xCAFE);
    EXPECT_EQ(hub.read32(0x0004), 0xCAFEu) << "addresses wrap at 64 KB";
    EXPECT_EQ(hub.read32(0x0006), 0xCAFEu) << "long accesses ignore the low address bits";
}

// Periods of P5 toggled by a PASM loop: WAITCNT paces it exactly, hub
// instructions wait for the cog's hub window, the others take their fixed clocks.
TEST(SimPasmTiming, LoopsToggleAtExactPeriods)
{
    struct TCase { const char *loop; std::uint64_t period; };
    const TCase cases[] = {
        {"loop    waitcnt t, period\n        xor outa, mask\n        jmp #loop\n", 1000},
        // RDLONG (8) + XOR + JMP = 16: every turn catches the next window.
        {"loop    rdlong x, #0\n        xor outa, mask\n        jmp #loop\n", 16},
        // One more instruction misses it: the RDLONG waits for the one after.
        {"loop    rdlong x, #0\n        xor outa, mask\n        nop\n        jmp #loop\n", 32},
        // Plain instructions: 4 clocks each.
        {"loop    xor outa, mask\n        nop\n        jmp #loop\n", 12},
        // DJNZ that does not jump takes 8.
        {"loop    xor outa, mask\n        mov x, #1\n        djnz x, #loop\n        jmp #loop\n", 20},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.loop);
        TempDir dir;
        const auto image = CompileImage(dir, "t.spin", pasmToggler(c.loop));
        TSimChip chip;
        std::string error;
        const bool booted = chip.boot(image, error);
        EXPECT_TRUE(booted) << error;
        if (!booted)
            continue;
        TEdgeRecorder recorder(chip, 5);
        chip.runUntil(200000);
        const auto periods = recorder.periods();
        EXPECT_GE(periods.size(), 100u);
        for (std::size_t i = 2; i < periods.size(); ++i)
            EXPECT_EQ(periods[i], c.period);
    }
}

// NCO: PHSA gains FRQA every clock (two reads 8 clocks apart differ by 8 * FRQA).
// DUTY: the pin is high on the clocks where PHSA carries, here one in five.
TEST(SimCounters, NcoAndDuty)
{
    TempDir dir;
    const auto image = CompileImage(dir, "c.spin",
                                    "PUB main\n  cognew(@entry, 0)\n"
                                    "DAT\n        org 0\n"
                                    "entry   or dira, pin\n"
                                    "        mov ctra, nco\n"
                                    "        mov frqa, #500\n"
                                    "        mov a, phsa\n"
                                    "        nop\n"
                                    "        mov b, phsa\n"
                                    "        sub b, a\n"
                                    "        wrlong b, at7000\n"
                                    "        mov ctra, duty\n"
                                    "        mov frqa, fifth\n"
                                    "        mov n, #500\n"
                                    "loop    test pin, ina wc\n"
                                    " if_c   add highs, #1\n"
                                    "        djnz n, #loop\n"
                                    "        wrlong highs, at7004\n"
                                    "        cogid a\n"
                                    "        cogstop a\n"
                                    "pin     long 1 << 3\n"
                                    "nco     long %00100 << 26 | 3\n"
                                    "duty    long %00110 << 26 | 3\n"
                                    "fifth   long 858993459\n"
                                    "at7000  long $7000\n"
                                    "at7004  long $7004\n"
                                    "highs   long 0\n"
                                    "a       res 1\n"
                                    "b       res 1\n"
                                    "n       res 1\n");
    TSimChip chip;
    std::string error;
    ASSERT_TRUE(chip.boot(image, error)) << error;
    chip.runUntil(100000);
    EXPECT_EQ(chip.hub().read32(0x7000), 8u * 500);
    EXPECT_NEAR(double(chip.hub().read32(0x7004)), 100.0, 2.0);
}

TEST(SimPasmTiming, WaitingCogsLetTimeJump)
{
    TempDir dir;
    const auto image = CompileImage(dir, "t.spin",
                                    "CON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\n"
                                    "PUB main\n  repeat\n    waitcnt(cnt + clkfreq)\n");
    TSimChip chip;
    std::string error;
    ASSERT_TRUE(chip.boot(image, error)) << error;
    chip.runUntil(chip.clockAfter(100.0));
    EXPECT_NEAR(chip.seconds(), 100.0, 1e-6);
    EXPECT_LT(chip.executed(), 2000u) << "a minute of waiting is not spent instruction by instruction";
}

// A Spin loop and a PASM loop that only retry LOCKSET wait without executing
// until another cog clears the lock, 20 simulated seconds later.
TEST(SimPasmTiming, LockSpinsLetTimeJump)
{
    TempDir dir;
    const auto image = CompileImage(dir, "l.spin",
                                    "CON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\n"
                                    "VAR\n  long lock, stack[32]\n"
                                    "PUB main\n  lock := locknew\n  lockset(lock)\n"
                                    "  cognew(spinner, @stack)\n  cognew(@entry, @lock)\n"
                                    "  waitcnt(clkfreq * 20 + cnt)\n  lockclr(lock)\n"
                                    "  repeat\n    waitcnt(clkfreq + cnt)\n"
                                    "PRI spinner\n  repeat while lockset(lock)\n  long[$7000] := cnt\n  lockclr(lock)\n"
                                    "DAT\n        org 0\n"
                                    "entry   rdlong id, par\n"
                                    "wait    lockset id wc\n"
                                    " if_c   jmp #wait\n"
                                    "        mov t, cnt\n"
                                    "        wrlong t, at7004\n"
                                    "        lockclr id\n"
                                    "        cogid id\n"
                                    "        cogstop id\n"
                                    "at7004  long $7004\n"
                                    "id      res 1\n"
                                    "t       res 1\n");
    TSimChip chip;
    std::string error;
    ASSERT_TRUE(chip.boot(image, error)) << error;
    chip.runUntil(chip.clockAfter(10.0));
    EXPECT_EQ(chip.hub().read32(0x7000), 0u);
    EXPECT_EQ(chip.hub().read32(0x7004), 0u);
    chip.runUntil(chip.clockAfter(15.0));
    EXPECT_NE(chip.hub().read32(0x7000), 0u);
    EXPECT_NE(chip.hub().read32(0x7004), 0u);
    EXPECT_LT(chip.executed(), 100000u) << "the spinning cogs waited instead of executing";
}

TEST(SimUart, EchoesWhatItReceives)
{
    TempDir dir;
    const auto image = CompileImage(dir, "echo.spin",
                                    SerialProgram("  repeat 3\n    ser.tx(ser.rx - 32)\n"));
    TSimChip chip;
    std::string error;
    ASSERT_TRUE(chip.boot(image, error)) << error;
    TSimUart uart(chip, 115200);
    uart.runChipUntil(chip.clockAfter(0.01));
    uart.send("abc");
    uart.runChipUntil(chip.clockAfter(0.1));
    EXPECT_EQ(uart.takeOutput(), "ABC");
}

TEST(SimSpinOperators, RandomDirectionsUndoEachOther)
{
    for (std::uint32_t v : {1u, 0x80000000u, 0x12345678u, 0xFFFFFFFFu}) {
        EXPECT_EQ(SpinRandomReverse(SpinRandomForward(v)), v);
        EXPECT_EQ(SpinRandomForward(SpinRandomReverse(v)), v);
        EXPECT_NE(SpinRandomForward(v), v);
    }
}

TEST(SimBadInput, ImagesThatAreNotProgramsAreRefused)
{
    TempDir dir;
    const auto good = CompileImage(dir, "ok.spin", "PUB main\n  repeat\n");
    auto badChecksum = good;
    badChecksum[40] ^= 1;
    auto badHeader = good;
    badHeader[12] = 0xFF; // PCURR far beyond the program
    badHeader[13] = 0x7F;
    FixChecksum(badHeader);
    const std::vector<std::vector<std::uint8_t>> bad = {
        {}, {1, 2, 3}, std::vector<std::uint8_t>(40000, 0), std::vector<std::uint8_t>(32768, 0),
        badChecksum, badHeader,
    };
    for (const auto &image : bad) {
        TSimChip chip;
        std::string error;
        EXPECT_FALSE(chip.boot(image, error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(chip.anyCogRunning());
    }
}

// Code that jumps anywhere, COGINIT of garbage and stacks running off RAM: the
// simulation goes on, and only the time limit ends it.
TEST(SimBadInput, GarbageRunsWithoutHarm)
{
    TempDir dir;
    const auto image = CompileImage(dir, "ok.spin", "PUB main\n  repeat\n");
    std::mt19937 random(23);
    const std::uint32_t pcurr = image[12] | static_cast<std::uint32_t>(image[13]) << 8;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto garbage = image;
        for (std::uint32_t i = pcurr; i < pcurr + 64; ++i)
            garbage[i] = static_cast<std::uint8_t>(random());
        FixChecksum(garbage);
        TSimChip chip;
        std::string error;
        const bool booted = chip.boot(garbage, error);
        EXPECT_TRUE(booted) << error;
        if (!booted)
            continue;
        chip.runUntil(200000);
        EXPECT_LE(chip.clock(), 200000u);
    }
}

TEST(SimBadInput, RunawayProgramsStopAtTheLimit)
{
    const char *programs[] = {
        "PUB main\n  deep(0)\nPRI deep(x)\n  deep(x + 1)\n",                 // stack wraps through hub
        "PUB main\n  repeat\n    coginit(cnt & 7, cnt, cnt)\n",               // COGINIT of garbage
        "PUB main\n  cognew(@wild, 0)\n  repeat\nDAT\nwild  jmp cnt\n",         // PASM jumping anywhere
        "PUB main\n  long[$7FF0][0] := 0\n  bytemove(0, $4000, $7FFFFFFF)\n", // a move of the whole hub
        "PUB main\n  repeat\n",                                                // a plain endless loop
        "PUB main\n  ring\nPRI ring\n  word[@result - 4] := @result\n  abort 1\n", // frames in a ring
    };
    for (const char *program : programs) {
        TempDir dir;
        dir.write("p.spin", program);
        const TQoncRun run = RunQonc(dir, "--run --seconds 0.05 p.spin");
        EXPECT_EQ(run.status, 0) << program << run.errors;
    }
}

TEST(SimQonc, ExitStatusesAndTrace)
{
    TempDir dir;
    dir.write("bad.binary", std::string(100, '\x55'));
    EXPECT_EQ(RunQonc(dir, "--run bad.binary").status, 1);
    EXPECT_EQ(RunQonc(dir, "--run missing.binary").status, 1);
    EXPECT_EQ(RunQonc(dir, "--run --baud fast x.spin").status, 2);
    EXPECT_EQ(RunQonc(dir, "--run --seconds -1 x.spin").status, 2);
    EXPECT_EQ(RunQonc(dir, "--run").status, 2);
    dir.write("stop.spin", "PUB main\n  waitcnt(cnt + 1000)\n");
    const TQoncRun stopped = RunQonc(dir, "--run --trace --seconds 1000 stop.spin");
    EXPECT_EQ(stopped.status, 0) << "every cog stopped";
    EXPECT_NE(stopped.errors.find("cog 0 "), std::string::npos) << stopped.errors;
    const TQoncRun counted = RunQonc(dir, "--run --trace --cycles 10000 stop.spin");
    EXPECT_EQ(counted.status, 0);
    EXPECT_NE(counted.errors.find("WaitCnt"), std::string::npos) << counted.errors;
    dir.write("pasm.spin", "PUB main\n  coginit(3, @code, 0)\nDAT\ncode  add $1F0, #7 wc\n  cogid 0\n");
    const TQoncRun pasm = RunQonc(dir, "--run --trace --cycles 20000 pasm.spin");
    EXPECT_NE(pasm.errors.find("cog 3 $000 81FFE007 ADD $1F0, #$007 WC\n"), std::string::npos) << pasm.errors;
}

// REBOOT starts the program again from its beginning; the time limit counts on.
TEST(SimQonc, RebootStartsTheProgramAgain)
{
    TempDir dir;
    dir.write("again.spin", SerialProgram("  ser.str(string(\"up \"))\n  waitcnt(clkfreq / 4 + cnt)\n  reboot\n"));
    const TQoncRun run = RunQonc(dir, "--run --seconds 1 again.spin");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "up up up up ");
}

TEST(SimQonc, InputReachesTheProgram)
{
    TempDir dir;
    dir.write("echo.spin", SerialProgram("  repeat 5\n    ser.tx(ser.rx + 1)\n"));
    const TQoncRun run = RunQonc(dir, "--run --seconds 1 echo.spin", "HAL\n0");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "IBM\v1");
}

} // namespace
