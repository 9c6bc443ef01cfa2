#include "MotionController.h"

#include <algorithm>
#include <cmath>

namespace simdrive {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kJitterMarginS = 0.010;    // least margin of a set-point stream, s
constexpr double kWidestMarginS = 0.100;    // a late set-point widens the margin up to this, s
constexpr double kStallAllowanceS = 0.020;  // set-points kept beyond the margin while the drive catches up
constexpr double kRefillRate = 0.03;        // the stream clock's deviation while the queue refills or drains
constexpr double kRateSlew = 1.0;           // per second: the stream clock changes its rate gradually
constexpr size_t kTakenKept = 17;           // set-points kept for the stream's recent deceleration
constexpr double kLateWindowS = 0.050;      // a silent stream goes on for at least this long, s
constexpr double kCatchUp = 0.05;           // an offset of the demand fades at this share of the speed
constexpr double kSettleSpeed = 10000.0;    // counts/s: an offset fades at this speed at standstill
constexpr double kWaitS = 0.050;            // a demand ahead of the path waits for it over about this long
constexpr double kEndedS = 0.500;           // a stream silent for this long has ended
constexpr double kMarginDecay = 0.03;       // s per s: a widened margin shrinks back while the stream runs
double sign(double v) {
    return v > 0.0 ? 1.0 : v < 0.0 ? -1.0 : 0.0;
}
double clampAbs(double v, double limit) {
    return std::max(-limit, std::min(limit, v));
}
double approach(double v, double target, double step) {
    if (v < target) return std::min(target, v + step);
    return std::max(target, v - step);
}
}  // namespace

bool isSupportedMode(int8_t mode) {
    switch (mode) {
        case kModeNone:
        case kModePP:
        case kModePV:
        case kModePT:
        case kModeIP:
        case kModeCSP:
        case kModeCSV:
        case kModeCST:
        case kModeMIT:
            return true;
        default:
            return false;
    }
}

MotionController::MotionController(const MotorParams& motor, uint32_t countsPerTurn)
    : m_radPerCount(2.0 * kPi / double(countsPerTurn ? countsPerTurn : 1)),
      m_inertia(motor.inertia),
      m_coulomb(motor.coulombFriction),
      m_viscous(motor.viscousFriction) {
    // Velocity loop at 250 rad/s bandwidth, integral corner a quarter of it, position loop a fifth.
    const double wv = 250.0;
    m_kv = motor.inertia * wv;
    m_ki = m_kv * wv / 4.0;
    m_kp = wv / 5.0;
}

void MotionController::resetTo(double rawCounts, double countsPerSecond) {
    m_demandPos = rawCounts;
    m_demandVel = countsPerSecond;
    m_lastFeedForward = countsPerSecond * m_radPerCount;
    m_integral = 0.0;
    m_ppTarget = rawCounts;
    m_ppMoving = false;
    m_ppPending = false;
    holdAt(rawCounts);
    m_demandTorque = 0.0;
    m_torqueRampDone = true;
}

void MotionController::newPositionSetpoint(double rawTarget, bool immediate) {
    if (immediate || !m_ppMoving) {
        m_ppTarget = rawTarget;
        m_ppMoving = true;
        m_ppPending = false;
    } else {
        m_ppNext = rawTarget;
        m_ppPending = true;
    }
}

void MotionController::holdAt(double rawPos) {
    m_queued.clear();
    m_taken.clear();
    m_streaming = false;
    m_stream = Stream::Holding;
    m_segFrom = m_segTo = m_pathPos = m_demandPos = rawPos;
    m_segT = m_segElapsed = 0.0;
    m_pathVel = m_offset = m_offsetVel = m_stopVel = 0.0;
    m_rate = 1.0;
    m_dir = 0.0;
    m_resumed = false;
}

double MotionController::recentDeceleration() const {
    // Two spans of set-points taken, each at least 8 ms long; the speed lost from the older to the newer.
    const size_t k =
        std::min((kTakenKept - 1) / 2, std::max<size_t>(2, size_t(std::ceil(0.008 / m_streamPeriod - 1e-9))));
    if (m_taken.size() < 2 * k + 1) return 0.0;
    const size_t n = m_taken.size() - 1;
    const double span = double(k) * m_streamPeriod;
    const double newer = (m_taken[n] - m_taken[n - k]) / span;
    const double older = (m_taken[n - k] - m_taken[n - 2 * k]) / span;
    if (newer * older < 0.0 || std::fabs(newer) >= std::fabs(older)) return 0.0;
    return (std::fabs(older) - std::fabs(newer)) / span;
}

