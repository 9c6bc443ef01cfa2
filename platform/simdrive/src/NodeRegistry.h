#pragma once
// Which simulated drives are attached to which bus (for SimDrive's nodesOnBus).

#include <cstdint>
#include <vector>

namespace canbus {
class SimBus;
}

namespace simdrive {

class NodeRegistry {
public:
    static void add(const canbus::SimBus* bus, uint8_t nodeId);
    static void remove(const canbus::SimBus* bus, uint8_t nodeId);
    static std::vector<uint8_t> nodes(const canbus::SimBus* bus);
};

}  // namespace simdrive
