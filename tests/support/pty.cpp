#include "pty.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

TPty::TPty()
{
    // Non-blocking master: a test's writes wait with poll under a deadline, so
    // a slave side that stops reading cannot wedge the test.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    char name[256];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    m_slavePath = name;
    // Raw from the start: no echo or line editing before the code under test
    // configures the line itself.
    m_slaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveHold < 0)
        throw std::runtime_error("cannot open the pseudo-terminal's slave side");
    termios raw{};
    ::tcgetattr(m_slaveHold, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slaveHold, TCSANOW, &raw);
}

TPty::~TPty()
{
    hangUp();
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
}

void TPty::setPacketMode(bool on)
{
    int flag = on ? 1 : 0;
    if (m_master >= 0)
        ::ioctl(m_master, TIOCPKT, &flag);
}

bool TPty::writeMaster(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size() && m_master >= 0) {
        ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

std::string TPty::readMaster(int timeoutMs)
{
    if (m_master < 0)
        return {};
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
        return {};
    char buffer[4096];
    ssize_t n = ::read(m_master, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string TPty::readMasterExactly(std::size_t count, int timeoutMs)
{
    using TClock = std::chrono::steady_clock;
    auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    std::string got;
    while (got.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0)
            break;
        got += readMaster(static_cast<int>(left.count()));
    }
    return got;
}

void TPty::hangUp()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

TExclusiveClaim::TExclusiveClaim(const std::string &path)
{
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        throw std::runtime_error("cannot claim " + path);
}

TExclusiveClaim::~TExclusiveClaim()
{
    ::close(m_fd);
}
