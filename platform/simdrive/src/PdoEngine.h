#pragma once
// The drive's four RPDOs and four TPDOs, run from the communication objects 0x1400-0x1403 and
// 0x1800-0x1803 and the mapping objects 0x1600-0x1603 and 0x1A00-0x1A03 of the dictionary (CiA 301):
// - an RPDO with transmission type 0..240 is kept until the next SYNC, 254/255 is applied at once;
// - a TPDO with transmission type 1..240 goes out on every n-th SYNC (0: on SYNC when its data changed),
//   252/253 only on request (RTR), 254/255 on its event timer, or without timer on every change of its
//   data or an application event, no faster than its inhibit time.
// Not thread-safe: the drive core's lock guards it together with the dictionary.

#include <cstdint>
#include <vector>

#include "ObjectDictionary.h"
#include "ObjectIndex.h"
#include "canbus/Frame.h"

namespace simdrive {

class PdoEngine {
public:
    struct MappedValue {
        OdEntry* entry;
        uint8_t bytes[4];
        uint8_t len;
    };

    explicit PdoEngine(ObjectDictionary& od) : m_od(od) {}

    // RPDO number (0..3) whose valid COB-ID is this identifier, or -1.
    int rpdoFor(uint32_t id) const;
    // TPDO number (0..3) whose valid COB-ID is this identifier, or -1.
    int tpdoFor(uint32_t id) const;

    // A received RPDO: true when its values are to be written now (into `out`); a synchronous RPDO is
    // kept for the next SYNC and gives false. A frame shorter than the mapping is dropped (false,
    // lengthError set).
    bool onRpdo(int n, const canbus::Frame& f, std::vector<MappedValue>& out, bool& lengthError);
    // SYNC, first step: the kept synchronous RPDOs (into `writes`, applied by the caller).
    void takeSyncRpdos(std::vector<MappedValue>& writes);
    // SYNC, second step: the synchronous TPDOs due, with the data after the RPDOs were applied.
    void syncTpdos(uint8_t counter, bool hasCounter, std::vector<canbus::Frame>& tx);
    // Event-driven TPDOs due at this time.
    void onTick(uint64_t nowUs, std::vector<canbus::Frame>& tx);
    // An application event for every event-driven TPDO that maps this object.
    void applicationEvent(uint16_t index);
    // Answer to a remote request for TPDO n.
    void onRemoteRequest(int n, std::vector<canbus::Frame>& tx);
    // Forgets kept RPDOs, SYNC counters and timers (NMT state change, configuration change).
    void reset();

    // The frame of TPDO n with its present data.
    canbus::Frame buildTpdo(int n);

private:
    struct TpdoState {
        uint32_t syncCount = 0;
        bool syncStarted = false;
        bool event = false;
        bool haveLast = false;
        uint8_t last[8] = {};
        uint8_t lastLen = 0;
        uint64_t lastSentUs = 0;
        bool everSent = false;
        uint64_t nextTimerUs = 0;
        uint16_t timerMs = 0;
    };
    struct RpdoPending {
        bool valid = false;
        canbus::Frame frame;
    };

    bool decode(int n, const canbus::Frame& f, std::vector<MappedValue>& out, bool& lengthError);
    void send(int n, uint64_t nowUs, std::vector<canbus::Frame>& tx);
    bool dataChanged(int n, const canbus::Frame& f) const;

    ObjectDictionary& m_od;
    TpdoState m_tpdo[obj::kPdoCount];
    RpdoPending m_rpdo[obj::kPdoCount];
    uint64_t m_nowUs = 0;
};

}  // namespace simdrive
