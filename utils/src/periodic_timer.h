#pragma once
// One periodic timer on a thread of its own, ticking on absolute deadlines of the monotonic clock.
// Implementation for Linux in periodic_timer_linux.cpp.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class PeriodicTimer {
public:
    // Starts the thread; throws std::system_error when it cannot be started. `fn` is called every
    // `periodMs` milliseconds from one period after the start on. `id` only names the timer in the log.
    PeriodicTimer(unsigned int id, unsigned int periodMs, std::function<void()> fn);
    // Stops and waits for the thread, unless called on the timer's own thread (then detaches it).
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // After this returns no further call of the function begins; one under way may still run.
    void requestStop();
    // Waits until the thread has ended. Must not be called on the timer's own thread.
    void join();
    bool onOwnThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // True once the thread has left the tick loop for good (joining it then takes no wait).
    bool finished() const { return m_finished.load(); }
    // Ticks skipped because more than a whole period had been lost.
    std::uint64_t missedTicks() const;

private:
    void run();
    void callFunction();

    const unsigned int m_id;
    const unsigned int m_periodMs;
    std::function<void()> m_fn;  // only used on the timer thread
    mutable std::mutex m_lock;   // guards m_stop, m_missed
    std::condition_variable m_wake;
    bool m_stop = false;
    std::uint64_t m_missed = 0;
    std::uint64_t m_throws = 0;  // only used on the timer thread
    std::atomic<bool> m_finished{false};
    std::thread m_thread;  // last member: started once everything above exists
};
