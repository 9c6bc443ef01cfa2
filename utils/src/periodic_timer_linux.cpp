#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "periodic_timer.h"
#include "tk_log/LOG_Helper.h"

namespace {
using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC; waits on it use absolute deadlines
constexpr std::chrono::milliseconds kCatchUpLimit{100};
}  // namespace

PeriodicTimer::PeriodicTimer(unsigned int id, unsigned int periodMs, std::function<void()> fn)
    : m_id(id), m_periodMs(periodMs), m_fn(std::move(fn)), m_thread([this] { run(); }) {}

PeriodicTimer::~PeriodicTimer() {
    requestStop();
    if (!m_thread.joinable()) return;
    if (onOwnThread())
        m_thread.detach();
    else
        m_thread.join();
}

void PeriodicTimer::requestStop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
}

void PeriodicTimer::join() {
    if (m_thread.joinable()) m_thread.join();
}

std::uint64_t PeriodicTimer::missedTicks() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_missed;
}

void PeriodicTimer::callFunction() {
    const char* what = nullptr;
    std::string text;
    try {
        if (m_fn) m_fn();
        return;
    } catch (const std::exception& e) {
        text = e.what();
        what = text.c_str();
    } catch (...) {
        what = "unknown exception";
    }
    // Logged on the first throw and then every 1000th, so a function that always throws cannot flood
    // the log.
    ++m_throws;
    if (m_throws == 1 || m_throws % 1000 == 0) {
        LOG_Helper("utils", 4, __FILE__, __LINE__).getSS()
            << "timer function threw: " << what << " timerId:" << m_id << " (" << m_throws << " so far)";
    }
}

void PeriodicTimer::run() {
    // Wake-ups as close to the deadline as the kernel allows (the default slack is 50 us).
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(m_periodMs));
    // A tick up to this far behind still runs, at once; beyond it the lost ticks are skipped.
    const auto catchUpLimit = std::max<Clock::duration>(period, kCatchUpLimit);
    auto deadline = Clock::now() + period;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_wake.wait_until(lock, deadline, [this] { return m_stop; })) break;
        lock.unlock();
        callFunction();
        deadline += period;
        const auto now = Clock::now();
        lock.lock();
        if (now - deadline >= catchUpLimit) {
            // Too far behind: skip the lost ticks but stay on the original schedule.
            const auto lost = (now - deadline) / period;
            deadline += lost * period;
            m_missed += static_cast<std::uint64_t>(lost);
        }
    }
    m_finished = true;
}
