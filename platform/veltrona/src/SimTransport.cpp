#include "SimTransport.h"

#include "Log.h"
#include "veltrona/veltrona.h"

#ifdef VELTRONA_HAVE_SIMDRIVE
#include "simdrive/SimDrive.h"
#endif

namespace veltrona {

SimTransport::SimTransport(std::string busName, std::vector<uint8_t> nodes, std::string description)
    : m_busName(std::move(busName)), m_nodes(std::move(nodes)), m_description(std::move(description)) {}

SimTransport::~SimTransport() {
    close();
}

bool SimTransport::open(Receiver rx, uint32_t, uint32_t, std::string& error) {
#ifndef VELTRONA_HAVE_SIMDRIVE
    if (!m_nodes.empty()) {
        error = "simulated drives are not built into this library";
        return false;
    }
#endif
    m_bus = canbus::SimBus::get(m_busName);
    m_port = m_bus->attach("veltrona-master", std::move(rx));
    m_busBitRateKbps = m_bus->bitRateKbps();
#ifdef VELTRONA_HAVE_SIMDRIVE
    if (!m_nodes.empty()) {
        auto drives = std::make_shared<std::vector<std::unique_ptr<simdrive::SimDrive>>>();
        for (uint8_t id : m_nodes) drives->push_back(std::make_unique<simdrive::SimDrive>(m_bus, id));
        m_drives = drives;
    }
#endif
    (void)error;
    return true;
}

void SimTransport::close() {
    if (m_bus && m_port) m_bus->detach(m_port);
    m_port = 0;
    m_drives.reset();
    m_bus.reset();
}

int SimTransport::send(const canbus::Frame& frame) {
    if (!m_bus || !m_bus->send(m_port, frame)) {
        VLOG(4) << m_description << ": the simulated bus refused frame " << canbus::toString(frame);
        return VELTRONA_ERR_BUS;
    }
    return VELTRONA_OK;
}

}  // namespace veltrona
