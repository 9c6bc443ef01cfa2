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
    const int d = deviceIndex(), n = nodeId();
    runTicks(
        c.itpv,
        [&](int64_t planMs) {
            m_executor->execute(d, n, profile.sampleAtMs(planMs).position, c.isSync);
            if (planMs + c.itpv <= totalMs) return true;
            m_executor->execute(d, n, c.targetPos, c.isSync);
            return false;
        },
        CatchUp::EveryStep);
}
