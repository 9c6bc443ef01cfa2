// The C API: argument checks, the device registry and the mapping of each call onto its object.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "BusSpec.h"
#include "DataTypes.h"
#include "Device.h"
#include "LocalDictionary.h"
#include "Log.h"
#include "canbus/Slcan.h"
#include "veltrona/veltrona.h"

using veltrona::Device;
using veltrona::LocalDictionary;
using veltrona::TypeInfo;
using veltrona::TypeKind;

namespace {

constexpr uint32_t kMaxTimeoutMs = 60000;
constexpr size_t kMaxStringBytes = 65536;
constexpr uint8_t kNoDevice = 0xFF;

std::mutex g_lifecycle;     // serialises veltrona_initDLL and veltrona_freeDLL
std::mutex g_registryLock;  // guards g_devices, g_lastRequested
std::array<std::shared_ptr<Device>, VELTRONA_MAX_DEVICES> g_devices;
std::array<uint8_t, 128> g_lastRequested = [] {
    std::array<uint8_t, 128> a;
    a.fill(kNoDevice);
    return a;
}();

std::string hexObject(uint16_t index, uint8_t sub) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%04X sub %u", index, sub);
    return buf;
}

int badArgument(const char* fn, const std::string& why) {
    VLOG(4) << fn << ": " << why;
    return VELTRONA_ERR_BAD_ARGUMENT;
}

int findDevice(const char* fn, uint8_t D, std::shared_ptr<Device>& dev) {
    if (D >= VELTRONA_MAX_DEVICES)
        return badArgument(fn, "device index " + std::to_string(D) + " out of range 0.." +
                                   std::to_string(VELTRONA_MAX_DEVICES - 1));
    {
        std::lock_guard<std::mutex> g(g_registryLock);
        dev = g_devices[D];
    }
    if (!dev) {
        VLOG(4) << fn << ": device " << int(D) << " is not open (veltrona_initDLL first)";
        return VELTRONA_ERR_NOT_INITIALISED;
    }
    return VELTRONA_OK;
}

int checkNode(const char* fn, uint8_t N) {
    if (N < 1 || N > 127) return badArgument(fn, "node id " + std::to_string(N) + " out of range 1..127");
    return VELTRONA_OK;
}

int checkTimeout(const char* fn, uint32_t T) {
    if (T == 0 || T > kMaxTimeoutMs)
        return badArgument(
            fn, "time-out " + std::to_string(T) + " ms out of range 1.." + std::to_string(kMaxTimeoutMs));
    return VELTRONA_OK;
}

// Device, node and time-out of a call that talks to one node.
int prepare(const char* fn, uint8_t D, uint8_t N, uint32_t T, std::shared_ptr<Device>& dev) {
    int rc = checkNode(fn, N);
    if (rc == VELTRONA_OK) rc = checkTimeout(fn, T);
    if (rc == VELTRONA_OK) rc = findDevice(fn, D, dev);
    return rc;
}

int sdoRead(const char* fn, uint8_t D, uint8_t N, uint16_t index, uint8_t sub, int32_t type, void* out,
            uint32_t T, uint32_t capacity = VELTRONA_STRING_CAPACITY) {
    const TypeInfo t = veltrona::typeInfo(type);
    if (t.kind == TypeKind::Unsupported)
        return badArgument(fn, "unknown data type code " + std::to_string(type));
    if (!out) return badArgument(fn, "null value pointer");
    if (t.kind == TypeKind::String ? capacity == 0 : capacity < t.size)
        return badArgument(fn, "buffer of " + std::to_string(capacity) + " bytes too short");
    std::shared_ptr<Device> dev;
    int rc = prepare(fn, D, N, T, dev);
    if (rc != VELTRONA_OK) return rc;
    std::vector<uint8_t> data;
    rc = dev->upload(N, index, sub, data, T, t.kind == TypeKind::String ? kMaxStringBytes : 8);
    if (rc != VELTRONA_OK) {
        VLOG(4) << fn << ": reading " << hexObject(index, sub) << " of node " << int(N) << " failed (" << rc
                << ")";
        return rc;
    }
    if (t.kind == TypeKind::String) {
        const size_t n = std::min<size_t>(data.size(), capacity - 1);
        char* s = static_cast<char*>(out);
        if (n) std::memcpy(s, data.data(), n);
        s[n] = '\0';
        return VELTRONA_OK;
    }
    // A value sent wider than the type (an expedited answer without size, or with size 4) is the type's
    // low bytes when the extra bytes are zero padding or only repeat the sign (FD 00 00 00 and
    // FD FF FF FF are both INTEGER8 -3); anything else does not fit the caller's variable.
    if (data.size() > t.size) {
        const bool negative = t.kind == TypeKind::Signed && (data[t.size - 1] & 0x80);
        const bool zeroPadded =
            std::all_of(data.begin() + t.size, data.end(), [](uint8_t b) { return b == 0x00; });
        const bool signRepeated =
            negative && std::all_of(data.begin() + t.size, data.end(), [](uint8_t b) { return b == 0xFF; });
        if (!zeroPadded && !signRepeated) {
            VLOG(4) << fn << ": " << hexObject(index, sub) << " of node " << int(N) << " sent " << data.size()
                    << " bytes, more than its " << int(t.size) << "-byte type";
            return VELTRONA_ERR_PROTOCOL;
        }
        data.resize(t.size);
    }
    uint8_t value[8];
    if (!veltrona::widen(data.data(), data.size(), t, value)) {
        VLOG(4) << fn << ": " << hexObject(index, sub) << " of node " << int(N) << " sent " << data.size()
                << " bytes for a " << int(t.size) << "-byte type";
        return VELTRONA_ERR_PROTOCOL;
    }
    std::memcpy(out, value, t.size);
    return VELTRONA_OK;
}

