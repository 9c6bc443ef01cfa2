#pragma once
// One periodic timer ticking on absolute deadlines of the monotonic clock. One implementation per
// system: periodic_timer_linux.cpp (a thread of its own per timer) and periodic_timer_win.cpp (the
// system's multimedia timer service); periodic_timer.cpp holds what both share.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class PeriodicTimer {
public:
    // Starts ticking; throws std::system_error when the timer cannot be created. `fn` is called every
    // `periodMs` milliseconds from one period after the start on. `id` names the timer in the log and is
    // unique in the process.
    PeriodicTimer(unsigned int id, unsigned int periodMs, std::function<void()> fn);
    // Stops, and waits for a call under way unless it is called from inside that very call.
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // After this returns no further call of the function begins; one under way may still run.
    void requestStop();
    // Waits until a call under way has returned. Must not be called from inside the function.
    void join();
    // True when the calling thread is inside this timer's function.
    bool onOwnThread() const;
    // True once stopped and no call is under way any more (joining then takes no wait).
    bool finished() const;
    // Ticks skipped because more than the catch-up window had been lost.
    std::uint64_t missedTicks() const;

    struct State;  // what the ticks touch; each system's implementation defines it

private:
    std::shared_ptr<State> m_state;
};

namespace periodic_timer_detail {

using Clock = std::chrono::steady_clock;

// The schedule of one timer: deadline k is start + k * period, whatever the calls cost.
class TickSchedule {
public:
    TickSchedule(unsigned int periodMs, Clock::time_point start);
    Clock::time_point next() const { return m_deadline; }
    // After a call: moves on to the next deadline. A tick up to the catch-up window behind (100 ms, or
    // one period when longer) still runs, at once; beyond it the lost ticks are skipped and counted, and
    // the schedule stays on its original grid. Returns how many were skipped.
    std::uint64_t advance(Clock::time_point now);

private:
    Clock::duration m_period;
    Clock::duration m_catchUpLimit;
    Clock::time_point m_deadline;
};

// Calls `fn`. What it throws is logged (tag "utils", level 4) on the first throw and then on every
// 1000th, counted in `throws`, so a function that always throws cannot flood the log.
void callLogged(const std::function<void()>& fn, unsigned int id, std::uint64_t& throws);

}  // namespace periodic_timer_detail
