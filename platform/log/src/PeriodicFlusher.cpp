#include "PeriodicFlusher.h"

#include <utility>

PeriodicFlusher::PeriodicFlusher(std::function<void()> work, std::chrono::milliseconds interval)
    : m_shared(std::make_shared<Shared>()) {
    m_thread = std::thread([shared = m_shared, work = std::move(work), interval] {
        std::unique_lock<std::mutex> lock(shared->lock);
        while (!shared->wake.wait_for(lock, interval, [&] { return shared->stop; })) {
            lock.unlock();
            work();
            lock.lock();
        }
    });
}

PeriodicFlusher::~PeriodicFlusher() {
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->stop = true;
    }
    m_shared->wake.notify_all();
#if defined(_WIN32)
    m_thread.detach();
#else
    m_thread.join();
#endif
}
