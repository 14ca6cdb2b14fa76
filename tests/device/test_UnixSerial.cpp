// TBlockSerial against a real pseudo-terminal.
#include "UnixSerial.h"
#include "pty.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <termios.h>

namespace {

using TClock = std::chrono::steady_clock;

// Whole milliseconds since start; duration_cast truncates, so 29.9 ms reads as 29, which is why
// the timing checks allow a little under each timeout.
long msSince(TClock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count());
}

struct TRateCase {
    int rate;
    unsigned code;
};
// Rates with no code of their own, such as 31250 and -1, fall back to the code for 9600.
const TRateCase kRateCases[] = {
    {50, 1},          {134, 4},         {9600, 13},       {31250, 13}, // unknown rate: 9600
    {-1, 13},         {19200, 14},      {57600, 0x1001},  {115200, 0x1002},
    {230400, 0x1003}, {460800, 0x1004}, {921600, B921600}, {1000000, B1000000},
};

// A pseudo-terminal opened and set to 115200 8N1 without flow control.
class UnixSerialOpen : public ::testing::Test {
protected:
    // Open signals failure by throwing TSerialError, so a failed open ends the test here; the
    // result of Configure goes unchecked.
    void SetUp() override
    {
        serial.Open(pty.slavePath());
        serial.Configure(115200, 8, 'N', 1, false, false);
    }

    // Declared before serial, so serial is destroyed first and closes the port while the
    // pseudo-terminal still exists.
    TPty pty;
    TBlockSerial serial;
};

TEST(UnixSerial, RatesSelectTheirSpeedCodes)
{
    for (const auto &c : kRateCases)
        EXPECT_EQ(TBlockSerial::speedCode(c.rate), c.code) << "rate " << c.rate;
}

struct TFrameCase {
    const char *name;
    int dataBits;
    char parity;
    int stopBits;
    unsigned frame; // bits besides the speed code, CREAD and CLOCAL
};
// The last two rows lie outside the usual input: a parity letter other than N, E or O, and 9 data
// bits, which must match the 8N1 row.
const TFrameCase kFrameCases[] = {
    {"8N1", 8, 'N', 1, 0x30},
    {"7E2", 7, 'E', 2, 0x20 | 0x100 | 0x40},
    {"5O1", 5, 'O', 1, 0x300},
    {"6 bits, unknown parity", 6, 'X', 1, 0x10},
    {"9 bits means 8", 9, 'N', 1, 0x30},
};

TEST(UnixSerial, ControlFlagsFollowTheFrame)
{
    // Every row uses 9600, so the speed code and the two fixed bits are common to all expected
    // values and only frame varies.
    for (const auto &c : kFrameCases)
        EXPECT_EQ(TBlockSerial::controlFlags(9600, c.dataBits, c.parity, c.stopBits),
                  13u | 0x80 | 0x800 | c.frame)
            << c.name;
}

TEST(UnixSerial, ConfigureSetsRawFrameWithoutFlowControl)
{
    TPty pty;
    TBlockSerial serial;
    serial.Open(pty.slavePath());
    // Both trailing flags are true, yet the checks below still expect no hardware flow control and
    // a raw line.
    ASSERT_TRUE(serial.Configure(9600, 7, 'E', 2, true, true));
    termios t{};
    ASSERT_EQ(tcgetattr(serial.handle(), &t), 0);
    // A pseudo-terminal always reports 8 bits without parity, so only the stop
    // bits can be read back here; controlFlags covers the rest.
    EXPECT_EQ(t.c_cflag & CSTOPB, unsigned(CSTOPB));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
}

TEST(UnixSerial, BytesTravelBothWaysUnchanged)
{
    TPty pty;
    TBlockSerial serial;
    serial.Open(pty.slavePath());
    ASSERT_TRUE(serial.Configure(115200, 8, 'N', 1, false, false));
    std::string all;
    // All 256 byte values, including NUL, XON/XOFF, CR and LF, which a line left in cooked mode
    // would alter or swallow.
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    serial.SendString(all);
    serial.SendByte(0x0D);
    EXPECT_EQ(pty.readMasterExactly(257, 1000), all + "\r");
    // The length is given because the literal starts with NUL, which would otherwise end the
    // string at once.
    pty.writeMaster(std::string("\x00\xFE\n\r", 4));
    EXPECT_EQ(serial.RecvByte(500), 0x00);
    // RecvByte took the NUL; RecvBlock returns the three remaining bytes although it may take up
    // to 1024.
    EXPECT_EQ(serial.RecvBlock(1024, 500), std::string("\xFE\n\r", 3));
    EXPECT_EQ(serial.lastError(), 0);
}

TEST_F(UnixSerialOpen, ReadsTimeOutEmpty)
{
    auto start = TClock::now();
    // On timeout RecvByte returns 0, the same value a received NUL byte gives.
    EXPECT_EQ(serial.RecvByte(30), 0);
    EXPECT_GE(msSince(start), 25);
    start = TClock::now();
    EXPECT_EQ(serial.RecvBlock(1024, 10), "");
    long took = msSince(start);
    EXPECT_GE(took, 8);
    EXPECT_LT(took, 500);
}

