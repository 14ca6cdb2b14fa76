// A stand-in for a program running on the chip that talks a lot: on its own
// thread it writes queued output to a pseudo-terminal's master side, keeps
// chattering "tick N" lines when asked to, and collects every byte the
// terminal sends it. Tests of the terminal window use it against a TPty.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class TChattyProgram {
public:
    // `masterFd` stays owned by the caller and must outlive stop().
    explicit TChattyProgram(int masterFd);
    ~TChattyProgram();
    TChattyProgram(const TChattyProgram &) = delete;
    TChattyProgram &operator=(const TChattyProgram &) = delete;

    // Queues output; pieces are written in order, each with one write call
    // when the line takes it (so a piece usually arrives as one chunk).
    void say(const std::string &bytes);
    // Starts or stops "tick N\r\n" lines every `intervalMs` while nothing is queued.
    void chatter(bool on, int intervalMs = 5);
    int ticks() const;
    // True once everything queued has been written.
    bool idle() const;
    // Everything read from the terminal so far.
    std::string received() const;
    // Ends the thread; nothing is written or read afterwards.
    void stop();

private:
    void run();
    void writeAll(const std::string &bytes);

    int m_fd;
    mutable std::mutex m_lock;
    std::deque<std::string> m_queue;
    bool m_writing = false;
    bool m_stop = false;
    bool m_chatter = false;
    int m_intervalMs = 5;
    int m_ticks = 0;
    std::string m_received;
    std::thread m_thread;
};
