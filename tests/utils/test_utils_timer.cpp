// Periodic timers of tk_utils, checked by counts and ordering, never by timing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tk_log/LOG_Helper.h"
#include "utils_win.h"

namespace {

using namespace std::chrono_literals;
// Bounds every wait in this file, so a broken timer makes a test fail after this long instead of
// hanging.
constexpr auto kDeadline = 10s;  // generous: busy CI machines

// Waits until `pred` holds (checked every millisecond) or the deadline passes.
template <typename P>
bool eventually(P pred) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!pred()) {
        // Returns false without checking pred again once the deadline has passed.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A one-shot gate a timer function can block on.
class Gate {
public:
    // The flag is set under the lock and the notify comes after it; wait checks m_open, so an open
    // that comes before the wait is not lost. The gate never closes again.
    void open() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_open = true;
        }
        m_cv.notify_all();
    }
    bool wait() {
        std::unique_lock<std::mutex> l(m_lock);
        // Returns false if the deadline passes while the gate is still closed; timer functions
        // ignore that result, and the test thread asserts on it.
        return m_cv.wait_for(l, kDeadline, [this] { return m_open; });
    }

private:
    std::mutex m_lock;  // guards m_open
    std::condition_variable m_cv;
    bool m_open = false;
};

// Ordered record of events from several threads.
class Trace {
public:
    void add(const std::string& e) {
        std::lock_guard<std::mutex> g(m_lock);
        m_events.push_back(e);
    }
    // Returns a copy taken under the lock, so callers can read it while other threads keep adding
    // events.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_events;
    }

private:
    mutable std::mutex m_lock;  // guards m_events
    std::vector<std::string> m_events;
};

