#include "DeviceRegistry.h"

#include <cstdlib>
#include <string>

#include "ArgumentCheck.h"
#include "BusSpec.h"
#include "Log.h"

namespace veltrona {

// Built when the library loads and destroyed when it unloads (closing the devices still open), so that it
// outlives the callers' own singletons, which may close their devices while the process exits.
DeviceRegistry DeviceRegistry::s_instance;

DeviceRegistry& DeviceRegistry::instance() {
    return s_instance;
}

DeviceRegistry::DeviceRegistry() {
    m_lastRequested.fill(kNoDevice);
}

int DeviceRegistry::open(const char* fn, uint8_t D, int32_t deviceType, uint32_t bitRateKbps,
                         uint32_t timeoutMs) {
    std::lock_guard<std::mutex> life(m_lifecycle);
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_devices[D]) {
            VLOG(4) << fn << ": device " << int(D) << " is open already";
            return VELTRONA_ERR_ALREADY_OPEN;
        }
    }
    std::string error;
    auto transport = makeTransport(std::getenv("VELTRONA_BUS"), D, error);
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
        std::lock_guard<std::mutex> g(m_lock);
        m_devices[D] = dev;
    }
    VLOG(2) << fn << ": device " << int(D) << " open on " << what << " at " << bitRateKbps
            << " kbit/s (device type " << deviceType << ")";
    const uint32_t busKbps = dev->busBitRateKbps();
    if (busKbps != 0 && busKbps != bitRateKbps)
        VLOG(3) << fn << ": device " << int(D) << ": the bus runs at " << busKbps << " kbit/s, not at the "
                << bitRateKbps << " kbit/s asked for";
    return VELTRONA_OK;
}

int DeviceRegistry::close(const char* fn, uint8_t D) {
    std::lock_guard<std::mutex> life(m_lifecycle);
    std::shared_ptr<Device> dev;
    {
        std::lock_guard<std::mutex> g(m_lock);
        dev = m_devices[D];
        if (dev && dev->onEventThread())
            return badArgument(fn, "device " + std::to_string(D) + " cannot be closed from its own callback");
        m_devices[D].reset();
    }
    if (!dev) {
        VLOG(4) << fn << ": device " << int(D) << " is not open";
        return VELTRONA_ERR_NOT_INITIALISED;
    }
    dev->close();
    return VELTRONA_OK;
}

int DeviceRegistry::find(const char* fn, uint8_t D, std::shared_ptr<Device>& dev) const {
    const int rc = checkUpTo(fn, "device index", D, VELTRONA_MAX_DEVICES - 1);
    if (rc != VELTRONA_OK) return rc;
    {
        std::lock_guard<std::mutex> g(m_lock);
        dev = m_devices[D];
    }
    if (!dev) {
        VLOG(4) << fn << ": device " << int(D) << " is not open (veltrona_initDLL first)";
        return VELTRONA_ERR_NOT_INITIALISED;
    }
    return VELTRONA_OK;
}

void DeviceRegistry::noteRequested(uint8_t D, uint8_t N) {
    std::lock_guard<std::mutex> g(m_lock);
    if (N == 0)
        m_lastRequested.fill(D);
    else
        m_lastRequested[N] = D;
}

bool DeviceRegistry::deviceForNode(uint8_t N, uint8_t& D) const {
    std::lock_guard<std::mutex> g(m_lock);
    const uint8_t last = m_lastRequested[N];
    if (last != kNoDevice && m_devices[last]) {
        D = last;
        return true;
    }
    const uint8_t first = firstOpenIndex();
    if (first == kNoDevice) return false;
    D = first;
    return true;
}

std::shared_ptr<Device> DeviceRegistry::firstOpen() const {
    std::lock_guard<std::mutex> g(m_lock);
    const uint8_t first = firstOpenIndex();
    return first == kNoDevice ? nullptr : m_devices[first];
}

uint8_t DeviceRegistry::firstOpenIndex() const {
    for (uint8_t d = 0; d < VELTRONA_MAX_DEVICES; ++d)
        if (m_devices[d]) return d;
    return kNoDevice;
}

}  // namespace veltrona
