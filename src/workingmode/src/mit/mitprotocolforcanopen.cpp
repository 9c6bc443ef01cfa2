#include "workingmode/src/mit/mitprotocolforcanopen.h"

#include "manager/applog.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "product/src/mitranges.h"
#include "product/src/mitscaling.h"
#include "workingmode/src/workingmodeforcustom.h"

bool MitProtocolForCanopen::encode(const MitCommand& c, std::array<uint8_t, 8>& data) {
    using namespace MitScaling;
    uint32_t p = 0, v = 0, t = 0, g = 0, d = 0;
    if (!pack(c.pos, c.pMin, c.pMax, K16, p) || !pack(c.vel, c.vMin, c.vMax, K12, v) ||
        !pack(c.tor, c.tMin, c.tMax, K12, t) || !pack(c.kp, c.kpMin, c.kpMax, K12, g) ||
        !pack(c.kd, c.kdMin, c.kdMax, K12, d))
        return false;
    data[0] = static_cast<uint8_t>(p >> 8);
    data[1] = static_cast<uint8_t>(p);
    data[2] = static_cast<uint8_t>(v >> 4);
    data[3] = static_cast<uint8_t>(((v & 0xF) << 4) | ((g >> 8) & 0xF));
    data[4] = static_cast<uint8_t>(g);
    data[5] = static_cast<uint8_t>(d >> 4);
    data[6] = static_cast<uint8_t>(((d & 0xF) << 4) | ((t >> 8) & 0xF));
    data[7] = static_cast<uint8_t>(t);
    return true;
}

void MitProtocolForCanopen::decode(const QByteArray& data, float pMin, float pMax, float vMin, float vMax,
                                   float tMin, float tMax, float& pos, float& vel, float& tor) {
    auto b = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(data.at(i))); };
    const uint32_t p = b(1) << 8 | b(2);
    const uint32_t v = b(3) << 4 | b(4) >> 4;
    const uint32_t t = (b(4) & 0xF) << 8 | b(5);
    pos = MitScaling::unpack(p, pMin, pMax, MitScaling::K16);
    vel = MitScaling::unpack(v, vMin, vMax, MitScaling::K12);
    tor = MitScaling::unpack(t, tMin, tMax, MitScaling::K12);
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
    const MitRangeValues r = mitRanges().values();
    float pos = 0, vel = 0, tor = 0;
    decode(frame.data, r.pMin, r.pMax, r.vMin, r.vMax, r.tMin, r.tMax, pos, vel, tor);
    setLocalActuals(pos, vel, tor);
}

bool MitProtocolForCanopen::init(IWorkingMode* mode) {
    resetNode(mode);
    QString error;
    if (!mitRanges().readFromNode(deviceIndex(), static_cast<uint8_t>(nodeId()), error)) {
        emit m_manager->error(error);
        return false;
    }
    int tIndex = 0x277A, tSub = 0, tType = VELTRONA_INTEGER32;
    if (IProduct* product = m_manager->productManager()->product())
        product->temperatureObject(tIndex, tSub, tType);
    const QList<PdoConfig> configs = {
        PdoConfig(0,
                  {PdoMapping(0x2132, 0, VELTRONA_UNSIGNED32), PdoMapping(0x2133, 0, VELTRONA_UNSIGNED32)}),
        PdoConfig(1,
                  {PdoMapping(0x6079, 0, VELTRONA_UNSIGNED32), PdoMapping(0x603F, 0, VELTRONA_UNSIGNED16)}),
        PdoConfig(2, {PdoMapping(tIndex, tSub, tType)}),
    };
    bool ok = false;
    {
        WorkingModeForCustom custom(m_manager);
        ok = custom.configurePdo(configs);
    }
    if (!ok) {
        APP_LOG(4) << "failed to config pdo";
        emit m_manager->error(tr("力位混合模式初始化失败，配置pdo失败!"));
        return false;
    }
    QList<PdoConfig> all = configs;
    all.append(PdoConfig(3, localValueEntries()));
    mode->setPdoMapEntries(all);
    return true;
}