int sdoWrite(const char* fn, uint8_t D, uint8_t N, uint16_t index, uint8_t sub, int32_t type,
             const void* value, uint32_t T) {
    const TypeInfo t = veltrona::typeInfo(type);
    if (t.kind == TypeKind::Unsupported)
        return badArgument(fn, "unknown data type code " + std::to_string(type));
    if (!value) return badArgument(fn, "null value pointer");
    size_t size = t.size;
    if (t.kind == TypeKind::String) {
        size = strnlen(static_cast<const char*>(value), kMaxStringBytes + 1);
        if (size > kMaxStringBytes) return badArgument(fn, "text longer than 65536 bytes");
    }
    std::shared_ptr<Device> dev;
    int rc = prepare(fn, D, N, T, dev);
    if (rc != VELTRONA_OK) return rc;
    rc = dev->download(N, index, sub, static_cast<const uint8_t*>(value), size, T);
    if (rc != VELTRONA_OK)
        VLOG(4) << fn << ": writing " << hexObject(index, sub) << " of node " << int(N) << " failed (" << rc
                << ")";
    return rc;
}

template <typename V>
int writeValue(const char* fn, uint8_t D, uint8_t N, uint16_t index, uint8_t sub, int32_t type, V v,
               uint32_t T) {
    return sdoWrite(fn, D, N, index, sub, type, &v, T);
}

// Node PDO objects: communication (0x1400/0x1800 + pdo) and mapping (0x1600/0x1A00 + pdo).
int pdoWrite(const char* fn, uint8_t D, uint8_t N, bool transmit, bool mappingObject, uint8_t pdo,
             uint8_t sub, int32_t type, const void* value, uint32_t T) {
    if (pdo > 3) return badArgument(fn, "PDO number " + std::to_string(pdo) + " out of range 0..3");
    const uint16_t base = transmit ? (mappingObject ? 0x1A00 : 0x1800) : (mappingObject ? 0x1600 : 0x1400);
    return sdoWrite(fn, D, N, static_cast<uint16_t>(base + pdo), sub, type, value, T);
}

int pdoMapped(const char* fn, uint8_t D, uint8_t N, bool transmit, uint8_t pdo, uint8_t entry,
              uint32_t mapping, uint32_t T) {
    if (entry >= VELTRONA_PDO_MAX_ENTRIES)
        return badArgument(fn, "mapping entry " + std::to_string(entry) + " out of range 0..7");
    return pdoWrite(fn, D, N, transmit, true, pdo, static_cast<uint8_t>(entry + 1), VELTRONA_UNSIGNED32,
                    &mapping, T);
}

int pdoCount(const char* fn, uint8_t D, uint8_t N, bool transmit, uint8_t pdo, uint8_t count, uint32_t T) {
    if (count > VELTRONA_PDO_MAX_ENTRIES)
        return badArgument(fn, "mapped count " + std::to_string(count) + " above 8");
    return pdoWrite(fn, D, N, transmit, true, pdo, 0, VELTRONA_UNSIGNED8, &count, T);
}

int localRead(const char* fn, uint16_t index, uint8_t sub, int32_t type, void* out) {
    if (!out) return badArgument(fn, "null value pointer");
    if (veltrona::typeInfo(type).size == 0)
        return badArgument(fn, "unsupported data type code " + std::to_string(type) + " for a local entry");
    const int rc = LocalDictionary::instance().read(index, sub, type, out);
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

int localWrite(const char* fn, uint16_t index, uint8_t sub, int32_t type, const void* value) {
    if (!value) return badArgument(fn, "null value pointer");
    if (veltrona::typeInfo(type).size == 0)
        return badArgument(fn, "unsupported data type code " + std::to_string(type) + " for a local entry");
    return LocalDictionary::instance().write(index, sub, type, value);
}

int localMit(const char* fn, uint16_t index, uint8_t motor, float value) {
    if (motor >= VELTRONA_MIT_MOTORS)
        return badArgument(fn, "motor " + std::to_string(motor) + " out of range 0..7");
    return localWrite(fn, index, static_cast<uint8_t>(motor + 1), VELTRONA_REAL32, &value);
}

int localRpdo(const char* fn, uint8_t pdo, LocalDictionary::Field field, uint32_t value) {
    const char* why = "";
    const int rc = LocalDictionary::instance().setRpdoField(pdo, field, value, &why);
    if (rc != VELTRONA_OK) badArgument(fn, std::string("local RPDO ") + std::to_string(pdo) + ": " + why);
    return rc;
}

int sendFrame(const char* fn, uint8_t D, const canbus::Frame& frame) {
    std::shared_ptr<Device> dev;
    int rc = findDevice(fn, D, dev);
    if (rc != VELTRONA_OK) return rc;
    rc = dev->send(frame);
    if (rc != VELTRONA_OK)
        VLOG(4) << fn << ": frame " << canbus::toString(frame) << " not sent (" << rc << ")";
    return rc;
}

}  // namespace

