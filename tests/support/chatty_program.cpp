#include "chatty_program.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

TChattyProgram::TChattyProgram(int masterFd) : m_fd(masterFd), m_thread([this] { run(); }) {}

TChattyProgram::~TChattyProgram() { stop(); }

void TChattyProgram::say(const std::string &bytes)
{
    std::lock_guard guard(m_lock);
    m_queue.push_back(bytes);
}

void TChattyProgram::chatter(bool on, int intervalMs)
{
    std::lock_guard guard(m_lock);
    m_chatter = on;
    m_intervalMs = intervalMs;
}

int TChattyProgram::ticks() const
{
    std::lock_guard guard(m_lock);
    return m_ticks;
}

bool TChattyProgram::idle() const
{
    std::lock_guard guard(m_lock);
    return m_queue.empty() && !m_writing;
}

std::string TChattyProgram::received() const
{
    std::lock_guard guard(m_lock);
    return m_received;
}

void TChattyProgram::stop()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    if (m_thread.joinable())
        m_thread.join();
}

void TChattyProgram::run()
{
    auto lastTick = std::chrono::steady_clock::now();
    for (;;) {
        std::string next;
        {
            std::lock_guard guard(m_lock);
            if (m_stop)
                return;
            if (!m_queue.empty()) {
                next = std::move(m_queue.front());
                m_queue.pop_front();
                m_writing = true;
            } else if (m_chatter &&
                       std::chrono::steady_clock::now() - lastTick >= std::chrono::milliseconds(m_intervalMs)) {
                next = "tick " + std::to_string(++m_ticks) + "\r\n";
                lastTick = std::chrono::steady_clock::now();
            }
        }
        if (!next.empty())
            writeAll(next);
        {
            std::lock_guard guard(m_lock);
            m_writing = false;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
            char buffer[1024];
            ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard guard(m_lock);
                m_received.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
}

void TChattyProgram::writeAll(const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return;
        // The terminal may not read for a while (a test busy elsewhere): wait
        // for room until told to stop, never drop output.
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
        {
            std::lock_guard guard(m_lock);
            if (m_stop)
                return;
        }
    }
}
