#include "MotorModel.h"

#include <cmath>

namespace simdrive {

void MotorModel::step(double torqueCommand, double dt, bool brakeLocked) {
    const double alpha = dt / (m_p.torqueTimeConstant + dt);
    m_torque += alpha * (torqueCommand - m_torque);
    if (brakeLocked) {
        m_vel = 0.0;
        return;
    }
    // Coulomb friction smoothed near standstill (no stick-slip hunting around a held position).
    const double friction = m_p.coulombFriction * std::tanh(m_vel / 0.02) + m_p.viscousFriction * m_vel;
    const double acc = (m_torque - friction) / m_p.inertia;
    m_vel += acc * dt;
    m_pos += m_vel * dt;
}

}  // namespace simdrive
