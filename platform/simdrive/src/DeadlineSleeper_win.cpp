#include <windows.h>

#include <thread>

#include "DeadlineSleeper.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace simdrive {

struct DeadlineSleeper::Timer {
    HANDLE handle = nullptr;
};

DeadlineSleeper::DeadlineSleeper() : m_timer(std::make_unique<Timer>()) {
    // High resolution where the system has it (Windows 10 1803 on), an ordinary waitable timer elsewhere.
    m_timer->handle =
        ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!m_timer->handle) m_timer->handle = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
}

DeadlineSleeper::~DeadlineSleeper() {
    if (m_timer->handle) ::CloseHandle(m_timer->handle);
}

void DeadlineSleeper::sleepUntil(Clock::time_point deadline) {
    // Waitable timers count absolute times on the wall clock, which may jump: the wait is set relative
    // to now, from the deadline of the monotonic clock, and repeated until that deadline has passed.
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return;
        const long long ticks100ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() / 100;
        LARGE_INTEGER due;
        due.QuadPart = -(ticks100ns > 0 ? ticks100ns : 1);  // negative: relative
        if (!m_timer->handle || !::SetWaitableTimer(m_timer->handle, &due, 0, nullptr, nullptr, FALSE) ||
            ::WaitForSingleObject(m_timer->handle, INFINITE) != WAIT_OBJECT_0) {
            std::this_thread::sleep_until(deadline);
            return;
        }
    }
}

}  // namespace simdrive
