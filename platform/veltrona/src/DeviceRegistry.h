#pragma once
// The open devices of the process by index: opening and closing them, looking one up for a call, and the
// device each node was last asked about (for the scanner's query without a device index).

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Device.h"
#include "veltrona/veltrona.h"

namespace veltrona {

class DeviceRegistry {
public:
    static DeviceRegistry& instance();

    // Opens device D on the bus VELTRONA_BUS selects (veltrona_initDLL; arguments checked by the caller).
    int open(const char* fn, uint8_t D, int32_t deviceType, uint32_t bitRateKbps, uint32_t timeoutMs);
    // Closes device D (veltrona_freeDLL); refused from the device's own callbacks.
    int close(const char* fn, uint8_t D);

    // The open device D; a device index out of range or a device not open is logged with `fn` and
    // answered with its error code.
    int find(const char* fn, uint8_t D, std::shared_ptr<Device>& dev) const;

    // Node N (0: every node) was last asked for its state on device D.
    void noteRequested(uint8_t D, uint8_t N);
    // The device node N was last asked about when it is still open, else the first open device; false when
    // no device is open.
    bool deviceForNode(uint8_t N, uint8_t& D) const;

    // The open device of the lowest index; none when no device is open.
    std::shared_ptr<Device> firstOpen() const;

private:
    DeviceRegistry();

    static constexpr uint8_t kNoDevice = 0xFF;
    uint8_t firstOpenIndex() const;  // m_lock held; kNoDevice when none is open
    static DeviceRegistry s_instance;

    std::mutex m_lifecycle;     // serialises open and close
    mutable std::mutex m_lock;  // guards m_devices, m_lastRequested
    std::array<std::shared_ptr<Device>, VELTRONA_MAX_DEVICES> m_devices;
    std::array<uint8_t, 128> m_lastRequested;
};

}  // namespace veltrona
