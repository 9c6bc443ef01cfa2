#include "ctlmode/src/mode/deadlineticker.h"

#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ctlmode/src/mode/tickstats.h"
#include "manager/applog.h"

namespace {

std::atomic<int> s_delayNextTickMs{0};

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

timespec toTimespec(int64_t ns) {
    timespec ts{};
    ts.tv_sec = time_t(ns / 1000000000LL);
    ts.tv_nsec = long(ns % 1000000000LL);
    return ts;
}

}  // namespace

DeadlineTicker::DeadlineTicker(QObject* parent) : QObject(parent) {}

DeadlineTicker::~DeadlineTicker() {
    stop();
}

bool DeadlineTicker::start(int periodMs, Handler handler, TickStats* stats) {
    stop();
    if (periodMs <= 0) {
        APP_LOG(4) << "deadline ticker: period must be above zero";
        return false;
    }
    // The kernel may defer a wake-up of this thread by its timer slack (50 us by default); a 1 ms
    // schedule wants it small. Affects only the calling thread, the worker that owns this ticker.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        APP_LOG(4) << "failed to timerfd_create: " << std::strerror(errno);
        return false;
    }
    m_handler = std::move(handler);
    m_stats = stats;
    m_periodMs = periodMs;
    m_periodNs = int64_t(periodMs) * 1000000LL;
    m_expirations = 0;
    m_startNs = monotonicNs();

    itimerspec spec{};
    spec.it_value = toTimespec(m_startNs + m_periodNs);
    spec.it_interval = toTimespec(m_periodNs);
    if (timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
        APP_LOG(4) << "failed to timerfd_settime: " << std::strerror(errno);
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    if (m_stats) m_stats->startNs.store(m_startNs, std::memory_order_relaxed);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &DeadlineTicker::onExpired);
    return true;
}

void DeadlineTicker::stop() {
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void DeadlineTicker::delayNextTick(int ms) {
    s_delayNextTickMs = ms;
}

void DeadlineTicker::onExpired() {
    if (m_fd < 0) return;
    if (const int stallMs = s_delayNextTickMs.exchange(0))
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    uint64_t count = 0;
    if (::read(m_fd, &count, sizeof count) != ssize_t(sizeof count) || count == 0) return;
    // Lateness counts from the earliest deadline this wake-up serves, so skipped periods show in it.
    const int64_t dueNs = m_startNs + int64_t(m_expirations + 1) * m_periodNs;
    m_expirations += count;
    const int64_t deadlineNs = m_startNs + int64_t(m_expirations) * m_periodNs;
    if (m_stats) {
        const int64_t now = monotonicNs();
        const int64_t late = now - dueNs;
        m_stats->lastTickNs.store(now, std::memory_order_relaxed);
        m_stats->lastDeadlineNs.store(deadlineNs, std::memory_order_relaxed);
        m_stats->ticks.fetch_add(1, std::memory_order_relaxed);
        if (count > 1) m_stats->missed.fetch_add(count - 1, std::memory_order_relaxed);
        if (late > m_stats->maxLatenessNs.load(std::memory_order_relaxed))
            m_stats->maxLatenessNs.store(late, std::memory_order_relaxed);
        if (m_stats->latenessNs.size() < m_stats->latenessNs.capacity()) m_stats->latenessNs.push_back(late);
    }
    m_handler(int64_t(m_expirations - 1) * m_periodMs);
}
