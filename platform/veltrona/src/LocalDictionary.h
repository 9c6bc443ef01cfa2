#pragma once
// The PC-side object dictionary and the local RPDOs that fill it from received frames (process-wide).

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "canbus/Frame.h"

namespace veltrona {

// One object a PDO stored, handed to the PDO callback.
struct PdoValue {
    uint16_t index = 0;
    uint8_t subIndex = 0;
    int32_t type = 0;
    uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

class LocalDictionary {
public:
    static LocalDictionary& instance();

    // VELTRONA_OK, VELTRONA_ERR_NO_OBJECT or VELTRONA_ERR_BAD_ARGUMENT (unsupported type).
    int read(uint16_t index, uint8_t sub, int32_t type, void* out) const;
    // `stored`, when given, receives the entry as the write left it (its type may differ from `type`).
    int write(uint16_t index, uint8_t sub, int32_t type, const void* value, PdoValue* stored = nullptr);

    // Local RPDO settings; VELTRONA_OK or VELTRONA_ERR_BAD_ARGUMENT (reason logged by the caller).
    enum class Field { CobId, TransmitType, InhibitTime, EventTimer, SyncStart };
    int setRpdoField(uint8_t pdo, Field field, uint32_t value, const char** why);
    int setRpdoCount(uint8_t pdo, uint8_t count, const char** why);
    // type: the mapped object's data type (its entry takes it), 0 when unknown (an entry of another width
    // becomes the unsigned type of the mapped width).
    int setRpdoMapping(uint8_t pdo, uint8_t entry, uint32_t mapping, int32_t type, const char** why);

    // Decodes a received frame into the dictionary; appends what was stored to `stored`.
    void onFrame(const canbus::Frame& frame, std::vector<PdoValue>& stored);
    // A SYNC passed: synchronous RPDOs apply their latched frame.
    void onSync(std::vector<PdoValue>& stored);

private:
    LocalDictionary();

    struct Entry {
        int32_t type = 0;
        uint8_t size = 0;
        uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    };
    struct Rpdo {
        uint32_t cobId = 0x80000000u;
        uint8_t transmitType = 255;
        uint16_t inhibitTime = 0;
        uint16_t eventTimer = 0;
        uint8_t syncStart = 0;
        uint8_t count = 0;
        uint32_t mapping[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        int32_t mappingType[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // the objects' data types, 0: unknown
        bool latched = false;
        canbus::Frame latchedFrame;
        uint64_t shortFrames = 0;
    };
    static uint32_t key(uint16_t index, uint8_t sub) { return uint32_t(index) << 8 | sub; }
    static PdoValue valueOf(uint16_t index, uint8_t sub, const Entry& e);
    void createDefaults();
    // The entry of a mapped object, given the object's type (0: unknown) and its width in bytes.
    Entry& mappedEntry(uint16_t index, uint8_t sub, int32_t type, uint8_t size);
    void decode(Rpdo& pdo, const canbus::Frame& frame, std::vector<PdoValue>& stored);

    mutable std::mutex m_lock;  // guards m_entries, m_rpdo
    std::map<uint32_t, Entry> m_entries;
    std::array<Rpdo, 8> m_rpdo;
};

}  // namespace veltrona
