#include "workingmode/src/mit/mitprotocolforcanopen.h"

#include "manager/applog.h"
#include "product/src/mitranges.h"
#include "product/src/mitscaling.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/workingmodeforcustom.h"

bool MitProtocolForCanopen::encode(const MitCommand& command, std::array<uint8_t, 8>& data) {
    PackedCommand f;
    if (!packCommand(command, MitScaling::K12, f)) return false;
    data[0] = static_cast<uint8_t>(f.pos >> 8);
    data[1] = static_cast<uint8_t>(f.pos);
    data[2] = static_cast<uint8_t>(f.vel >> 4);
    data[3] = static_cast<uint8_t>(((f.vel & 0xF) << 4) | ((f.kp >> 8) & 0xF));
    data[4] = static_cast<uint8_t>(f.kp);
    data[5] = static_cast<uint8_t>(f.kd >> 4);
    data[6] = static_cast<uint8_t>(((f.kd & 0xF) << 4) | ((f.tor >> 8) & 0xF));
    data[7] = static_cast<uint8_t>(f.tor);
    return true;
}

bool MitProtocolForCanopen::send(const MitCommand& command) {
    std::array<uint8_t, 8> data{};
    if (!encode(command, data)) {
        APP_LOG(4) << "invalid mit range, command not sent";
        return false;
    }
    setLocalSetPoints(command);
    veltrona_writeCanData(deviceIndex(), 0x200u + static_cast<uint32_t>(nodeId()), data.data(), 8);
    return true;
}

void MitProtocolForCanopen::handleFrame(const CanFrame& frame) {
    if (frame.id != 0x180u + static_cast<uint32_t>(nodeId()) || frame.data.size() != 8) return;
    auto b = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(frame.data.at(i))); };
    setLocalActuals(b(1) << 8 | b(2), b(3) << 4 | b(4) >> 4, (b(4) & 0xF) << 8 | b(5), MitScaling::K12);
}

bool MitProtocolForCanopen::init(IWorkingMode* mode) {
    resetNode(mode);
    QString error;
    if (!mitRanges().readFromNode(deviceIndex(), static_cast<uint8_t>(nodeId()), error)) {
        emit m_manager->error(error);
        return false;
    }
    const QList<PdoConfig> configs = {
        PdoConfig(0,
                  {PdoMapping(0x2132, 0, VELTRONA_UNSIGNED32), PdoMapping(0x2133, 0, VELTRONA_UNSIGNED32)}),
        PdoConfig(1,
                  {PdoMapping(0x6079, 0, VELTRONA_UNSIGNED32), PdoMapping(0x603F, 0, VELTRONA_UNSIGNED16)}),
        PdoConfig(2, {m_manager->temperatureMapping()}),
    };
    return WorkingModeForCustom::configureFor(mode, configs, PdoConfig(3, localValueEntries()),
                                              tr("力位混合模式初始化失败，配置pdo失败!"));
}
