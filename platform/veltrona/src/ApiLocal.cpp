// The C API on the process-wide local object dictionary: its entries, the local RPDOs that fill it, and
// the shortcuts to its standard and MIT values. A value set through a shortcut (a set-point the program
// sends, an MIT value it decoded) is told to the PDO callback like a value a received PDO stored, so that
// whoever follows the PDO callback sees these values change too.

#include <mutex>
#include <set>
#include <string>

#include "ArgumentCheck.h"
#include "DataTypes.h"
#include "DeviceRegistry.h"
#include "LocalDictionary.h"
#include "Log.h"
#include "SdoAccess.h"

using namespace veltrona;

namespace {

int checkLocalType(const char* fn, int32_t type) {
    if (typeInfo(type).size == 0)
        return badArgument(fn, "unsupported data type code " + std::to_string(type) + " for a local entry");
    return VELTRONA_OK;
}

int readLocal(const char* fn, uint16_t index, uint8_t sub, int32_t type, void* out) {
    int rc = checkPointer(fn, out, "value");
    if (rc == VELTRONA_OK) rc = checkLocalType(fn, type);
    if (rc != VELTRONA_OK) return rc;
    rc = LocalDictionary::instance().read(index, sub, type, out);
    if (rc == VELTRONA_ERR_NO_OBJECT) {
        // Live views poll their objects: say it once per entry, not on every poll.
        static std::mutex lock;  // guards reported
        static std::set<uint32_t> reported;
        std::lock_guard<std::mutex> g(lock);
        if (reported.insert(uint32_t(index) << 8 | sub).second)
            VLOG(3) << fn << ": no local entry " << hexObject(index, sub) << " (not mapped by a local RPDO)";
    }
    return rc;
}

int writeLocal(const char* fn, uint16_t index, uint8_t sub, int32_t type, const void* value) {
    int rc = checkPointer(fn, value, "value");
    if (rc == VELTRONA_OK) rc = checkLocalType(fn, type);
    if (rc != VELTRONA_OK) return rc;
    return LocalDictionary::instance().write(index, sub, type, value);
}

// A shortcut's value: stored, then queued for the PDO callback on the event thread of the open device of
// the lowest index (never called here: the caller may be inside a callback of that very thread). With no
// device open there is no event thread and nobody to tell.
int setAndAnnounce(uint16_t index, uint8_t sub, int32_t type, const void* value) {
    PdoValue stored;
    const int rc = LocalDictionary::instance().write(index, sub, type, value, &stored);
    if (rc != VELTRONA_OK) return rc;
    if (const auto dev = DeviceRegistry::instance().firstOpen()) dev->announce(stored);
    return VELTRONA_OK;
}

// MIT value of motor 0..7: sub motor + 1.
int writeMit(const char* fn, uint16_t index, uint8_t motor, float value) {
    const int rc = checkUpTo(fn, "motor", motor, VELTRONA_MIT_MOTORS - 1);
    if (rc != VELTRONA_OK) return rc;
    return setAndAnnounce(index, static_cast<uint8_t>(motor + 1), VELTRONA_REAL32, &value);
}

// A local RPDO setting: the dictionary's answer, its reason logged on refusal.
template <typename Set>
int setRpdo(const char* fn, uint8_t pdo, Set set) {
    const char* why = "";
    const int rc = set(&why);
    if (rc != VELTRONA_OK) badArgument(fn, "local RPDO " + std::to_string(pdo) + ": " + why);
    return rc;
}

int setRpdoField(const char* fn, uint8_t pdo, LocalDictionary::Field field, uint32_t value) {
    return setRpdo(fn, pdo, [&](const char** why) {
        return LocalDictionary::instance().setRpdoField(pdo, field, value, why);
    });
}

int setRpdoMapping(const char* fn, uint8_t pdo, uint8_t entry, uint32_t mapping, int32_t type) {
    return setRpdo(fn, pdo, [&](const char** why) {
        return LocalDictionary::instance().setRpdoMapping(pdo, entry, mapping, type, why);
    });
}

}  // namespace

extern "C" int veltrona_readLocalDirectory(uint16_t index, uint8_t subIndex, int32_t typeCode, void* value) {
    return readLocal("veltrona_readLocalDirectory", index, subIndex, typeCode, value);
}

