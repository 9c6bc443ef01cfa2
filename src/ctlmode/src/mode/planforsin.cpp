#include "ctlmode/src/mode/planforsin.h"

#include <algorithm>
#include <cmath>

PlanForSin::PlanForSin(const Config& config, Executor* executor, QObject* parent)
    : IPlanStrategy(Sin, executor, parent), m_config(config) {}

PlanForSin::~PlanForSin() {
    stop();
}

namespace {
constexpr double kTwoPi = 6.283185307;
constexpr double kPi = kTwoPi / 2;
}  // namespace

double PlanForSin::positionAt(const Config& c, int64_t elapsedMs) {
    const double p = std::sin(c.startPhase + c.hz * kTwoPi * double(elapsedMs) / 1000.0) * c.fz + c.startPos;
    return double(int64_t(p));
}

double PlanForSin::velocityAt(const Config& c, int64_t elapsedMs) {
    return std::cos(c.startPhase + c.hz * kTwoPi * double(elapsedMs) / 1000.0) * c.fz * c.hz * kTwoPi;
}

PlanForSin::Config PlanForSin::continuing(Config next, const Config* before, double position, double rate) {
    double phase = rate < 0 ? kPi : 0.0;
    if (before && before->fz != 0.0) {
        // sin(phase) from the offset to the centre; the sign of the velocity tells the rising half
        // (cos >= 0) from the falling one. A set-point is truncated, so the ratio may pass 1 by a hair.
        const double up = std::max(-1.0, std::min(1.0, (position - before->startPos) / before->fz));
        const bool rising = (rate >= 0) == (before->fz * before->hz >= 0);
        phase = rising ? std::asin(up) : kPi - std::asin(up);
    }
    next.startPhase = phase;
    next.startPos = position - std::sin(phase) * next.fz;
    return next;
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
