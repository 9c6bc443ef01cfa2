#include "ctlmode/src/mode/modeforcsv.h"

#include <cmath>

#include "ctlmode/src/mode/cyclicnodesetup.h"
#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/drivestate.h"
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
    const TrapezoidProfile profile = rampProfile(float(startVel), targetVel, acc, dec);
    const int d = deviceIndex(), n = nodeId();
    const float target = targetVel;
    const bool sync = isSync;
    PlanClock clock(itpv);
    DeadlineTicker ticker;
    const bool started = ticker.start(
        itpv,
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
        stats);
    if (started) exec();
}

ModeForCSV::ModeForCSV(IMotorControl* control, QObject* parent) : ICtlMode(control, CSV, parent) {}

ModeForCSV::~ModeForCSV() {
    m_thread.stop();
}

ModeForCSV::CsvParams ModeForCSV::readParams(const QVariantMap& params) {
    CsvParams p;
    p.targetVel = paramFloat(params, ConfigKey::CsvTargetVel);
    p.itpv = paramInt(params, ConfigKey::CsvItpv);
    p.acc = paramFloat(params, ConfigKey::CsvAcc);
    p.dec = paramFloat(params, ConfigKey::CsvDec);
    p.isSync = paramBool(params, ConfigKey::CsvIsSync);
    return p;
}

bool ModeForCSV::check(const CsvParams& p) const {
    return checkPeriod(p.itpv) && checkPositive(p.acc, tr("加速度")) && checkPositive(p.dec, tr("减速度")) &&
           checkInt32(p.targetVel, tr("目标速度"));
}

void ModeForCSV::startWorker(int d, int n, const CsvParams& p, int32_t startVel) {
    m_thread.startVel = startVel;
    m_thread.acc = p.acc;
    m_thread.dec = p.dec;
    m_thread.targetVel = p.targetVel;
    m_thread.itpv = p.itpv;
    m_thread.isSync = p.isSync;
    m_thread.stats = &m_stats;
    m_thread.start(d, n);
}

bool ModeForCSV::start(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    const CsvParams p = readParams(params);
    if (!check(p)) return false;
    m_thread.stop();

    CyclicNodeSetup setup;
    setup.operateMode = 9;
    setup.itpv = uint8_t(p.itpv);
    setup.transmitType = p.isSync ? 1 : 255;
    setup.mappings = {0x60FF0020u};
    const int failed = setup.run(d, n);
    if (failed >= 0) return CTL_FAIL(CyclicNodeSetup::logText(failed), tr("执行失败"));

    int32_t v = 0;
    CTL_CALL(veltrona_getActualVelocity(D, N, &v, 100), "veltrona_getActualVelocity", tr("执行失败"));
    veltrona_setLocalTargetVelocity(v);
    CTL_CALL(veltrona_setTargetVelocity(D, N, v, 100), "veltrona_setTargetVelocity", tr("执行失败"));
    if (!prepareSwitchOn(d, n, tr("执行失败(获取状态字失败)"), tr("执行失败(状态字切换失败)"))) return false;
    if (!switchTo(d, n, 0x0F, DriveStateOperationEnabled, tr("执行失败(状态字切换失败)"))) return false;

    m_node.started(p.itpv, p.isSync);
    startWorker(d, n, p, v);
    return true;
}

bool ModeForCSV::update(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    if (!m_node.isStarted())
        return CTL_FAIL("refused: update of a mode that has not started", tr("执行失败(模式未启动)"));
    const CsvParams p = readParams(params);
    if (!check(p)) return false;
    m_thread.stop();
    const int failed = m_node.reprogram(d, n, p.itpv, p.isSync);
    if (failed >= 0) return CTL_FAIL(CyclicNodeSetup::logText(failed), tr("执行失败"));
    int32_t v = 0;
    CTL_CALL(veltrona_getActualVelocity(uint8_t(d), uint8_t(n), &v, 100), "veltrona_getActualVelocity",
             tr("执行失败"));
    startWorker(d, n, p, v);
    return true;
}

bool ModeForCSV::stop() {
    m_thread.stop();
    if (!ICtlMode::stop()) return false;
    m_node.stopped();
    return true;
}

QString ModeForCSV::name() {
    return tr("同步速度模式");
}
