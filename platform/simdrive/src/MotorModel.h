#pragma once
// Mechanics of the joint as the drive sees it at its output shaft: inertia, viscous and Coulomb friction,
// a current loop that follows the torque command with a short lag, and a holding brake.

namespace simdrive {

struct MotorParams {
    double inertia = 0.005;            // kg m^2
    double viscousFriction = 0.02;     // N m per rad/s
    double coulombFriction = 0.1;      // N m
    double torqueTimeConstant = 3e-4;  // s, current loop
};

class MotorModel {
public:
    explicit MotorModel(const MotorParams& p = {}) : m_p(p) {}

    // Advances by dt seconds with this torque command (N m). A locked brake holds the rotor.
    void step(double torqueCommand, double dt, bool brakeLocked);

    double position() const { return m_pos; }   // rad
    double velocity() const { return m_vel; }   // rad/s
    double torque() const { return m_torque; }  // N m produced
    void setPosition(double rad) { m_pos = rad; }
    void stop() { m_vel = 0.0; }
    const MotorParams& params() const { return m_p; }

private:
    MotorParams m_p;
    double m_pos = 0.0;
    double m_vel = 0.0;
    double m_torque = 0.0;
};

}  // namespace simdrive
