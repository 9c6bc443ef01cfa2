// Updates of a running stream keep its schedule: the new plan's first set-point goes out at the tick the
// running schedule had next, and the new schedule goes on from there at its own period, so the drive, which
// holds only a period and 20 ms of set-points ahead, is never left without one for longer than the longer of
// the two periods and the motion goes on at its speed.
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "CtlFixture.h"
#include "ctlmode/src/mode/ctlmodeinspector.h"
#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/cyclicworker.h"
#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/periodicwake.h"
#include "ctlmode/src/mode/tickstats.h"
#include "manager/configkeys.h"

using namespace ConfigKey;

namespace {

constexpr int64_t kMs = 1000000;  // ns
constexpr int kNodeForSchedule = 5;

// How the schedule's wake-up at `wakeNs` (at its next deadline or later) serves the deadlines passed.
TickSchedule::Served wakeAt(TickSchedule& s, int64_t wakeNs) {
    return s.serve(uint64_t((wakeNs - s.nextNs()) / s.periodNs) + 1);
}

// A running schedule (started at 1000 ms, its wake-ups serving the deadlines that passed by then), updated:
// the new schedule, started when the update's work is done, has its first deadline at the tick the running
// one had next and its own period from there. When the work took longer, the first wake-up comes at once
// and serves the deadlines passed since, so no schedule time is lost.
TEST(TickSchedule, AnUpdateGoesOnAtTheRunningScheduleNextTick) {
    struct Row {
        const char* name;
        int64_t before;               // the running schedule's period, ms
        std::vector<uint64_t> wakes;  // the deadlines each of its wake-ups saw pass
        int64_t doneNs;               // when the update's work is done
        int64_t after;                // the new period, ms
        int64_t firstDueNs;           // the first deadline of the new schedule
        int64_t firstServedNs;        // the latest deadline its first wake-up serves (at once when passed)
        int64_t thenNs;               // the deadline after
    };
    const std::vector<Row> rows = {
        {"1 -> 10 ms", 1, {1, 1, 1, 1, 1}, 1005 * kMs + 400000, 10, 1006 * kMs, 1006 * kMs, 1016 * kMs},
        {"10 -> 1 ms", 10, {1, 1, 1}, 1031 * kMs, 1, 1040 * kMs, 1040 * kMs, 1041 * kMs},
        {"10 -> 50 ms", 10, {1, 1, 1}, 1033 * kMs, 50, 1040 * kMs, 1040 * kMs, 1090 * kMs},
        {"the same period", 2, {1, 1}, 1004 * kMs + 1, 2, 1006 * kMs, 1006 * kMs, 1008 * kMs},
        // A late wake-up served three deadlines at once: the next is the one after the latest passed.
        {"after a late tick", 1, {1, 3, 1}, 1005 * kMs + 500000, 5, 1006 * kMs, 1006 * kMs, 1011 * kMs},
        // Stopped before its first tick: it hands over the first deadline it had.
        {"before the first tick", 10, {}, 1004 * kMs, 20, 1010 * kMs, 1010 * kMs, 1030 * kMs},
        // Writing the new period took longer than the period handed over: the first set-point goes out at
        // once, with the deadlines passed since (three of 1 ms), and the schedule stays where it was.
        {"re-programmed late", 10, {1, 1, 1}, 1043 * kMs + 500000, 1, 1040 * kMs, 1043 * kMs, 1044 * kMs},
        {"re-programmed late, longer period",
         1,
         {1, 1, 1, 1, 1},
         1008 * kMs + 300000,
         10,
         1006 * kMs,
         1006 * kMs,
         1016 * kMs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TickSchedule running = TickSchedule::starting(1000 * kMs, row.before * kMs);
        for (const uint64_t passed : row.wakes) running.serve(passed);
        TickSchedule next = TickSchedule::starting(row.doneNs, row.after * kMs, running.nextNs());
        const TickSchedule::Served first = wakeAt(next, std::max(next.nextNs(), row.doneNs));
        EXPECT_EQ(first.dueNs, row.firstDueNs);
        EXPECT_EQ(first.deadlineNs, row.firstServedNs);
        EXPECT_EQ(next.nextNs(), row.thenNs);
    }
    // A start (nothing to go on from): one period after it.
    EXPECT_EQ(TickSchedule::starting(1004 * kMs, 10 * kMs).nextNs(), 1014 * kMs);
}

// Random chains of updates (periods of 1 to 50 ms; an update at any time between two ticks, often before
// the plan it replaces sent anything; its work taking 0.05 to 1.5 ms, sometimes up to three periods), the
// worker waking at each deadline or, when that passed during an update, once the update is done. The
// schedule goes on across the updates: each deadline served is one period (of the schedule it belongs to)
// after the one before, so no time is lost or added; and a set-point goes out one period after the one
// before or, where an update's work took longer, once it is done: no gap is longer than the longer period
// unless an update's own work was.
TEST(TickSchedule, OverRandomUpdatesTheStreamKeepsItsSchedule) {
    std::mt19937 rng(39);
    const int periods[] = {1, 2, 3, 5, 10, 20, 50};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int failures = 0;
    const auto fail = [&](const std::string& what) {
        ADD_FAILURE() << what;
        ++failures;
    };
    for (int chain = 0; chain < 200 && failures < 10; ++chain) {
        int64_t ready = 1000 * kMs;  // the worker may run from here (its start, or the update's end)
        TickSchedule s = TickSchedule::starting(ready, periods[rng() % 7] * kMs);
        int64_t lastSent = -1, lastDeadline = -1, lastPeriod = 0;
        int64_t doneSince = 0;  // the end of the latest update since the set-point before (0: none)
        int64_t longest = 0;    // the longest period since then, its own included
        for (int update = 0; update < 60 && failures < 10; ++update) {
            const int64_t updateAt = ready + int64_t(unit(rng) * 2.5 * double(s.periodNs));
            longest = std::max(longest, s.periodNs);
            for (;;) {
                const int64_t wake = std::max(s.nextNs(), ready);
                if (wake > updateAt) break;
                const TickSchedule::Served served = wakeAt(s, wake);
                if (lastSent >= 0) {
                    const std::string at =
                        "chain " + std::to_string(chain) + ", update " + std::to_string(update) + ": ";
                    if (served.dueNs != lastDeadline + lastPeriod)
                        fail(at + "deadline " + std::to_string(served.dueNs) + " after " +
                             std::to_string(lastDeadline) + " at a period of " + std::to_string(lastPeriod));
                    if (wake != std::max(lastDeadline + lastPeriod, doneSince))
                        fail(at + "a set-point at " + std::to_string(wake) + ", the one before at " +
                             std::to_string(lastSent) + ", the updates between done at " +
                             std::to_string(doneSince));
                    if (doneSince <= lastSent + lastPeriod && wake - lastSent > longest)
                        fail(at + "a gap longer than the longer period");
                }
                lastSent = wake;
                lastDeadline = served.deadlineNs;
                lastPeriod = s.periodNs;
                ready = wake;
                doneSince = 0;
                longest = s.periodNs;
            }
            const bool slow = rng() % 10 == 0;
            const int64_t work = slow ? int64_t(unit(rng) * 3.0 * double(s.periodNs))
                                      : int64_t((0.05 + 1.45 * unit(rng)) * double(kMs));
            ready = doneSince = updateAt + work;
            s = TickSchedule::starting(ready, periods[rng() % 7] * kMs, s.nextNs());
        }
    }
}

// A worker whose plan records the plan times it is asked for; the tick at plan time 0 may hold the next one
// back by `stallMs` (a stall of its thread), and the worker leaves after the tick at `quitAtMs` or ends its
// plan at its first tick from `endAtMs` on.
class ScheduleWorker : public CyclicWorker {
public:
    ~ScheduleWorker() override { stop(); }

    int periodMs = 50;
    int stallMs = 0;
    int64_t quitAtMs = -1;
    int64_t endAtMs = -1;
    std::vector<int64_t> plans;  // written by the worker, read once it ended

protected:
    void run() override {
        runTicks(periodMs, [this](int64_t planMs) {
            plans.push_back(planMs);
            if (stallMs && planMs == 0) DeadlineTicker::delayNextTick(stallMs);
            if (planMs == quitAtMs) quit();
            return endAtMs < 0 || planMs < endAtMs;
        });
    }
};

// What a worker hands over (against the ticks of real workers, asserting only on their schedules): a worker
// stopped behind its schedule hands over the deadline its plan's next step is due at, so the worker after it
// catches that time up too; that worker's schedule starts there even when it has passed; one stopped before
// its first tick hands over the deadline it was given; a plan that ended leaves nothing to go on from.
TEST(CyclicWorkerSchedule, AStoppedWorkerHandsOverWhereItsPlanStands) {
    TickStats first;
    ScheduleWorker a;
    a.stallMs = 120;
    a.quitAtMs = 100;
    a.setTickStats(&first);
    a.start(0, kNodeForSchedule);
    ASSERT_TRUE(a.wait(10000));
    // The stalled tick served three deadlines at once (elapsed 150 ms) and moved the plan two periods, to
    // 100 ms: 50 ms behind. Its next step (150 ms) is due at the deadline of elapsed time 150 ms (one
    // period after the schedule's start, like every elapsed time), not at the next deadline's 200 ms.
    // (The 150 ms the plan keeps behind at most leave room for a machine that holds the tick back longer.)
    ASSERT_EQ(a.plans, (std::vector<int64_t>{0, 100}));
    ASSERT_GE(first.missed.load(), 2u) << "the stall happened";
    EXPECT_EQ(a.nextDeadlineNs(), first.startNs.load() + (150 + 50) * kMs);

    TickStats second;
    ScheduleWorker b;
    b.periodMs = 5;
    b.quitAtMs = 0;
    b.setTickStats(&second);
    b.continueSchedule(a.nextDeadlineNs());
    b.start(0, kNodeForSchedule);
    ASSERT_TRUE(b.wait(10000));
    EXPECT_EQ(second.startNs.load(), a.nextDeadlineNs() - 5 * kMs)
        << "the schedule starts where it was handed";
    EXPECT_EQ(b.plans, (std::vector<int64_t>{0}));

    const int64_t later = PeriodicWake::nowNs() + 10000 * kMs;
    ScheduleWorker c;
    c.continueSchedule(later);
    c.start(0, kNodeForSchedule);
    ASSERT_TRUE(c.stop());
    EXPECT_TRUE(c.plans.empty());
    EXPECT_EQ(c.nextDeadlineNs(), later) << "stopped before its first tick";

    ScheduleWorker d;
    d.periodMs = 1;
    d.endAtMs = 2;
    d.start(0, kNodeForSchedule);
    ASSERT_TRUE(d.wait(10000));
    EXPECT_GE(d.plans.back(), 2);
    EXPECT_EQ(d.nextDeadlineNs(), 0) << "a plan that ended hands nothing over";
}

// The drive slows down when less than 10 ms of set-points are left of the period and 20 ms it holds ahead.
// A gap between two set-points on the bus may exceed the schedule's longer period by the lateness of the
// workers' ticks (which their schedule statistics measure, the first tick after an update counting from the
// deadline handed over, so an update whose own work took longer shows there too) and by the wait of the
// bus's delivery thread, which stamps the frame (up to 6 ms measured here beside a load of 30 to 50 on eight
// cores): up to 10 ms more, within what the drive bridges without slowing down. The old hand-over, whose
// first set-point came one new period after the update, sent none at all while updates came faster than
// the period. Ticks later than this leave the drive short whatever the hand-over does: the motor's speed is
// then not asserted.
constexpr double kDriveReserveMs = 10.0;
constexpr double kCruise = 100000.0;  // counts/s

class UpdateGapTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        if (HasFatalFailure()) return;
        useDriveWithFrameLog(40000);
    }

