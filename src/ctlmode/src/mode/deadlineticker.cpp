/*
 * Turns a PeriodicWake timer into handler calls on the owning thread's event loop. start() builds
 * a TickSchedule, arms the wake at its origin and period, and watches the wake's handle with the
 * platform's notifier. Each activation takes the expirations that passed, advances the schedule by
 * them, records lateness and gaps in TickStats when any are given, and hands the handler the
 * served deadline's time since the first one. stop() disables and releases the notifier and stops
 * the wake, but keeps the schedule, so nextDeadlineNs() still answers.
 */
#include "ctlmode/src/mode/deadlineticker.h"

#if defined(_WIN32)
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ctlmode/src/mode/tickstats.h"
#include "manager/applog.h"

namespace {

// Shared by every ticker in the process. onExpired() takes it with exchange, so each
// delayNextTick() stalls a single tick.
std::atomic<int> s_delayNextTickMs{0};

// The event loop's watcher of the wake timer's handle.
#if defined(_WIN32)
using WakeNotifier = QWinEventNotifier;
WakeNotifier* watch(std::intptr_t handle, QObject* parent) {
    return new QWinEventNotifier(reinterpret_cast<Qt::HANDLE>(handle), parent);
}
#else
using WakeNotifier = QSocketNotifier;
WakeNotifier* watch(std::intptr_t handle, QObject* parent) {
    return new QSocketNotifier(int(handle), QSocketNotifier::Read, parent);
}
#endif

int64_t monotonicNs() {
    return PeriodicWake::nowNs();
}

}  // namespace

TickSchedule TickSchedule::starting(int64_t nowNs, int64_t periodNs, int64_t continueAtNs) {
    // The origin lies one period before the first deadline, so deadline 1 is firstNs. For example,
    // now 1000 with period 10 gives 1010, 1020, and so on; continuing at 5000 gives origin 4990
    // and deadlines 5000, 5010, and so on.
    const int64_t firstNs = continueAtNs > 0 ? continueAtNs : nowNs + periodNs;
    return {firstNs - periodNs, periodNs, 0};
}

TickSchedule::Served TickSchedule::serve(uint64_t count) {
    const int64_t dueNs = nextNs();
    // For example, passed 2 and count 3 give dueNs at deadline 3 and serve deadline 5; passed
    // becomes 5.
    passed += count;
    return {dueNs, deadlineNs(passed)};
}

DeadlineTicker::DeadlineTicker(QObject* parent) : QObject(parent) {}

DeadlineTicker::~DeadlineTicker() {
    stop();
}

bool DeadlineTicker::start(int periodMs, Handler handler, TickStats* stats, int64_t continueAtNs) {
    stop();
    // The reset comes before the period check, so a start rejected for its period reports
    // nextDeadlineNs() 0.
    m_schedule = TickSchedule();
    if (periodMs <= 0) {
        APP_LOG(4) << "deadline ticker: period must be above zero";
        return false;
    }
    m_handler = std::move(handler);
    m_stats = stats;
    m_periodMs = periodMs;
    m_schedule = TickSchedule::starting(monotonicNs(), int64_t(periodMs) * 1000000LL, continueAtNs);
    std::string error;
    if (!m_wake.start(m_schedule.originNs, m_schedule.periodNs, error)) {
        APP_LOG(4) << error;
        return false;
    }
    if (m_stats) m_stats->startNs.store(m_schedule.originNs, std::memory_order_relaxed);
    WakeNotifier* notifier = watch(m_wake.handle(), this);
    connect(notifier, &WakeNotifier::activated, this, &DeadlineTicker::onExpired);
    m_notifier = notifier;
    return true;
}

void DeadlineTicker::stop() {
    if (m_notifier) {
        // The notifier is disabled at once and deleted later, because stop() may run inside
        // onExpired(), which this notifier's signal called.
        static_cast<WakeNotifier*>(m_notifier)->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_wake.stop();
}

void DeadlineTicker::delayNextTick(int ms) {
    s_delayNextTickMs = ms;
}

void DeadlineTicker::onExpired() {
    // An activation that arrives after stop() runs no handler.
    if (!m_wake.isActive()) return;
    if (const int stallMs = s_delayNextTickMs.exchange(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    const uint64_t count = m_wake.takeExpirations();
    // A wake-up that saw no deadline pass serves nothing and leaves the schedule as it was.
    if (count == 0) return;
    // Lateness counts from the earliest deadline this wake-up serves, so skipped periods show in it.
    const TickSchedule::Served served = m_schedule.serve(count);
    if (m_stats) {
        const int64_t now = monotonicNs();
        const int64_t late = now - served.dueNs;
        const int64_t origin = m_schedule.originNs;
        const int64_t previous = m_stats->lastTickNs.load(std::memory_order_relaxed);
        // The gap counts from the last tick recorded after this schedule's origin, else from the
        // origin. A tick left in the stats by an earlier schedule therefore does not stretch the
        // first gap.
        const int64_t gap = now - (previous > origin ? previous : origin);
        if (gap > m_stats->maxGapNs.load(std::memory_order_relaxed))
            m_stats->maxGapNs.store(gap, std::memory_order_relaxed);
        m_stats->lastTickNs.store(now, std::memory_order_relaxed);
        m_stats->lastDeadlineNs.store(served.deadlineNs, std::memory_order_relaxed);
        m_stats->ticks.fetch_add(1, std::memory_order_relaxed);
        if (count > 1) m_stats->missed.fetch_add(count - 1, std::memory_order_relaxed);
        if (late > m_stats->maxLatenessNs.load(std::memory_order_relaxed))
            m_stats->maxLatenessNs.store(late, std::memory_order_relaxed);
        // Samples are kept only up to the capacity reserved beforehand, so the vector never grows
        // here.
        if (m_stats->latenessNs.size() < m_stats->latenessNs.capacity()) m_stats->latenessNs.push_back(late);
    }
    // The handler gets passed - 1 periods; for example, with a 10 ms period, serving deadline 3
    // passes 20 ms, even when deadline 2 was missed.
    m_handler(int64_t(m_schedule.passed - 1) * m_periodMs);
}
