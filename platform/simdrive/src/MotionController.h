#pragma once
// The drive's control loops: the profile generators of PP, PV and PT, the set-point interpolation of IP
// and CSP, the position and velocity loops and the MIT impedance law. It turns the mode's set-point into
// a torque command for the motor model each control period. Positions are raw encoder counts (without
// home offset), velocities counts/s, torques N m.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "MitCodec.h"
#include "MotorModel.h"

namespace simdrive {

enum Mode : int8_t {
    kModeNone = 0,
    kModePP = 1,
    kModePV = 3,
    kModePT = 4,
    kModeIP = 7,
    kModeCSP = 8,
    kModeCSV = 9,
    kModeCST = 10,
    kModeMIT = 11,
};

bool isSupportedMode(int8_t mode);

class MotionController {
public:
    struct Inputs {
        int8_t mode = kModeNone;
        bool enabled = false;         // operation enabled: the loops drive the motor
        bool quickStop = false;       // decelerate to standstill with quickStopDec
        bool halt = false;            // controlword bit 8 in the profile modes
        bool interpolate = true;      // IP: controlword bit 4 (interpolation active)
        double targetVelocity = 0.0;  // counts/s (PV, CSV)
        double targetTorque = 0.0;    // N m (PT, CST)
        double profileVelocity = 0.0, profileAcc = 0.0, profileDec = 0.0, quickStopDec = 0.0;  // counts, s
        double torqueSlope = 0.0;  // N m/s; 0: no ramp
        double maxTorque = 0.0;    // N m
        double maxSpeed = 0.0;     // counts/s
        double homeOffset = 0.0;   // counts, for the MIT positions
        MitSetpoint mit;           // rad, rad/s, N m at the output shaft
    };

    MotionController(const MotorParams& motor, uint32_t countsPerTurn);

    // Bumpless take-over at the motor's present state (enable, mode change).
    void resetTo(double rawCounts, double countsPerSecond);

    // PP: a new target (raw counts); immediate replaces the running move, otherwise it follows it.
    void newPositionSetpoint(double rawTarget, bool immediate);
    // IP and CSP: the next set-point (raw counts) of a stream one interpolation period apart (0: at once).
    // The interpolator runs on the drive's own clock: each set-point is reached one period after the one
    // before, whatever the moment it was taken (on arrival or at a SYNC), so a set-point taken early waits
    // for its turn and one taken late still finds its segment. A stream that starts reaches its first
    // set-point a margin later than one period (a period, at least 10 ms). While a set-point is late the
    // path goes on as the stream went (slowing down as it was slowing, never turning back) for the margin
    // and at least 50 ms; a late set-point widens the margin by its lateness (up to 100 ms), the margin
    // shrinks back by a few per cent of the time while the stream runs steadily, and the drive's clock
    // runs a few per cent slow while less than the margin is queued (fast while more is), so the queue
    // refills after a gap and drains after a burst. Where a late set-point moves the path, the demand
    // keeps its position and speed and catches up at a few per cent of the speed; where the path is
    // behind it, the demand waits for it and never turns back. A stream silent for longer has stopped:
    // the path brakes with the quick-stop deceleration and holds where it came to rest; set-points that
    // continue in the stream's direction resume it (from its last set-point when they do not reach the
    // drive's clock). A stream silent for 0.5 s, or one whose next set-point goes the other way after it
    // stopped, has ended: the demand settles on the last set-point or starts a new stream from where it is.
    void cyclicPosition(double rawTarget, double periodS);

    // One control period of dt seconds; returns the torque command (N m).
    double step(const Inputs& in, const MotorModel& motor, double dt);

    double demandPosition() const { return m_demandPos; }  // raw counts
    double demandVelocity() const { return m_demandVel; }  // counts/s
    double demandTorque() const { return m_demandTorque; }
    double ppTarget() const { return m_ppTarget; }
    bool profileDone() const { return !m_ppMoving && !m_ppPending; }
    bool torqueRampDone() const { return m_torqueRampDone; }

private:
    // The position loop with velocity feed-forward; the demand's acceleration feeds the torque forward.
    double positionLoop(double demandPosRad, double feedForwardRadS, const MotorModel& m, const Inputs& in,
                        double dt);
    double velocityLoop(double demandRadS, const MotorModel& m, const Inputs& in, double dt,
                        double torqueFeedForward = 0.0);
    void rampVelocity(double target, double acc, double dec, double dt);

    double m_radPerCount;
    double m_inertia, m_coulomb, m_viscous;  // motor data for the feed-forward
    double m_kv, m_ki, m_kp;                 // velocity P (N m s/rad), velocity I (N m/rad), position P (1/s)
    double m_lastFeedForward = 0.0;          // rad/s, for the acceleration feed-forward
    double m_integral = 0.0;                 // N m
    bool m_stopping = false;                 // quick stop or fault reaction in progress

    double m_demandPos = 0.0;  // counts
    double m_demandVel = 0.0;  // counts/s
    double m_demandTorque = 0.0;
    bool m_torqueRampDone = true;

    // PP
    double m_ppTarget = 0.0;
    bool m_ppMoving = false;
    bool m_ppPending = false;
    double m_ppNext = 0.0;

    // IP / CSP: the segment being interpolated and the set-points waiting for their turn (as many as the
    // widest margin and a short stall of the drive's own thread hold, and two more; a stream faster than
    // the drive's period drops its oldest).
    enum class Stream {
        Holding,   // no stream: the demand holds the last set-point
        Running,   // a stream is being followed (or extrapolated for up to the margin)
        Braking,   // the stream stopped: the demand brakes to standstill
        Resting,   // standstill reached: the demand holds there until the stream resumes or has ended
        Settling,  // the stream has ended: the demand moves onto the last set-point
    };
    // The demand's velocity (counts/s) after dt seconds more; brakeDec (counts/s^2) for a stopped stream.
    double interpolate(double dt, double brakeDec);
    // The path of a running stream over dt more (m_pathPos, m_pathVel); true when the path jumped and the
    // offset took the jump (the demand is where it was going).
    bool followStream(double dt, double brakeDec);
    // No stream: the demand holds this position.
    void holdAt(double rawPos);
    // How fast the stream was slowing down over its last set-points (counts/s^2, 0: it was not).
    double recentDeceleration() const;
    Stream m_stream = Stream::Holding;
    double m_segFrom = 0.0, m_segTo = 0.0, m_segT = 0.0, m_segElapsed = 0.0;
    double m_streamPeriod = 0.0;  // s
    size_t m_maxQueued = 0;
    double m_margin = 0.0;     // s
    double m_rate = 1.0;       // the drive's clock of the stream against real time
    double m_pathPos = 0.0;    // counts: the path through the set-points (the demand less its offset)
    double m_pathVel = 0.0;    // counts/s
    double m_offset = 0.0;     // counts: what the demand is ahead of the path
    double m_offsetVel = 0.0;  // counts/s: the offset's rate of change
    double m_stopVel = 0.0;    // counts/s while braking and settling
    double m_dir = 0.0;        // the stream's direction of travel (+1, -1; 0: none yet)
    bool m_streaming = false;  // the segment came from a running stream (not its first set-point)
    bool m_resumed = false;    // a stream resumed while braking; its next step may move the path
    std::deque<double> m_queued;
    std::deque<double> m_taken;  // the last set-points taken, oldest first
};

}  // namespace simdrive