TEST(Timer, TicksNeverOverlapAndEndWithTheStop) {
    std::atomic<int> count{0};
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    const unsigned id = utils_startTimer(1, [&] {
        // fetch_add returns the previous count, so a non-zero value means another call of the same
        // timer was still running.
        if (inside.fetch_add(1) != 0) overlap = true;
        ++count;
        inside.fetch_sub(1);
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(eventually([&] { return count >= 20; }));
    utils_stopTimer(id);
    // Once the stop has returned, no call may be running: the stop waits for a call already in
    // progress.
    EXPECT_EQ(inside.load(), 0);
    const int atStop = count.load();
    // Ticks after the stop would show up within these 30 periods.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(count.load(), atStop);
    EXPECT_FALSE(overlap.load());
}

TEST(Timer, StopWaitsForTheRunningFunction) {
    Gate entered, release;
    Trace trace;
    std::atomic<int> calls{0};
    const unsigned id = utils_startTimer(1, [&] {
        // Only the first call blocks; with calls still at 1 at the end, the stop also kept every
        // later tick from running.
        if (++calls == 1) {
            entered.open();
            release.wait();
        }
        trace.add("function returned");
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(entered.wait());
    std::atomic<bool> stopped{false};
    Gate stopping;
    std::thread stopper([&] {
        stopping.open();
        utils_stopTimer(id);
        trace.add("stop returned");
        stopped = true;
    });
    // The function is held inside its first call: the stop cannot have returned. (A new thread may take
    // a long while to start, under wine above all: the pause counts from its start.)
    ASSERT_TRUE(stopping.wait());
    // The 20 ms count from the moment the stopper thread is about to call stop, so a stop that did
    // not wait would have returned by then.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(stopped.load());
    release.open();
    stopper.join();
    const auto events = trace.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "function returned");
    EXPECT_EQ(events[1], "stop returned");
    EXPECT_EQ(calls.load(), 1);
}

TEST(Timer, StopFromInsideTheFunctionDoesNotWaitOnItself) {
    std::atomic<unsigned> id{0};
    std::atomic<int> calls{0};
    std::atomic<bool> stopReturned{false};
    Gate idKnown;
    // id is atomic because the timer thread reads it; the gate keeps the function from reading id
    // before the value returned by utils_startTimer has been stored.
    id = utils_startTimer(1, [&] {
        idKnown.wait();
        if (++calls == 3) {
            // A stop from inside the timer's own function must return rather than wait for the
            // call it is running in.
            utils_stopTimer(id);
            stopReturned = true;
        }
    });
    ASSERT_NE(id.load(), 0u);
    idKnown.open();
    ASSERT_TRUE(eventually([&] { return stopReturned.load(); }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), 3);
    tk_log::Capture cap;
    utils_stopTimer(id);  // already stopped
    // The second stop must find the id gone and log at level 2, which shows that the stop from
    // inside really removed the timer.
    EXPECT_TRUE(cap.contains("utils", 2, "timer not exist!timerId:" + std::to_string(id.load())));
}

TEST(Timer, SelfStoppedFunctionStillRunningDoesNotBlockOtherCalls) {
    Gate stoppedItself, release;
    Trace trace;
    std::atomic<unsigned> id{0};
    Gate idKnown;
    id = utils_startTimer(1, [&] {
        idKnown.wait();
        if (id == 0) return;
        // exchange(0) clears the id first, so any later call returns at once at the check above.
        utils_stopTimer(id.exchange(0));
        stoppedItself.open();
        release.wait();
        trace.add("function resumed");
    });
    ASSERT_NE(id.load(), 0u);
    idKnown.open();
    ASSERT_TRUE(stoppedItself.wait());
    // The first timer's thread is still inside its function: starting and stopping another timer must
    // not wait for it.
    const unsigned other = utils_startTimer(1, [] {});
    ASSERT_NE(other, 0u);
    utils_stopTimer(other);
    trace.add("other timer done");
    release.open();
    ASSERT_TRUE(eventually([&] { return trace.events().size() == 2; }));
    // The other timer's start and stop must finish while the first function is still blocked, so
    // its event has to come first.
    EXPECT_EQ(trace.events()[0], "other timer done");
}

TEST(Timer, OfTwoStopsOfOneIdOnlyOneActs) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> count{0};
        const unsigned id = utils_startTimer(1, [&] { ++count; });
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(eventually([&] { return count > 0; }));
        tk_log::Capture cap;
        std::atomic<bool> go{false};
        std::thread a([&] {
            while (!go) std::this_thread::yield();
            utils_stopTimer(id);
        });
        std::thread b([&] {
            while (!go) std::this_thread::yield();
            utils_stopTimer(id);
        });
        go = true;
        a.join();
        b.join();
        int notExist = 0;
        for (const auto& r : cap.records())
            if (r.message == "timer not exist!timerId:" + std::to_string(id)) ++notExist;
        EXPECT_EQ(notExist, 1) << "round " << round;
    }
}

TEST(Timer, LongStallSkipsTicksInsteadOfBursting) {
    std::atomic<int> calls{0};
    const unsigned id = utils_startTimer(1, [&] {
        // The first call takes far longer than the catch-up window (100 ms).
        if (++calls == 1) std::this_thread::sleep_for(250ms);
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(eventually([&] { return calls >= 3; }));
    tk_log::Capture cap;
    // The capture begins only after the third call, so the skip record it expects is the one
    // logged while the timer is stopped, at level 3.
    utils_stopTimer(id);
    const auto recs = cap.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].tag, "utils");
    EXPECT_EQ(recs[0].level, 3);
    EXPECT_NE(recs[0].message.find("skipped"), std::string::npos);
    EXPECT_NE(recs[0].message.find("timerId:" + std::to_string(id)), std::string::npos);
    // At least the 150 ticks beyond the window were skipped.
    const auto from = recs[0].message.find("skipped ") + 8;
    EXPECT_GE(std::stoi(recs[0].message.substr(from)), 150);
}

TEST(Timer, IdsAreNeverReused) {
    std::set<unsigned> seen;
    unsigned last = 0;
    for (int i = 0; i < 100; ++i) {
        // A 1000 ms period keeps these timers mostly idle; ids must be new and strictly increasing
        // even though each timer is stopped before the next one starts.
        const unsigned id = utils_startTimer(1000, [] {});
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_GT(id, last);
        last = id;
        utils_stopTimer(id);
    }
}

TEST(Timer, ThrowingFunctionIsLoggedAndKeepsRunning) {
    tk_log::Capture cap;
    std::atomic<int> calls{0};
    const unsigned id = utils_startTimer(1, [&] {
        ++calls;
        throw std::runtime_error("tick failed");
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(eventually([&] { return calls >= 10; }));
    utils_stopTimer(id);
    // An exception thrown by the function is caught for each call and logged at level 4 with its
    // text and the timer id, and the timer keeps firing, as the ten calls show.
    EXPECT_TRUE(cap.contains("utils", 4, "tick failed"));
    EXPECT_TRUE(cap.contains("utils", 4, "timerId:" + std::to_string(id)));
}

TEST(Timer, UnknownIdAndZeroPeriod) {
    tk_log::Capture cap;
    utils_stopTimer(4000000000u);
    EXPECT_TRUE(cap.contains("utils", 2, "timer not exist!timerId:4000000000"));
    EXPECT_EQ(utils_startTimer(0, [] {}), 0u);
    // A zero period is refused: the result is 0, with a level 4 record under the tag "robot".
    EXPECT_TRUE(cap.contains("robot", 4, "failed to create timer"));
}

TEST(Timer, FunctionsMayStartAndStopOtherTimers) {
    std::atomic<int> innerCalls{0};
    std::atomic<unsigned> innerId{0};
    std::atomic<int> outerCalls{0};
    const unsigned outer = utils_startTimer(1, [&] {
        const int n = ++outerCalls;
        // Only the first outer call starts the inner timer; exchange(0) below makes sure exactly
        // one outer call stops it.
        if (n == 1) innerId = utils_startTimer(1, [&] { ++innerCalls; });
        if (n > 1 && innerCalls >= 5 && innerId != 0) {
            utils_stopTimer(innerId.exchange(0));
        }
    });
    ASSERT_NE(outer, 0u);
    ASSERT_TRUE(eventually([&] { return innerCalls >= 5 && innerId == 0 && outerCalls > 1; }));
    utils_stopTimer(outer);
    const int inner = innerCalls.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(innerCalls.load(), inner);
}

TEST(Timer, ManyThreadsStartAndStopTogether) {
    std::atomic<long> ticks{0};
    std::vector<std::thread> threads;
    std::mutex idsLock;  // guards ids
    std::vector<unsigned> ids;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const unsigned id = utils_startTimer(1, [&] { ++ticks; });
                {
                    std::lock_guard<std::mutex> g(idsLock);
                    ids.push_back(id);
                }
                // Odd rounds wait 1 ms so that some timers tick before they are stopped, while the
                // others are stopped at once; 4 threads × 25 rounds must give 100 distinct
                // non-zero ids.
                if (i % 2) std::this_thread::sleep_for(1ms);
                utils_stopTimer(id);
            }
        });
    for (auto& t : threads) t.join();
    std::set<unsigned> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), 100u);
    EXPECT_EQ(unique.count(0u), 0u);
    const long after = ticks.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), after);
}

}  // namespace