void MotionController::cyclicPosition(double rawTarget, double periodS) {
    if (periodS <= 0.0) {
        holdAt(rawTarget);
        return;
    }
    const double widest = std::max(std::max(periodS, kJitterMarginS), kWidestMarginS);
    const bool stopped = m_stream == Stream::Braking || m_stream == Stream::Resting;
    if (stopped && (rawTarget - m_segTo) * m_dir >= 0.0) {
        // A stopped stream resumes in its direction: the set-points whose turn has passed are taken at
        // once, and where they do not reach the drive's clock the stream starts again from its last
        // set-point (the demand waits for it there if it came to rest beyond it).
        m_stream = Stream::Running;
        m_resumed = true;
    } else if (m_stream != Stream::Running) {
        // A new stream starts from where the demand is now.
        m_margin = std::max(periodS, kJitterMarginS);
        m_queued.clear();
        m_taken.clear();
        m_streaming = false;
        m_segFrom = m_pathPos = m_demandPos;
        m_segTo = rawTarget;
        m_segT = periodS + m_margin;
        m_segElapsed = 0.0;
        m_streamPeriod = periodS;
        m_rate = 1.0;
        m_offset = m_offsetVel = m_stopVel = 0.0;
        m_dir = 0.0;
        m_resumed = false;
        m_stream = Stream::Running;
        m_maxQueued = size_t(std::ceil((widest + kStallAllowanceS) / periodS)) + 2;
        return;
    } else if (m_streaming && m_queued.empty() && m_segElapsed > m_segT) {
        // Later than its turn: the stream is extrapolated meanwhile; from now on the margin covers it.
        m_margin = std::min(widest, std::max(m_margin, m_segElapsed - m_segT + periodS));
    }
    if (m_queued.size() >= m_maxQueued) m_queued.pop_front();
    m_queued.push_back(rawTarget);
    m_streamPeriod = periodS;
}

double MotionController::interpolate(double dt, double brakeDec) {
    const double dec = std::max(brakeDec, 1.0);
    bool jumped = false;  // the path jumped: the offset already keeps the demand on its way this step
    switch (m_stream) {
        case Stream::Holding:
            m_pathPos = m_segTo;
            m_pathVel = 0.0;
            break;
        case Stream::Braking:
            // The stream clock goes on, so that a stream that resumes finds its place.
            m_segElapsed += dt;
            m_stopVel = approach(m_stopVel, 0.0, dec * dt);
            m_pathPos += m_stopVel * dt;
            m_pathVel = m_stopVel;
            if (m_stopVel == 0.0) m_stream = Stream::Resting;
            break;
        case Stream::Resting:
            // At rest where the braking ended, until the stream resumes or has ended.
            m_segElapsed += dt;
            m_pathVel = 0.0;
            if (m_segElapsed - m_segT >= kEndedS) m_stream = Stream::Settling;
            break;
        case Stream::Settling: {
            // A short move onto the last set-point that arrives there at standstill.
            const double rest = m_segTo - m_pathPos;
            const double dir = rest >= 0.0 ? 1.0 : -1.0;
            m_stopVel = approach(m_stopVel, dir * std::sqrt(2.0 * dec * std::fabs(rest)), dec * dt);
            const double next = m_pathPos + m_stopVel * dt;
            if (std::fabs(rest) < 0.5 || (next - m_segTo) * dir >= 0.0) {
                m_pathPos = m_segTo;
                m_pathVel = m_stopVel = 0.0;
                m_stream = Stream::Holding;
            } else {
                m_pathPos = next;
                m_pathVel = m_stopVel;
            }
            break;
        }
        case Stream::Running:
            jumped = followStream(dt, dec);
            break;
    }
    // The demand is the path plus an offset left where the path had to jump (a late set-point that did
    // not continue the extrapolation, a resumed stream), so that neither the demand nor its speed steps.
    // The offset fades at a few per cent of the path's speed (at a walk with the path at rest), its rate
    // changing no faster than the braking deceleration, and never turns the demand against the path. A
    // demand ahead of a stream's path in its direction waits for the path instead: it slows down as far as
    // standstill, never passes the newest set-point and never moves against the stream's direction.
    const bool alive =
        m_stream == Stream::Running || m_stream == Stream::Braking || m_stream == Stream::Resting;
    const double dir = alive ? m_dir : 0.0;
    const double speed = std::fabs(m_pathVel);
    const bool waiting = m_offset * dir > 0.0;
    double fade = m_pathVel != 0.0 ? kCatchUp * speed : kSettleSpeed;
    if (waiting) fade = std::min(speed, std::max(kCatchUp * speed, std::fabs(m_offset) / kWaitS));
    const double toward = m_offset > 0.0 ? -1.0 : 1.0;
    const double wanted =
        m_offset == 0.0 ? 0.0 : toward * std::min(fade, std::sqrt(2.0 * dec * std::fabs(m_offset)));
    const double before = m_offset;
    if (waiting) {
        // The demand's own speed; short of the newest set-point queued it brakes in time to stop there.
        const double room = m_queued.empty() ? -1.0 : (m_queued.back() - m_demandPos) * dir;
        double target = (m_pathVel + wanted) * dir;
        const double half = 0.5 * dec * dt;  // the braking curve of whole control periods
        if (!m_queued.empty())
            target = std::min(target, std::sqrt(half * half + 2.0 * dec * std::max(0.0, room)) - half);
        const double demandVel = dir * std::max(0.0, approach(m_demandVel * dir, target, dec * dt));
        m_offsetVel = demandVel - m_pathVel;
        m_offset = m_demandPos + demandVel * dt - m_pathPos;
    } else {
        m_offsetVel = approach(m_offsetVel, wanted, dec * dt);
        if (m_pathVel > 0.0) m_offsetVel = std::max(m_offsetVel, -m_pathVel);
        if (m_pathVel < 0.0) m_offsetVel = std::min(m_offsetVel, -m_pathVel);
        if (m_pathVel == 0.0 && m_offsetVel * dir < 0.0) m_offsetVel = 0.0;
        if (!jumped) m_offset += m_offsetVel * dt;
    }
    // A faded offset ends; one that a waiting demand crossed goes on as a lag for the demand to catch up.
    if (!waiting && before != 0.0 && m_offset * before <= 0.0 && m_offsetVel * toward > 0.0)
        m_offset = m_offsetVel = 0.0;
    m_demandPos = m_pathPos + m_offset;
    return m_pathVel + m_offsetVel;
}

