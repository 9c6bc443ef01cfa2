// Timers on the system's multimedia timer service (timeSetEvent, timeKillEvent). The service calls
// timerProc on its own thread; the timer's deadlines, skipped ticks, the wait for a call under way and
// ids that are never reused are kept here, so the timers behave as on Linux.
#include <windows.h>
// clang-format off
#include <mmsystem.h>
// clang-format on

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "periodic_timer.h"

using periodic_timer_detail::Clock;

struct PeriodicTimer::State {
    State(unsigned int id, unsigned int periodMs, std::function<void()> fn)
        : id(id), periodMs(periodMs), fn(std::move(fn)), schedule(periodMs, Clock::now()) {}
    void tick();

    const unsigned int id;
    const unsigned int periodMs;
    const std::function<void()> fn;
    std::uint64_t throws = 0;  // only touched by the call under way (calls never overlap)
    mutable std::mutex lock;   // guards everything below
    std::condition_variable idle;
    bool stop = false;
    bool running = false;
    std::thread::id runner;  // the thread inside fn while running
    periodic_timer_detail::TickSchedule schedule;
    std::uint64_t missed = 0;
    UINT systemId = 0;
};

namespace {

// Timers by id. The service passes the id, never a pointer: a late call for a timer that is gone finds
// nothing. Never destroyed, so a late call during unload still finds a valid (empty) table.
struct Registry {
    std::mutex lock;  // guards timers
    std::map<unsigned int, std::shared_ptr<PeriodicTimer::State>> timers;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Set while the process ends: the system has already ended every other thread, so a call that was
// under way will never report that it returned.
bool g_processEnding = false;

void CALLBACK timerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    std::shared_ptr<PeriodicTimer::State> state;
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        const auto it = registry().timers.find(static_cast<unsigned int>(user));
        if (it != registry().timers.end()) state = it->second;
    }
    if (state) state->tick();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) g_processEnding = true;
    return TRUE;
}

void PeriodicTimer::State::tick() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // The service may call early by a fraction of a period, or again at once to catch up ticks that
        // were skipped here: only a call near or past the next deadline runs the function.
        if (stop || running) return;
        const auto halfPeriod = std::chrono::milliseconds(periodMs) / 2;
        if (Clock::now() + halfPeriod < schedule.next()) return;
        running = true;
        runner = std::this_thread::get_id();
    }
    periodic_timer_detail::callLogged(fn, id, throws);
    const auto now = Clock::now();
    {
        std::lock_guard<std::mutex> guard(lock);
        missed += schedule.advance(now);
        running = false;
        runner = std::thread::id();
    }
    idle.notify_all();
}

PeriodicTimer::PeriodicTimer(unsigned int id, unsigned int periodMs, std::function<void()> fn)
    : m_state(std::make_shared<State>(id, periodMs, std::move(fn))) {
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        registry().timers[id] = m_state;
    }
    // The function is in place before the first tick can come.
    const UINT systemId = ::timeSetEvent(periodMs, 1, timerProc, static_cast<DWORD_PTR>(id),
                                         TIME_PERIODIC | TIME_CALLBACK_FUNCTION);
    if (systemId == 0) {
        std::lock_guard<std::mutex> guard(registry().lock);
        registry().timers.erase(id);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "timeSetEvent");
    }
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->systemId = systemId;
}

PeriodicTimer::~PeriodicTimer() {
    requestStop();
    if (!onOwnThread()) join();
}

void PeriodicTimer::requestStop() {
    UINT systemId = 0;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        m_state->stop = true;
        systemId = m_state->systemId;
        m_state->systemId = 0;
    }
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        registry().timers.erase(m_state->id);
    }
    // Outside every lock: a call under way may finish meanwhile.
    if (systemId != 0) ::timeKillEvent(systemId);
}

void PeriodicTimer::join() {
    if (g_processEnding) return;
    std::unique_lock<std::mutex> guard(m_state->lock);
    m_state->idle.wait(guard, [this] { return !m_state->running; });
}

bool PeriodicTimer::onOwnThread() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->running && m_state->runner == std::this_thread::get_id();
}

bool PeriodicTimer::finished() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->stop && !m_state->running;
}

std::uint64_t PeriodicTimer::missedTicks() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->missed;
}
