/*
 * Code both timer implementations share: a schedule that keeps each deadline on a fixed grid from
 * the start and skips ticks when too far behind, and a wrapper that calls the timer function,
 * catching what it throws and logging only a few of those throws.
 */
#include "periodic_timer.h"

#include <algorithm>
#include <exception>
#include <string>

#include "tk_log/LOG_Helper.h"

namespace periodic_timer_detail {

namespace {
constexpr std::chrono::milliseconds kCatchUpLimit{100};
}  // namespace

TickSchedule::TickSchedule(unsigned int periodMs, Clock::time_point start)
    : m_period(std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(periodMs))),
      m_catchUpLimit(std::max<Clock::duration>(m_period, kCatchUpLimit)),
      m_deadline(start + m_period) {}

std::uint64_t TickSchedule::advance(Clock::time_point now) {
    m_deadline += m_period;
    if (now - m_deadline < m_catchUpLimit) return 0;
    // Too far behind: skip the lost ticks but stay on the original schedule.
    const auto lost = (now - m_deadline) / m_period;
    // Example: 10 ms period, 100 ms window, 250 ms behind: 25 ticks skipped, and the next deadline
    // is due at once.
    m_deadline += lost * m_period;
    return static_cast<std::uint64_t>(lost);
}

void callLogged(const std::function<void()>& fn, unsigned int id, std::uint64_t& throws) {
    const char* what = nullptr;
    std::string text;
    try {
        if (fn) fn();
        return;
    } catch (const std::exception& e) {
        text = e.what();
        // The message is copied because the exception object ends with the handler, before it is
        // logged.
        what = text.c_str();
    } catch (...) {
        what = "unknown exception";
    }
    ++throws;
    if (throws == 1 || throws % 1000 == 0) {
        LOG_Helper("utils", 4, __FILE__, __LINE__).getSS()
            << "timer function threw: " << what << " timerId:" << id << " (" << throws << " so far)";
    }
}

}  // namespace periodic_timer_detail