// ---- Lifecycle ----

extern "C" int veltrona_initDLL(int32_t deviceType, uint8_t D, uint32_t bitRateKbps, uint32_t,
                                uint32_t timeoutMs) {
    const char* fn = "veltrona_initDLL";
    if (D >= VELTRONA_MAX_DEVICES)
        return badArgument(fn, "device index " + std::to_string(D) + " out of range");
    if (canbus::slcan::bitrateCode(bitRateKbps) < 0)
        return badArgument(fn, "bit rate " + std::to_string(bitRateKbps) + " kbit/s is not a CiA 301 rate");
    if (timeoutMs > kMaxTimeoutMs)
        return badArgument(fn, "time-out " + std::to_string(timeoutMs) + " ms too long");
    std::lock_guard<std::mutex> life(g_lifecycle);
    {
        std::lock_guard<std::mutex> g(g_registryLock);
        if (g_devices[D]) {
            VLOG(4) << fn << ": device " << int(D) << " is open already";
            return VELTRONA_ERR_ALREADY_OPEN;
        }
    }
    std::string error;
    auto transport = veltrona::makeTransport(std::getenv("VELTRONA_BUS"), D, error);
    if (!transport) {
        VLOG(4) << fn << ": device " << int(D) << ": " << error;
        return VELTRONA_ERR_BAD_ARGUMENT;
    }
    const std::string what = transport->describe();
    auto dev = std::make_shared<Device>(D, std::move(transport));
    if (!dev->open(bitRateKbps, timeoutMs, error)) {
        VLOG(4) << fn << ": device " << int(D) << " on " << what << ": " << error;
        return VELTRONA_ERR_BUS;
    }
    {
        std::lock_guard<std::mutex> g(g_registryLock);
        g_devices[D] = dev;
    }
    VLOG(2) << fn << ": device " << int(D) << " open on " << what << " at " << bitRateKbps
            << " kbit/s (device type " << deviceType << ")";
    const uint32_t busKbps = dev->busBitRateKbps();
    if (busKbps != 0 && busKbps != bitRateKbps)
        VLOG(3) << fn << ": device " << int(D) << ": the bus runs at " << busKbps << " kbit/s, not at the "
                << bitRateKbps << " kbit/s asked for";
    return VELTRONA_OK;
}

int _veltrona_getBusBitRate(uint8_t D, uint32_t* out) {
    const char* fn = "_veltrona_getBusBitRate";
    if (!out) return badArgument(fn, "null out pointer");
    std::shared_ptr<Device> dev;
    const int rc = findDevice(fn, D, dev);
    if (rc != VELTRONA_OK) return rc;
    *out = dev->busBitRateKbps();
    return VELTRONA_OK;
}

extern "C" int veltrona_freeDLL(uint8_t D) {
    const char* fn = "veltrona_freeDLL";
    if (D >= VELTRONA_MAX_DEVICES)
        return badArgument(fn, "device index " + std::to_string(D) + " out of range");
    std::lock_guard<std::mutex> life(g_lifecycle);
    std::shared_ptr<Device> dev;
    {
        std::lock_guard<std::mutex> g(g_registryLock);
        dev = g_devices[D];
        if (dev && dev->onEventThread())
            return badArgument(fn, "device " + std::to_string(D) + " cannot be closed from its own callback");
        g_devices[D].reset();
    }
    if (!dev) {
        VLOG(4) << fn << ": device " << int(D) << " is not open";
        return VELTRONA_ERR_NOT_INITIALISED;
    }
    dev->close();
    return VELTRONA_OK;
}

// ---- Callbacks ----

extern "C" int veltrona_setSendDataCallBack(veltrona_CanCallback callback) {
    veltrona::Callbacks::instance().send.store(callback);
    return VELTRONA_OK;
}

extern "C" int veltrona_setReceiveDataCallBack(veltrona_CanCallback callback) {
    veltrona::Callbacks::instance().receive.store(callback);
    return VELTRONA_OK;
}

int _veltrona_setReceivePDOCallback(veltrona_PdoCallback callback) {
    veltrona::Callbacks::instance().pdo.store(callback);
    return VELTRONA_OK;
}

// ---- NMT ----

extern "C" int veltrona_setNodeState(uint8_t D, uint8_t N, uint8_t command) {
    const char* fn = "veltrona_setNodeState";
    if (N > 127) return badArgument(fn, "node id " + std::to_string(N) + " out of range 0..127");
    if (command != VELTRONA_NMT_START && command != VELTRONA_NMT_STOP &&
        command != VELTRONA_NMT_ENTER_PRE_OPERATIONAL && command != VELTRONA_NMT_RESET_NODE &&
        command != VELTRONA_NMT_RESET_COMMUNICATION)
        return badArgument(fn, "unknown NMT command " + std::to_string(command));
    std::shared_ptr<Device> dev;
    int rc = findDevice(fn, D, dev);
    if (rc != VELTRONA_OK) return rc;
    rc = dev->nmtCommand(N, command);
    if (rc != VELTRONA_OK) VLOG(4) << fn << ": NMT command " << int(command) << " not sent (" << rc << ")";
    return rc;
}

