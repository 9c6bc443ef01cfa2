#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

#include "ctlmode/src/mode/periodicwake.h"

struct TickStats;

// The deadlines of a schedule on the monotonic clock (PeriodicWake::nowNs), as numbers: deadline k
// (k = 1, 2, ...) is originNs + k * periodNs, and `passed` of them have gone by, served or missed. What
// DeadlineTicker keeps of its schedule, and what a schedule hands over to the one that follows it.
struct TickSchedule {
    int64_t originNs = 0;
    int64_t periodNs = 0;
    uint64_t passed = 0;

    // A new schedule of `periodNs` at `nowNs`: its first deadline one period on or, going on from a
    // running schedule, that one's next deadline `continueAtNs` (above 0), and its own period from there.
    // A deadline handed over that has passed already (the work between the two schedules took longer)
    // is served at once, late, with the deadlines passed since: the schedule time is not lost, and the
    // plan catches it up as after any late tick (PlanClock).
    static TickSchedule starting(int64_t nowNs, int64_t periodNs, int64_t continueAtNs = 0);

    int64_t deadlineNs(uint64_t k) const { return originNs + int64_t(k) * periodNs; }
    // The deadline served next: the first one until one was served; a schedule that goes on from this one
    // starts there.
    int64_t nextNs() const { return deadlineNs(passed + 1); }

    // A wake-up that saw `count` (at least 1) more deadlines pass: the earliest of them (what its lateness
    // counts from) and the latest (the one it serves); the others are missed.
    struct Served {
        int64_t dueNs;
        int64_t deadlineNs;
    };
    Served serve(uint64_t count);
};

// Runs a handler every `periodMs` milliseconds on absolute deadlines of the monotonic clock, inside the
// event loop of the thread that owns it (a PeriodicWake watched by the event loop's notifier). The schedule
// never drifts: deadline k is start + k * period whatever the handlers cost. When the thread wakes up late by
// whole periods, the handler runs once for the latest deadline and the skipped periods count as missed;
// the elapsed time passed to the handler still follows the schedule, so a motion keeps its duration.
//
// The first handler runs one period after start() (or at the deadline it was told to go on from) with
// elapsedMs 0; each later one gets the time of its deadline less the first deadline's (0, p, 2p, ...).
class DeadlineTicker : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int64_t elapsedMs)>;

    explicit DeadlineTicker(QObject* parent = nullptr);
    ~DeadlineTicker() override;

    // Starts the schedule now. False when the timer cannot be created (logged). With `continueAtNs` above 0
    // (the next deadline of a schedule that ran before, on PeriodicWake's clock), the first deadline is that
    // one rather than one period on; when it has passed, the first handler runs at once, late
    // (TickSchedule::starting).
    bool start(int periodMs, Handler handler, TickStats* stats = nullptr, int64_t continueAtNs = 0);
    // Stops the schedule; no handler runs afterwards. Safe from inside the handler.
    void stop();
    bool isActive() const { return m_wake.isActive(); }
    // The deadline the schedule serves next (its first one until a handler ran); still after stop(), so a
    // schedule that follows can go on from it. 0 before the first start.
    int64_t nextDeadlineNs() const { return m_schedule.periodNs > 0 ? m_schedule.nextNs() : 0; }

    // Test seam: the next tick of any ticker in this process runs `ms` milliseconds late, as after a
    // stall of its thread; the periods passed meanwhile count as missed.
    static void delayNextTick(int ms);

private:
    void onExpired();

    PeriodicWake m_wake;
    QObject* m_notifier = nullptr;  // watches m_wake's handle
    Handler m_handler;
    TickStats* m_stats = nullptr;
    TickSchedule m_schedule;
    int m_periodMs = 0;
};
