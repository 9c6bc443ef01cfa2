#pragma once
// Backend on an in-process simulated bus, optionally with simulated drives it owns.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Transport.h"
#include "canbus/SimBus.h"

namespace veltrona {

class SimTransport : public Transport {
public:
    // `nodes` empty: attach to the bus only (simbus:<name>); otherwise own one simulated drive per id.
    SimTransport(std::string busName, std::vector<uint8_t> nodes, std::string description);
    ~SimTransport() override;

    bool open(Receiver rx, uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error) override;
    void close() override;
    int send(const canbus::Frame& frame) override;
    std::string describe() const override { return m_description; }
    uint32_t busBitRateKbps() const override { return m_busBitRateKbps; }

private:
    std::string m_busName;
    std::vector<uint8_t> m_nodes;
    std::string m_description;
    std::shared_ptr<canbus::SimBus> m_bus;
    canbus::SimBus::PortId m_port = 0;
    uint32_t m_busBitRateKbps = 0;   // the simulated bus's, taken at open
    std::shared_ptr<void> m_drives;  // the simulated drives (opaque here), destroyed on close
};

}  // namespace veltrona