extern "C" int veltrona_getNodeState(uint8_t D, uint8_t N, veltrona_NodeState* out, uint32_t T) {
    const char* fn = "veltrona_getNodeState";
    if (!out) return badArgument(fn, "null state pointer");
    std::shared_ptr<Device> dev;
    int rc = prepare(fn, D, N, T, dev);
    if (rc != VELTRONA_OK) return rc;
    {
        std::lock_guard<std::mutex> g(g_registryLock);
        g_lastRequested[N] = D;
    }
    uint8_t state = VELTRONA_NODE_UNKNOWN;
    rc = dev->guard(N, T, state);
    if (rc != VELTRONA_OK) {
        VLOG(4) << fn << ": node " << int(N) << " did not answer node guarding (" << rc << ")";
        return rc;
    }
    *out = static_cast<veltrona_NodeState>(state);
    return VELTRONA_OK;
}

int _veltrona_requestNodeState(uint8_t D, uint8_t N) {
    const char* fn = "_veltrona_requestNodeState";
    if (N > 127) return badArgument(fn, "node id " + std::to_string(N) + " out of range 0..127");
    std::shared_ptr<Device> dev;
    int rc = findDevice(fn, D, dev);
    if (rc != VELTRONA_OK) return rc;
    {
        std::lock_guard<std::mutex> g(g_registryLock);
        if (N == 0)
            g_lastRequested.fill(D);
        else
            g_lastRequested[N] = D;
    }
    rc = dev->requestState(N);
    if (rc != VELTRONA_OK)
        VLOG(4) << fn << ": guarding request to node " << int(N) << " not sent (" << rc << ")";
    return rc;
}

int _veltrona_queryNodeState(uint8_t D, uint8_t N, veltrona_NodeState* out) {
    const char* fn = "_veltrona_queryNodeState";
    if (!out) return badArgument(fn, "null state pointer");
    int rc = checkNode(fn, N);
    if (rc != VELTRONA_OK) return rc;
    std::shared_ptr<Device> dev;
    rc = findDevice(fn, D, dev);
    if (rc != VELTRONA_OK) return rc;
    *out = static_cast<veltrona_NodeState>(dev->recordedState(N));
    return VELTRONA_OK;
}

int _veltrona_queryNodeState(uint8_t N, veltrona_NodeState* out) {
    const char* fn = "_veltrona_queryNodeState";
    if (!out) return badArgument(fn, "null state pointer");
    int rc = checkNode(fn, N);
    if (rc != VELTRONA_OK) return rc;
    uint8_t D = kNoDevice;
    {
        std::lock_guard<std::mutex> g(g_registryLock);
        if (g_lastRequested[N] != kNoDevice && g_devices[g_lastRequested[N]]) D = g_lastRequested[N];
        for (uint8_t d = 0; D == kNoDevice && d < VELTRONA_MAX_DEVICES; ++d)
            if (g_devices[d]) D = d;
    }
    if (D == kNoDevice) {
        VLOG(4) << fn << ": no device is open";
        return VELTRONA_ERR_NOT_INITIALISED;
    }
    return _veltrona_queryNodeState(D, N, out);
}

// ---- SDO ----

extern "C" int veltrona_readDirectory(uint8_t D, uint8_t N, uint16_t index, uint8_t subIndex,
                                      int32_t typeCode, void* value, uint32_t T, uint32_t capacity) {
    return sdoRead("veltrona_readDirectory", D, N, index, subIndex, typeCode, value, T, capacity);
}

extern "C" int veltrona_writeDirectory(uint8_t D, uint8_t N, uint16_t index, uint8_t subIndex,
                                       int32_t typeCode, const void* value, uint32_t T) {
    return sdoWrite("veltrona_writeDirectory", D, N, index, subIndex, typeCode, value, T);
}

extern "C" int veltrona_getLastSdoAbort(uint8_t D, uint8_t N, uint32_t* out) {
    const char* fn = "veltrona_getLastSdoAbort";
    if (!out) return badArgument(fn, "null pointer");
    int rc = checkNode(fn, N);
    std::shared_ptr<Device> dev;
    if (rc == VELTRONA_OK) rc = findDevice(fn, D, dev);
    if (rc != VELTRONA_OK) return rc;
    *out = dev->lastAbort(N);
    return VELTRONA_OK;
}

// ---- Local dictionary ----

extern "C" int veltrona_readLocalDirectory(uint16_t index, uint8_t subIndex, int32_t typeCode, void* value) {
    return localRead("veltrona_readLocalDirectory", index, subIndex, typeCode, value);
}

extern "C" int veltrona_writeLocalDirectory(uint16_t index, uint8_t subIndex, int32_t typeCode,
                                            const void* value) {
    return localWrite("veltrona_writeLocalDirectory", index, subIndex, typeCode, value);
}

// ---- CiA 402 ----

