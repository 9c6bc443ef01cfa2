#include "ui/plot/sampleclock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct ClockState {
    QMutex mutex;  // guards every field
    QElapsedTimer origin;
    qint64 lastPassEndNs = 0;  // the end of the latest pass, or the first reading of the clock
    double sampleTime = 0.0;
};

ClockState& state() {
    static ClockState s;
    return s;
}

}  // namespace

namespace SampleClock {

// The first reading of the clock starts it: the first pass then adds its own duration, so the second
// pass never carries the same time as the first.
void startOnce(ClockState& s) {
    if (s.origin.isValid()) return;
    s.origin.start();
    s.lastPassEndNs = s.origin.nsecsElapsed();
}

double time() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    startOnce(s);
    return s.sampleTime;
}

double advance() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    startOnce(s);
    const qint64 now = s.origin.nsecsElapsed();
    // Differences of one steady clock: they add up to the real elapsed time without drift.
    s.sampleTime += double(now - s.lastPassEndNs) / 1e9;
    s.lastPassEndNs = now;
    return s.sampleTime;
}

}  // namespace SampleClock
