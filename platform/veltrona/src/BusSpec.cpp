#include "BusSpec.h"

#include <atomic>
#include <set>
#include <vector>

#include "SimTransport.h"
#include "SlcanTransport.h"
#include "SocketCanTransport.h"

namespace veltrona {

namespace {

// "1,2,5" -> {1, 2, 5}; false for an empty list, a non-number or an id outside 1..127.
bool parseNodes(const std::string& text, std::vector<uint8_t>& nodes) {
    std::set<uint8_t> seen;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(pos, comma - pos);
        if (item.empty() || item.size() > 3 || item.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int id = std::stoi(item);
        if (id < 1 || id > 127 || !seen.insert(static_cast<uint8_t>(id)).second) return false;
        nodes.push_back(static_cast<uint8_t>(id));
        pos = comma + 1;
    }
    return !nodes.empty();
}

}  // namespace

std::unique_ptr<Transport> makeTransport(const char* spec, uint8_t index, std::string& error) {
    const std::string s = spec ? spec : "socketcan:can" + std::to_string(index);
    const auto colon = s.find(':');
    const std::string kind = s.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : s.substr(colon + 1);
    if (kind == "sim") {
        std::vector<uint8_t> nodes;
        if (colon == std::string::npos) {
            nodes.push_back(1);
        } else if (!parseNodes(arg, nodes)) {
            error = "VELTRONA_BUS='" + s + "': the node list must be ids 1..127 separated by commas";
            return nullptr;
        }
        // Simulated buses live in this process only: the serial number keeps their names apart.
        static std::atomic<uint32_t> serial{0};
        const std::string bus =
            "veltrona-sim-" + std::to_string(index) + "-" + std::to_string(serial.fetch_add(1));
        return std::make_unique<SimTransport>(bus, nodes, s);
    }
    if (kind == "simbus" && !arg.empty())
        return std::make_unique<SimTransport>(arg, std::vector<uint8_t>(), s);
    if (kind == "socketcan" && !arg.empty()) return std::make_unique<SocketCanTransport>(arg);
    if (kind == "slcan" && !arg.empty()) return std::make_unique<SlcanTransport>(arg);
    error =
        "VELTRONA_BUS='" + s + "' is not one of sim, sim:<ids>, simbus:<name>, socketcan:<if>, slcan:<tty>";
    return nullptr;
}

}  // namespace veltrona
