#include "ui/plot/sampleclock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct ClockState {
    QMutex mutex;  // guards every field
    QElapsedTimer origin;
    qint64 lastPassEndNs = -1;  // -1: no pass has ended yet
    double sampleTime = 0.0;
};

ClockState& state() {
    static ClockState s;
    return s;
}

}  // namespace

namespace SampleClock {

double time() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    return s.sampleTime;
}

double advance() {
    ClockState& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.origin.isValid()) s.origin.start();
    const qint64 now = s.origin.nsecsElapsed();
    // Differences of one steady clock: they add up to the real elapsed time without drift.
    if (s.lastPassEndNs >= 0) s.sampleTime += double(now - s.lastPassEndNs) / 1e9;
    s.lastPassEndNs = now;
    return s.sampleTime;
}

}  // namespace SampleClock
