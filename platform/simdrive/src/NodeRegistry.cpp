/*
 * Records in one process-wide map which node ids are attached to which bus, with a single mutex
 * guarding every access. Each add is counted, so an id added twice stays listed until it is
 * removed twice. The bus pointer is used only as a map key. nodes returns a sorted list with
 * duplicates removed.
 */
#include "NodeRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace simdrive {

namespace {
std::mutex g_lock;  // guards g_nodes
std::map<const canbus::SimBus*, std::multiset<uint8_t>> g_nodes;
}  // namespace

void NodeRegistry::add(const canbus::SimBus* bus, uint8_t nodeId) {
    std::lock_guard<std::mutex> g(g_lock);
    g_nodes[bus].insert(nodeId);
}

void NodeRegistry::remove(const canbus::SimBus* bus, uint8_t nodeId) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_nodes.find(bus);
    if (it == g_nodes.end()) return;
    auto n = it->second.find(nodeId);
    // Removes a single occurrence. A bus with no nodes left is erased from the map.
    if (n != it->second.end()) it->second.erase(n);
    if (it->second.empty()) g_nodes.erase(it);
}

std::vector<uint8_t> NodeRegistry::nodes(const canbus::SimBus* bus) {
    std::lock_guard<std::mutex> g(g_lock);
    std::vector<uint8_t> out;
    auto it = g_nodes.find(bus);
    if (it != g_nodes.end()) {
        out.assign(it->second.begin(), it->second.end());
        // The multiset is already sorted, so unique removes every repeat: {3, 3, 5} gives {3, 5}.
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return out;
}

}  // namespace simdrive
