#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Runs a callable on a thread of its own once every interval until destroyed.
//
// Meant for process-wide objects that die with the process: on Windows the destructor of such an object
// runs while the library is unloaded at exit, after ExitProcess has ended every other thread, and a join
// there never returns; the thread is then left detached instead. Everything the thread touches is held by
// the thread itself, so it may outlive this object.
class PeriodicFlusher {
public:
    PeriodicFlusher(std::function<void()> work, std::chrono::milliseconds interval);
    ~PeriodicFlusher();

    PeriodicFlusher(const PeriodicFlusher&) = delete;
    PeriodicFlusher& operator=(const PeriodicFlusher&) = delete;

private:
    struct Shared {
        std::mutex lock;  // guards stop
        std::condition_variable wake;
        bool stop = false;
    };

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
