/*
 * Streams a trapezoidal move. The profile is planned once per run, and each tick samples it at its
 * plan time and hands that point to the executor. The tick whose next period would pass the
 * profile's end also sends the exact target and stops.
 */
#include "ctlmode/src/mode/planfortrapezoidal.h"

#include "ctlmode/src/mode/trapezoidprofile.h"

PlanForTrapezoidal::PlanForTrapezoidal(const Config& config, Executor* executor, QObject* parent)
    : IPlanStrategy(Trapezoidal, executor, parent), m_config(config) {}

PlanForTrapezoidal::~PlanForTrapezoidal() {
    stop();
}

void PlanForTrapezoidal::run() {
    const Config c = m_config;
    TrapezoidProfile profile;
    profile.plan(c.targetPos, c.startPos, c.startVel, c.vel, c.acc, c.dec);
    const int64_t totalMs = profile.totalMs();
    // With startSent, plan time 0 is the set-point already sent, so the first tick starts one
    // period later.
    const int64_t offsetMs = c.startSent ? c.itpv : 0;
    const int d = deviceIndex(), n = nodeId();
    runTicks(
        c.itpv,
        [&](int64_t tickMs) {
            const int64_t planMs = tickMs + offsetMs;
            const TrapezoidProfile::Sample s = profile.sampleAtMs(planMs);
            m_executor->execute(d, n, s.position, c.isSync);
            recordSetpoint(s.position, s.velocity);
            // For example, with itpv 2 and totalMs 9, plan time 8 sends its sample and then the
            // target, since 10 > 9.
            if (planMs + c.itpv <= totalMs) return true;
            m_executor->execute(d, n, c.targetPos, c.isSync);
            recordSetpoint(c.targetPos, 0);
            return false;
        },
        CatchUp::EveryStep);
}
