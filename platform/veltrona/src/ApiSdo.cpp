// The C API: SDO access to the node, and the calls on its standard and maker objects (CiA 402, identity,
// MIT ranges, store and restore).

#include "ApiCall.h"
#include "SdoAccess.h"

using namespace veltrona;

extern "C" int veltrona_readDirectory(uint8_t D, uint8_t N, uint16_t index, uint8_t subIndex,
                                      int32_t typeCode, void* value, uint32_t T, uint32_t capacity) {
    return readObject("veltrona_readDirectory", D, N, index, subIndex, typeCode, value, T, capacity);
}

extern "C" int veltrona_writeDirectory(uint8_t D, uint8_t N, uint16_t index, uint8_t subIndex,
                                       int32_t typeCode, const void* value, uint32_t T) {
    return writeObject("veltrona_writeDirectory", D, N, index, subIndex, typeCode, value, T);
}

extern "C" int veltrona_getLastSdoAbort(uint8_t D, uint8_t N, uint32_t* out) {
    return recordedFor("veltrona_getLastSdoAbort", D, N, out, [&](Device& dev) { return dev.lastAbort(N); });
}

// One call a row: the call's name, the object's C type, index and subindex (the data type follows from
// the C type; texts are VISIBLE_STRING read into the caller's buffer).
#define VELTRONA_SET_OBJECT(name, V, index, sub)                     \
    extern "C" int name(uint8_t D, uint8_t N, V value, uint32_t T) { \
        return writeValue<V>(#name, D, N, index, sub, value, T);     \
    }
#define VELTRONA_GET_OBJECT(name, V, index, sub)                    \
    extern "C" int name(uint8_t D, uint8_t N, V* out, uint32_t T) { \
        return readValue<V>(#name, D, N, index, sub, out, T);       \
    }
#define VELTRONA_GET_TEXT(name, index)                                                       \
    extern "C" int name(uint8_t D, uint8_t N, char* out, uint32_t T, uint32_t capacity) {    \
        return readObject(#name, D, N, index, 0, VELTRONA_VISIBLE_STRING, out, T, capacity); \
    }

// CiA 402
VELTRONA_SET_OBJECT(veltrona_setControlword, uint16_t, 0x6040, 0)
VELTRONA_GET_OBJECT(veltrona_getStatusWord, uint16_t, 0x6041, 0)
VELTRONA_SET_OBJECT(veltrona_setOperateMode, int8_t, 0x6060, 0)
VELTRONA_GET_OBJECT(veltrona_getOperateMode, int8_t, 0x6061, 0)
VELTRONA_SET_OBJECT(veltrona_setProfileVelocity, uint32_t, 0x6081, 0)
VELTRONA_SET_OBJECT(veltrona_setProfileAcceleration, uint32_t, 0x6083, 0)
VELTRONA_SET_OBJECT(veltrona_setProfileDeceleration, uint32_t, 0x6084, 0)
VELTRONA_SET_OBJECT(veltrona_setTorqueSlope, uint32_t, 0x6087, 0)
VELTRONA_SET_OBJECT(veltrona_setTargetPos, int32_t, 0x607A, 0)
VELTRONA_SET_OBJECT(veltrona_setTargetVelocity, int32_t, 0x60FF, 0)
VELTRONA_SET_OBJECT(veltrona_setTargetTorque, int16_t, 0x6071, 0)
VELTRONA_SET_OBJECT(veltrona_setHomeOffset, int32_t, 0x607C, 0)
VELTRONA_GET_OBJECT(veltrona_getHomeOffset, int32_t, 0x607C, 0)
VELTRONA_SET_OBJECT(veltrona_setSyncCounter, uint8_t, 0x1019, 0)
VELTRONA_SET_OBJECT(veltrona_setInterpolationTimePeriodValue, uint8_t, 0x60C2, 1)
VELTRONA_GET_OBJECT(veltrona_getActualPos, int32_t, 0x6064, 0)
VELTRONA_GET_OBJECT(veltrona_getActualVelocity, int32_t, 0x606C, 0)
VELTRONA_GET_OBJECT(veltrona_getActualTorque, int16_t, 0x6077, 0)

// Identity and maker objects
VELTRONA_GET_OBJECT(veltrona_getVendorID, uint32_t, 0x1018, 1)
VELTRONA_GET_OBJECT(veltrona_getProductCode, uint32_t, 0x1018, 2)
VELTRONA_GET_OBJECT(veltrona_getSerialNumber, uint32_t, 0x1018, 4)
VELTRONA_GET_TEXT(veltrona_getDeviceName, 0x1008)
VELTRONA_GET_TEXT(veltrona_getHardwareVersion, 0x1009)
VELTRONA_GET_TEXT(veltrona_getSoftwareVersion, 0x100A)
VELTRONA_GET_OBJECT(veltrona_getGearRatioMotorRevolutions, uint32_t, 0x6091, 1)
VELTRONA_GET_OBJECT(veltrona_getGearRatioShaftRevolutions, uint32_t, 0x6091, 2)
VELTRONA_GET_OBJECT(veltrona_getMitPMin, float, 0x2140, 0)
VELTRONA_GET_OBJECT(veltrona_getMitPMax, float, 0x2141, 0)
VELTRONA_GET_OBJECT(veltrona_getMitVMin, float, 0x2142, 0)
VELTRONA_GET_OBJECT(veltrona_getMitVMax, float, 0x2143, 0)
VELTRONA_GET_OBJECT(veltrona_getMitKPMin, float, 0x2144, 0)
VELTRONA_GET_OBJECT(veltrona_getMitKPMax, float, 0x2145, 0)
VELTRONA_GET_OBJECT(veltrona_getMitKDMin, float, 0x2146, 0)
VELTRONA_GET_OBJECT(veltrona_getMitKDMax, float, 0x2147, 0)
VELTRONA_GET_OBJECT(veltrona_getMitTMin, float, 0x2148, 0)
VELTRONA_GET_OBJECT(veltrona_getMitTMax, float, 0x2149, 0)
VELTRONA_GET_OBJECT(veltrona_getCobdat, uint32_t, 0x2132, 0)

// Store and restore
VELTRONA_SET_OBJECT(veltrona_setStoreParameters, uint32_t, 0x1010, 1)
VELTRONA_SET_OBJECT(veltrona_setRestoreDefaultParameters, uint32_t, 0x1011, 1)

#undef VELTRONA_SET_OBJECT
#undef VELTRONA_GET_OBJECT
#undef VELTRONA_GET_TEXT

extern "C" int veltrona_profilePositionControl(uint8_t D, uint8_t N, int32_t target, uint32_t velocity,
                                               uint32_t acceleration, uint32_t deceleration, uint8_t relative,
                                               uint8_t immediately, uint8_t halt, uint32_t T) {
    const char* fn = "veltrona_profilePositionControl";
    if (relative > 1 || immediately > 1 || halt > 1) return badArgument(fn, "flags must be 0 or 1");
    return onNode(fn, D, N, T, [&](Device&) {
        const uint16_t cw = static_cast<uint16_t>(0x000F | relative << 6 | immediately << 5 | halt << 8);
        int rc = writeValue<int8_t>(fn, D, N, 0x6060, 0, VELTRONA_MODE_PROFILE_POSITION, T);
        if (rc == VELTRONA_OK) rc = writeValue(fn, D, N, 0x6081, 0, velocity, T);
        if (rc == VELTRONA_OK) rc = writeValue(fn, D, N, 0x6083, 0, acceleration, T);
        if (rc == VELTRONA_OK) rc = writeValue(fn, D, N, 0x6084, 0, deceleration, T);
        if (rc == VELTRONA_OK) rc = writeValue(fn, D, N, 0x607A, 0, target, T);
        if (rc == VELTRONA_OK) rc = writeValue(fn, D, N, 0x6040, 0, cw, T);
        if (rc == VELTRONA_OK) rc = writeValue(fn, D, N, 0x6040, 0, static_cast<uint16_t>(cw | 0x10), T);
        return rc;
    });
}
