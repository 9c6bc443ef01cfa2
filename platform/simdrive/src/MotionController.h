#pragma once
// The drive's control loops: the profile generators of PP, PV and PT, the set-point interpolation of IP
// and CSP, the position and velocity loops and the MIT impedance law. It turns the mode's set-point into
// a torque command for the motor model each control period. Positions are raw encoder counts (without
// home offset), velocities counts/s, torques N m.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "MitCodec.h"
#include "MotorModel.h"
#include "SetpointStream.h"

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
    // IP and CSP: the next set-point (raw counts) of a stream, periodS seconds after the one before. The
    // set-points are played back as SetpointStream says.
    void cyclicPosition(double rawTarget, double periodS);
    // IP and CSP: no stream; the demand holds where it is.
    void holdDemand() { holdAt(m_demandPos); }
    // Where the stream ends (raw counts): its newest set-point, or the position held.
    double streamEnd() const { return m_stream.newest(); }

    // One control period of dt seconds; returns the torque command (N m).
    double step(const Inputs& in, const MotorModel& motor, double dt);

    double demandPosition() const { return m_demandPos; }  // raw counts
    double demandVelocity() const { return m_demandVel; }  // counts/s
    double demandTorque() const { return m_demandTorque; }
    double ppTarget() const { return m_ppTarget; }
    bool profileDone() const { return !m_ppMoving && !m_ppPending; }
    bool torqueRampDone() const { return m_torqueRampDone; }

private:
    // The position loop with velocity feed-forward; the demand's acceleration feeds the torque forward:
    // accelerationRadS2, or without it the change of feedForwardRadS (the drive's own smooth profiles).
    double positionLoop(double demandPosRad, double feedForwardRadS, const MotorModel& m, const Inputs& in,
                        double dt, std::optional<double> accelerationRadS2 = std::nullopt);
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

    // IP / CSP
    void holdAt(double rawPos);  // no stream: the demand holds this position
    SetpointStream m_stream;
};

}  // namespace simdrive