    struct Measured {
        double slowest = 1e18;       // the motor's least speed from the first update until the braking
        int64_t demandBack = 0;      // the most the demand (0x6062) went back from the first update on
        double largestGapMs = 0;     // between two set-points on the bus, from the first update on
        double longestUpdateMs = 0;  // the longest an update call took
        double workersLateMs = 0;    // the latest tick of the workers from the cruise on
        uint64_t driveMissed = 0;    // the drive's own periods that started late from the cruise on
        int updates = 0;
    };

    // Starts a move of `distance` counts at `periods[0]` ms. Once it cruises (25,000 counts on) it is
    // updated with the same target and `periods[1]`, then, `spacingMs` after each update returned and for
    // `forMs` from the first, with the periods after it in turn (from `periods[1]` again after the last);
    // then watched until it is 15,000 counts from its end (the braking), and stopped.
    void run(int type, const std::vector<int>& periods, double distance, int spacingMs, int forMs,
             Measured& m) {
        ASSERT_TRUE(control->setMode(type));
        const int32_t start = drive->actualPosition();
        const double target = double(start) + distance;
        drive->clearFrameLog();
        ASSERT_TRUE(control->start(plannedTrapezoid(type, target, periods[0], kCruise)))
            << errors.join('\n').toStdString();
        ASSERT_TRUE(waitUntil([&] { return drive->actualPosition() - start >= 25000; }, 10000));

        m_bus->drain();
        const size_t sentBefore = received(0x200u + kNode).size();
        int64_t lastDemand = object(0x6062, 0);
        const auto watch = [&] {
            const int64_t demand = object(0x6062, 0);
            m.demandBack = std::max(m.demandBack, lastDemand - demand);
            lastDemand = demand;
            m.slowest = std::min(m.slowest, double(drive->actualVelocity()));
            return target - drive->actualPosition() < 15000;
        };
        TickStats& stats = CtlModeInspector::tickStats(*static_cast<CyclicMode*>(control->ctlMode()));
        const auto sampleLateness = [&] {
            m.workersLateMs = std::max(m.workersLateMs, double(stats.maxLatenessNs.load()) / 1e6);
        };
        // The running worker's ticks count from here on (the counter is atomic; its earlier ticks, while
        // the move sped up, do not count).
        stats.maxLatenessNs.store(0);
        const uint64_t driveMissedBefore = drive->missedSteps();
        QElapsedTimer clock, call;
        clock.start();
        int64_t nextNs = 0;
        while (!watch() && (m.updates == 0 || clock.elapsed() < forMs)) {
            if (clock.nsecsElapsed() < nextNs) {
                QThread::usleep(200);
                continue;
            }
            const int itpv = periods[1 + m.updates % (periods.size() - 1)];
            sampleLateness();  // of the run this update ends
            call.start();
            ASSERT_TRUE(control->update(plannedTrapezoid(type, target, itpv, kCruise)))
                << errors.join('\n').toStdString();
            m.longestUpdateMs = std::max(m.longestUpdateMs, double(call.nsecsElapsed()) / 1e6);
            ++m.updates;
            nextNs = clock.nsecsElapsed() + int64_t(spacingMs) * 1000000;
        }
        ASSERT_TRUE(waitUntil(watch, 10000)) << "the move did not come near its end";
        sampleLateness();
        m.driveMissed = drive->missedSteps() - driveMissedBefore;
        ASSERT_TRUE(control->stop());

        m_bus->drain();
        std::vector<uint64_t> times;
        for (const auto& f : drive->frameLog())
            if (!f.sent && f.frame.id == 0x200u + kNode) times.push_back(f.timeUs);
        ASSERT_GT(times.size(), sentBefore + 10);
        for (size_t i = sentBefore; i < times.size(); ++i)
            m.largestGapMs = std::max(m.largestGapMs, double(times[i] - times[i - 1]) / 1000.0);
    }

