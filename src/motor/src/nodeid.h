#pragma once

// CANopen node ids. The current node (IMotorManager::currentId) is -1 while none is chosen.
namespace NodeId {

constexpr int First = 1;
constexpr int Last = 127;

// True for an id a request may be addressed to: 1 to 127; never -1 (no node chosen) nor 0 (the NMT
// broadcast).
constexpr bool isValid(int node) {
    return node >= First && node <= Last;
}

}  // namespace NodeId
