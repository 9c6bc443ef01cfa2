#include "ctlmode/src/mode/planforsin.h"

#include <cmath>

PlanForSin::PlanForSin(const Config& config, Executor* executor, QObject* parent)
    : IPlanStrategy(Sin, executor, parent), m_config(config) {}

PlanForSin::~PlanForSin() {
    stop();
}

float PlanForSin::positionAt(const Config& c, int64_t elapsedMs) {
    const double p =
        std::sin(double(c.hz) * 6.283185307 * double(elapsedMs) / 1000.0) * double(c.fz) + double(c.startPos);
    return float(int64_t(p));
}

void PlanForSin::run() {
    const Config c = m_config;
    const int d = deviceIndex(), n = nodeId();
    runTicks(
        c.itpv,
        [&](int64_t planMs) {
            m_executor->execute(d, n, positionAt(c, planMs), c.isSync);
            return true;
        },
        CatchUp::EveryStep);
}