    // The checks every row makes. The machine holds the stream back by the lateness of the workers' ticks
    // and, while an update waits for the stopped worker's thread to end, by the update's own duration: a gap
    // may exceed the longer period by that and by the drive's reserve. The motor's speed is a fair test of
    // the hand-over only while the machine held the stream back by less than half that reserve (the other
    // half left to the drive's own thread and the bus's, which wait for a core as long and which no
    // statistic here measures); beyond it, it is not asserted (and said so).
    void check(const Measured& m, int longerPeriod) {
        const double heldBackMs = std::max(m.workersLateMs, m.longestUpdateMs);
        EXPECT_LE(m.demandBack, 1) << "the demand went back";
        EXPECT_LE(m.largestGapMs, longerPeriod + heldBackMs + kDriveReserveMs) << "a gap between set-points";
        if (heldBackMs <= kDriveReserveMs / 2)
            EXPECT_GE(m.slowest, 0.9 * kCruise) << "the motor slowed down";
        else
            std::printf("[ skipped  ] the speed: the machine held the stream back by %.1f ms\n", heldBackMs);
    }
};

const char* name(int type) {
    return type == ICtlMode::IP ? "IP" : "CSP";
}

// One update in the cruise, with the same target and the same or another period: the motor keeps at least
// 90 % of its speed, the demand never goes back, and no gap between set-points on the bus is longer than
// the longer period and what the machine measurably held the stream back by, within the drive's reserve.
TEST_F(UpdateGapTest, AnUpdateInTheCruiseLeavesNoGapInTheStream) {
    struct Row {
        int type;
        int before;
        int after;
    };
    const Row rows[] = {{ICtlMode::CSP, 1, 10}, {ICtlMode::CSP, 10, 1},  {ICtlMode::CSP, 10, 50},
                        {ICtlMode::CSP, 2, 20}, {ICtlMode::CSP, 10, 10}, {ICtlMode::CSP, 1, 1},
                        {ICtlMode::IP, 1, 10},  {ICtlMode::IP, 10, 1},   {ICtlMode::IP, 10, 50},
                        {ICtlMode::IP, 2, 20},  {ICtlMode::IP, 10, 10},  {ICtlMode::IP, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << name(row.type) << " " << row.before << " -> " << row.after << " ms");
        Measured m;
        run(row.type, {row.before, row.after}, 100000.0, 0, 0, m);
        if (HasFatalFailure()) return;
        std::printf(
            "[ measured ] %s %d -> %d ms: slowest %.1f %% of the cruise, demand back %lld, largest gap "
            "%.1f ms (update took %.1f ms, ticks up to %.1f ms late, drive missed %llu)\n",
            name(row.type), row.before, row.after, 100.0 * m.slowest / kCruise,
            static_cast<long long>(m.demandBack), m.largestGapMs, m.longestUpdateMs, m.workersLateMs,
            static_cast<unsigned long long>(m.driveMissed));
        check(m, std::max(row.before, row.after));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// An update every 5 ms for a second: at 10 ms most of them come before the plan they replace sent anything,
// and some change the period as well. The stream goes on at its schedule's ticks all the same.
TEST_F(UpdateGapTest, UpdatesEveryFiveMillisecondsLeaveNoGap) {
    struct Row {
        int type;
        std::vector<int> periods;  // the start's, then the updates' in turn
    };
    const Row rows[] = {{ICtlMode::CSP, {10, 10}}, {ICtlMode::IP, {1, 1}}, {ICtlMode::CSP, {2, 20, 2}}};
    for (const Row& row : rows) {
        const int longer = *std::max_element(row.periods.begin(), row.periods.end());
        SCOPED_TRACE(::testing::Message()
                     << name(row.type) << " " << row.periods[0] << "/" << longer << " ms");
        Measured m;
        run(row.type, row.periods, 160000.0, 5, 1000, m);
        if (HasFatalFailure()) return;
        std::printf(
            "[ measured ] %s %d/%d ms, %d updates: slowest %.1f %% of the cruise, demand back %lld, "
            "largest gap %.1f ms (an update took up to %.1f ms, ticks up to %.1f ms late, drive missed "
            "%llu)\n",
            name(row.type), row.periods[0], longer, m.updates, 100.0 * m.slowest / kCruise,
            static_cast<long long>(m.demandBack), m.largestGapMs, m.longestUpdateMs, m.workersLateMs,
            static_cast<unsigned long long>(m.driveMissed));
        EXPECT_GE(m.updates, 50) << "updates came too seldom to test anything";
        check(m, longer);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
