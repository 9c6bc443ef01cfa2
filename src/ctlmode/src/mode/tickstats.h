#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// What a periodic worker measured about its own schedule. The counters are atomic: the worker writes them,
// other threads read them at any time. The lateness samples are written by the worker only while it runs
// and read by others only after it ended (QThread::wait gives the ordering).
struct TickStats {
    std::atomic<uint64_t> ticks{0};          // tick handlers run
    std::atomic<uint64_t> missed{0};         // periods that passed without their own handler run
    std::atomic<int64_t> maxLatenessNs{0};   // worst lateness against the earliest deadline served
    std::atomic<int64_t> startNs{0};         // one period before the schedule's first deadline: its start,
                                             // unless it went on from the schedule of a worker before it
    std::atomic<int64_t> lastTickNs{0};      // monotonic time the last handler ran
    std::atomic<int64_t> lastDeadlineNs{0};  // the deadline the last handler served
    std::atomic<int64_t> maxGapNs{0};        // longest time between two handlers (the first from the start)
    // When capacity was reserved (reset with a capacity), the lateness of each handler in nanoseconds, in
    // order; never grows past the reserved capacity, so a tick allocates nothing.
    std::vector<int64_t> latenessNs;

    // Clears the counters and the lateness samples for a new run; the room reserved stays.
    void restart() {
        ticks = 0;
        missed = 0;
        maxLatenessNs = 0;
        startNs = 0;
        lastTickNs = 0;
        lastDeadlineNs = 0;
        maxGapNs = 0;
        latenessNs.clear();
    }
    // Clears the counters and keeps room for `capacity` lateness samples (0: keep none).
    void reset(size_t capacity = 0) {
        restart();
        latenessNs.shrink_to_fit();
        if (capacity) latenessNs.reserve(capacity);
    }
};
