// What the user is told about a serial device that would not open: the group to
// join when the device is not theirs, and that another program has it when busy.
#include "PortAdvice.h"
#include "portscan.h"
#include "pty.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// A device node stand-in owned by `group` with the given mode; false when this
// user may not give a file that group.
bool makeNode(const std::filesystem::path &path, const char *group, mode_t mode)
{
    const struct group *entry = ::getgrnam(group);
    std::vector<gid_t> mine(64);
    const int count = ::getgroups(static_cast<int>(mine.size()), mine.data());
    for (int i = 0; entry && i < count; ++i)
        if (mine[static_cast<std::size_t>(i)] == entry->gr_gid)
            return false; // a member is told something else
    return entry && ::chown(path.c_str(), static_cast<uid_t>(-1), entry->gr_gid) == 0 &&
           ::chmod(path.c_str(), mode) == 0;
}

} // namespace

TEST(PortAdvice, NotAllowedNamesTheGroupToJoin)
{
    TempDir dir;
    const auto node = dir.write("ttyUSB0", "");
    if (!makeNode(node, "dialout", 0660))
        GTEST_SKIP() << "cannot give a file to the dialout group here";
    EXPECT_EQ(PortOpenAdvice(node.string(), EACCES),
              "You are not allowed to use " + node.string() + ". It belongs to the group \"dialout\": "
              "add yourself to it with\n    sudo usermod -aG dialout $USER\nthen log out and in again.");
}

TEST(PortAdvice, NoGroupToJoinWhenTheGroupMayNotUseTheDevice)
{
    TempDir dir;
    const auto node = dir.write("ttyS0", "");
    if (!makeNode(node, "dialout", 0600))
        GTEST_SKIP() << "cannot give a file to the dialout group here";
    const std::string advice = PortOpenAdvice(node.string(), EACCES);
    EXPECT_NE(advice.find("group \"dialout\", which may not use it either: ask the administrator"),
              std::string::npos) << advice;
    EXPECT_EQ(advice.find("usermod"), std::string::npos) << advice;
}

TEST(PortAdvice, BusyAndOtherReasons)
{
    EXPECT_EQ(PortOpenAdvice("/dev/ttyUSB0", EBUSY),
              "/dev/ttyUSB0 is busy: another program (a modem manager, or a terminal such as minicom or "
              "screen) is using it. Close that program and try again.");
    EXPECT_EQ(PortOpenAdvice("/dev/qon-missing", ENOENT), "");
    EXPECT_EQ(PortOpenAdvice("/etc/hostname", ENOTTY), "");
    EXPECT_EQ(PortOpenAdvice("/dev/ttyUSB0", 0), "");
}

TEST(PortAdvice, ASearchNamesTheUsbDevicesThatWouldNotOpen)
{
    TPty usb, builtIn;
    TempDir dev;
    std::filesystem::create_symlink(usb.slavePath(), dev.path() / "ttyUSB3");
    std::filesystem::create_symlink(builtIn.slavePath(), dev.path() / "ttyS0");
    const std::string folder = dev.path().string() + "/";
    EXPECT_EQ(UnusablePortsAdvice(folder), "");
    TExclusiveClaim terminal(usb.slavePath()), other(builtIn.slavePath());
    EXPECT_EQ(UnusablePortsAdvice(folder), PortOpenAdvice(folder + "ttyUSB3", EBUSY));
}