extern "C" int veltrona_setControlword(uint8_t D, uint8_t N, uint16_t value, uint32_t T) {
    return writeValue("veltrona_setControlword", D, N, 0x6040, 0, VELTRONA_UNSIGNED16, value, T);
}
extern "C" int veltrona_getStatusWord(uint8_t D, uint8_t N, uint16_t* out, uint32_t T) {
    return sdoRead("veltrona_getStatusWord", D, N, 0x6041, 0, VELTRONA_UNSIGNED16, out, T);
}
extern "C" int veltrona_setOperateMode(uint8_t D, uint8_t N, int8_t mode, uint32_t T) {
    return writeValue("veltrona_setOperateMode", D, N, 0x6060, 0, VELTRONA_INTEGER8, mode, T);
}
extern "C" int veltrona_getOperateMode(uint8_t D, uint8_t N, int8_t* out, uint32_t T) {
    return sdoRead("veltrona_getOperateMode", D, N, 0x6061, 0, VELTRONA_INTEGER8, out, T);
}
extern "C" int veltrona_setProfileVelocity(uint8_t D, uint8_t N, uint32_t value, uint32_t T) {
    return writeValue("veltrona_setProfileVelocity", D, N, 0x6081, 0, VELTRONA_UNSIGNED32, value, T);
}
extern "C" int veltrona_setProfileAcceleration(uint8_t D, uint8_t N, uint32_t value, uint32_t T) {
    return writeValue("veltrona_setProfileAcceleration", D, N, 0x6083, 0, VELTRONA_UNSIGNED32, value, T);
}
extern "C" int veltrona_setProfileDeceleration(uint8_t D, uint8_t N, uint32_t value, uint32_t T) {
    return writeValue("veltrona_setProfileDeceleration", D, N, 0x6084, 0, VELTRONA_UNSIGNED32, value, T);
}
extern "C" int veltrona_setTorqueSlope(uint8_t D, uint8_t N, uint32_t value, uint32_t T) {
    return writeValue("veltrona_setTorqueSlope", D, N, 0x6087, 0, VELTRONA_UNSIGNED32, value, T);
}
extern "C" int veltrona_setTargetPos(uint8_t D, uint8_t N, int32_t value, uint32_t T) {
    return writeValue("veltrona_setTargetPos", D, N, 0x607A, 0, VELTRONA_INTEGER32, value, T);
}
extern "C" int veltrona_setTargetVelocity(uint8_t D, uint8_t N, int32_t value, uint32_t T) {
    return writeValue("veltrona_setTargetVelocity", D, N, 0x60FF, 0, VELTRONA_INTEGER32, value, T);
}
extern "C" int veltrona_setTargetTorque(uint8_t D, uint8_t N, int16_t value, uint32_t T) {
    return writeValue("veltrona_setTargetTorque", D, N, 0x6071, 0, VELTRONA_INTEGER16, value, T);
}
extern "C" int veltrona_setHomeOffset(uint8_t D, uint8_t N, int32_t value, uint32_t T) {
    return writeValue("veltrona_setHomeOffset", D, N, 0x607C, 0, VELTRONA_INTEGER32, value, T);
}
extern "C" int veltrona_getHomeOffset(uint8_t D, uint8_t N, int32_t* out, uint32_t T) {
    return sdoRead("veltrona_getHomeOffset", D, N, 0x607C, 0, VELTRONA_INTEGER32, out, T);
}
extern "C" int veltrona_setSyncCounter(uint8_t D, uint8_t N, uint8_t value, uint32_t T) {
    return writeValue("veltrona_setSyncCounter", D, N, 0x1019, 0, VELTRONA_UNSIGNED8, value, T);
}
extern "C" int veltrona_setInterpolationTimePeriodValue(uint8_t D, uint8_t N, uint8_t value, uint32_t T) {
    return writeValue("veltrona_setInterpolationTimePeriodValue", D, N, 0x60C2, 1, VELTRONA_UNSIGNED8, value,
                      T);
}
extern "C" int veltrona_getActualPos(uint8_t D, uint8_t N, int32_t* out, uint32_t T) {
    return sdoRead("veltrona_getActualPos", D, N, 0x6064, 0, VELTRONA_INTEGER32, out, T);
}
extern "C" int veltrona_getActualVelocity(uint8_t D, uint8_t N, int32_t* out, uint32_t T) {
    return sdoRead("veltrona_getActualVelocity", D, N, 0x606C, 0, VELTRONA_INTEGER32, out, T);
}
extern "C" int veltrona_getActualTorque(uint8_t D, uint8_t N, int16_t* out, uint32_t T) {
    return sdoRead("veltrona_getActualTorque", D, N, 0x6077, 0, VELTRONA_INTEGER16, out, T);
}

