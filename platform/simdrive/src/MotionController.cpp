/*
 * Each step turns the active mode's set-point into one torque command for the motor model. PP runs
 * its own speed profile toward a target, IP and CSP play back the SetpointStream, PV ramps or CSV
 * passes a velocity, PT ramps or CST passes a torque, and MIT evaluates its impedance law.
 * Position modes cascade positionLoop into velocityLoop, with demands kept in counts and turned
 * into radians through m_radPerCount. While disabled, each step resets the demands to the motor's
 * actual state, so enabling starts without a jump. A quick stop overrides whatever mode is set.
 */
#include "MotionController.h"

#include <algorithm>
#include <cmath>

namespace simdrive {

namespace {
constexpr double kPi = 3.14159265358979323846;
double clampAbs(double v, double limit) {
    return std::max(-limit, std::min(limit, v));
}
// Moves v toward target by at most step and never past it.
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

// A countsPerTurn of 0 is treated as 1, which avoids dividing by zero.
MotionController::MotionController(const MotorParams& motor, uint32_t countsPerTurn)
    : m_radPerCount(2.0 * kPi / double(countsPerTurn ? countsPerTurn : 1)),
      m_inertia(motor.inertia),
      m_coulomb(motor.coulombFriction),
      m_viscous(motor.viscousFriction) {
    // Velocity loop at 250 rad/s bandwidth, integral corner a quarter of it, position loop a fifth.
    const double wv = 250.0;
    // With the default inertia of 0.005: m_kv = 1.25 N m s/rad, m_ki = 78.125 N m/rad and m_kp =
    // 50 1/s.
    m_kv = motor.inertia * wv;
    m_ki = m_kv * wv / 4.0;
    m_kp = wv / 5.0;
}

// Setting m_lastFeedForward to the present speed makes the next derived acceleration zero, not a
// step from the old demand.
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

// Only one follow-up target is kept, so a second non-immediate set-point during a move overwrites
// the first queued one.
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
    m_stream.holdAt(rawPos);
    m_demandPos = rawPos;
}

void MotionController::cyclicPosition(double rawTarget, double periodS) {
    m_stream.push(rawTarget, periodS);
}

// Going from a demand of 100 to a target of -50 crosses zero, so the product is negative and dec
// is used. A rate of zero or less leaves the demand unchanged.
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
    // The integral stops growing while the output is at the torque limit (anti-windup), so that a hard
    // stop does not swing back.
    const double wanted = m_kv * err + m_integral + torqueFeedForward;
    // The integral is updated only while the output is unsaturated or the error pulls it back
    // toward the limit. The integral itself is also clamped to ±maxTorque.
    if (std::fabs(wanted) < in.maxTorque || wanted * err < 0.0)
        m_integral = clampAbs(m_integral + m_ki * err * dt, in.maxTorque);
    return clampAbs(wanted, in.maxTorque);
}

double MotionController::positionLoop(double demandPosRad, double ffRadS, const MotorModel& m,
                                      const Inputs& in, double dt, std::optional<double> accelerationRadS2) {
    const double v = m_kp * (demandPosRad - m.position()) + ffRadS;
    // Without an explicit acceleration, it is the change of the velocity feed-forward over dt; a
    // dt of 0 gives no acceleration term.
    const double acc = accelerationRadS2 ? *accelerationRadS2
                       : dt > 0.0        ? (ffRadS - m_lastFeedForward) / dt
                                         : 0.0;
    m_lastFeedForward = ffRadS;
    // If the inertia term alone would reach maxTorque, it is dropped entirely rather than clamped.
    double tff = std::fabs(acc) * m_inertia < in.maxTorque ? m_inertia * acc : 0.0;
    // Friction compensation from the drive's motor data.
    tff += m_coulomb * std::tanh(ffRadS / 0.02) + m_viscous * ffRadS;
    return velocityLoop(v, m, in, dt, tff);
}