TEST_F(UnixSerialOpen, RecvBlockReturnsWhatIsThereWithoutWaitingForCount)
{
    pty.writeMaster("abc");
    auto start = TClock::now();
    // The call must return once the three waiting bytes are read, not wait out its 2000 ms.
    EXPECT_EQ(serial.RecvBlock(1024, 2000), "abc");
    EXPECT_LT(msSince(start), 1000);
}

TEST_F(UnixSerialOpen, PurgeDiscardsUnreadInput)
{
    pty.writeMaster("stale");
    // Wait until the bytes are readable on the port; otherwise Purge could run before they arrive
    // and the empty read would prove nothing.
    pollfd arrived{serial.handle(), POLLIN, 0};
    ASSERT_EQ(poll(&arrived, 1, 2000), 1);
    serial.Purge();
    EXPECT_EQ(serial.RecvBlock(1024, 20), "");
}

TEST_F(UnixSerialOpen, ModemLinesOnAPseudoTerminalAreNoFailure)
{
    serial.SetDTR(true);
    serial.SetDTR(false);
    serial.Drain();
    EXPECT_EQ(serial.lastError(), 0);
}

TEST(UnixSerial, OpenAndCloseLifecycle)
{
    TPty pty;
    TBlockSerial serial;
    EXPECT_FALSE(serial.isOpen());
    EXPECT_FALSE(serial.Configure(115200, 8, 'N', 1, false, false)); // closed: nothing
    serial.Open(pty.slavePath());
    EXPECT_TRUE(serial.isOpen());
    EXPECT_EQ(serial.deviceName(), pty.slavePath());
    serial.Close();
    serial.Close();
    EXPECT_FALSE(serial.isOpen());
    EXPECT_EQ(serial.deviceName(), "");
    EXPECT_EQ(serial.handle(), -1);
}

TEST(UnixSerial, OpenFailuresRaisePortNotOpen)
{
    // Three different failures, each of which must surface as the same TSerialError with a nonzero
    // reason.
    TempDir dir;
    const std::string paths[] = {
        "/dev/qon-no-such-device",
        dir.path().string(), // a directory
        "/proc/sys/kernel/osrelease", // exists, but not even root may write it
    };
    for (const auto &path : paths) {
        TBlockSerial serial;
        try {
            serial.Open(path);
            ADD_FAILURE() << path << " opened";
        } catch (const TSerialError &error) {
            EXPECT_STREQ(error.what(), "Port not open") << path;
            EXPECT_NE(error.reason(), 0) << path;
        }
        EXPECT_FALSE(serial.isOpen());
    }
}

TEST(UnixSerial, ADeviceAnotherProgramClaimsIsBusy)
{
    TPty pty;
    TBlockSerial first;
    first.Open(pty.slavePath()); // qon's own users share the device
    TBlockSerial second;
    EXPECT_NO_THROW(second.Open(pty.slavePath()));
    // A terminal program cannot claim it while qon has it open...
    EXPECT_THROW(TExclusiveClaim{pty.slavePath()}, std::runtime_error);
    first.Close();
    second.Close();
    // ...and while such a program has it, qon refuses it as busy.
    TExclusiveClaim terminal(pty.slavePath());
    try {
        first.Open(pty.slavePath());
        ADD_FAILURE() << "a claimed device opened";
    } catch (const TSerialError &error) {
        EXPECT_STREQ(error.what(), "Port not open");
        // The reason carries the errno, so a claimed device must report EBUSY specifically.
        EXPECT_EQ(error.reason(), EBUSY);
    }
    EXPECT_FALSE(first.isOpen());
}

TEST(UnixSerial, ConfigureRefusesAFileThatIsNoTerminal)
{
    TempDir dir;
    // Open accepts a regular file, but Configure must return false since no terminal settings can
    // be applied to it.
    auto file = dir.write("ttyUSB9", "");
    TBlockSerial serial;
    serial.Open(file.string());
    EXPECT_FALSE(serial.Configure(115200, 8, 'N', 1, false, false));
}

TEST_F(UnixSerialOpen, HangUpIsNoticedAndNeverBlocks)
{
    // After the master hangs up, the read must end empty and both writes must fail with an error,
    // all within one second.
    pty.hangUp();
    auto start = TClock::now();
    EXPECT_EQ(serial.RecvBlock(1024, 1000), "");
    serial.SendString(std::string(4096, 'x'));
    serial.SendByte(0xF9);
    EXPECT_NE(serial.lastError(), 0);
    EXPECT_LT(msSince(start), 1000);
}

TEST(UnixSerial, WritesToAPeerThatStopsReadingGiveUp)
{
    TPty pty; // nobody reads the master
    TBlockSerial serial;
    serial.Open(pty.slavePath());
    serial.Configure(4000000, 8, 'N', 1, false, false);
    auto start = TClock::now();
    // With no reader the data cannot all leave, so SendString must give up with ETIMEDOUT within
    // the 5000 ms bound.
    serial.SendString(std::string(100000, 'x'));
    EXPECT_EQ(serial.lastError(), ETIMEDOUT);
    EXPECT_LT(msSince(start), 5000);
}

} // namespace
