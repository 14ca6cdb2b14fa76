// Advice for a serial device that would not open; see PortAdvice.h.
#include "PortAdvice.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

std::string groupName(gid_t gid)
{
    std::vector<char> buffer(16384);
    group entry {};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

bool processHasGroup(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// True when the group database lists the user as a member of `gid` while this
// process lacks it: joining is done, and only a new login brings the group in.
bool joinedSinceLogin(gid_t gid)
{
    if (processHasGroup(gid))
        return false;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *user = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

std::string notAllowedAdvice(const std::string &device)
{
    const std::string notAllowed = "You are not allowed to use " + device + ".";
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0)
        return notAllowed;
    const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const std::string group = groupName(info.st_gid);
    // Joining the superuser's group, or a group that may not use the device
    // either, is no cure.
    if (!groupMayUse || info.st_gid == 0)
        return notAllowed + " It belongs to the group \"" + group +
               "\", which may not use it either: ask the administrator for access.";
    if (joinedSinceLogin(info.st_gid))
        return notAllowed + " It belongs to the group \"" + group +
               "\", which you have joined since you logged in: log out and in again.";
    return notAllowed + " It belongs to the group \"" + group + "\": add yourself to it with\n"
           "    sudo usermod -aG " + group + " $USER\n"
           "then log out and in again.";
}

} // namespace

std::string PortOpenAdvice(const std::string &device, int reason)
{
    if (reason == EACCES || reason == EPERM)
        return notAllowedAdvice(device);
    if (reason == EBUSY)
        return device + " is busy: another program (a modem manager, or a terminal such as "
                        "minicom or screen) is using it. Close that program and try again.";
    return {};
}