extern "C" int veltrona_profilePositionControl(uint8_t D, uint8_t N, int32_t target, uint32_t velocity,
                                               uint32_t acceleration, uint32_t deceleration, uint8_t relative,
                                               uint8_t immediately, uint8_t halt, uint32_t T) {
    const char* fn = "veltrona_profilePositionControl";
    if (relative > 1 || immediately > 1 || halt > 1) return badArgument(fn, "flags must be 0 or 1");
    std::shared_ptr<Device> dev;
    int rc = prepare(fn, D, N, T, dev);
    if (rc != VELTRONA_OK) return rc;
    const uint16_t cw = static_cast<uint16_t>(0x000F | relative << 6 | immediately << 5 | halt << 8);
    if ((rc = writeValue(fn, D, N, 0x6060, 0, VELTRONA_INTEGER8, int8_t(1), T)) != VELTRONA_OK) return rc;
    if ((rc = writeValue(fn, D, N, 0x6081, 0, VELTRONA_UNSIGNED32, velocity, T)) != VELTRONA_OK) return rc;
    if ((rc = writeValue(fn, D, N, 0x6083, 0, VELTRONA_UNSIGNED32, acceleration, T)) != VELTRONA_OK)
        return rc;
    if ((rc = writeValue(fn, D, N, 0x6084, 0, VELTRONA_UNSIGNED32, deceleration, T)) != VELTRONA_OK)
        return rc;
    if ((rc = writeValue(fn, D, N, 0x607A, 0, VELTRONA_INTEGER32, target, T)) != VELTRONA_OK) return rc;
    if ((rc = writeValue(fn, D, N, 0x6040, 0, VELTRONA_UNSIGNED16, cw, T)) != VELTRONA_OK) return rc;
    return writeValue(fn, D, N, 0x6040, 0, VELTRONA_UNSIGNED16, static_cast<uint16_t>(cw | 0x10), T);
}

// ---- Node PDOs ----

extern "C" int veltrona_setTPDOCobId(uint8_t D, uint8_t N, uint8_t pdo, uint32_t cobId, uint32_t T) {
    return pdoWrite("veltrona_setTPDOCobId", D, N, true, false, pdo, 1, VELTRONA_UNSIGNED32, &cobId, T);
}
extern "C" int veltrona_setTPDOTransmitType(uint8_t D, uint8_t N, uint8_t pdo, uint8_t type, uint32_t T) {
    return pdoWrite("veltrona_setTPDOTransmitType", D, N, true, false, pdo, 2, VELTRONA_UNSIGNED8, &type, T);
}
extern "C" int veltrona_setTPDOInhibitTime(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T) {
    return pdoWrite("veltrona_setTPDOInhibitTime", D, N, true, false, pdo, 3, VELTRONA_UNSIGNED16, &value, T);
}
extern "C" int veltrona_setTPDOEventTimer(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T) {
    return pdoWrite("veltrona_setTPDOEventTimer", D, N, true, false, pdo, 5, VELTRONA_UNSIGNED16, &value, T);
}
extern "C" int veltrona_setTPDOSYNCStartValue(uint8_t D, uint8_t N, uint8_t pdo, uint8_t value, uint32_t T) {
    return pdoWrite("veltrona_setTPDOSYNCStartValue", D, N, true, false, pdo, 6, VELTRONA_UNSIGNED8, &value,
                    T);
}
extern "C" int veltrona_setTPDOMaxMappedCount(uint8_t D, uint8_t N, uint8_t pdo, uint8_t count, uint32_t T) {
    return pdoCount("veltrona_setTPDOMaxMappedCount", D, N, true, pdo, count, T);
}
extern "C" int veltrona_setTPDOMapped(uint8_t D, uint8_t N, uint8_t pdo, uint8_t entry, uint32_t mapping,
                                      uint32_t T) {
    return pdoMapped("veltrona_setTPDOMapped", D, N, true, pdo, entry, mapping, T);
}
extern "C" int veltrona_setRPDOCobId(uint8_t D, uint8_t N, uint8_t pdo, uint32_t cobId, uint32_t T) {
    return pdoWrite("veltrona_setRPDOCobId", D, N, false, false, pdo, 1, VELTRONA_UNSIGNED32, &cobId, T);
}
extern "C" int veltrona_setRPDOTransmitType(uint8_t D, uint8_t N, uint8_t pdo, uint8_t type, uint32_t T) {
    return pdoWrite("veltrona_setRPDOTransmitType", D, N, false, false, pdo, 2, VELTRONA_UNSIGNED8, &type, T);
}
extern "C" int veltrona_setRPDOInhibitTime(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T) {
    return pdoWrite("veltrona_setRPDOInhibitTime", D, N, false, false, pdo, 3, VELTRONA_UNSIGNED16, &value,
                    T);
}
extern "C" int veltrona_setRPDOEventTimer(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T) {
    return pdoWrite("veltrona_setRPDOEventTimer", D, N, false, false, pdo, 5, VELTRONA_UNSIGNED16, &value, T);
}
extern "C" int veltrona_setRPDOSYNCStartValue(uint8_t D, uint8_t N, uint8_t pdo, uint8_t value, uint32_t T) {
    return pdoWrite("veltrona_setRPDOSYNCStartValue", D, N, false, false, pdo, 6, VELTRONA_UNSIGNED8, &value,
                    T);
}
extern "C" int veltrona_setRPDOMaxMappedCount(uint8_t D, uint8_t N, uint8_t pdo, uint8_t count, uint32_t T) {
    return pdoCount("veltrona_setRPDOMaxMappedCount", D, N, false, pdo, count, T);
}
extern "C" int veltrona_setRPDOMapped(uint8_t D, uint8_t N, uint8_t pdo, uint8_t entry, uint32_t mapping,
                                      uint32_t T) {
    return pdoMapped("veltrona_setRPDOMapped", D, N, false, pdo, entry, mapping, T);
}