bool MotionController::followStream(double dt, double dec) {
    if (m_segT <= 0.0) {
        m_pathPos = m_segTo;
        m_pathVel = 0.0;
        m_stream = Stream::Holding;
        return false;
    }
    // The stream clock runs a little slow while less than the margin is queued and a little fast while
    // more is, so the queue keeps the margin without a step in speed.
    double rateTarget = 1.0;
    if (m_streaming) {
        const double queued = std::max(0.0, m_segT - m_segElapsed) + double(m_queued.size()) * m_streamPeriod;
        if (queued < m_margin - m_streamPeriod)
            rateTarget = 1.0 - kRefillRate;
        else if (queued > m_margin + 2.0 * m_streamPeriod)
            rateTarget = 1.0 + kRefillRate;
    }
    m_rate = approach(m_rate, rateTarget, kRateSlew * dt);
    // Where the path goes in this step when nothing new comes.
    const bool resumed = m_resumed;
    const bool late = resumed || (m_streaming && m_segElapsed >= m_segT);
    const double expected = m_pathPos + m_pathVel * dt, speedBefore = m_pathVel;
    m_resumed = false;
    m_segElapsed += dt * m_rate;
    // The next segment starts where the last one ended, on the drive's clock.
    bool taken = false;
    while (m_segElapsed >= m_segT && !m_queued.empty()) {
        m_segElapsed -= m_segT;
        m_segFrom = m_segTo;
        if (m_taken.empty()) m_taken.push_back(m_segTo);
        m_segTo = m_queued.front();
        m_queued.pop_front();
        m_taken.push_back(m_segTo);
        if (m_taken.size() > kTakenKept) m_taken.pop_front();
        m_segT = m_streamPeriod;
        m_streaming = true;
        taken = true;
        if (m_segTo != m_segFrom) m_dir = sign(m_segTo - m_segFrom);
    }
    if (resumed && taken && m_queued.empty() && m_segElapsed >= m_segT) {
        // A stopped stream resumed with fewer set-points than its pause: it starts again from its last
        // set-point before the newest, which it reaches a margin later than one period.
        m_segElapsed = 0.0;
        m_segT = m_streamPeriod + m_margin;
    } else if (!late && !m_queued.empty()) {
        // The stream runs steadily: a margin widened by late set-points shrinks back.
        m_margin = std::max(std::max(m_streamPeriod, kJitterMarginS), m_margin - kMarginDecay * dt);
    }
    const double velocity = (m_segTo - m_segFrom) / m_segT;
    const double over = m_segElapsed - m_segT;
    if (over < 0.0) {
        m_pathPos = m_segFrom + velocity * m_segElapsed;
        m_pathVel = velocity * m_rate;
    } else if (!m_streaming) {
        // A single set-point: hold it.
        m_pathPos = m_segTo;
        m_pathVel = 0.0;
        m_stream = Stream::Holding;
    } else if (over < std::max(m_margin, kLateWindowS)) {
        // The next set-point is late: the path goes on as the stream went for a while, so that the
        // set-point still finds its place; a stream that was slowing down goes on slowing down and comes
        // to rest there, never turning back.
        const double dir = velocity >= 0.0 ? 1.0 : -1.0, speed = std::fabs(velocity);
        const double slowing = recentDeceleration();
        const double moving = slowing > 0.0 ? std::min(over, speed / slowing) : over;
        m_pathPos = m_segTo + dir * (speed * moving - 0.5 * slowing * moving * moving);
        m_pathVel = dir * std::max(0.0, speed - slowing * over) * m_rate;
    } else {
        // The stream has stopped: brake from the speed it had, then settle on its last set-point.
        m_stream = Stream::Braking;
        m_stopVel = approach(m_pathVel, 0.0, dec * dt);
        m_pathPos = expected;
        m_pathVel = m_stopVel;
        return false;
    }
    // A late set-point that does not continue the extrapolation moves the path; the demand does not jump.
    if (!late || !taken) return false;
    m_offset += expected - m_pathPos;
    m_offsetVel += speedBefore - m_pathVel;
    return true;
}

