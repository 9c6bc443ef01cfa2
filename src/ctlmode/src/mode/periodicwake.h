#pragma once
// The operating-system part of DeadlineTicker: a timer that expires on absolute deadlines of the
// monotonic clock and that a thread's event loop can watch. Qt-free, one body per system:
// periodicwake_linux.cpp (a timerfd) and periodicwake_win.cpp (a waitable timer).

#include <cstdint>
#include <string>

class PeriodicWake {
public:
    PeriodicWake() = default;
    ~PeriodicWake();
    PeriodicWake(const PeriodicWake&) = delete;
    PeriodicWake& operator=(const PeriodicWake&) = delete;

    // The monotonic clock the deadlines are on, in nanoseconds.
    static int64_t nowNs();

    // Arms the timer: deadline k (k = 1, 2, ...) is startNs + k * periodNs. Also asks the system for
    // wake-ups close to the deadline on the calling thread, the one that will watch the timer. False with
    // the reason in `error` when the timer cannot be created.
    bool start(int64_t startNs, int64_t periodNs, std::string& error);
    void stop();
    bool isActive() const { return m_handle != kNone; }

    // What the event loop watches: a file descriptor that turns readable (Linux), or an event handle that
    // is signalled (Windows), when a deadline passes.
    std::intptr_t handle() const { return m_handle; }

    // The number of deadlines passed since the previous call (0 when the wake-up was not for one), and
    // the timer ready for the next deadline.
    uint64_t takeExpirations();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_handle = kNone;
    int64_t m_startNs = 0;
    int64_t m_periodNs = 0;
    uint64_t m_taken = 0;  // deadlines reported so far (used where the system does not count them)
};
