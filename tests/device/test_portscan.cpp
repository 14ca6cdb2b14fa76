// Port scanning and chip detection over a folder of device links to
// pseudo-terminals and simulated chips.
#include "loader_fixtures.h"
#include "portscan.h"
#include "pty.h"
#include "simulated_propeller.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Creates a symlink called `name` in the temp folder that points at `target`, and returns the
// link's full path in the same string form ScanPorts reports. The target need not exist, so
// dangling links can be made this way too.
std::string linkDevice(const TempDir &dir, const std::string &name, const std::string &target)
{
    fs::create_symlink(target, dir.path() / name);
    return dir.path().string() + "/" + name;
}

// The folder path with its trailing slash. This is the form the scan functions are given, and it
// lets expected paths be written as folder plus name.
std::string folderOf(const TempDir &dir)
{
    return dir.path().string() + "/";
}

// Six links should be found. Five other entries must be passed over: ttyS1 exists but cannot be
// opened, ttyUSB3 dangles, ttyUSB4 is a folder, and tty1 and cu.usbserial match no pattern.
TEST(PortScan, CandidatesInPatternAndNumberOrder)
{
    TPty a, b, c, d, e, f;
    TempDir dir;
    std::string usb10 = linkDevice(dir, "ttyUSB10", a.slavePath());
    std::string usb2 = linkDevice(dir, "ttyUSB2", b.slavePath());
    std::string s0 = linkDevice(dir, "ttyS0", c.slavePath());
    std::string acm0 = linkDevice(dir, "ttyACM0", d.slavePath());
    std::string mac = linkDevice(dir, "tty.usbserial-A9", e.slavePath());
    std::string pl = linkDevice(dir, "tty.PL2303", f.slavePath());
    linkDevice(dir, "ttyS1", "/proc/sys/kernel/osrelease"); // there, but cannot be opened
    linkDevice(dir, "ttyUSB3", "/dev/qon-missing");           // dangling
    fs::create_directory(dir.path() / "ttyUSB4");               // a folder
    linkDevice(dir, "tty1", a.slavePath());                     // no pattern matches
    linkDevice(dir, "cu.usbserial", a.slavePath());
    // Links are grouped by pattern (ttyUSB, ttyACM, tty.usbserial, ttyS, tty.PL2303). Within a
    // pattern they are sorted by number as a number, so ttyUSB2 comes before ttyUSB10 even though
    // "10" sorts first as text.
    EXPECT_EQ(ScanPorts(folderOf(dir)), (std::vector<std::string>{usb2, usb10, acm0, mac, s0, pl}));
}

TEST(PortScan, NothingToFind)
{
    TempDir dir;
    EXPECT_TRUE(ScanPorts(folderOf(dir)).empty());
    EXPECT_TRUE(ScanPorts(folderOf(dir) + "missing/").empty());
    // With no candidates, FindFirstProp answers with an empty string rather than an error.
    EXPECT_EQ(FindFirstProp(folderOf(dir), fastTimings()), "");
}

TEST(PortScan, CanOpenTriesWithoutTouchingTheLine)
{
    TPty pty;
    EXPECT_TRUE(CanOpen(pty.slavePath()));
    // An empty read from the master side shows that CanOpen sent no bytes down the line.
    EXPECT_EQ(pty.readMaster(20), ""); // nothing was sent
    EXPECT_FALSE(CanOpen("/dev/qon-missing"));
    // An existing file that cannot be opened as a port is refused just like a missing one.
    EXPECT_FALSE(CanOpen("/proc/sys/kernel/osrelease"));
}

TEST(PortScan, TestCommsGivesTheVersion)
{
    TSimulatedPropellerBehaviour behaviour;
    behaviour.version = 3;
    TSimulatedPropeller chip(behaviour);
    std::string error;
    // TestComms returns the version the chip reports and leaves the error text empty. On failure
    // it returns 0 and sets the error text.
    EXPECT_EQ(TestComms(chip.devicePath(), fastTimings(), &error), 3);
    EXPECT_EQ(error, "");
    behaviour.silent = true;
    // setBehaviour changes the chip that is already running, so the same device path now stays
    // silent.
    chip.setBehaviour(behaviour);
    EXPECT_EQ(TestComms(chip.devicePath(), fastTimings(), &error), 0);
    EXPECT_EQ(error, "Timeout Failed at Read 1");
    EXPECT_EQ(TestComms("/dev/qon-missing", fastTimings(), &error), 0);
    EXPECT_EQ(error, "Unable to open port");
}

TEST(PortScan, FindFirstPropTakesTheFirstListedChip)
{
    TSimulatedPropellerBehaviour silent;
    silent.silent = true;
    TSimulatedPropeller nothing(silent), usbChip, serialChip;
    TPty idle;
    TempDir dir;
    linkDevice(dir, "ttyUSB0", nothing.devicePath());
    linkDevice(dir, "ttyUSB1", idle.slavePath());
    std::string wanted = linkDevice(dir, "ttyUSB2", usbChip.devicePath());
    linkDevice(dir, "ttyS0", serialChip.devicePath());
    EXPECT_EQ(FindFirstProp(folderOf(dir), fastTimings()), wanted);
    // ttyUSB0 (a silent chip) and ttyUSB1 (a pty with nothing behind it) are tried first and fail.
    // ttyS0 sorts after every ttyUSB link, so a handshake count of zero there proves the search
    // stopped at ttyUSB2.
    EXPECT_EQ(serialChip.handshakes(), 0); // the search stopped at the first chip
    EXPECT_EQ(usbChip.handshakes(), 1);
}

} // namespace