void MotionController::rampVelocity(double target, double acc, double dec, double dt) {
    // Speeding up (same direction, larger magnitude) uses acc; everything else brakes with dec.
    const bool speedingUp = target * m_demandVel >= 0.0 && std::fabs(target) > std::fabs(m_demandVel);
    const double rate = speedingUp ? acc : dec;
    m_demandVel = rate > 0.0 ? approach(m_demandVel, target, rate * dt) : m_demandVel;
}

double MotionController::velocityLoop(double demandRadS, const MotorModel& m, const Inputs& in, double dt,
                                      double torqueFeedForward) {
    const double maxSpeed = in.maxSpeed * m_radPerCount;
    demandRadS = clampAbs(demandRadS, maxSpeed);
    const double err = demandRadS - m.velocity();
    m_integral = clampAbs(m_integral + m_ki * err * dt, in.maxTorque);
    return clampAbs(m_kv * err + m_integral + torqueFeedForward, in.maxTorque);
}

double MotionController::positionLoop(double demandPosRad, double ffRadS, const MotorModel& m,
                                      const Inputs& in, double dt) {
    const double v = m_kp * (demandPosRad - m.position()) + ffRadS;
    const double acc = dt > 0.0 ? (ffRadS - m_lastFeedForward) / dt : 0.0;
    m_lastFeedForward = ffRadS;
    // Only the smooth profiles of the drive itself are fed forward; a step in a master's set-point
    // stream would turn into a torque spike.
    double tff = std::fabs(acc) * m_inertia < in.maxTorque ? m_inertia * acc : 0.0;
    // Friction compensation from the drive's motor data.
    tff += m_coulomb * std::tanh(ffRadS / 0.02) + m_viscous * ffRadS;
    return velocityLoop(v, m, in, dt, tff);
}

