#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "canbus/SimBus.h"

using canbus::Frame;
using canbus::SimBus;

TEST(SimBus, DeliversToEveryoneButTheSenderInOrder) {
    auto bus = SimBus::get("t1");
    std::mutex m;
    std::vector<Frame> a, b;
    auto pa = bus->attach("a", [&](const Frame& f) { std::lock_guard<std::mutex> g(m); a.push_back(f); });
    auto pb = bus->attach("b", [&](const Frame& f) { std::lock_guard<std::mutex> g(m); b.push_back(f); });
    for (uint8_t i = 0; i < 100; ++i) {
        uint8_t d[1] = {i};
        ASSERT_TRUE(bus->send(pa, Frame::make(0x181, d, 1)));
    }
    bus->drain();
    std::lock_guard<std::mutex> g(m);
    EXPECT_TRUE(a.empty());
    ASSERT_EQ(b.size(), 100u);
    for (uint8_t i = 0; i < 100; ++i) EXPECT_EQ(b[i].data[0], i);
    (void)pb;
}

TEST(SimBus, ReceiverMayReplyAndDetachFromItsCallback) {
    auto bus = SimBus::get("t2");
    std::atomic<int> replies{0};
    SimBus::PortId drive = 0;
    drive = bus->attach("drive", [&](const Frame& f) {
        if (f.rtr) bus->send(drive, Frame::make(0x700 + (f.id & 0x7F), "\x05", 1));
    });
    auto master = bus->attach("master", [&](const Frame& f) {
        if (f.id == 0x705) ++replies;
    });
    bus->send(master, Frame::remote(0x705));
    bus->drain();
    bus->drain();
    EXPECT_EQ(replies.load(), 1);
    bus->detach(drive);
    bus->send(master, Frame::remote(0x705));
    bus->drain();
    EXPECT_EQ(replies.load(), 1);
    EXPECT_FALSE(bus->send(drive, Frame::make(0x1, nullptr, 0)));
}

TEST(SimBus, TapSeesEveryFrameWithItsSender) {
    auto bus = SimBus::get("t3");
    std::vector<std::string> from;
    auto tap = bus->addTap([&](const std::string& name, const Frame&) { from.push_back(name); });
    auto p = bus->attach("master", [](const Frame&) {});
    bus->send(p, Frame::make(0x80, nullptr, 0));
    bus->drain();
    bus->removeTap(tap);
    ASSERT_EQ(from.size(), 1u);
    EXPECT_EQ(from[0], "master");
    EXPECT_EQ(canbus::toString(Frame::make(0x605, "\x40\x00\x10\x00", 4)), "605#40001000");
    EXPECT_EQ(canbus::toString(Frame::remote(0x705)), "705#R");
}
