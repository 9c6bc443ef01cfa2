#include "StepThread.h"

#include "DeadlineSleeper.h"

namespace simdrive {

namespace {
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               DeadlineSleeper::Clock::now().time_since_epoch())
        .count();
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
    DeadlineSleeper sleeper;
    int64_t deadline = nowNs();
    while (m_running.load(std::memory_order_relaxed)) {
        deadline += period;
        sleeper.sleepUntil(
            DeadlineSleeper::Clock::time_point(std::chrono::duration_cast<DeadlineSleeper::Clock::duration>(
                std::chrono::nanoseconds(deadline))));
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