double MotionController::step(const Inputs& in, const MotorModel& m, double dt) {
    const double actualCounts = m.position() / m_radPerCount;
    const double actualVel = m.velocity() / m_radPerCount;
    if (!in.enabled) {
        m_stopping = false;
        resetTo(actualCounts, actualVel);
        return 0.0;
    }

    if (in.quickStop && !m_stopping) {
        // Braking starts from where the motor is and how fast it turns, not from the last demand.
        m_demandPos = actualCounts;
        m_demandVel = actualVel;
    }
    m_stopping = in.quickStop;
    if (in.quickStop) {
        m_demandVel = approach(m_demandVel, 0.0, std::max(in.quickStopDec, 1.0) * dt);
        m_demandPos += m_demandVel * dt;
        m_ppMoving = m_ppPending = false;
        m_ppTarget = m_demandPos;
        return positionLoop(m_demandPos * m_radPerCount, m_demandVel * m_radPerCount, m, in, dt);
    }

    switch (in.mode) {
        case kModePP: {
            if (in.halt) {
                m_demandVel = approach(m_demandVel, 0.0, std::max(in.profileDec, 1.0) * dt);
                m_demandPos += m_demandVel * dt;
            } else if (m_ppMoving) {
                const double vmax = std::min(in.profileVelocity, in.maxSpeed);
                const double dist = m_ppTarget - m_demandPos;
                const double dir = dist >= 0.0 ? 1.0 : -1.0;
                const double dec = std::max(in.profileDec, 1.0);
                const double vStop = std::sqrt(2.0 * dec * std::fabs(dist));
                double desired = dir * std::min(vmax, vStop);
                if (vmax <= 0.0 || in.profileAcc <= 0.0) desired = 0.0;  // no profile: no motion
                rampVelocity(desired, in.profileAcc, dec, dt);
                m_demandPos += m_demandVel * dt;
                const double rest = m_ppTarget - m_demandPos;
                if (rest * dir <= 0.0 || (std::fabs(rest) < 0.5 && std::fabs(m_demandVel) < dec * dt * 2.0)) {
                    m_demandPos = m_ppTarget;
                    m_demandVel = 0.0;
                    m_ppMoving = false;
                    if (m_ppPending) {
                        m_ppPending = false;
                        m_ppTarget = m_ppNext;
                        m_ppMoving = true;
                    }
                }
            } else {
                m_demandVel = 0.0;
            }
            return positionLoop(m_demandPos * m_radPerCount, m_demandVel * m_radPerCount, m, in, dt);
        }

        case kModeIP:
        case kModeCSP: {
            double ff = 0.0;
            if (in.mode == kModeIP && !in.interpolate)
                holdAt(m_demandPos);
            else
                ff = interpolate(dt, in.quickStopDec);
            m_demandVel = ff;
            return positionLoop(m_demandPos * m_radPerCount, ff * m_radPerCount, m, in, dt);
        }

        case kModePV:
        case kModeCSV: {
            double target = clampAbs(in.targetVelocity, in.maxSpeed);
            if (in.mode == kModePV) {
                if (in.halt) target = 0.0;
                rampVelocity(target, std::max(in.profileAcc, 1.0), std::max(in.profileDec, 1.0), dt);
            } else {
                m_demandVel = target;
            }
            m_demandPos = actualCounts;
            return velocityLoop(m_demandVel * m_radPerCount, m, in, dt);
        }

        case kModePT:
        case kModeCST: {
            double target = clampAbs(in.targetTorque, in.maxTorque);
            if (in.mode == kModePT) {
                if (in.halt) target = 0.0;
                m_demandTorque =
                    in.torqueSlope > 0.0 ? approach(m_demandTorque, target, in.torqueSlope * dt) : target;
            } else {
                m_demandTorque = target;
            }
            m_torqueRampDone = m_demandTorque == target;
            m_demandPos = actualCounts;
            m_demandVel = actualVel;
            double tq = m_demandTorque;
            // Speed limit: above the maximum speed the drive takes torque back.
            const double maxSpeed = in.maxSpeed * m_radPerCount;
            if (m.velocity() > maxSpeed && tq > -in.maxTorque)
                tq = std::min(tq, m_kv * (maxSpeed - m.velocity()));
            if (m.velocity() < -maxSpeed) tq = std::max(tq, m_kv * (-maxSpeed - m.velocity()));
            m_integral = 0.0;
            return clampAbs(tq, in.maxTorque);
        }

        case kModeMIT: {
            const double posRad = (actualCounts + in.homeOffset) * m_radPerCount;
            const auto& s = in.mit;
            double tq = double(s.kp) * (double(s.pos) - posRad) +
                        double(s.kd) * (double(s.vel) - m.velocity()) + double(s.tor);
            m_demandPos = double(s.pos) / m_radPerCount - in.homeOffset;
            m_demandVel = double(s.vel) / m_radPerCount;
            m_integral = 0.0;
            return clampAbs(tq, in.maxTorque);
        }

        default:
            // No mode: hold still.
            m_demandVel = 0.0;
            return velocityLoop(0.0, m, in, dt);
    }
}

}  // namespace simdrive
