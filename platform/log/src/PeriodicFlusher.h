#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Runs a callable on a thread of its own once every interval until destroyed.
//
// Meant for process-wide objects that die with the process. On Windows the destructor of such an object
// runs while the library is unloaded, under the loader lock, and after ExitProcess has ended every other
// thread: a join there never returns, and the lock and condition the ended thread waited on may be left
// in any state. So there the library is pinned while a flusher exists (it is unloaded only at exit, never
// while the thread runs its code), and the destructor leaves the thread alone. Everything the thread
// touches is held by the thread itself, so it may outlive this object.
class PeriodicFlusher {
public:
    PeriodicFlusher(std::function<void()> work, std::chrono::milliseconds interval);
    ~PeriodicFlusher();

    PeriodicFlusher(const PeriodicFlusher&) = delete;
    PeriodicFlusher& operator=(const PeriodicFlusher&) = delete;

private:
    // An address inside this library, to pin it by.
    static void pinned();

    struct Shared {
        std::mutex lock;  // guards stop
        std::condition_variable wake;
        bool stop = false;
    };

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
