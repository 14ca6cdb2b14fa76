#include "SimDevice.h"

#include "SimBootRom.h"
#include "SimChip.h"
#include "SimUart.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kResetGrace = std::chrono::milliseconds(150);
constexpr auto kDownloadHold = std::chrono::milliseconds(1000);
// A boot loader session that the host leaves this long is given up, as the
// chip's loader gives up and boots the EEPROM.
constexpr auto kSessionTimeout = std::chrono::milliseconds(500);
// At most this much simulated time per turn of the loop, so input and output
// keep flowing while a slow program catches up.
constexpr double kSliceSeconds = 0.01;
// Further behind real time than this, the simulation stops trying to catch up.
constexpr double kMaxLagSeconds = 0.2;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::uint32_t baudOf(speed_t code)
{
    struct TRate { speed_t code; std::uint32_t baud; };
    static const TRate rates[] = {
        {B300, 300}, {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
        {B921600, 921600}, {B1000000, 1000000}, {B2000000, 2000000}, {B3000000, 3000000},
    };
    for (const TRate &r : rates)
        if (r.code == code)
            return r.baud;
    return 0;
}

} // namespace

// The device thread's state: everything here belongs to that thread.
class TSimDevice::TLoop {
public:
    explicit TLoop(TSimDevice &device) : m_device(device), m_uart(m_chip) {}
    void run();

private:
    void readLine(int timeoutMs);
    void onFlush();
    void onBytes(std::string_view bytes);
    void toBootRom(std::string_view bytes);
    void startProgram(const std::vector<std::uint8_t> &image);
    void bootEeprom();
    void advance();
    void publish();
    void write(std::string_view bytes);
    void readBaud();

    TSimDevice &m_device;
    TSimChip m_chip;
    TSimUart m_uart;
    TSimBootRom m_rom;
    bool m_running = false;
    bool m_paused = false;
    Clock::time_point m_resetAt = Clock::now();
    Clock::time_point m_lastHostByte = Clock::now();
    bool m_resetPending = false;  // idle after a reset: boot the EEPROM unless a loader talks
    std::size_t m_prefixMatched = 0; // bytes of the handshake prefix seen while running
    Clock::time_point m_wallBase;
    double m_simBase = 0;
    Clock::time_point m_speedAt = Clock::now();
    double m_speedSeconds = 0;
    double m_speed = 0;
    Clock::time_point m_publishedAt;
};

void TSimDevice::TLoop::write(std::string_view bytes)
{
    // Non-blocking: with nobody reading, output is lost as on a real line.
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_device.m_master, bytes.data(), bytes.size());
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TSimDevice::TLoop::readBaud()
{
    termios settings{};
    if (::tcgetattr(m_device.m_master, &settings) == 0)
        if (const std::uint32_t baud = baudOf(cfgetospeed(&settings)))
            m_uart.setBaud(baud);
}

void TSimDevice::TLoop::startProgram(const std::vector<std::uint8_t> &image)
{
    std::string error;
    m_running = m_chip.boot(image, error);
    m_uart.reset();
    // A downloaded program waits for the terminal that reopens the line after
    // the download (its configure flushes the line, and 150 ms later the program
    // starts), or a second when none comes, so that it is heard from its start.
    m_paused = true;
    m_resetAt = Clock::now() + kDownloadHold - kResetGrace;
    m_prefixMatched = 0;
    m_wallBase = Clock::now();
    m_simBase = 0;
    m_speedAt = Clock::now();
    m_speedSeconds = 0;
}

// As the chip does after a reset that no loader follows: the program in the
// EEPROM starts, when there is one.
void TSimDevice::TLoop::bootEeprom()
{
    m_rom.reset();
    m_resetPending = false;
    if (m_rom.eeprom()[6] != 0xFF)
        startProgram(m_rom.eeprom());
    else
        m_chip.reset();
}

void TSimDevice::TLoop::onFlush()
{
    readBaud();
    if (m_running) {
        m_paused = true;
    } else {
        m_rom.reset();
        m_resetPending = true;
    }
    m_resetAt = Clock::now();
}

void TSimDevice::TLoop::toBootRom(std::string_view bytes)
{
    write(m_rom.receive(bytes));
    switch (m_rom.takeOutcome()) {
    case TSimBootRom::TOutcome::Run: startProgram(m_rom.ram()); break;
    case TSimBootRom::TOutcome::Stop: m_chip.reset(); break;
    case TSimBootRom::TOutcome::None: break;
    }
}

