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

double positionOf(const PlanForSin::Sine& s, double ms) {
    return std::sin(s.phase + s.hz * kTwoPi * ms / 1000.0) * s.fz + s.centre;
}

double velocityOf(const PlanForSin::Sine& s, double ms) {
    return std::cos(s.phase + s.hz * kTwoPi * ms / 1000.0) * s.fz * s.hz * kTwoPi;
}

// The sine in force at plan time `ms`, and the time into it.
PlanForSin::Sine sineAt(const PlanForSin::Config& c, double ms, double* intoMs) {
    if (ms < c.handoverMs) {
        *intoMs = ms;
        return c.lead;
    }
    *intoMs = ms - c.handoverMs;
    return {c.startPos, c.hz, c.fz, c.startPhase};
}

// The phase of the same motion written with an amplitude and a frequency of at least 0:
// fz sin(phase + hz w t) == |fz| sin(normal + |hz| w t).
double normalPhase(double fz, double hz, double phase) {
    if (hz < 0) phase = -phase;
    if ((hz < 0) != (fz < 0)) phase += kPi;
    return phase;
}

// The other way round: the phase of the sine with fz's and hz's signs that stands where the one written
// with their magnitudes stands at `normal`.
double signedPhase(double fz, double hz, double normal) {
    const double phase = (hz < 0) != (fz < 0) ? normal - kPi : normal;
    return hz < 0 ? -phase : phase;
}

// `next` starting at the normal phase `theta` from `position`, without lead.
PlanForSin::Config startingAt(PlanForSin::Config next, double theta, double position) {
    next.startPhase = signedPhase(next.fz, next.hz, theta);
    next.startPos = position - std::sin(next.startPhase) * next.fz;
    next.lead = PlanForSin::Sine();
    next.handoverMs = 0;
    return next;
}

// The highest speed of a sine, counts per second.
double reachOf(double fz, double hz) {
    return std::fabs(fz) * std::fabs(hz) * kTwoPi;
}
}  // namespace

double PlanForSin::positionAt(const Config& c, int64_t elapsedMs) {
    double into = 0;
    const Sine s = sineAt(c, double(elapsedMs), &into);
    return double(int64_t(positionOf(s, into)));
}

double PlanForSin::velocityAt(const Config& c, int64_t elapsedMs) {
    double into = 0;
    const Sine s = sineAt(c, double(elapsedMs), &into);
    return velocityOf(s, into);
}

PlanForSin::Config PlanForSin::runningAt(const Config& c, int64_t elapsedMs) {
    double into = 0;
    const Sine s = sineAt(c, double(elapsedMs), &into);
    Config r = c;
    r.startPos = s.centre;
    r.hz = s.hz;
    r.fz = s.fz;
    // As positionOf() sums it, so that the plan's time 0 is the very set-point.
    r.startPhase = s.phase + s.hz * kTwoPi * into / 1000.0;
    r.lead = Sine();
    r.handoverMs = 0;
    return r;
}

PlanForSin::Config PlanForSin::takingOver(Config next, const Config& running) {
    const double reach = reachOf(next.fz, next.hz);
    const double speed = reachOf(running.fz, running.hz);  // the running sine's highest
    const double w = std::fabs(running.hz) * kTwoPi;       // rad/s
    const double psi = normalPhase(running.fz, running.hz, running.startPhase);

    // The running sine's speed is within reach where |cos| <= reach / speed: on either side of each
    // turning point (psi = pi/2 + k pi), within asin(reach / speed). The first such phase from psi on.
    double handoverS = 0;
    if (speed > reach) {
        const double beta = std::asin(reach / speed);
        double sinceTurn = std::fmod(psi - kPi / 2, kPi);
        if (sinceTurn < 0) sinceTurn += kPi;
        if (sinceTurn > beta && sinceTurn < kPi - beta) handoverS = (kPi - beta - sinceTurn) / w;
    }
    const double at = psi + w * handoverS;
    const double position = running.startPos + std::fabs(running.fz) * std::sin(at);
    const double rate = speed * std::cos(at);

    // The new sine's phase with that speed: two of them, below its centre (speeding up when moving up)
    // and above. The side the running sine stood on (its acceleration pointing the same way); at its
    // centre, the side where the new sine speeds up; at rest there, the side from which it moves the way
    // it moves first.
    double theta = 0;
    if (reach > 0) {
        theta = std::acos(std::clamp(rate / reach, -1.0, 1.0));
        const double side = speed > 0 ? std::sin(at) : 0.0;
        const bool below = side != 0 ? side < 0 : rate != 0 ? rate > 0 : next.fz * next.hz > 0;
        if (below) theta = -theta;
    }
    Config c = startingAt(next, theta, position);
    if (handoverS > 0) {
        c.lead = {running.startPos, running.hz, running.fz, running.startPhase};
        c.handoverMs = handoverS * 1000.0;
    }
    return c;
}

PlanForSin::Config PlanForSin::continuing(Config next, double position, double rate) {
    const double reach = reachOf(next.fz, next.hz);
    double theta = rate < 0 ? kPi : 0.0;
    if (reach > 0 && std::fabs(rate) <= reach) {
        theta = std::acos(rate / reach);
        if (rate != 0 ? rate > 0 : next.fz * next.hz > 0) theta = -theta;
    }
    return startingAt(next, theta, position);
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
            m_lastPlanMs.store(planMs);
            return true;
        },
        CatchUp::EveryStep);
}