double MotionController::step(const Inputs& in, const MotorModel& m, double dt) {
    const double actualCounts = m.position() / m_radPerCount;
    const double actualVel = m.velocity() / m_radPerCount;
    // Disabled, the controller re-seats on the actual state every period and commands no torque.
    if (!in.enabled) {
        m_stopping = false;
        resetTo(actualCounts, actualVel);
        return 0.0;
    }

    // Re-seating happens only on the first period of a quick stop; later periods keep braking the
    // demand.
    if (in.quickStop && !m_stopping) {
        // Braking starts from where the motor is and how fast it turns, not from the last demand.
        m_demandPos = actualCounts;
        m_demandVel = actualVel;
    }
    m_stopping = in.quickStop;
    if (in.quickStop) {
        // The floor of 1 count/s² still brings the demand to rest when quickStopDec is 0. PP moves
        // are cancelled so nothing resumes afterwards.
        m_demandVel = approach(m_demandVel, 0.0, std::max(in.quickStopDec, 1.0) * dt);
        m_demandPos += m_demandVel * dt;
        m_ppMoving = m_ppPending = false;
        m_ppTarget = m_demandPos;
        return positionLoop(m_demandPos * m_radPerCount, m_demandVel * m_radPerCount, m, in, dt);
    }

    switch (in.mode) {
        case kModePP: {
            // Halt slows the demand but leaves m_ppMoving set, so the move resumes toward
            // m_ppTarget once halt clears.
            if (in.halt) {
                m_demandVel = approach(m_demandVel, 0.0, std::max(in.profileDec, 1.0) * dt);
                m_demandPos += m_demandVel * dt;
            } else if (m_ppMoving) {
                const double vmax = std::min(in.profileVelocity, in.maxSpeed);
                const double dist = m_ppTarget - m_demandPos;
                const double dir = dist >= 0.0 ? 1.0 : -1.0;
                const double dec = std::max(in.profileDec, 1.0);
                // The largest speed from which dec can still stop at the target: with dec 1000
                // counts/s² and 50 counts left, it is sqrt(100000), about 316 counts/s.
                const double vStop = std::sqrt(2.0 * dec * std::fabs(dist));
                double desired = dir * std::min(vmax, vStop);
                if (vmax <= 0.0 || in.profileAcc <= 0.0) desired = 0.0;  // no profile: no motion
                rampVelocity(desired, in.profileAcc, dec, dt);
                m_demandPos += m_demandVel * dt;
                const double rest = m_ppTarget - m_demandPos;
                // The move counts as arrived if the demand has passed the target, or is within
                // half a count while slower than two deceleration steps. The demand then snaps to
                // the target, and any queued target starts.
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
            // With the IP interpolation bit clear, the stream is pinned to the present demand
            // every period.
            if (in.mode == kModeIP && !in.interpolate) holdAt(m_demandPos);
            m_stream.step(dt);
            m_demandPos = m_stream.position();
            m_demandVel = m_stream.velocity();
            // The speed of a master's stream is a staircase, a step at every set-point: fed forward as it
            // is, each step would be a torque spike. The stream's smoothed acceleration is fed forward.
            return positionLoop(m_demandPos * m_radPerCount, m_demandVel * m_radPerCount, m, in, dt,
                                m_stream.acceleration() * m_radPerCount);
        }

        case kModePV:
        case kModeCSV: {
            // PV ramps with acc and dec floored at 1 count/s², while CSV takes the target at once.
            // The demand position follows the actual one, so a later position mode starts where
            // the motor is.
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
            // Exact comparison: always true in CST, and true in PT once the ramp reaches the
            // target or there is no slope.
            m_torqueRampDone = m_demandTorque == target;
            m_demandPos = actualCounts;
            m_demandVel = actualVel;
            double tq = m_demandTorque;
            // Speed limit: above the maximum speed the drive takes torque back.
            const double maxSpeed = in.maxSpeed * m_radPerCount;
            // Above maxSpeed, kv times the overspeed caps the torque at a braking value, for
            // example -12.5 N m for 10 rad/s over with kv 1.25.
            if (m.velocity() > maxSpeed && tq > -in.maxTorque)
                tq = std::min(tq, m_kv * (maxSpeed - m.velocity()));
            if (m.velocity() < -maxSpeed) tq = std::max(tq, m_kv * (-maxSpeed - m.velocity()));
            // The integral is cleared so that a later velocity loop starts from zero instead of a
            // stale value.
            m_integral = 0.0;
            return clampAbs(tq, in.maxTorque);
        }

        case kModeMIT: {
            // MIT works in output-shaft radians including the home offset; the demands are stored
            // back as raw counts without it.
            const double posRad = (actualCounts + in.homeOffset) * m_radPerCount;
            const auto& s = in.mit;
            double tq = double(s.kp) * (double(s.pos) - posRad) +
                        double(s.kd) * (double(s.vel) - m.velocity()) + double(s.tor);
            m_demandPos = double(s.pos) / m_radPerCount - in.homeOffset;
            m_demandVel = double(s.vel) / m_radPerCount;
            m_integral = 0.0;
            return clampAbs(tq, in.maxTorque);
        }

        // No mode, or any value not handled above, holds the velocity at zero.
        default:
            // No mode: hold still.
            m_demandVel = 0.0;
            return velocityLoop(0.0, m, in, dt);
    }
}

}  // namespace simdrive