// While a program runs, the loader's handshake (after a reset that a real chip
// would have seen on DTR) hands the line back to the boot loader; everything else
// goes to the program's receive pin.
void TSimDevice::TLoop::onBytes(std::string_view bytes)
{
    m_lastHostByte = Clock::now();
    if (!m_running) {
        m_resetPending = false;
        toBootRom(bytes);
        return;
    }
    const std::string &prefix = TSimBootRom::handshakePrefix();
    std::string forProgram;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != prefix[m_prefixMatched] && m_prefixMatched > 0) {
            // Not the handshake after all: what was held goes to the program, and
            // this byte may start the handshake itself.
            forProgram += prefix.substr(0, m_prefixMatched);
            m_prefixMatched = 0;
        }
        if (bytes[i] == prefix[m_prefixMatched]) {
            if (++m_prefixMatched < prefix.size())
                continue;
            m_running = false;
            m_chip.reset();
            m_rom.reset();
            m_prefixMatched = 0;
            toBootRom(prefix);
            toBootRom(bytes.substr(i + 1));
            return;
        }
        forProgram += bytes[i];
    }
    if (!forProgram.empty()) {
        m_paused = false;
        m_uart.send(forProgram);
    }
}

void TSimDevice::TLoop::readLine(int timeoutMs)
{
    pollfd fd{m_device.m_master, POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0 || !(fd.revents & POLLIN))
        return;
    char buffer[4096];
    const ssize_t n = ::read(m_device.m_master, buffer, sizeof buffer);
    if (n <= 0)
        return;
    // Packet mode: a control byte leads every read.
    if (buffer[0] != TIOCPKT_DATA) {
        if (buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE))
            onFlush();
        return;
    }
    onBytes(std::string_view(buffer + 1, static_cast<std::size_t>(n - 1)));
}

// Keeps simulated time in step with real time, as far as the host allows.
void TSimDevice::TLoop::advance()
{
    double target = m_simBase + secondsSince(m_wallBase);
    if (target - m_chip.seconds() > kMaxLagSeconds) {
        m_simBase = m_chip.seconds();
        m_wallBase = Clock::now();
        target = m_simBase;
    }
    const double step = std::min(target - m_chip.seconds(), kSliceSeconds);
    if (step > 0) {
        const double before = m_chip.seconds();
        m_uart.runChipUntil(m_chip.clockAfter(step));
        m_speedSeconds += m_chip.seconds() - before;
    }
    write(m_uart.takeOutput());
    if (m_chip.anyCogRunning())
        return;
    m_running = false;
    if (m_chip.rebooted())
        bootEeprom();
}

void TSimDevice::TLoop::publish()
{
    if (secondsSince(m_publishedAt) < 0.02)
        return;
    m_publishedAt = Clock::now();
    const double window = secondsSince(m_speedAt);
    if (window >= 0.5) {
        m_speed = m_speedSeconds / window;
        m_speedSeconds = 0;
        m_speedAt = Clock::now();
    }
    TSimSnapshot s;
    s.running = m_running;
    s.outputs = m_chip.pinOutputs();
    s.directions = m_chip.pinDirections();
    s.levels = m_chip.pinLevels();
    s.cogs = m_chip.runningCogs();
    s.seconds = m_chip.seconds();
    s.speed = m_running && !m_paused ? m_speed : 0;
    s.baud = m_uart.baud();
    std::lock_guard lock(m_device.m_snapshotMutex);
    m_device.m_snapshot = s;
}

void TSimDevice::TLoop::run()
{
    readBaud();
    while (!m_device.m_quit) {
        readLine(m_running && !m_paused ? 1 : 10);
        if (m_device.m_stopRequest.exchange(false) && m_running) {
            m_chip.reset();
            m_running = false;
        }
        if (m_running && m_paused && Clock::now() - m_resetAt > kResetGrace) {
            // A terminal flushes the line before it sets the rate, so the rate
            // read at the flush may be the old one: read it again on resuming.
            readBaud();
            m_paused = false;
            m_prefixMatched = 0;
            m_simBase = m_chip.seconds();
            m_wallBase = Clock::now();
        }
        const bool quiet = Clock::now() - m_lastHostByte > kSessionTimeout;
        if (!m_running && ((m_resetPending && !m_rom.busy() && Clock::now() - m_resetAt > kResetGrace) ||
                           (m_rom.busy() && quiet)))
            bootEeprom();
        if (m_running && !m_paused)
            advance();
        publish();
    }
}

TSimDevice::TSimDevice()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        m_error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        return;
    }
    m_slavePath = ::ptsname(m_master);
    // Holding the slave open keeps the line up while the loader and the terminal
    // close and reopen it.
    m_slaveHold = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    if (m_slaveHold >= 0 && ::tcgetattr(m_slaveHold, &raw) == 0) {
        ::cfmakeraw(&raw);
        cfsetispeed(&raw, B115200);
        cfsetospeed(&raw, B115200);
        ::tcsetattr(m_slaveHold, TCSANOW, &raw);
    }
    int on = 1;
    ::ioctl(m_master, TIOCPKT, &on);
    m_thread = std::thread([this] { TLoop(*this).run(); });
}

TSimDevice::~TSimDevice()
{
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
    if (m_master >= 0)
        ::close(m_master);
}

TSimSnapshot TSimDevice::snapshot() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}
