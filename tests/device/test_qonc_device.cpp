// qonc --load, --detect and --ports as a user runs them, against the
// simulated chip on a pseudo-terminal.
#include "loader_fixtures.h"
#include "pty.h"
#include "qonc_run.h"
#include "simulated_propeller.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <sstream>
#include <sys/wait.h>

namespace {

using TRun = TQoncRun;

// Runs the qonc binary with the given arguments and returns its exit status, stdout and stderr.
TRun qonc(const std::vector<std::string> &args)
{
    return RunQonc(args);
}

// Writes the first `size` bytes of `image` to a file in `dir` and returns the file's path. A size
// below the image length produces a truncated file. The long cast is there for the iterator
// arithmetic.
std::string imageFile(const TempDir &dir, const std::string &name, const std::vector<std::uint8_t> &image,
                      std::size_t size)
{
    return dir.write(name, std::string(image.begin(), image.begin() + static_cast<long>(size))).string();
}

TEST(QoncDevice, LoadsABinaryIntoRam)
{
    TSimulatedPropeller chip;
    TempDir dir;
    // A 0x1000-byte file is 4096 bytes, which is 4096 / 4 = 1024 longs. That matches the "Loading
    // RAM 1024 Longs" progress line and the chip's recorded long count.
    auto image = makeImage(0x1000, 0x1010);
    TRun run = qonc({"--load", "ram", "-p", chip.devicePath(), imageFile(dir, "prog.binary", image, 0x1000)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Download to RAM sucessful\n");
    EXPECT_EQ(run.err, "Loading RAM 1024 Longs\nRAM Verify\n");
    // The load is checked on the chip side only after it has recorded one load, so the assertion
    // does not race the simulated chip.
    ASSERT_TRUE(chip.waitForLoads(1, 1000));
    EXPECT_EQ(chip.lastLoad().outcome, "ram");
    EXPECT_EQ(chip.lastLoad().longCount, 1024u);
}

TEST(QoncDevice, ProgramsTheEepromFromAnEepromFile)
{
    TSimulatedPropeller chip;
    TempDir dir;
    auto image = fullImage();
    // The whole 32768-byte file goes through RAM and then into EEPROM. Afterwards the chip's
    // EEPROM must equal the file byte for byte.
    TRun run = qonc({"--load", "eeprom", "-p", chip.devicePath(), imageFile(dir, "prog.eeprom", image, 32768)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Download to EEPROM sucessful\n");
    EXPECT_EQ(run.err, "Loading RAM 8188 Longs\nRAM Verify\nPrograming EEPROM\nVerifying EEPROM\n");
    EXPECT_EQ(chip.eeprom(), image);
}

// Every bad file must fail with status 1 and nothing on stdout. The same chip is used for every
// case, so its zero received-byte count at the end covers all five runs.
TEST(QoncDevice, BadFilesAreRefusedBeforeAnythingIsSent)
{
    TSimulatedPropeller chip;
    TempDir dir;
    auto image = makeImage(0x100, 0x110);
    struct TCase {
        const char *name;
        std::string file;
        const char *message;
    } cases[] = {
        {"checksum", imageFile(dir, "bad.binary", makeImage(0x100, 0x110, false), 0x100),
         "qonc: Invalid propeller image! - This is _very_ bad!\n"},
        {"truncated", imageFile(dir, "cut.binary", image, 0x80), "is truncated: 128 of 256 bytes"},
        {"oversized", dir.write("big.eeprom", std::string(40000, '\0')).string(), "more than the Propeller's"},
        {"other file", dir.write("notes.txt", "hello").string(), "not a Propeller image"},
        {"missing", (dir.path() / "gone.binary").string(), "Could not load binary file"},
    };
    // Each message is looked up with find because the error line also carries the file name and
    // other text.
    for (const auto &c : cases) {
        TRun run = qonc({"--load", "ram", "-p", chip.devicePath(), c.file});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // Zero bytes over all cases shows that each file is checked before the port is written.
    EXPECT_EQ(chip.bytesReceived(), 0);
}

TEST(QoncDevice, LoadsASpinFileCompiledFirst)
{
    TSimulatedPropeller chip;
    TempDir dir;
    const std::string file = dir.write("Blink.spin", "CON\n  _clkmode = xtal1 + pll16x\n  _xinfreq = 5_000_000\n"
                                                     "PUB main\n  dira[16] := 1\n  repeat\n    !outa[16]\n").string();
    // A .spin source is compiled in memory and then loaded, with no separate compile step first.
    TRun run = qonc({"--load", "ram", "-p", chip.devicePath(), file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Download to RAM sucessful\n");
    ASSERT_TRUE(chip.waitForLoads(1, 1000));
    EXPECT_EQ(chip.lastLoad().outcome, "ram");
    // The loader sends the program up to its variables: the same size a compile reports.
    TRun compiled = qonc({file});
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    // Running qonc on the source alone writes Blink.binary next to it. Its size divided by 4 must
    // equal the long count the chip received.
    const std::string binary = fileContents(dir.path() / "Blink.binary");
    ASSERT_GE(binary.size(), 16u);
    EXPECT_EQ(chip.lastLoad().longCount, binary.size() / 4);
}

TEST(QoncDevice, ASpinFileWithErrorsIsNotLoaded)
{
    TSimulatedPropeller chip;
    TempDir dir;
    const std::string file = dir.write("Bad.spin", "PUB main\n  x := 1\n").string();
    TRun run = qonc({"--load", "eeprom", "-p", chip.devicePath(), file});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Bad.spin:2:3: error: "), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("did not compile; nothing was loaded"), std::string::npos) << run.err;
    // A failed compile means the port is never written.
    EXPECT_EQ(chip.bytesReceived(), 0);
}

TEST(QoncDevice, LoadFailuresNameTheirCause)
{
    TempDir dir;
    // The image is 0x800 = 2048 bytes. The "unplugged" chip hangs up after 2000 of them, which is
    // part-way through the load.
    auto image = makeImage(0x800, 0x810);
    std::string file = imageFile(dir, "prog.binary", image, 0x800);
    struct TCase {
        const char *name;
        TSimulatedPropellerBehaviour behaviour;
        const char *message;
    } cases[] = {
        {"no chip", [] { TSimulatedPropellerBehaviour b; b.silent = true; return b; }(),
         "(Timeout Failed at Read 1)\n"},
        {"garbage", [] { TSimulatedPropellerBehaviour b; b.chatter = true; return b; }(),
         "(Timeout Failed at Read 1)\n"},
        {"refused", [] { TSimulatedPropellerBehaviour b; b.ramAck = TAckBehaviour::Fail; return b; }(),
         "qonc: Ram verify error\n"},
        {"unplugged", [] { TSimulatedPropellerBehaviour b; b.hangUpAfterLoadBytes = 2000; return b; }(),
         "qonc: Catastrophic Communication Error\n"},
    };
    for (const auto &c : cases) {
        // Each case gets a new chip built with its own behaviour. The lambdas above change one
        // field from the defaults.
        TSimulatedPropeller chip(c.behaviour);
        TRun run = qonc({"--load", "ram", "-p", chip.devicePath(), file});
        EXPECT_EQ(run.status, 1) << c.name;
        // ends_with is used because progress lines may come before the final error on stderr.
        EXPECT_TRUE(run.err.ends_with(c.message)) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
    }
}

TEST(QoncDevice, DevicesThatCannotBeOpened)
{
    TempDir dir;
    auto image = makeImage(0x100, 0x110);
    std::string file = imageFile(dir, "prog.binary", image, 0x100);
    // A missing device reports the system's errno text in parentheses.
    TRun missing = qonc({"--load", "ram", "-p", "/dev/qon-missing", file});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "qonc: /dev/qon-missing: Unable to open port (No such file or directory)\n");
    TRun locked = qonc({"--detect", "-p", "/proc/sys/kernel/osrelease"});
    EXPECT_EQ(locked.status, 1);
    // Only the start of the parenthesis is matched, because more text may follow the permission
    // error.
    EXPECT_NE(locked.err.find("Unable to open port (Permission denied"), std::string::npos) << locked.err;
    TRun plain = qonc({"--detect", "-p", file});
    // A regular file opens but is not a serial device, and qonc reports this with its own wording
    // instead of an errno text.
    EXPECT_EQ(plain.err, "qonc: " + file + ": Unable to open port (not a serial device)\n");
}

TEST(QoncDevice, ABusyDeviceIsReportedAsBusy)
{
    TSimulatedPropeller chip;
    // TExclusiveClaim holds the device for as long as it lives, so every open by qonc fails as
    // busy.
    TExclusiveClaim terminal(chip.devicePath());
    TempDir dir;
    const std::string device = chip.devicePath();
    const std::vector<std::vector<std::string>> commands = {
        {"--detect", "-p", device},
        {"--load", "ram", "-p", device, imageFile(dir, "p.binary", makeImage(0x100, 0x110), 0x100)},
    };
    for (const auto &args : commands) {
        TRun run = qonc(args);
        EXPECT_EQ(run.status, 1) << args[0];
        // Both commands print the open error and then the busy advice, which is the same text
        // PortOpenAdvice gives for EBUSY.
        EXPECT_EQ(run.err, "qonc: " + device + ": Unable to open port (Device or resource busy)\n" + device +
                               " is busy: another program (a modem manager, or a terminal such as minicom or "
                               "screen) is using it. Close that program and try again.\n")
            << args[0];
    }
    // Neither command got as far as sending anything.
    EXPECT_EQ(chip.bytesReceived(), 0);
}

// As a user outside the device's group, run with setpriv by the superuser.
TEST(QoncDevice, ADeviceTheUserMayNotUseNamesTheGroupToJoin)
{
    // The test needs root to change the node's group and to drop to another user, and setpriv to
    // do the dropping. Without either, it is skipped.
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "needs the superuser and setpriv to run qonc as another user";
    TempDir dir;
    // The folder is opened up to 0755 so that user nobody can reach the node inside it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    const auto node = dir.write("ttyUSB7", "");
    ASSERT_EQ(std::system(("chgrp dialout " + ShellQuoted(node.string()) + " && chmod 0660 " +
                           ShellQuoted(node.string())).c_str()), 0);
    // The second argument is a command prefix. Clearing the supplementary groups makes sure the
    // run is not a member of dialout, so the group-join advice is printed.
    TRun run = RunQonc({"--detect", "-p", node.string()},
                       "setpriv --reuid=nobody --regid=nogroup --clear-groups");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qonc: " + node.string() + ": Unable to open port (Permission denied)\n"
                       "You are not allowed to use " + node.string() + ". It belongs to the group \"dialout\": "
                       "add yourself to it with\n    sudo usermod -aG dialout $USER\nthen log out and in again.\n");
}

TEST(QoncDevice, DetectReportsTheVersion)
{
    TSimulatedPropellerBehaviour behaviour;
    behaviour.version = 1;
    TSimulatedPropeller chip(behaviour);
    TRun run = qonc({"--detect", "-p", chip.devicePath()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Propeller Version 1 Detected on Port " + chip.devicePath() + "\n");

    // The same device turns silent, so detection now fails with the timeout text at the first
    // read.
    chip.setBehaviour([] { TSimulatedPropellerBehaviour b; b.silent = true; return b; }());
    TRun none = qonc({"--detect", "-p", chip.devicePath()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "qonc: No Propeller found on port : " + chip.devicePath() +
                            " (Timeout Failed at Read 1)\n");
}

TEST(QoncDevice, PortsListsOnlyDevices)
{
    TRun run = qonc({"--ports"});
    EXPECT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    // Every line must be a /dev/tty path. An empty listing also passes.
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.starts_with("/dev/tty")) << line;
}

} // namespace
