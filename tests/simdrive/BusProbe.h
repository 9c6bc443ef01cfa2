#pragma once
// A test participant on a simulated bus: sends frames as the master would and records what it receives.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "canbus/Frame.h"
#include "canbus/SimBus.h"

namespace simdrive_test {

inline std::string uniqueBusName() {
    static std::atomic<int> n{0};
    return "simdrive-test-" + std::to_string(++n);
}

inline canbus::Frame frame(uint32_t id, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> b(bytes);
    return canbus::Frame::make(id, b.data(), uint8_t(b.size()));
}

class BusProbe {
public:
    explicit BusProbe(std::shared_ptr<canbus::SimBus> bus) : m_bus(std::move(bus)) {
        m_port = m_bus->attach("probe", [this](const canbus::Frame& f) {
            std::lock_guard<std::mutex> g(m_lock);
            m_frames.push_back(f);
            m_cv.notify_all();
        });
    }
    ~BusProbe() { m_bus->detach(m_port); }

    void send(const canbus::Frame& f) { m_bus->send(m_port, f); }
    // Sends and waits until the bus delivered it and everything it caused.
    void sendSettled(const canbus::Frame& f) {
        send(f);
        settle();
    }
    void settle() {
        m_bus->drain();
        m_bus->drain();
    }

    std::vector<canbus::Frame> take() {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<canbus::Frame> out(m_frames.begin(), m_frames.end());
        m_frames.clear();
        return out;
    }
    void clear() { take(); }

    // Waits for the first frame matching `pred` (removing it and everything before it); false on time-out.
    bool waitFor(const std::function<bool(const canbus::Frame&)>& pred, canbus::Frame* out = nullptr,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> g(m_lock);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (size_t i = 0; i < m_frames.size(); ++i) {
                if (pred(m_frames[i])) {
                    if (out) *out = m_frames[i];
                    m_frames.erase(m_frames.begin(), m_frames.begin() + long(i) + 1);
                    return true;
                }
            }
            if (m_cv.wait_until(g, deadline) == std::cv_status::timeout) return false;
        }
    }
    bool waitForId(uint32_t id, canbus::Frame* out = nullptr,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return waitFor([id](const canbus::Frame& f) { return f.id == id && !f.extended; }, out, timeout);
    }

    // One SDO request and its answer (0x600 + node -> 0x580 + node).
    canbus::Frame sdo(uint8_t node, std::initializer_list<uint8_t> request) {
        std::vector<uint8_t> b(request);
        b.resize(8, 0);
        clear();
        send(canbus::Frame::make(0x600u + node, b.data(), 8));
        canbus::Frame r;
        EXPECT_TRUE(waitForId(0x580u + node, &r)) << "no SDO answer";
        return r;
    }

    // Expedited write / read through raw frames (for set-up steps; the SDO tests check the bytes).
    bool write(uint8_t node, uint16_t index, uint8_t sub, uint32_t value, int size) {
        const uint8_t cmd = uint8_t(0x23 | ((4 - size) << 2));
        canbus::Frame r = sdo(node, {cmd, uint8_t(index), uint8_t(index >> 8), sub, uint8_t(value),
                                     uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
        return r.data[0] == 0x60;
    }
    uint32_t abortOfWrite(uint8_t node, uint16_t index, uint8_t sub, uint32_t value, int size) {
        const uint8_t cmd = uint8_t(0x23 | ((4 - size) << 2));
        canbus::Frame r = sdo(node, {cmd, uint8_t(index), uint8_t(index >> 8), sub, uint8_t(value),
                                     uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
        return r.data[0] == 0x80
                   ? uint32_t(r.data[4] | r.data[5] << 8 | r.data[6] << 16 | uint32_t(r.data[7]) << 24)
                   : 0;
    }
    bool read(uint8_t node, uint16_t index, uint8_t sub, uint32_t& value) {
        canbus::Frame r = sdo(node, {0x40, uint8_t(index), uint8_t(index >> 8), sub});
        if ((r.data[0] & 0xF3) != 0x43) return false;
        value = uint32_t(r.data[4] | r.data[5] << 8 | r.data[6] << 16 | uint32_t(r.data[7]) << 24);
        const int n = 4 - ((r.data[0] >> 2) & 3);
        if (n < 4) value &= (1u << (8 * n)) - 1;
        return true;
    }
    int32_t readI32(uint8_t node, uint16_t index, uint8_t sub = 0) {
        uint32_t v = 0;
        EXPECT_TRUE(read(node, index, sub, v)) << std::hex << index;
        return int32_t(v);
    }

private:
    std::shared_ptr<canbus::SimBus> m_bus;
    canbus::SimBus::PortId m_port = 0;
    std::mutex m_lock;  // guards m_frames
    std::condition_variable m_cv;
    std::deque<canbus::Frame> m_frames;
};

// Polls `pred` every millisecond until it holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

}  // namespace simdrive_test
