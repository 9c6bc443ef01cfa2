#pragma once
// The log lines of an event that may come thousands of times a second (an error frame of a bad bus): the
// first is told at once, the repeats are counted and told at most once a second. One thread only.

#include <chrono>
#include <cstdint>

namespace veltrona {

class RepeatedReport {
public:
    using Clock = std::chrono::steady_clock;

    // Counts one event at `now`; true when a line is due: the first since start() or a second after the
    // last line. told() then says how many events the line stands for (this one included).
    bool note(Clock::time_point now);
    uint64_t told() const { return m_told; }
    // The next event is told at once (the thing reported changed).
    void start();

private:
    uint64_t m_pending = 0;  // events since the last line
    uint64_t m_told = 0;
    Clock::time_point m_lastLine{};
    bool m_started = false;  // a line was told since start()
};

}  // namespace veltrona