// ---- Local RPDOs ----

extern "C" int veltrona_setLocalRPDOCobId(uint8_t pdo, uint32_t cobId) {
    return localRpdo("veltrona_setLocalRPDOCobId", pdo, LocalDictionary::Field::CobId, cobId);
}
extern "C" int veltrona_setLocalRPDOTransmitType(uint8_t pdo, uint8_t type) {
    return localRpdo("veltrona_setLocalRPDOTransmitType", pdo, LocalDictionary::Field::TransmitType, type);
}
extern "C" int veltrona_setLocalRPDOInhibitTime(uint8_t pdo, uint16_t value) {
    return localRpdo("veltrona_setLocalRPDOInhibitTime", pdo, LocalDictionary::Field::InhibitTime, value);
}
extern "C" int veltrona_setLocalRPDOEventTimer(uint8_t pdo, uint16_t value) {
    return localRpdo("veltrona_setLocalRPDOEventTimer", pdo, LocalDictionary::Field::EventTimer, value);
}
extern "C" int veltrona_setLocalRPDOSYNCStartValue(uint8_t pdo, uint8_t value) {
    return localRpdo("veltrona_setLocalRPDOSYNCStartValue", pdo, LocalDictionary::Field::SyncStart, value);
}
extern "C" int veltrona_setLocalRPDOMaxMappedCount(uint8_t pdo, uint8_t count) {
    const char* why = "";
    const int rc = LocalDictionary::instance().setRpdoCount(pdo, count, &why);
    if (rc != VELTRONA_OK)
        badArgument("veltrona_setLocalRPDOMaxMappedCount", "local RPDO " + std::to_string(pdo) + ": " + why);
    return rc;
}
namespace {
int setLocalMapping(const char* fn, uint8_t pdo, uint8_t entry, uint32_t mapping, int32_t type) {
    const char* why = "";
    const int rc = LocalDictionary::instance().setRpdoMapping(pdo, entry, mapping, type, &why);
    if (rc != VELTRONA_OK) badArgument(fn, "local RPDO " + std::to_string(pdo) + ": " + why);
    return rc;
}
}  // namespace

extern "C" int veltrona_setLocalRPDOMapped(uint8_t pdo, uint8_t entry, uint32_t mapping) {
    return setLocalMapping("veltrona_setLocalRPDOMapped", pdo, entry, mapping, 0);
}

int _veltrona_setLocalRPDOMapped(uint8_t pdo, uint8_t entry, uint32_t mapping, int32_t typeCode) {
    if (typeCode == 0)
        return badArgument("_veltrona_setLocalRPDOMapped",
                           "data type code 0 (use veltrona_setLocalRPDOMapped)");
    return setLocalMapping("_veltrona_setLocalRPDOMapped", pdo, entry, mapping, typeCode);
}

// ---- Raw frames ----

extern "C" int veltrona_writeCanData(uint8_t D, uint32_t cobId, const void* data, uint8_t length) {
    const char* fn = "veltrona_writeCanData";
    if (length > 8) return badArgument(fn, "length " + std::to_string(length) + " above 8");
    if (length > 0 && !data) return badArgument(fn, "null data pointer");
    if (cobId > 0x1FFFFFFFu) return badArgument(fn, "identifier above 29 bits");
    return sendFrame(fn, D, canbus::Frame::make(cobId, data, length, cobId > 0x7FFu));
}

extern "C" int veltrona_writeCanMsg(uint8_t D, const CanMessage* message) {
    const char* fn = "veltrona_writeCanMsg";
    if (!message) return badArgument(fn, "null message pointer");
    if (message->dlc > 8) return badArgument(fn, "dlc " + std::to_string(message->dlc) + " above 8");
    if (message->extended ? message->id > 0x1FFFFFFFu : message->id > 0x7FFu)
        return badArgument(fn, "identifier out of range for its format");
    canbus::Frame f;
    f.id = message->id;
    f.extended = message->extended != 0;
    f.rtr = message->rtr != 0;
    f.dlc = message->dlc;
    std::memcpy(f.data, message->data, 8);
    return sendFrame(fn, D, f);
}

// ---- Local values ----

