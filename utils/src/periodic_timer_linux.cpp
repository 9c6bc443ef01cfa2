// Each timer runs on a thread of its own that sleeps until its next absolute deadline.
#include <sys/prctl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "periodic_timer.h"

using periodic_timer_detail::Clock;

struct PeriodicTimer::State {
    State(unsigned int id, unsigned int periodMs, std::function<void()> fn)
        : id(id), periodMs(periodMs), fn(std::move(fn)) {}
    void run();

    const unsigned int id;
    const unsigned int periodMs;
    std::function<void()> fn;  // only used on the timer thread
    mutable std::mutex lock;   // guards stop, missed
    std::condition_variable wake;
    bool stop = false;
    std::uint64_t missed = 0;
    std::uint64_t throws = 0;  // only used on the timer thread
    std::atomic<bool> finished{false};
    std::thread thread;
};

void PeriodicTimer::State::run() {
    // Wake-ups as close to the deadline as the kernel allows (the default slack is 50 us).
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    periodic_timer_detail::TickSchedule schedule(periodMs, Clock::now());
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        if (wake.wait_until(guard, schedule.next(), [this] { return stop; })) break;
        guard.unlock();
        periodic_timer_detail::callLogged(fn, id, throws);
        const auto now = Clock::now();
        guard.lock();
        missed += schedule.advance(now);
    }
    finished = true;
}

PeriodicTimer::PeriodicTimer(unsigned int id, unsigned int periodMs, std::function<void()> fn)
    : m_state(std::make_shared<State>(id, periodMs, std::move(fn))) {
    // The thread holds the state too, so a timer whose own function destroys it can finish its call.
    m_state->thread = std::thread([state = m_state] { state->run(); });
}

PeriodicTimer::~PeriodicTimer() {
    requestStop();
    if (!m_state->thread.joinable()) return;
    if (onOwnThread())
        m_state->thread.detach();
    else
        m_state->thread.join();
}

void PeriodicTimer::requestStop() {
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
}

void PeriodicTimer::join() {
    if (m_state->thread.joinable()) m_state->thread.join();
}

bool PeriodicTimer::onOwnThread() const {
    return std::this_thread::get_id() == m_state->thread.get_id();
}

bool PeriodicTimer::finished() const {
    return m_state->finished.load();
}

std::uint64_t PeriodicTimer::missedTicks() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->missed;
}
