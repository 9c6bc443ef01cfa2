#pragma once
// Shared pieces of the master's tests: a private simulated bus with simulated drives, and waiting helpers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "canbus/SimBus.h"
#include "simdrive/SimDrive.h"
#include "tk_log/LOG_Helper.h"
#include "veltrona/veltrona.h"

namespace vt {

// Time-out for answers the tests expect: generous, so a loaded machine does not fail them.
constexpr uint32_t kT = 2000;

// Sets (or, with null, removes) an environment variable of this process.
inline void setEnv(const char* name, const char* value) {
#if defined(_WIN32)
    ::_putenv_s(name, value ? value : "");
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

// Polls `pred` until it holds or `seconds` passed; true when it held.
inline bool waitFor(const std::function<bool()>& pred, double seconds = 5.0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

// Asks every node 1..127 of device 0 for its state and collects those that answered, until at least
// `expected` did (or the wait ran out).
inline std::set<int> scanNodes(size_t expected) {
    for (uint8_t id = 1; id <= 127; ++id) EXPECT_EQ(_veltrona_requestNodeState(0, id), VELTRONA_OK);
    std::set<int> found;
    waitFor([&] {
        found.clear();
        for (uint8_t id = 1; id <= 127; ++id) {
            veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
            _veltrona_queryNodeState(id, &s);
            if (s != VELTRONA_NODE_UNKNOWN) found.insert(id);
        }
        return found.size() >= expected;
    });
    return found;
}

// Simulated drives 2 and 5 behind a serial line (device 0 open on it): both answer the scan, node 2 gives
// its name and state, node 5 takes and gives back a target position, node 3 is not there.
inline void expectDrives2And5() {
    EXPECT_EQ(scanNodes(2), (std::set<int>{2, 5}));
    char name[64] = "";
    EXPECT_EQ(veltrona_getDeviceName(0, 2, name, kT), VELTRONA_OK);
    EXPECT_GT(std::string(name).size(), 4u);
    EXPECT_EQ(veltrona_setTargetPos(0, 5, -98765, kT), VELTRONA_OK);
    int32_t back = 0;
    EXPECT_EQ(veltrona_readDirectory(0, 5, 0x607A, 0, VELTRONA_INTEGER32, &back, kT), VELTRONA_OK);
    EXPECT_EQ(back, -98765);
    veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
    EXPECT_EQ(veltrona_getNodeState(0, 2, &s, kT), VELTRONA_OK);
    EXPECT_EQ(s, VELTRONA_NODE_PRE_OPERATIONAL);
    EXPECT_EQ(veltrona_getNodeState(0, 3, &s, 50), VELTRONA_ERR_TIMEOUT);
}

// A receive callback held still while a flood of frames comes in, so that the queue to the callbacks
// fills; released, it counts what it is given.
class HeldCallbacks {
public:
    // Events queued to the callbacks at most.
    static constexpr uint64_t kMaxQueued = 65536;

    HeldCallbacks() {
        s_held = true;
        s_received = 0;
        veltrona_setReceiveDataCallBack(onReceived);
    }
    ~HeldCallbacks() {
        s_held = false;
        veltrona_setReceiveDataCallBack(nullptr);
    }
    // Releases the callback and expects every one of `flood` frames delivered or counted as dropped in the
    // log, some of them dropped; returns the number delivered.
    uint64_t releaseAndCount(const tk_log::Capture& log, uint64_t flood) {
        s_held = false;
        EXPECT_TRUE(waitFor([&] { return s_received + dropped(log) == flood; }, 60.0))
            << s_received << " delivered, " << dropped(log) << " dropped of " << flood;
        EXPECT_GT(dropped(log), 0u);
        return s_received;
    }
    // The events the log lines say were dropped.
    static uint64_t dropped(const tk_log::Capture& log) {
        uint64_t sum = 0;
        for (const auto& r : log.records()) {
            unsigned long long n = 0;
            if (r.tag == "veltrona" && r.level == 3 &&
                r.message.find("callback events dropped") != std::string::npos &&
                std::sscanf(r.message.c_str(), "device %*d: %llu", &n) == 1)
                sum += n;
        }
        return sum;
    }

private:
    static void onReceived(int, const CanMessage*) {
        while (s_held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++s_received;
    }
    static inline std::atomic<bool> s_held{false};
    static inline std::atomic<uint64_t> s_received{0};
};

// Device 0 opened on a simulated bus of its own (VELTRONA_BUS=simbus:<name>); drives are added by the test.
class BusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        m_busName = "vt-bus-" + std::to_string(serial.fetch_add(1));
        m_bus = canbus::SimBus::get(m_busName);
        setEnv("VELTRONA_BUS", ("simbus:" + m_busName).c_str());
    }
    void TearDown() override {
        veltrona_setSendDataCallBack(nullptr);
        veltrona_setReceiveDataCallBack(nullptr);
        _veltrona_setReceivePDOCallback(nullptr);
        veltrona_freeDLL(0);
        m_drives.clear();
    }
    simdrive::SimDrive& addDrive(uint8_t id, const simdrive::Options& options = {}) {
        m_drives.push_back(std::make_unique<simdrive::SimDrive>(m_bus, id, options));
        return *m_drives.back();
    }
    int open() { return veltrona_initDLL(11, 0, 1000, 0, 5000); }

    std::string m_busName;
    std::shared_ptr<canbus::SimBus> m_bus;
    std::vector<std::unique_ptr<simdrive::SimDrive>> m_drives;
};

}  // namespace vt
