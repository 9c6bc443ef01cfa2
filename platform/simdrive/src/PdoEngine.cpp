#include "PdoEngine.h"

#include <cstring>

#include "ObjectIndex.h"

namespace simdrive {

namespace {
constexpr uint32_t kInvalid = 0x80000000u;
}

int PdoEngine::rpdoFor(uint32_t id) const {
    for (int n = 0; n < obj::kPdoCount; ++n) {
        const uint32_t cob = uint32_t(m_od.get(uint16_t(obj::kRpdoComm + n), obj::kPdoCobId));
        if (!(cob & kInvalid) && (cob & 0x7FF) == id) return n;
    }
    return -1;
}

int PdoEngine::tpdoFor(uint32_t id) const {
    for (int n = 0; n < obj::kPdoCount; ++n) {
        const uint32_t cob = uint32_t(m_od.get(uint16_t(obj::kTpdoComm + n), obj::kPdoCobId));
        if (!(cob & kInvalid) && (cob & 0x7FF) == id) return n;
    }
    return -1;
}

bool PdoEngine::decode(int n, const canbus::Frame& f, std::vector<MappedValue>& out, bool& lengthError) {
    const uint16_t mapIndex = uint16_t(obj::kRpdoMapping + n);
    const int count = int(m_od.get(mapIndex, 0));
    size_t offset = 0;
    std::vector<MappedValue> values;
    for (int i = 1; i <= count && i <= 8; ++i) {
        const uint32_t m = uint32_t(m_od.get(mapIndex, uint8_t(i)));
        const uint16_t index = uint16_t(m >> 16);
        const uint8_t sub = uint8_t(m >> 8);
        const size_t bytes = (m & 0xFF) / 8;
        OdEntry* e = m_od.find(index, sub);
        if (offset + bytes > f.dlc) {
            lengthError = true;
            return false;
        }
        if (e && bytes == e->size && bytes <= 4) {
            MappedValue v{e, {0, 0, 0, 0}, uint8_t(bytes)};
            std::memcpy(v.bytes, f.data + offset, bytes);
            values.push_back(v);
        }
        offset += bytes;
    }
    out.insert(out.end(), values.begin(), values.end());
    return true;
}

bool PdoEngine::onRpdo(int n, const canbus::Frame& f, std::vector<MappedValue>& out, bool& lengthError) {
    lengthError = false;
    const uint8_t tt = uint8_t(m_od.get(uint16_t(obj::kRpdoComm + n), obj::kPdoTransmissionType));
    if (tt <= 240) {
        // Check the length now, apply at the next SYNC.
        std::vector<MappedValue> probe;
        if (!decode(n, f, probe, lengthError)) return false;
        m_rpdo[n].valid = true;
        m_rpdo[n].frame = f;
        return false;
    }
    return decode(n, f, out, lengthError);
}

canbus::Frame PdoEngine::buildTpdo(int n) {
    const uint16_t mapIndex = uint16_t(obj::kTpdoMapping + n);
    const int count = int(m_od.get(mapIndex, 0));
    canbus::Frame f;
    f.id = uint32_t(m_od.get(uint16_t(obj::kTpdoComm + n), obj::kPdoCobId)) & 0x7FF;
    size_t offset = 0;
    for (int i = 1; i <= count && i <= 8; ++i) {
        const uint32_t m = uint32_t(m_od.get(mapIndex, uint8_t(i)));
        const size_t bytes = (m & 0xFF) / 8;
        const OdEntry* e = m_od.find(uint16_t(m >> 16), uint8_t(m >> 8));
        if (offset + bytes > 8) break;
        if (e) std::memcpy(f.data + offset, e->data, bytes < e->size ? bytes : e->size);
        offset += bytes;
    }
    f.dlc = uint8_t(offset);
    return f;
}

bool PdoEngine::dataChanged(int n, const canbus::Frame& f) const {
    const TpdoState& s = m_tpdo[n];
    return !s.haveLast || s.lastLen != f.dlc || std::memcmp(s.last, f.data, f.dlc) != 0;
}

void PdoEngine::send(int n, uint64_t nowUs, std::vector<canbus::Frame>& tx) {
    canbus::Frame f = buildTpdo(n);
    TpdoState& s = m_tpdo[n];
    std::memcpy(s.last, f.data, 8);
    s.lastLen = f.dlc;
    s.haveLast = true;
    s.lastSentUs = nowUs;
    s.everSent = true;
    s.event = false;
    tx.push_back(f);
}

void PdoEngine::takeSyncRpdos(std::vector<MappedValue>& writes) {
    for (int n = 0; n < obj::kPdoCount; ++n) {
        if (!m_rpdo[n].valid) continue;
        m_rpdo[n].valid = false;
        const uint32_t cob = uint32_t(m_od.get(uint16_t(obj::kRpdoComm + n), obj::kPdoCobId));
        if (cob & kInvalid) continue;
        bool lengthError = false;
        decode(n, m_rpdo[n].frame, writes, lengthError);
    }
}

void PdoEngine::syncTpdos(uint8_t counter, bool hasCounter, std::vector<canbus::Frame>& tx) {
    for (int n = 0; n < obj::kPdoCount; ++n) {
        const uint16_t comm = uint16_t(obj::kTpdoComm + n);
        const uint32_t cob = uint32_t(m_od.get(comm, obj::kPdoCobId));
        const uint8_t tt = uint8_t(m_od.get(comm, obj::kPdoTransmissionType));
        if ((cob & kInvalid) || tt > 240) continue;
        TpdoState& s = m_tpdo[n];
        if (tt == 0) {
            canbus::Frame f = buildTpdo(n);
            if (dataChanged(n, f) || s.event) send(n, m_nowUs, tx);
            continue;
        }
        if (!s.syncStarted) {
            const uint8_t start = uint8_t(m_od.get(comm, obj::kPdoSyncStart));
            if (hasCounter && start != 0 && counter != start) continue;
            s.syncStarted = true;
            s.syncCount = 0;
        }
        if (++s.syncCount >= tt) {
            s.syncCount = 0;
            send(n, m_nowUs, tx);
        }
    }
}

void PdoEngine::onTick(uint64_t nowUs, std::vector<canbus::Frame>& tx) {
    m_nowUs = nowUs;
    for (int n = 0; n < obj::kPdoCount; ++n) {
        const uint16_t comm = uint16_t(obj::kTpdoComm + n);
        const uint32_t cob = uint32_t(m_od.get(comm, obj::kPdoCobId));
        const uint8_t tt = uint8_t(m_od.get(comm, obj::kPdoTransmissionType));
        TpdoState& s = m_tpdo[n];
        if ((cob & kInvalid) || tt < 254) {
            s.timerMs = 0;
            continue;
        }
        const uint64_t inhibitUs = uint64_t(m_od.get(comm, obj::kPdoInhibitTime)) * 100;
        if (s.everSent && nowUs - s.lastSentUs < inhibitUs) continue;
        const uint16_t timerMs = uint16_t(m_od.get(comm, obj::kPdoEventTimer));
        if (timerMs != s.timerMs) {
            s.timerMs = timerMs;
            s.nextTimerUs = nowUs + uint64_t(timerMs) * 1000;
        }
        if (timerMs) {
            if (s.event || nowUs >= s.nextTimerUs) {
                send(n, nowUs, tx);
                s.nextTimerUs = nowUs + uint64_t(timerMs) * 1000;
            }
            continue;
        }
        if (s.event) {
            send(n, nowUs, tx);
            continue;
        }
        canbus::Frame f = buildTpdo(n);
        if (dataChanged(n, f)) send(n, nowUs, tx);
    }
}

void PdoEngine::applicationEvent(uint16_t index) {
    for (int n = 0; n < obj::kPdoCount; ++n) {
        const uint16_t mapIndex = uint16_t(obj::kTpdoMapping + n);
        const int count = int(m_od.get(mapIndex, 0));
        for (int i = 1; i <= count && i <= 8; ++i) {
            if (uint16_t(uint32_t(m_od.get(mapIndex, uint8_t(i))) >> 16) == index) {
                m_tpdo[n].event = true;
                break;
            }
        }
    }
}

void PdoEngine::onRemoteRequest(int n, std::vector<canbus::Frame>& tx) {
    send(n, m_nowUs, tx);
}

void PdoEngine::reset() {
    for (auto& s : m_tpdo) s = TpdoState{};
    for (auto& r : m_rpdo) r = RpdoPending{};
}

}  // namespace simdrive
