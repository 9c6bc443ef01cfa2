// The C API: opening and closing devices, and the process-wide callbacks.

#include "ApiCall.h"
#include "canbus/Slcan.h"

using namespace veltrona;

extern "C" int veltrona_initDLL(int32_t deviceType, uint8_t D, uint32_t bitRateKbps, uint32_t,
                                uint32_t timeoutMs) {
    const char* fn = "veltrona_initDLL";
    int rc = checkUpTo(fn, "device index", D, VELTRONA_MAX_DEVICES - 1);
    if (rc != VELTRONA_OK) return rc;
    if (canbus::slcan::bitrateCode(bitRateKbps) < 0)
        return badArgument(fn, "bit rate " + std::to_string(bitRateKbps) + " kbit/s is not a CiA 301 rate");
    if ((rc = checkUpTo(fn, "time-out (ms)", timeoutMs, kMaxTimeoutMs)) != VELTRONA_OK) return rc;
    return DeviceRegistry::instance().open(fn, D, deviceType, bitRateKbps, timeoutMs);
}

extern "C" int veltrona_freeDLL(uint8_t D) {
    const char* fn = "veltrona_freeDLL";
    const int rc = checkUpTo(fn, "device index", D, VELTRONA_MAX_DEVICES - 1);
    if (rc != VELTRONA_OK) return rc;
    return DeviceRegistry::instance().close(fn, D);
}

int _veltrona_getBusBitRate(uint8_t D, uint32_t* out) {
    const char* fn = "_veltrona_getBusBitRate";
    const int rc = checkPointer(fn, out, "out");
    if (rc != VELTRONA_OK) return rc;
    return onDevice(fn, D, [&](Device& dev) {
        *out = dev.busBitRateKbps();
        return int(VELTRONA_OK);
    });
}

extern "C" int veltrona_setSendDataCallBack(veltrona_CanCallback callback) {
    Callbacks::instance().send.store(callback);
    return VELTRONA_OK;
}

extern "C" int veltrona_setReceiveDataCallBack(veltrona_CanCallback callback) {
    Callbacks::instance().receive.store(callback);
    return VELTRONA_OK;
}

int _veltrona_setReceivePDOCallback(veltrona_PdoCallback callback) {
    Callbacks::instance().pdo.store(callback);
    return VELTRONA_OK;
}