extern "C" int veltrona_writeLocalDirectory(uint16_t index, uint8_t subIndex, int32_t typeCode,
                                            const void* value) {
    return writeLocal("veltrona_writeLocalDirectory", index, subIndex, typeCode, value);
}

// ---- Local RPDOs ----

// One call a row: the call's name, the setting's C type and field.
#define VELTRONA_LOCAL_RPDO(name, V, field)                                    \
    extern "C" int name(uint8_t pdo, V value) {                                \
        return setRpdoField(#name, pdo, LocalDictionary::Field::field, value); \
    }
VELTRONA_LOCAL_RPDO(veltrona_setLocalRPDOCobId, uint32_t, CobId)
VELTRONA_LOCAL_RPDO(veltrona_setLocalRPDOTransmitType, uint8_t, TransmitType)
VELTRONA_LOCAL_RPDO(veltrona_setLocalRPDOInhibitTime, uint16_t, InhibitTime)
VELTRONA_LOCAL_RPDO(veltrona_setLocalRPDOEventTimer, uint16_t, EventTimer)
VELTRONA_LOCAL_RPDO(veltrona_setLocalRPDOSYNCStartValue, uint8_t, SyncStart)
#undef VELTRONA_LOCAL_RPDO

extern "C" int veltrona_setLocalRPDOMaxMappedCount(uint8_t pdo, uint8_t count) {
    return setRpdo("veltrona_setLocalRPDOMaxMappedCount", pdo, [&](const char** why) {
        return LocalDictionary::instance().setRpdoCount(pdo, count, why);
    });
}

extern "C" int veltrona_setLocalRPDOMapped(uint8_t pdo, uint8_t entry, uint32_t mapping) {
    return setRpdoMapping("veltrona_setLocalRPDOMapped", pdo, entry, mapping, 0);
}

int _veltrona_setLocalRPDOMapped(uint8_t pdo, uint8_t entry, uint32_t mapping, int32_t typeCode) {
    const char* fn = "_veltrona_setLocalRPDOMapped";
    if (typeCode == 0) return badArgument(fn, "data type code 0 (use veltrona_setLocalRPDOMapped)");
    return setRpdoMapping(fn, pdo, entry, mapping, typeCode);
}

// ---- Local values ----

// One call a row: the call's name, the entry's C type and index (sub 0); MIT values of motor m are
// REAL32 at sub m + 1.
#define VELTRONA_SET_LOCAL(name, V, index)                        \
    extern "C" int name(V value) {                                \
        return setAndAnnounce(index, 0, typeCodeOf<V>(), &value); \
    }
#define VELTRONA_GET_LOCAL(name, V, index)                       \
    extern "C" int name(V* out) {                                \
        return readLocal(#name, index, 0, typeCodeOf<V>(), out); \
    }
#define VELTRONA_SET_LOCAL_MIT(name, index)           \
    extern "C" int name(uint8_t motor, float value) { \
        return writeMit(#name, index, motor, value);  \
    }
VELTRONA_SET_LOCAL(veltrona_setLocalTargetPos, int32_t, 0x607A)
VELTRONA_SET_LOCAL(veltrona_setLocalTargetVelocity, int32_t, 0x60FF)
VELTRONA_SET_LOCAL(veltrona_setLocalTargetTorque, int16_t, 0x6071)
VELTRONA_GET_LOCAL(veltrona_getLocalStatusWord, uint16_t, 0x6041)
VELTRONA_GET_LOCAL(veltrona_getLocalServoErrorCode, uint16_t, 0x603F)
VELTRONA_SET_LOCAL_MIT(veltrona_setLocalMitMutiMotorGetPos, 0x5008)
VELTRONA_SET_LOCAL_MIT(veltrona_setLocalMitMutiMotorGetVel, 0x5009)
VELTRONA_SET_LOCAL_MIT(veltrona_setLocalMitMutiMotorGetTor, 0x500A)
VELTRONA_SET_LOCAL_MIT(veltrona_setLocalMitMutiMotorSetPos, 0x500B)
VELTRONA_SET_LOCAL_MIT(veltrona_setLocalMitMutiMotorSetVel, 0x500C)
VELTRONA_SET_LOCAL_MIT(veltrona_setLocalMitMutiMotorSetTor, 0x500D)
#undef VELTRONA_SET_LOCAL
#undef VELTRONA_GET_LOCAL
#undef VELTRONA_SET_LOCAL_MIT
