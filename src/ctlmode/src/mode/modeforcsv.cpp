#include "ctlmode/src/mode/modeforcsv.h"

#include <cmath>

#include "ctlmode/src/mode/setpointframe.h"
#include "ctlmode/src/mode/trapezoidprofile.h"
#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

TrapezoidProfile ModeForCSV::CSVThread::rampProfile(double startVel, double targetVel, double acc,
                                                    double dec) {
    // The ramp is the velocity of a long move toward the target's sign. The move must be long enough
    // that neither stopping from the start velocity nor reaching the target velocity runs out of room,
    // or the profile would brake toward the other side.
    const double vs = startVel, vt = targetVel;
    const double room = (vs * vs + vt * vt) * (1.0 / double(acc) + 1.0 / double(dec));
    const double end = 1.0e9 + (std::isfinite(room) ? room : 0.0);
    TrapezoidProfile profile;
    profile.plan(targetVel > 0 ? end : -end, 0.0, startVel, std::fabs(targetVel), acc, dec);
    return profile;
}

void ModeForCSV::CSVThread::run() {
    const CsvParams p = params;
    const TrapezoidProfile profile = rampProfile(double(startValue), p.targetVel, p.acc, p.dec);
    const int d = deviceIndex(), n = nodeId();
    runTicks(p.itpv, [&](int64_t planMs) {
        const TrapezoidProfile::Sample s = profile.sampleAtMs(planMs);
        // The ramp's end (its acceleration over): the exact target is the last set-point, one step on from
        // the sample before like every other.
        const bool reached = s.acceleration == 0.0;
        const int32_t w = reached ? int32_t(p.targetVel) : int32_t(s.velocity);
        veltrona_setLocalTargetVelocity(w);
        sendSetpoint32(d, n, w);
        if (p.isSync) sendSync(d);
        recordSetpoint(w, reached ? 0.0 : s.acceleration);
        return !reached;
    });
}

ModeForCSV::ModeForCSV(IMotorControl* control, QObject* parent)
    : CyclicMode(control, CSV, parent, 9, {0x60FF0020u}, &m_thread) {}

ModeForCSV::CsvParams ModeForCSV::readParams(const QVariantMap& params) {
    CsvParams p;
    p.targetVel = paramDouble(params, ConfigKey::CsvTargetVel);
    p.itpv = paramInt(params, ConfigKey::CsvItpv);
    p.acc = paramDouble(params, ConfigKey::CsvAcc);
    p.dec = paramDouble(params, ConfigKey::CsvDec);
    p.isSync = paramBool(params, ConfigKey::CsvIsSync);
    return p;
}

bool ModeForCSV::takeParams(const QVariantMap& params, Timing& timing) {
    const CsvParams p = readParams(params);
    if (!(checkPeriod(p.itpv) && checkPositive(p.acc, tr("加速度")) && checkPositive(p.dec, tr("减速度")) &&
          checkInt32(p.targetVel, tr("目标速度")) && checkWhole(p.targetVel, tr("目标速度"))))
        return false;
    m_params = p;
    timing = {p.itpv, p.isSync};
    return true;
}

bool ModeForCSV::holdPresentValue(int d, int n) {
    m_thread.forgetSetpoint();  // a new run starts from the drive's velocity
    if (!readActualVelocity(d, n)) return false;
    veltrona_setLocalTargetVelocity(m_startVel);
    CTL_CALL(veltrona_setTargetVelocity(uint8_t(d), uint8_t(n), m_startVel, 100),
             "veltrona_setTargetVelocity", tr("执行失败"));
    return true;
}

bool ModeForCSV::readPresentValue(int d, int n) {
    const CyclicWorker::Setpoint last = m_thread.lastSetpoint();
    if (last.valid) {
        m_startVel = int32_t(last.value);
        return true;
    }
    return readActualVelocity(d, n);
}

bool ModeForCSV::readActualVelocity(int d, int n) {
    CTL_CALL(veltrona_getActualVelocity(uint8_t(d), uint8_t(n), &m_startVel, 100),
             "veltrona_getActualVelocity", tr("执行失败"));
    return true;
}

void ModeForCSV::startWorker(int d, int n) {
    m_thread.params = m_params;
    m_thread.startValue = m_startVel;
    launch(m_thread, d, n);
}

QString ModeForCSV::name() {
    return tr("同步速度模式");
}
