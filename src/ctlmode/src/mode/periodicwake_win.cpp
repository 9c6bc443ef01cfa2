// A one-shot waitable timer, set anew after every wake-up for the next deadline of the monotonic clock.
// (A waitable timer's own absolute times are on the wall clock, which may jump; relative waits computed
// from the monotonic deadlines keep the schedule.)
#include <windows.h>

#include <chrono>

#include "ctlmode/src/mode/periodicwake.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

HANDLE toHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// Sets the timer to expire at `deadlineNs`; at once when that has passed.
bool arm(HANDLE timer, int64_t deadlineNs) {
    const int64_t left = deadlineNs - PeriodicWake::nowNs();
    LARGE_INTEGER due;
    due.QuadPart = -(left > 100 ? left / 100 : 1);  // negative: relative, in 100 ns units
    return ::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != 0;
}

}  // namespace

PeriodicWake::~PeriodicWake() {
    stop();
}

int64_t PeriodicWake::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool PeriodicWake::start(int64_t startNs, int64_t periodNs, std::string& error) {
    stop();
    // A synchronisation timer (auto-reset): the event loop's wait on it resets it. High resolution where
    // the system has it (Windows 10 1803 on).
    HANDLE timer =
        ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer) timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (!timer) {
        error = "failed to CreateWaitableTimerEx: system error " + std::to_string(::GetLastError());
        return false;
    }
    if (!arm(timer, startNs + periodNs)) {
        error = "failed to SetWaitableTimer: system error " + std::to_string(::GetLastError());
        ::CloseHandle(timer);
        return false;
    }
    m_handle = reinterpret_cast<std::intptr_t>(timer);
    m_startNs = startNs;
    m_periodNs = periodNs;
    m_taken = 0;
    return true;
}

void PeriodicWake::stop() {
    if (m_handle != kNone) {
        ::CancelWaitableTimer(toHandle(m_handle));
        ::CloseHandle(toHandle(m_handle));
    }
    m_handle = kNone;
}

uint64_t PeriodicWake::takeExpirations() {
    if (m_handle == kNone) return 0;
    const int64_t elapsed = nowNs() - m_startNs;
    const uint64_t passed = elapsed > 0 ? uint64_t(elapsed / m_periodNs) : 0;
    const uint64_t count = passed > m_taken ? passed - m_taken : 0;
    m_taken += count;
    arm(toHandle(m_handle), m_startNs + int64_t(m_taken + 1) * m_periodNs);
    return count;
}
