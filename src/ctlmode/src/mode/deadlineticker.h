#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

#include "ctlmode/src/mode/periodicwake.h"

struct TickStats;

// Runs a handler every `periodMs` milliseconds on absolute deadlines of the monotonic clock, inside the
// event loop of the thread that owns it (a PeriodicWake watched by the event loop's notifier). The schedule
// never drifts: deadline k is start + k * period whatever the handlers cost. When the thread wakes up late by
// whole periods, the handler runs once for the latest deadline and the skipped periods count as missed;
// the elapsed time passed to the handler still follows the schedule, so a motion keeps its duration.
//
// The first handler runs one period after start() with elapsedMs 0; each later one gets the time of its
// deadline minus one period (0, p, 2p, ...).
class DeadlineTicker : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int64_t elapsedMs)>;

    explicit DeadlineTicker(QObject* parent = nullptr);
    ~DeadlineTicker() override;

    // Starts the schedule now. False when the timer cannot be created (logged).
    bool start(int periodMs, Handler handler, TickStats* stats = nullptr);
    // Stops the schedule; no handler runs afterwards. Safe from inside the handler.
    void stop();
    bool isActive() const { return m_wake.isActive(); }

    // Test seam: the next tick of any ticker in this process runs `ms` milliseconds late, as after a
    // stall of its thread; the periods passed meanwhile count as missed.
    static void delayNextTick(int ms);

private:
    void onExpired();

    PeriodicWake m_wake;
    QObject* m_notifier = nullptr;  // watches m_wake's handle
    Handler m_handler;
    TickStats* m_stats = nullptr;
    int64_t m_periodNs = 0;
    int64_t m_startNs = 0;
    uint64_t m_expirations = 0;  // deadlines passed since start
    int m_periodMs = 0;
};
