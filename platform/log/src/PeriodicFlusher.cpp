/*
 * Runs the work on a thread of its own once each interval; the thread shares a lock, a condition
 * and a stop flag with this object through a shared_ptr. On Windows the constructor pins the
 * library and the destructor detaches the thread. Elsewhere the destructor sets the flag, wakes
 * the thread and joins it.
 */
#include "PeriodicFlusher.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#endif

PeriodicFlusher::PeriodicFlusher(std::function<void()> work, std::chrono::milliseconds interval)
    : m_shared(std::make_shared<Shared>()) {
#if defined(_WIN32)
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PeriodicFlusher::pinned), &self);
#endif
    m_thread = std::thread([shared = m_shared, work = std::move(work), interval] {
        std::unique_lock<std::mutex> lock(shared->lock);
        // wait_for returns true once stop is set, which ends the loop, and false after a full
        // interval, which runs the work.
        while (!shared->wake.wait_for(lock, interval, [&] { return shared->stop; })) {
            // Unlocked around work() so that a destructor setting stop does not wait for it.
            lock.unlock();
            work();
            lock.lock();
        }
    });
}

PeriodicFlusher::~PeriodicFlusher() {
#if defined(_WIN32)
    // Only at exit (the library is pinned): the thread has ended already.
    m_thread.detach();
#else
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
    m_thread.join();
#endif
}

void PeriodicFlusher::pinned() {}