extern "C" int veltrona_setLocalTargetPos(int32_t value) {
    return localWrite("veltrona_setLocalTargetPos", 0x607A, 0, VELTRONA_INTEGER32, &value);
}
extern "C" int veltrona_setLocalTargetVelocity(int32_t value) {
    return localWrite("veltrona_setLocalTargetVelocity", 0x60FF, 0, VELTRONA_INTEGER32, &value);
}
extern "C" int veltrona_setLocalTargetTorque(int16_t value) {
    return localWrite("veltrona_setLocalTargetTorque", 0x6071, 0, VELTRONA_INTEGER16, &value);
}
extern "C" int veltrona_getLocalStatusWord(uint16_t* out) {
    return localRead("veltrona_getLocalStatusWord", 0x6041, 0, VELTRONA_UNSIGNED16, out);
}
extern "C" int veltrona_getLocalServoErrorCode(uint16_t* out) {
    return localRead("veltrona_getLocalServoErrorCode", 0x603F, 0, VELTRONA_UNSIGNED16, out);
}
extern "C" int veltrona_setLocalMitMutiMotorGetPos(uint8_t motor, float value) {
    return localMit("veltrona_setLocalMitMutiMotorGetPos", 0x5008, motor, value);
}
extern "C" int veltrona_setLocalMitMutiMotorGetVel(uint8_t motor, float value) {
    return localMit("veltrona_setLocalMitMutiMotorGetVel", 0x5009, motor, value);
}
extern "C" int veltrona_setLocalMitMutiMotorGetTor(uint8_t motor, float value) {
    return localMit("veltrona_setLocalMitMutiMotorGetTor", 0x500A, motor, value);
}
extern "C" int veltrona_setLocalMitMutiMotorSetPos(uint8_t motor, float value) {
    return localMit("veltrona_setLocalMitMutiMotorSetPos", 0x500B, motor, value);
}
extern "C" int veltrona_setLocalMitMutiMotorSetVel(uint8_t motor, float value) {
    return localMit("veltrona_setLocalMitMutiMotorSetVel", 0x500C, motor, value);
}
extern "C" int veltrona_setLocalMitMutiMotorSetTor(uint8_t motor, float value) {
    return localMit("veltrona_setLocalMitMutiMotorSetTor", 0x500D, motor, value);
}

// ---- Identity and maker objects ----

extern "C" int veltrona_getVendorID(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    return sdoRead("veltrona_getVendorID", D, N, 0x1018, 1, VELTRONA_UNSIGNED32, out, T);
}
extern "C" int veltrona_getProductCode(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    return sdoRead("veltrona_getProductCode", D, N, 0x1018, 2, VELTRONA_UNSIGNED32, out, T);
}
extern "C" int veltrona_getSerialNumber(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    return sdoRead("veltrona_getSerialNumber", D, N, 0x1018, 4, VELTRONA_UNSIGNED32, out, T);
}
extern "C" int veltrona_getDeviceName(uint8_t D, uint8_t N, char* out, uint32_t T, uint32_t capacity) {
    return sdoRead("veltrona_getDeviceName", D, N, 0x1008, 0, VELTRONA_VISIBLE_STRING, out, T, capacity);
}
extern "C" int veltrona_getHardwareVersion(uint8_t D, uint8_t N, char* out, uint32_t T, uint32_t capacity) {
    return sdoRead("veltrona_getHardwareVersion", D, N, 0x1009, 0, VELTRONA_VISIBLE_STRING, out, T, capacity);
}
extern "C" int veltrona_getSoftwareVersion(uint8_t D, uint8_t N, char* out, uint32_t T, uint32_t capacity) {
    return sdoRead("veltrona_getSoftwareVersion", D, N, 0x100A, 0, VELTRONA_VISIBLE_STRING, out, T, capacity);
}
extern "C" int veltrona_getGearRatioMotorRevolutions(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    return sdoRead("veltrona_getGearRatioMotorRevolutions", D, N, 0x6091, 1, VELTRONA_UNSIGNED32, out, T);
}
extern "C" int veltrona_getGearRatioShaftRevolutions(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    return sdoRead("veltrona_getGearRatioShaftRevolutions", D, N, 0x6091, 2, VELTRONA_UNSIGNED32, out, T);
}
#define VELTRONA_MIT_GETTER(name, index)                                \
    extern "C" int name(uint8_t D, uint8_t N, float* out, uint32_t T) { \
        return sdoRead(#name, D, N, index, 0, VELTRONA_REAL32, out, T); \
    }
VELTRONA_MIT_GETTER(veltrona_getMitPMin, 0x2140)
VELTRONA_MIT_GETTER(veltrona_getMitPMax, 0x2141)
VELTRONA_MIT_GETTER(veltrona_getMitVMin, 0x2142)
VELTRONA_MIT_GETTER(veltrona_getMitVMax, 0x2143)
VELTRONA_MIT_GETTER(veltrona_getMitKPMin, 0x2144)
VELTRONA_MIT_GETTER(veltrona_getMitKPMax, 0x2145)
VELTRONA_MIT_GETTER(veltrona_getMitKDMin, 0x2146)
VELTRONA_MIT_GETTER(veltrona_getMitKDMax, 0x2147)
VELTRONA_MIT_GETTER(veltrona_getMitTMin, 0x2148)
VELTRONA_MIT_GETTER(veltrona_getMitTMax, 0x2149)
#undef VELTRONA_MIT_GETTER

extern "C" int veltrona_getCobdat(uint8_t D, uint8_t N, uint32_t* out, uint32_t T) {
    return sdoRead("veltrona_getCobdat", D, N, 0x2132, 0, VELTRONA_UNSIGNED32, out, T);
}

// ---- Store and restore ----

extern "C" int veltrona_setStoreParameters(uint8_t D, uint8_t N, uint32_t signature, uint32_t T) {
    return writeValue("veltrona_setStoreParameters", D, N, 0x1010, 1, VELTRONA_UNSIGNED32, signature, T);
}
extern "C" int veltrona_setRestoreDefaultParameters(uint8_t D, uint8_t N, uint32_t signature, uint32_t T) {
    return writeValue("veltrona_setRestoreDefaultParameters", D, N, 0x1011, 1, VELTRONA_UNSIGNED32, signature,
                      T);
}
