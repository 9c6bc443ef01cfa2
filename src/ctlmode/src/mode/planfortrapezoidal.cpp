#include "ctlmode/src/mode/planfortrapezoidal.h"

#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/planclock.h"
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
    const int64_t totalMs = int64_t(double(profile.total) * 1000.0);
    const int d = deviceIndex(), n = nodeId();

    PlanClock clock(c.itpv);
    DeadlineTicker ticker;
    const bool started = ticker.start(
        c.itpv,
        [&](int64_t elapsedMs) {
            const int64_t planMs = clock.advance(elapsedMs);
            const TrapezoidProfile::Sample s = profile.sample(float(double(planMs) / 1000.0));
            m_executor->execute(d, n, s.position, c.isSync);
            if (planMs + c.itpv > totalMs) {
                m_executor->execute(d, n, c.targetPos, c.isSync);
                ticker.stop();
                quit();
            }
        },
        tickStats());
    if (started) exec();
}
