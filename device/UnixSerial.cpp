// TBlockSerial on termios.  See UnixSerial.h for the contract; this file is
// the mapping onto open/select/read/write/ioctl.
#include "UnixSerial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

// rate  termios constant; rates the table does not know select B9600.
struct TRateCode {
    int rate;
    speed_t code;
};
constexpr TRateCode kRateCodes[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},
    {150, B150},       {200, B200},       {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},
    // Fast USB adapters: without these a request for 921600 or 1 Mbaud would
    // silently run the line at 9600.
    {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
    {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

using TClock = std::chrono::steady_clock;

// A failure that means the device is gone or unusable, as opposed to a
// momentary "try again".
bool isHardFailure(int error)
{
    return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

} // namespace

TBlockSerial::~TBlockSerial()
{
    Close();
}

unsigned TBlockSerial::speedCode(int rate)
{
    for (const auto &entry : kRateCodes)
        if (entry.rate == rate)
            return entry.code;
    return B9600;
}

unsigned TBlockSerial::controlFlags(int rate, int dataBits, char parity, int stopBits)
{
    unsigned flags = speedCode(rate) | CREAD | CLOCAL;
    switch (dataBits) {
    case 5: flags |= CS5; break;
    case 6: flags |= CS6; break;
    case 7: flags |= CS7; break;
    default: flags |= CS8; break;
    }
    if (parity == 'O')
        flags |= PARENB | PARODD;
    else if (parity == 'E')
        flags |= PARENB;
    if (stopBits == 2)
        flags |= CSTOPB;
    return flags;
}

void TBlockSerial::Open(const std::string &path)
{
    Close();
    // O_NONBLOCK keeps open() from waiting for carrier on a modem line; all
    // waiting is done with select afterwards.  O_CLOEXEC keeps the port out of
    // child processes (the PropBasic compiler, pre-compile commands).
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        throw TSerialError("Port not open", errno);
    // Terminals and modem managers announce their claim with an exclusive
    // flock (others with TIOCEXCL, which makes the open above fail with
    // EBUSY). Two users of a serial line garble each other's bytes, so a held
    // claim refuses the port. Several opens inside qon share the lock.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        throw TSerialError("Port not open", EBUSY);
    }
    m_fd = fd;
    m_device = path;
    m_lastError = 0;
}

void TBlockSerial::Close()
{
    if (m_fd < 0)
        return;
    ::fsync(m_fd);
    ::close(m_fd);
    m_fd = -1;
    m_device.clear();
}

bool TBlockSerial::Configure(int rate, int dataBits, char parity, int stopBits, bool, bool)
{
    if (m_fd < 0)
        return false;
    termios settings{}; // all zero: no processing, VMIN = VTIME = 0
    settings.c_cflag = controlFlags(rate, dataBits, parity, stopBits);
    cfsetispeed(&settings, speedCode(rate));
    cfsetospeed(&settings, speedCode(rate));
    ::tcflush(m_fd, TCIOFLUSH);
    if (::tcsetattr(m_fd, TCSANOW, &settings) != 0) {
        noteFailure(errno);
        return false;
    }
    m_rate = rate > 0 ? rate : 9600;
    return true;
}

bool TBlockSerial::waitReady(bool forWrite, int timeoutMs) const
{
    if (m_fd < 0 || m_fd >= FD_SETSIZE)
        return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(m_fd, &set);
    timeval tv{};
    if (timeoutMs > 0) {
        tv.tv_sec = timeoutMs / 1000;
        tv.tv_usec = (timeoutMs % 1000) * 1000;
    }
    int ready = forWrite ? ::select(m_fd + 1, nullptr, &set, nullptr, &tv)
                         : ::select(m_fd + 1, &set, nullptr, nullptr, &tv);
    return ready > 0;
}

void TBlockSerial::noteFailure(int error)
{
    if (error != 0)
        m_lastError = error;
}

void TBlockSerial::SendByte(std::uint8_t byte)
{
    if (!waitReady(true, 50))
        return;
    if (::write(m_fd, &byte, 1) < 0 && isHardFailure(errno))
        noteFailure(errno);
}

void TBlockSerial::SendString(const std::string &bytes)
{
    if (m_fd < 0)
        return;
    // Time for the bytes to leave at the configured rate, twice over, plus a
    // second: a peer that takes longer has stopped reading.
    auto budget = std::chrono::milliseconds(
        static_cast<long long>(bytes.size()) * 10 * 1000 * 2 / m_rate + 1000);
    auto deadline = TClock::now() + budget;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && isHardFailure(errno)) {
            noteFailure(errno);
            return;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0) {
            noteFailure(ETIMEDOUT);
            return;
        }
        waitReady(true, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
}

void TBlockSerial::Drain()
{
    if (m_fd >= 0 && ::tcdrain(m_fd) != 0)
        noteFailure(errno);
}

void TBlockSerial::Purge()
{
    if (m_fd >= 0)
        ::tcflush(m_fd, TCIOFLUSH);
}

std::uint8_t TBlockSerial::RecvByte(int timeoutMs)
{
    std::string got = RecvBlock(1, timeoutMs);
    return got.empty() ? 0 : static_cast<std::uint8_t>(got[0]);
}

std::string TBlockSerial::RecvBlock(int count, int timeoutMs)
{
    if (count <= 0 || !waitReady(false, timeoutMs))
        return {};
    std::string buffer(static_cast<std::size_t>(count), '\0');
    ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
    if (n <= 0) {
        // Readable but nothing to read: the other end hung up.
        if (n < 0 && isHardFailure(errno))
            noteFailure(errno);
        else if (n == 0)
            noteFailure(EIO);
        return {};
    }
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

void TBlockSerial::SetDTR(bool on)
{
    if (m_fd < 0)
        return;
    int bits = TIOCM_DTR;
    if (::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        // Pseudo-terminals and some adapters have no modem lines; that is
        // not a failure of the port.
        if (errno != ENOTTY && errno != EINVAL)
            noteFailure(errno);
    }
}
