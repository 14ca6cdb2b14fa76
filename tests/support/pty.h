// A pseudo-terminal pair for tests of code that talks to a serial device.
//
// The code under test opens slavePath() like any serial device node; the
// test (or a simulated device) reads and writes the master side.  The pair
// keeps a slave descriptor of its own, in raw mode, so that the code under
// test may close and reopen the device without the master seeing a hang-up;
// hangUp() closes the master, which is what a device pulled from its socket
// looks like to the slave side (reads and writes fail with EIO).
#pragma once

#include <string>

class TPty {
public:
    TPty();
    ~TPty();
    TPty(const TPty &) = delete;
    TPty &operator=(const TPty &) = delete;

    const std::string &slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // In packet mode every master read starts with a control byte: 0 before
    // data, otherwise TIOCPKT_* flags (a flush on the slave side shows up as
    // TIOCPKT_FLUSHREAD / TIOCPKT_FLUSHWRITE).
    void setPacketMode(bool on);

    // Writes all bytes to the master (they arrive as input on the slave).
    bool writeMaster(const std::string &bytes);
    // What the master receives within `timeoutMs` (one read; empty when
    // nothing came).  Not for packet mode.
    std::string readMaster(int timeoutMs);
    // Collects master input until `count` bytes or `timeoutMs` have passed.
    std::string readMasterExactly(std::size_t count, int timeoutMs);

    // Closes the master: the slave side sees a hang-up.
    void hangUp();
    bool isHungUp() const { return m_master < 0; }

private:
    int m_master = -1;
    int m_slaveHold = -1;
    std::string m_slavePath;
};

// Another program's claim on a device, as terminals such as picocom take it: an
// exclusive flock on its own descriptor, held while the object lives.
class TExclusiveClaim {
public:
    explicit TExclusiveClaim(const std::string &path);
    ~TExclusiveClaim();
    TExclusiveClaim(const TExclusiveClaim &) = delete;
    TExclusiveClaim &operator=(const TExclusiveClaim &) = delete;

private:
    int m_fd = -1;
};
