// The simulated chip as a serial device: the real loader downloads into it through
// a pseudo-terminal, and a terminal opened on the same device talks to the program.
#include "sim_test_util.h"

#include "Propeller.h"
#include "SimDevice.h"
#include "UnixSerial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Opens the device as the terminal does and collects what arrives until `expected` has
// arrived or `ms` have passed (generous: the simulation runs in real time on a busy machine).
std::string terminalReads(const std::string &path, const std::string &expected, const std::string &typed = "",
                          int baud = 115200, int ms = 3000)
{
    TBlockSerial serial;
    serial.Open(path);
    serial.Configure(baud, 8, 'N', 1, false, false);
    if (!typed.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        serial.SendString(typed);
    }
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && text.find(expected) == std::string::npos)
        text += serial.RecvBlock(256, 20);
    return text;
}

bool load(TSimDevice &device, const std::vector<std::uint8_t> &image, int command, std::string &error)
{
    TPropeller loader;
    loader.SetImage(image.data(), image.size());
    loader.PrepareImage();
    if (loader.Connect(device.devicePath()) != 1) {
        error = "no chip: " + loader.ErrorText();
        return false;
    }
    const bool ok = loader.Load(command);
    error = loader.ErrorText();
    loader.Disconnect();
    return ok;
}

const char *const kGreeter = "  repeat\n    ser.str(string(\"Hi from the simulator \"))\n"
                             "    ser.dec(counter++)\n    ser.tx(13)\n    waitcnt(clkfreq / 20 + cnt)\n";

TEST(SimDevice, LoaderDownloadsAndTheProgramTalks)
{
    TempDir dir;
    const auto image = CompileImage(dir, "greet.spin", SerialProgram(kGreeter, "VAR\n  long counter\n"));
    TSimDevice device;
    ASSERT_TRUE(device.isOpen()) << device.errorText();
    std::string error;
    ASSERT_TRUE(load(device, image, 1, error)) << error;
    const std::string text = terminalReads(device.devicePath(), "Hi from the simulator ");
    EXPECT_NE(text.find("Hi from the simulator "), std::string::npos) << text;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const TSimSnapshot snapshot = device.snapshot();
    EXPECT_TRUE(snapshot.running);
    EXPECT_TRUE(snapshot.directions >> 30 & 1) << "the serial cog drives P30";
    EXPECT_GT(snapshot.seconds, 0.0);

    // A second download replaces the running program.
    const auto echo = CompileImage(dir, "echo.spin", SerialProgram("  repeat\n    ser.tx(ser.rx + 1)\n"));
    ASSERT_TRUE(load(device, echo, 1, error)) << error;
    EXPECT_EQ(terminalReads(device.devicePath(), "IBM", "HAL"), "IBM");

    device.stopProgram();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(device.snapshot().running);
}

// A program of the corpus, greeting at 9600 baud, heard by a terminal at that rate.
TEST(SimDevice, CorpusProgramGreets)
{
    const auto image = CompileFile(corpusDir() / "src" / "Spin Stamp Code for the Boe-Bot" / "HelloBoeBot.spin");
    TSimDevice device;
    std::string error;
    ASSERT_TRUE(load(device, image, 1, error)) << error;
    const char *const greeting = "Hello, this is a message from your Boe-Bot.";
    EXPECT_EQ(terminalReads(device.devicePath(), greeting, "", 9600), greeting);
}

TEST(SimDevice, EepromProgramRunsAfterAReset)
{
    TempDir dir;
    const auto image = CompileImage(dir, "greet.spin", SerialProgram(kGreeter, "VAR\n  long counter\n"));
    TSimDevice device;
    std::string error;
    ASSERT_TRUE(load(device, image, 3, error)) << error;
    device.stopProgram();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(device.snapshot().running);
    // Opening the line resets the chip; with no loader talking it boots the EEPROM.
    const std::string text = terminalReads(device.devicePath(), "Hi from the simulator 0");
    EXPECT_NE(text.find("Hi from the simulator 0"), std::string::npos) << text;
}

TEST(SimDevice, BadChecksumIsReported)
{
    TempDir dir;
    auto image = CompileImage(dir, "greet.spin", SerialProgram(kGreeter, "VAR\n  long counter\n"));
    image[20] ^= 1;
    TSimDevice device;
    TPropeller loader;
    loader.SetImage(image.data(), image.size());
    loader.PrepareImage();
    ASSERT_FALSE(loader.ChecksumValid());
    ASSERT_EQ(loader.Connect(device.devicePath()), 1);
    EXPECT_FALSE(loader.Load(1));
    EXPECT_EQ(loader.ErrorText(), "Ram verify error");
    EXPECT_FALSE(device.snapshot().running);
}

} // namespace
