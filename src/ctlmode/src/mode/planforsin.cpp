#include "ctlmode/src/mode/planforsin.h"

#include <cmath>

PlanForSin::PlanForSin(const Config& config, Executor* executor, QObject* parent)
    : IPlanStrategy(Sin, executor, parent), m_config(config) {}

PlanForSin::~PlanForSin() {
    stop();
}

namespace {
constexpr double kTwoPi = 6.283185307;
}

double PlanForSin::positionAt(const Config& c, int64_t elapsedMs) {
    const double p = std::sin(c.hz * kTwoPi * double(elapsedMs) / 1000.0) * c.fz + c.startPos;
    return double(int64_t(p));
}

double PlanForSin::velocityAt(const Config& c, int64_t elapsedMs) {
    return std::cos(c.hz * kTwoPi * double(elapsedMs) / 1000.0) * c.fz * c.hz * kTwoPi;
}

void PlanForSin::run() {
    const Config c = m_config;
    const int64_t offsetMs = c.startSent ? c.itpv : 0;
    const int d = deviceIndex(), n = nodeId();
    runTicks(
        c.itpv,
        [&](int64_t tickMs) {
            const int64_t planMs = tickMs + offsetMs;
            const double position = positionAt(c, planMs);
            m_executor->execute(d, n, position, c.isSync);
            recordSetpoint(position, velocityAt(c, planMs));
            return true;
        },
        CatchUp::EveryStep);
}
