/*
 * Exports the veltrona entry points with C linkage, plus four underscore-prefixed helpers with C++
 * linkage. Every function discards its arguments through void casts and returns
 * VELTRONA_ERR_NOT_INITIALISED without touching any output buffer, callback or shared state. No
 * call changes what a later call returns, so the order of calls does not matter: freeing before
 * initialising, or registering callbacks before any device, gives the same code. A caller that
 * reads an out value without checking the result gets whatever the variable held before the call.
 */
#include "veltrona/veltrona.h"

// Placeholder until the master engine lands: every call reports that no device is open.

extern "C" int veltrona_initDLL(int32_t deviceType, uint8_t D, uint32_t bitRateKbps, uint32_t reserved,
                                uint32_t timeoutMs) {
    (void)deviceType;
    (void)D;
    (void)bitRateKbps;
    (void)reserved;
    (void)timeoutMs;
    // The void casts only keep unused-parameter warnings quiet. deviceType, bitRateKbps and
    // timeoutMs are never checked, so out-of-range values return this same code rather than an
    // argument error.
    return VELTRONA_ERR_NOT_INITIALISED;
}
// This gives the same code whether or not veltrona_initDLL was called before, because neither
// function records anything.
extern "C" int veltrona_freeDLL(uint8_t D) {
    (void)D;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The callback is not stored and nothing in this file ever calls it, so null and non-null pointers
// are treated alike.
extern "C" int veltrona_setSendDataCallBack(veltrona_CanCallback callback) {
    (void)callback;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// As with the send callback, the pointer is dropped, so registering here never leads to a receive
// notification.
extern "C" int veltrona_setReceiveDataCallBack(veltrona_CanCallback callback) {
    (void)callback;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// command is not interpreted, and no value of D, N or command changes the result.
extern "C" int veltrona_setNodeState(uint8_t D, uint8_t N, uint8_t command) {
    (void)D;
    (void)N;
    (void)command;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// out is left exactly as the caller set it; initialise it before the call if it may be read after
// a failure.
extern "C" int veltrona_getNodeState(uint8_t D, uint8_t N, veltrona_NodeState* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// value is never written, and capacity is not compared with any size that typeCode might imply, so
// a too-small buffer returns the same code as a large one.
extern "C" int veltrona_readDirectory(uint8_t D, uint8_t N, uint16_t index, uint8_t subIndex,
                                      int32_t typeCode, void* value, uint32_t T, uint32_t capacity) {
    (void)D;
    (void)N;
    (void)index;
    (void)subIndex;
    (void)typeCode;
    (void)value;
    (void)T;
    (void)capacity;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// value is never dereferenced, so even a null pointer returns this code rather than faulting, and
// nothing is sent.
extern "C" int veltrona_writeDirectory(uint8_t D, uint8_t N, uint16_t index, uint8_t subIndex,
                                       int32_t typeCode, const void* value, uint32_t T) {
    (void)D;
    (void)N;
    (void)index;
    (void)subIndex;
    (void)typeCode;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// *out keeps its prior contents, because no abort code is ever recorded here to report.
extern "C" int veltrona_getLastSdoAbort(uint8_t D, uint8_t N, uint32_t* out) {
    (void)D;
    (void)N;
    (void)out;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The local directory calls take no device or node arguments, yet they return the same
// not-initialised code as the remote ones.
extern "C" int veltrona_readLocalDirectory(uint16_t index, uint8_t subIndex, int32_t typeCode, void* value) {
    (void)index;
    (void)subIndex;
    (void)typeCode;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_writeLocalDirectory(uint16_t index, uint8_t subIndex, int32_t typeCode,
                                            const void* value) {
    (void)index;
    (void)subIndex;
    (void)typeCode;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// Like the other single-value setters below, the value is neither range-checked nor forwarded
// anywhere.
extern "C" int veltrona_setControlword(uint8_t D, uint8_t N, uint16_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// Like every getter in this file, it writes nothing through out, so the status word the caller
// holds is unchanged.
extern "C" int veltrona_getStatusWord(uint8_t D, uint8_t N, uint16_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setOperateMode(uint8_t D, uint8_t N, int8_t mode, uint32_t T) {
    (void)D;
    (void)N;
    (void)mode;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getOperateMode(uint8_t D, uint8_t N, int8_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setProfileVelocity(uint8_t D, uint8_t N, uint32_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setProfileAcceleration(uint8_t D, uint8_t N, uint32_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setProfileDeceleration(uint8_t D, uint8_t N, uint32_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setTorqueSlope(uint8_t D, uint8_t N, uint32_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setTargetPos(uint8_t D, uint8_t N, int32_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setTargetVelocity(uint8_t D, uint8_t N, int32_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The torque set-point is int16_t, while position and velocity take int32_t, so a wider value a
// caller passes is converted to int16_t at the call before this function sees it.
extern "C" int veltrona_setTargetTorque(uint8_t D, uint8_t N, int16_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setHomeOffset(uint8_t D, uint8_t N, int32_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The home offset read here does not reflect a value passed to veltrona_setHomeOffset, since
// neither function keeps state.
extern "C" int veltrona_getHomeOffset(uint8_t D, uint8_t N, int32_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setSyncCounter(uint8_t D, uint8_t N, uint8_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setInterpolationTimePeriodValue(uint8_t D, uint8_t N, uint8_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getActualPos(uint8_t D, uint8_t N, int32_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getActualVelocity(uint8_t D, uint8_t N, int32_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getActualTorque(uint8_t D, uint8_t N, int16_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// All ten arguments are ignored: no motion is commanded, and the three uint8_t options are not
// interpreted whatever their values.
extern "C" int veltrona_profilePositionControl(uint8_t D, uint8_t N, int32_t target, uint32_t velocity,
                                               uint32_t acceleration, uint32_t deceleration, uint8_t relative,
                                               uint8_t immediately, uint8_t halt, uint32_t T) {
    (void)D;
    (void)N;
    (void)target;
    (void)velocity;
    (void)acceleration;
    (void)deceleration;
    (void)relative;
    (void)immediately;
    (void)halt;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The TPDO configuration calls from here to veltrona_setTPDOMapped accept any pdo number without a
// bounds check and program nothing.
extern "C" int veltrona_setTPDOCobId(uint8_t D, uint8_t N, uint8_t pdo, uint32_t cobId, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)cobId;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setTPDOTransmitType(uint8_t D, uint8_t N, uint8_t pdo, uint8_t type, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)type;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setTPDOInhibitTime(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setTPDOEventTimer(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setTPDOSYNCStartValue(uint8_t D, uint8_t N, uint8_t pdo, uint8_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setTPDOMaxMappedCount(uint8_t D, uint8_t N, uint8_t pdo, uint8_t count, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)count;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// Neither entry nor mapping is decoded or validated, so a malformed mapping word returns the same
// code as a valid one.
extern "C" int veltrona_setTPDOMapped(uint8_t D, uint8_t N, uint8_t pdo, uint8_t entry, uint32_t mapping,
                                      uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)entry;
    (void)mapping;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The RPDO group mirrors the TPDO calls above, with the same signatures and the same single
// result.
extern "C" int veltrona_setRPDOCobId(uint8_t D, uint8_t N, uint8_t pdo, uint32_t cobId, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)cobId;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setRPDOTransmitType(uint8_t D, uint8_t N, uint8_t pdo, uint8_t type, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)type;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setRPDOInhibitTime(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setRPDOEventTimer(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setRPDOSYNCStartValue(uint8_t D, uint8_t N, uint8_t pdo, uint8_t value, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)value;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setRPDOMaxMappedCount(uint8_t D, uint8_t N, uint8_t pdo, uint8_t count, uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)count;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setRPDOMapped(uint8_t D, uint8_t N, uint8_t pdo, uint8_t entry, uint32_t mapping,
                                      uint32_t T) {
    (void)D;
    (void)N;
    (void)pdo;
    (void)entry;
    (void)mapping;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The local RPDO variants drop the D, N and trailing T arguments but otherwise match the remote
// RPDO setters, including their result.
extern "C" int veltrona_setLocalRPDOCobId(uint8_t pdo, uint32_t cobId) {
    (void)pdo;
    (void)cobId;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalRPDOTransmitType(uint8_t pdo, uint8_t type) {
    (void)pdo;
    (void)type;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalRPDOInhibitTime(uint8_t pdo, uint16_t value) {
    (void)pdo;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalRPDOEventTimer(uint8_t pdo, uint16_t value) {
    (void)pdo;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalRPDOSYNCStartValue(uint8_t pdo, uint8_t value) {
    (void)pdo;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalRPDOMaxMappedCount(uint8_t pdo, uint8_t count) {
    (void)pdo;
    (void)count;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalRPDOMapped(uint8_t pdo, uint8_t entry, uint32_t mapping) {
    (void)pdo;
    (void)entry;
    (void)mapping;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// data is never read, so a null pointer with a nonzero length still returns this code; length, as
// a uint8_t, cannot exceed 255.
extern "C" int veltrona_writeCanData(uint8_t D, uint32_t cobId, const void* data, uint8_t length) {
    (void)D;
    (void)cobId;
    (void)data;
    (void)length;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// message is not dereferenced, so a null CanMessage pointer is accepted the same way as a valid
// one.
extern "C" int veltrona_writeCanMsg(uint8_t D, const CanMessage* message) {
    (void)D;
    (void)message;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalTargetPos(int32_t value) {
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalTargetVelocity(int32_t value) {
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalTargetTorque(int16_t value) {
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// *out is not written, so a local status word the caller did not initialise stays indeterminate
// after the call.
extern "C" int veltrona_getLocalStatusWord(uint16_t* out) {
    (void)out;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getLocalServoErrorCode(uint16_t* out) {
    (void)out;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// Across the six float setters that take a motor index, motor is not bounded and the float is not
// stored, so a later get-style call cannot observe it.
extern "C" int veltrona_setLocalMitMutiMotorGetPos(uint8_t motor, float value) {
    (void)motor;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalMitMutiMotorGetVel(uint8_t motor, float value) {
    (void)motor;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalMitMutiMotorGetTor(uint8_t motor, float value) {
    (void)motor;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalMitMutiMotorSetPos(uint8_t motor, float value) {
    (void)motor;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalMitMutiMotorSetVel(uint8_t motor, float value) {
    (void)motor;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_setLocalMitMutiMotorSetTor(uint8_t motor, float value) {
    (void)motor;
    (void)value;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The identity getters (vendor, product code, serial number) leave out unchanged, as the other
// getters do.
extern "C" int veltrona_getVendorID(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getProductCode(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getSerialNumber(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// out receives no characters, not even a terminating null, so a caller that prints it afterwards
// must have initialised the buffer itself; capacity is ignored.
extern "C" int veltrona_getDeviceName(uint8_t D, uint8_t N, char* out, uint32_t T, uint32_t capacity) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    (void)capacity;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getHardwareVersion(uint8_t D, uint8_t N, char* out, uint32_t T, uint32_t capacity) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    (void)capacity;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getSoftwareVersion(uint8_t D, uint8_t N, char* out, uint32_t T, uint32_t capacity) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    (void)capacity;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// Both gear-ratio getters leave out untouched, so a caller dividing one by the other must not rely
// on their values after this code.
extern "C" int veltrona_getGearRatioMotorRevolutions(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getGearRatioShaftRevolutions(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The ten float limit getters from here to veltrona_getMitTMax all leave *out as it was, so a
// caller scaling values with them needs its own defaults.
extern "C" int veltrona_getMitPMin(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getMitPMax(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getMitVMin(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getMitVMax(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getMitKPMin(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getMitKPMax(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getMitKDMin(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getMitKDMax(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getMitTMin(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
extern "C" int veltrona_getMitTMax(uint8_t D, uint8_t N, float* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// This follows the same pattern as the other uint32_t getters: out unchanged, same code.
extern "C" int veltrona_getCobdat(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    (void)D;
    (void)N;
    (void)out;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// signature is not compared with anything, so no value makes parameters be stored.
extern "C" int veltrona_setStoreParameters(uint8_t D, uint8_t N, uint32_t signature, uint32_t T) {
    (void)D;
    (void)N;
    (void)signature;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// Likewise, defaults are never restored whatever signature is passed.
extern "C" int veltrona_setRestoreDefaultParameters(uint8_t D, uint8_t N, uint32_t signature, uint32_t T) {
    (void)D;
    (void)N;
    (void)signature;
    (void)T;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// This has C++ linkage, so its name is mangled and only C++ callers that see a matching
// declaration can reach it; the PDO callback is dropped.
int _veltrona_setReceivePDOCallback(veltrona_PdoCallback callback) {
    (void)callback;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// No request goes out, so a following _veltrona_queryNodeState has nothing to report.
int _veltrona_requestNodeState(uint8_t D, uint8_t N) {
    (void)D;
    (void)N;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// This two-argument form and the three-argument one below can share a name only because both have
// C++ linkage; overload resolution picks one by argument count.
int _veltrona_queryNodeState(uint8_t N, veltrona_NodeState* out) {
    (void)N;
    (void)out;
    return VELTRONA_ERR_NOT_INITIALISED;
}
// The variant with an explicit D behaves exactly like the two-argument one: out unchanged, same
// code.
int _veltrona_queryNodeState(uint8_t D, uint8_t N, veltrona_NodeState* out) {
    (void)D;
    (void)N;
    (void)out;
    return VELTRONA_ERR_NOT_INITIALISED;
}
