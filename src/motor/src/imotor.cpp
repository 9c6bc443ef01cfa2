#include "motor/src/imotor.h"

#include <functional>
#include <mutex>

#include "device/idevice.h"
#include "veltrona/veltrona.h"

QString MotorInfo::serialText(uint32_t date, uint32_t serial) {
    date %= 10000000u;
    serial %= 10000000u;
    const QString serialDigits = QStringLiteral("%1").arg(serial, 7, 10, QChar('0'));
    if (date == 0) return serialDigits;
    return QStringLiteral("%1").arg(date, 7, 10, QChar('0')) + serialDigits;
}

IMotor::IMotor(IDevice* device, QObject* parent) : QObject(parent), m_device(device) {
    qRegisterMetaType<MotorInfo>("MotorInfo");
}

namespace {

// Tries a read up to three times.
bool tryThrice(const std::function<int()>& read) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (read() == 0) return true;
    }
    return false;
}

}  // namespace

bool IMotor::readInfo(int nodeId, QString& error) {
    const uint8_t d = static_cast<uint8_t>(m_device->deviceParams().deviceIndex);
    const uint8_t n = static_cast<uint8_t>(nodeId);
    uint32_t vendorId = 0, productCode = 0, date = 0, serial = 0, motorRevolutions = 0;
    char deviceName[64] = {};
    char softwareVersion[64] = {};

    auto fail = [&](const QString& text) {
        error = text;
        clearInfo(nodeId);
        return false;
    };

    if (!tryThrice([&] { return veltrona_getVendorID(d, n, &vendorId, 100); }))
        return fail(tr("读取厂家id失败"));
    if (!tryThrice([&] { return veltrona_getDeviceName(d, n, deviceName, 100, sizeof(deviceName)); }))
        return fail(tr("读取设备名称失败"));
    if (!tryThrice([&] { return veltrona_getProductCode(d, n, &productCode, 100); }))
        return fail(tr("读取产品号失败"));
    // The software version is optional: an old firmware without it still identifies.
    tryThrice(
        [&] { return veltrona_getSoftwareVersion(d, n, softwareVersion, 100, sizeof(softwareVersion)); });
    if (!tryThrice(
            [&] { return veltrona_readDirectory(d, n, 0x2000, 0, VELTRONA_UNSIGNED32, &date, 100, 4); }))
        return fail(tr("读取日期失败"));
    if (!tryThrice([&] { return veltrona_getSerialNumber(d, n, &serial, 100); }))
        return fail(tr("读取序列号失败"));
    if (!tryThrice([&] { return veltrona_getGearRatioMotorRevolutions(d, n, &motorRevolutions, 100); }))
        return fail(tr("读取减速比失败"));

    MotorInfo info;
    info.nodeId = nodeId;
    info.vendorId = vendorId;
    deviceName[sizeof(deviceName) - 1] = '\0';
    softwareVersion[sizeof(softwareVersion) - 1] = '\0';
    info.deviceName = QString::fromLatin1(deviceName);
    info.productCode = productCode;
    info.softwareVersion = QString::fromUtf8(softwareVersion);
    info.serialNumber = MotorInfo::serialText(date, serial);
    info.gearRatio = static_cast<int>(motorRevolutions / 65536u);
    info.valid = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = info;
    return true;
}

void IMotor::clearInfo(int nodeId) {
    MotorInfo empty;
    empty.nodeId = nodeId;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info = empty;
}

MotorInfo IMotor::motorInfo() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_info;
}
