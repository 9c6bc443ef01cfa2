// A simulated drive reached through the slcan pseudo-terminal, as another process would reach it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "BusProbe.h"
#include "canbus/Slcan.h"
#include "simdrive/SimDrive.h"
#include "simdrive/SlcanBridge.h"

using namespace simdrive_test;

namespace {

// Reads from the tty until `expected` has arrived (or 5 s pass); returns everything read.
std::string readUntil(int fd, const std::string& expected) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, size_t(n));
    }
    return got;
}

void writeAll(int fd, const std::string& s) {
    ASSERT_EQ(::write(fd, s.data(), s.size()), ssize_t(s.size()));
}

TEST(SlcanBridge, SdoExchangeThroughThePseudoTerminal) {
    auto bus = canbus::SimBus::get(uniqueBusName());
    simdrive::SlcanBridge bridge(bus);
    std::string error;
    ASSERT_TRUE(bridge.open(error)) << error;
    ASSERT_FALSE(bridge.ttyName().empty());
    simdrive::SimDrive drive(bus, 4);

    const int fd = ::open(bridge.ttyName().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);

    // Both commands acknowledged; the drive's boot-up frame may already follow once the channel is open.
    writeAll(fd, "S8\rO\r");
    const std::string opened = readUntil(fd, "\r\r");
    EXPECT_EQ(opened.substr(0, 2), "\r\r") << opened;

    // Reset node: the frame is acknowledged, then the new boot-up frame comes back as a frame line. The
    // drive's first boot-up may still be in flight and arrive before the acknowledgement.
    writeAll(fd, canbus::slcan::encode(frame(0x000, {0x81, 0x04})));
    const std::string bootUp = canbus::slcan::encode(frame(0x704, {0x00}));
    std::string got = readUntil(fd, "z\r");
    ASSERT_NE(got.find("z\r"), std::string::npos) << got;
    got = got.substr(got.find("z\r") + 2);
    if (got.find(bootUp) == std::string::npos) got += readUntil(fd, bootUp);
    EXPECT_NE(got.find(bootUp), std::string::npos) << got;

    writeAll(fd, canbus::slcan::encode(frame(0x604, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0})));
    const std::string answer =
        canbus::slcan::encode(frame(0x584, {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x02, 0x00}));
    got = readUntil(fd, answer);
    EXPECT_NE(got.find(answer), std::string::npos) << got;

    // Closing is acknowledged (a frame line still in flight may come first), never refused.
    writeAll(fd, "C\r");
    got = readUntil(fd, "\r");
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got.find('\a'), std::string::npos) << got;
    ::close(fd);
}

}  // namespace
