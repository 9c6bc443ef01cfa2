#include "ctlmode/src/mode/modeforcsv.h"

#include <cmath>

#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/planclock.h"
#include "ctlmode/src/mode/setpointframe.h"
#include "ctlmode/src/mode/trapezoidprofile.h"
#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

ModeForCSV::CSVThread::~CSVThread() {
    stop();
}

TrapezoidProfile ModeForCSV::CSVThread::rampProfile(float startVel, float targetVel, float acc, float dec) {
    // The ramp is the velocity of a long move toward the target's sign. The move must be long enough
    // that neither stopping from the start velocity nor reaching the target velocity runs out of room,
    // or the profile would brake toward the other side.
    const double vs = startVel, vt = targetVel;
    const double room = (vs * vs + vt * vt) * (1.0 / double(acc) + 1.0 / double(dec));
    const double end = 1.0e9 + (std::isfinite(room) ? room : 0.0);
    TrapezoidProfile profile;
    profile.plan(float(targetVel > 0 ? end : -end), 0.0f, startVel, std::fabs(targetVel), acc, dec);
    return profile;
}

void ModeForCSV::CSVThread::run() {
    const CsvParams p = params;
    const TrapezoidProfile profile = rampProfile(float(startVel), p.targetVel, p.acc, p.dec);
    const int d = deviceIndex(), n = nodeId();
    const float target = p.targetVel;
    const bool sync = p.isSync;
    PlanClock clock(p.itpv);
    DeadlineTicker ticker;
    const bool started = ticker.start(
        p.itpv,
        [&](int64_t elapsedMs) {
            const int64_t planMs = clock.advance(elapsedMs);
            const TrapezoidProfile::Sample s = profile.sample(float(double(planMs) / 1000.0));
            const bool reached = std::fabs(s.velocity - target) <= 100.0f;
            // Once within reach, the exact target is the last set-point.
            const int32_t w = reached ? int32_t(target) : int32_t(s.velocity);
            veltrona_setLocalTargetVelocity(w);
            sendSetpoint32(d, n, w);
            if (sync) sendSync(d);
            if (reached) {
                ticker.stop();
                quit();
            }
        },
        tickStats());
    if (started) exec();
}

ModeForCSV::ModeForCSV(IMotorControl* control, QObject* parent)
    : CyclicMode(control, CSV, parent, 9, {0x60FF0020u}) {}

ModeForCSV::CsvParams ModeForCSV::readParams(const QVariantMap& params) {
    CsvParams p;
    p.targetVel = paramFloat(params, ConfigKey::CsvTargetVel);
    p.itpv = paramInt(params, ConfigKey::CsvItpv);
    p.acc = paramFloat(params, ConfigKey::CsvAcc);
    p.dec = paramFloat(params, ConfigKey::CsvDec);
    p.isSync = paramBool(params, ConfigKey::CsvIsSync);
    return p;
}

bool ModeForCSV::takeParams(const QVariantMap& params, Timing& timing) {
    const CsvParams p = readParams(params);
    if (!(checkPeriod(p.itpv) && checkPositive(p.acc, tr("加速度")) && checkPositive(p.dec, tr("减速度")) &&
          checkInt32(p.targetVel, tr("目标速度"))))
        return false;
    m_params = p;
    timing = {p.itpv, p.isSync};
    return true;
}

bool ModeForCSV::holdPresentValue(int d, int n) {
    if (!readPresentValue(d, n)) return false;
    veltrona_setLocalTargetVelocity(m_startVel);
    CTL_CALL(veltrona_setTargetVelocity(uint8_t(d), uint8_t(n), m_startVel, 100),
             "veltrona_setTargetVelocity", tr("执行失败"));
    return true;
}

bool ModeForCSV::readPresentValue(int d, int n) {
    CTL_CALL(veltrona_getActualVelocity(uint8_t(d), uint8_t(n), &m_startVel, 100),
             "veltrona_getActualVelocity", tr("执行失败"));
    return true;
}

void ModeForCSV::startWorker(int d, int n) {
    m_thread.params = m_params;
    m_thread.startVel = m_startVel;
    launch(m_thread, d, n);
}

CyclicWorker* ModeForCSV::worker() {
    return &m_thread;
}

QString ModeForCSV::name() {
    return tr("同步速度模式");
}
