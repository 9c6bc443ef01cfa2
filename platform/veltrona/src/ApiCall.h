#pragma once
// The frame of every C API call that works on an open device: the common arguments checked, the device
// looked up, then the call's own body run on it. A refusal is logged with the call's name and returned as
// its error code; otherwise the body's veltrona_Result is the call's.

#include <cstdint>
#include <memory>
#include <utility>

#include "ArgumentCheck.h"
#include "Device.h"
#include "DeviceRegistry.h"
#include "veltrona/veltrona.h"

namespace veltrona {

// body(Device&) on open device D.
template <typename Body>
int onDevice(const char* fn, uint8_t D, Body&& body) {
    std::shared_ptr<Device> dev;
    const int rc = DeviceRegistry::instance().find(fn, D, dev);
    if (rc != VELTRONA_OK) return rc;
    return std::forward<Body>(body)(*dev);
}

// body(Device&) for a call to node N (1..127) that waits up to T milliseconds for each answer.
template <typename Body>
int onNode(const char* fn, uint8_t D, uint8_t N, uint32_t T, Body&& body) {
    int rc = checkNode(fn, N);
    if (rc == VELTRONA_OK) rc = checkTimeout(fn, T);
    if (rc != VELTRONA_OK) return rc;
    return onDevice(fn, D, std::forward<Body>(body));
}

// What open device D keeps about node N (1..127), read(Device&), into *out; no bus traffic.
template <typename V, typename Read>
int recordedFor(const char* fn, uint8_t D, uint8_t N, V* out, Read&& read) {
    int rc = checkPointer(fn, out, "out");
    if (rc == VELTRONA_OK) rc = checkNode(fn, N);
    if (rc != VELTRONA_OK) return rc;
    return onDevice(fn, D, [&](Device& dev) {
        *out = read(dev);
        return int(VELTRONA_OK);
    });
}

}  // namespace veltrona
