#include "StepThread.h"

#include <time.h>

#include <cerrno>

namespace simdrive {

namespace {
int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

StepThread::StepThread(uint32_t periodUs, std::function<void(uint32_t)> fn)
    : m_periodUs(periodUs ? periodUs : 1000), m_fn(std::move(fn)) {
    m_thread = std::thread([this] { run(); });
}

StepThread::~StepThread() {
    stop();
}

void StepThread::stop() {
    m_running = false;
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

void StepThread::run() {
    const int64_t period = int64_t(m_periodUs) * 1000;
    int64_t deadline = nowNs();
    while (m_running.load(std::memory_order_relaxed)) {
        deadline += period;
        timespec ts{time_t(deadline / 1000000000), long(deadline % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        if (!m_running.load(std::memory_order_relaxed)) break;
        uint32_t due = 1;
        const int64_t late = nowNs() - deadline;
        if (late >= period) {
            int64_t extra = late / period;
            m_missed += uint64_t(extra);
            if (extra > kMaxCatchUp) {
                deadline += (extra - kMaxCatchUp) * period;
                extra = kMaxCatchUp;
            }
            deadline += extra * period;
            due += uint32_t(extra);
        }
        m_fn(due);
    }
}

}  // namespace simdrive
