#include "motor/src/imotordebug.h"

#include <QDebug>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "device/drivestate.h"
#include "device/idevice.h"
#include "motor/src/calibrationspread.h"
#include "motor/src/imotormanager.h"
#include "motor/src/nodeid.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "veltrona/veltrona.h"

namespace {

constexpr uint32_t kTimeoutMs = 100;
// The CiA 402 switch of every disable: controlword 6 (shutdown) until ready to switch on.
constexpr int kShutdown = 6;
constexpr int kSwitchTimeoutMs = 1000;
constexpr int kSwitchPollMs = 10;
// A relative move reaches its target when it is closer than this many counts.
constexpr int64_t kInPosition = 10;

bool cancelled(const std::shared_future<int>& cancel) {
    return cancel.valid() && cancel.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// True when the power stage is off: switch-on disabled, ready to switch on or fault.
bool driveIsOff(uint8_t d, uint8_t n) {
    uint16_t statusword = 0;
    if (veltrona_getStatusWord(d, n, &statusword, kTimeoutMs) != 0) return false;
    const DriveState state = decodeDriveState(statusword);
    return state == DriveStateSwitchOnDisabled || state == DriveStateReadyToSwitchOn ||
           state == DriveStateFault;
}

}  // namespace

IMotorDebug::IMotorDebug(IDevice* device, IProductManager* productManager, IMotorManager* motorManager,
                         QObject* parent)
    : QObject(parent), m_device(device), m_productManager(productManager), m_motorManager(motorManager) {}

bool IMotorDebug::saveParameters() {
    IProduct* product = m_productManager->product();
    if (!product) return false;
    return product->saveParameters(m_device->deviceParams().deviceIndex, m_motorManager->currentId());
}

bool IMotorDebug::setOrigin(QString& note) {
    IProduct* product = m_productManager->product();
    if (!product) return false;
    return product->setOrigin(m_device->deviceParams().deviceIndex, m_motorManager->currentId(), note);
}

bool IMotorDebug::calibrate(unsigned polePairs, unsigned threshold, QString* log,
                            std::shared_future<int> cancel) {
    CalibrationRun run;
    run.deviceIndex = m_device ? m_device->deviceParams().deviceIndex : 0;
    run.nodeId = m_motorManager ? m_motorManager->currentId() : -1;
    run.polePairs = polePairs;
    run.threshold = threshold;
    run.cancel = std::move(cancel);
    return calibrate(run, log);
}

bool IMotorDebug::calibrate(const CalibrationRun& run, QString* log) {
    QString text;
    auto finish = [&](bool ok) {
        if (log) *log += text;
        return ok;
    };
    if (cancelled(run.cancel)) {
        text += tr("校准失败!手动停止!");
        return finish(false);
    }
    if (run.polePairs < 1 || run.polePairs > MaxPolePairs) {
        text += tr("校准失败!极对数%1无效(1到%2)!").arg(run.polePairs).arg(MaxPolePairs);
        return finish(false);
    }
    if (run.threshold > MaxThreshold) {
        text += tr("校准失败!阈值%1无效(0到%2)!").arg(run.threshold).arg(MaxThreshold);
        return finish(false);
    }
    if (!NodeId::isValid(run.nodeId)) {
        text += tr("校准失败!请先选择电机!");
        return finish(false);
    }
    if (m_calibrating.exchange(true)) {
        text += tr("校准失败!校准正在进行!");
        return finish(false);
    }

    bool ok = calibrationPasses(run, text);

    // However the run ended: brake closed first, then the power stage off.
    const uint8_t d = uint8_t(run.deviceIndex);
    const uint8_t n = uint8_t(run.nodeId);
    const uint8_t closed = 0;
    if (veltrona_writeDirectory(d, n, 0x2014, 1, VELTRONA_UNSIGNED8, &closed, kTimeoutMs) != 0) {
        text += tr("校准失败!关闭抱闸失败!");
        ok = false;
    }
    if (!switchDriveState(d, n, kShutdown, DriveStateReadyToSwitchOn, kSwitchTimeoutMs, kSwitchPollMs) &&
        !driveIsOff(d, n)) {
        text += tr("校准失败!下使能失败!");
        ok = false;
    }
    m_calibrating = false;
    return finish(ok);
}

bool IMotorDebug::calibrationPasses(const CalibrationRun& run, QString& log) {
    const uint8_t d = uint8_t(run.deviceIndex);
    const uint8_t n = uint8_t(run.nodeId);
    const unsigned pairs = run.polePairs;
    int pass = 0;
    auto fail = [&](const QString& why) {
        log += why;
        return false;
    };
    // `count` times (cancel check, pause); false as soon as a check finds the run cancelled.
    auto pauses = [&](int count, CalibrationStage stage) {
        for (int i = 0; i < count; ++i) {
            if (cancelled(run.cancel)) return false;
            if (run.onPause) run.onPause(pass, stage);
            std::this_thread::sleep_for(std::chrono::milliseconds(run.pauseMs));
        }
        return true;
    };
    const QString stopped = tr("校准失败!手动停止!");

    const int32_t step = int32_t(49151.25 / pairs);
    QVector<int32_t> angles;
    for (pass = 0; pass < int(pairs); ++pass) {
        if (!switchDriveState(d, n, kShutdown, DriveStateReadyToSwitchOn, kSwitchTimeoutMs, kSwitchPollMs))
            return fail(tr("校准失败!停止失败!"));
        // Opens the brake so that the learning step can turn the rotor; a refusal shows in the angle.
        const uint8_t open = 1;
        veltrona_writeDirectory(d, n, 0x2014, 1, VELTRONA_UNSIGNED8, &open, kTimeoutMs);

        for (int round = 0; round < 2; ++round) {
            // A cancel in the last pause is honoured before the command goes out.
            if (!pauses(3, CalibrationStage::BeforeCommand) || cancelled(run.cancel)) return fail(stopped);
            const uint32_t command = CalibrationCommand;
            if (veltrona_writeDirectory(d, n, 0x2104, 0, VELTRONA_UNSIGNED32, &command, kTimeoutMs) != 0)
                return fail(tr("校准失败!发送校准指令失败!"));
            if (!pauses(10, CalibrationStage::AfterCommand)) return fail(stopped);
        }

        int32_t angle = 0;
        if (veltrona_readDirectory(d, n, 0x202C, 0, VELTRONA_INTEGER32, &angle, kTimeoutMs, sizeof angle) !=
            0)
            return fail(tr("校准失败!读取电角度失败!"));
        qDebug() << "calread:" << angle;
        angles.append(angle);
        log += tr("第%1次学习:%2, [%(65536/极对数)]:%3\n")
                   .arg(pass + 1)
                   .arg(angle)
                   .arg(CalibrationSpread::sectorValue(angle, pairs));
        if (pass + 1 == int(pairs)) break;

        // On to the next pole pair; a cancel in the last pause is honoured before the move starts.
        if (cancelled(run.cancel)) return fail(stopped);
        int32_t start = 0;
        if (veltrona_getActualPos(d, n, &start, kTimeoutMs) != 0) return fail(tr("校准失败!获取位置失败!"));
        if (veltrona_profilePositionControl(d, n, step, 1000000, 1000000, 1000000, 1, 0, 0, kTimeoutMs) != 0)
            return fail(tr("校准失败!控制失败!"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.moveTimeoutMs);
        for (;;) {
            int32_t now = 0;
            if (veltrona_getActualPos(d, n, &now, kTimeoutMs) != 0) return fail(tr("校准失败!获取位置失败!"));
            if (std::llabs(int64_t(now) - step - start) < kInPosition) break;
            uint16_t statusword = 0;
            if (veltrona_getStatusWord(d, n, &statusword, kTimeoutMs) != 0)
                return fail(tr("校准失败!读取状态字失败!"));
            if (statusword & 0x08) return fail(tr("校准失败!驱动器故障!"));
            if (std::chrono::steady_clock::now() > deadline) return fail(tr("校准失败!运动超时!"));
            if (!pauses(3, CalibrationStage::MoveWait)) return fail(stopped);
        }
        if (!pauses(3, CalibrationStage::AfterMove)) return fail(stopped);
    }

    const CalibrationSpread::Verdict verdict = CalibrationSpread::judge(angles, pairs, run.threshold);
    if (!verdict.passed) {
        log += tr("校准失败!阈值:%1,最大误差%2").arg(run.threshold).arg(verdict.spread);
        return false;
    }
    log += tr("校准成功!阈值:%1,最大误差%2").arg(run.threshold).arg(verdict.spread);
    return true;
}
