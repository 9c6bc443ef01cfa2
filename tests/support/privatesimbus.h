#pragma once
// A simulated bus of the test's own: a name unique in the process, with VELTRONA_BUS pointing the master's
// next opened device at it. Tests place their own simdrive::SimDrive objects on the returned bus.

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "canbus/SimBus.h"

inline std::shared_ptr<canbus::SimBus> usePrivateSimBus(const std::string& prefix) {
    static std::atomic<int> serial{0};
    const std::string name =
        prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
    ::setenv("VELTRONA_BUS", ("simbus:" + name).c_str(), 1);
    return canbus::SimBus::get(name);
}
