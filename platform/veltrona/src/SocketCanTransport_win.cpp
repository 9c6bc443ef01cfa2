// SocketCAN exists on Linux only: on Windows the backend refuses to open and says what to use instead.
#include "SocketCanStatus.h"
#include "SocketCanTransport.h"
#include "veltrona/veltrona.h"

namespace veltrona {

SocketCanTransport::SocketCanTransport(std::string interfaceName) : m_ifname(std::move(interfaceName)) {}

SocketCanTransport::~SocketCanTransport() = default;

bool SocketCanTransport::open(Receiver, uint32_t, uint32_t, std::string& error) {
    error = "SocketCAN (" + describe() + ") exists on Linux only; on Windows choose slcan:COM<n> or sim";
    return false;
}

void SocketCanTransport::close() {}

int SocketCanTransport::send(const canbus::Frame&) {
    return VELTRONA_ERR_BUS;
}

void SocketCanTransport::waitForRoom(std::chrono::milliseconds) {}

}  // namespace veltrona
