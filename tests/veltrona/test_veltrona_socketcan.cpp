// The SocketCAN backend on a virtual CAN interface (vcan0). The machine must provide it (modprobe vcan;
// ip link add dev vcan0 type vcan; ip link set vcan0 up); without it the tests are skipped.

#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "VeltronaTestSupport.h"
#include "tk_log/LOG_Helper.h"

namespace {

// A raw socket on vcan0 standing for another node; -1 when the interface is missing.
int openPeer() {
    int s = ::socket(PF_CAN, SOCK_RAW, CAN_RAW);
    if (s < 0) return -1;
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    // The memset above leaves the last byte of ifr_name zero, so copying at most IFNAMSIZ - 1
    // characters keeps the name terminated.
    std::strncpy(ifr.ifr_name, "vcan0", IFNAMSIZ - 1);
    // Fails when vcan0 does not exist; the socket is closed so a skipped test leaves no descriptor
    // open.
    if (::ioctl(s, SIOCGIFINDEX, &ifr) < 0) {
        ::close(s);
        return -1;
    }
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    addr.can_ifindex = ifr.ifr_ifindex;
    // Bound to vcan0's index, the peer reads and writes frames only on that interface.
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// The callback and the test thread both touch g_received.
std::mutex g_lock;  // guards g_received
std::vector<CanMessage> g_received;
void onReceived(int, const CanMessage* m) {
    std::lock_guard<std::mutex> g(g_lock);
    g_received.push_back(*m);
}

class SocketCan : public ::testing::Test {
protected:
    void SetUp() override {
        m_peer = openPeer();
        if (m_peer < 0) GTEST_SKIP() << "no vcan0 interface on this machine";
        ::setenv("VELTRONA_BUS", "socketcan:vcan0", 1);
        ASSERT_EQ(veltrona_initDLL(11, 0, 1000, 0, 5000), VELTRONA_OK);
    }
    void TearDown() override {
        veltrona_setReceiveDataCallBack(nullptr);
        veltrona_freeDLL(0);
        if (m_peer >= 0) ::close(m_peer);
    }
    int m_peer = -1;
};

TEST_F(SocketCan, BurstOf127FramesArrivesWhole) {
    // One request for each node id from 1 to 127; the peer expects each one as a remote frame on
    // 0x700 + id.
    for (uint8_t id = 1; id <= 127; ++id) ASSERT_EQ(_veltrona_requestNodeState(0, id), VELTRONA_OK);
    int got = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got < 127 && std::chrono::steady_clock::now() < end) {
        pollfd p{m_peer, POLLIN, 0};
        // The 100 ms timeout lets the loop check the 5 s deadline even when no frame comes.
        if (::poll(&p, 1, 100) <= 0) continue;
        can_frame cf;
        if (::read(m_peer, &cf, sizeof cf) != sizeof cf) continue;
        // Counts only the next id in order: after 3 frames it waits for 0x704, so a lost or
        // reordered frame keeps got below 127.
        if ((cf.can_id & CAN_RTR_FLAG) && (cf.can_id & CAN_SFF_MASK) == 0x700u + got + 1) ++got;
    }
    EXPECT_EQ(got, 127);
}

TEST_F(SocketCan, FramesFromTheBusReachTheCallbackAndGuardingAnswersAreRecorded) {
    veltrona_setReceiveDataCallBack(onReceived);
    can_frame cf;
    std::memset(&cf, 0, sizeof cf);
    // Node 5 sends state byte 0x7F on 0x705, which the query below must report as pre-operational.
    cf.can_id = 0x705;
    cf.can_dlc = 1;
    cf.data[0] = 0x7F;
    ASSERT_EQ(::write(m_peer, &cf, sizeof cf), static_cast<ssize_t>(sizeof cf));
    cf.can_id = 0x12345678 | CAN_EFF_FLAG;
    cf.can_dlc = 8;
    ASSERT_EQ(::write(m_peer, &cf, sizeof cf), static_cast<ssize_t>(sizeof cf));
    EXPECT_TRUE(vt::waitFor([] {
        std::lock_guard<std::mutex> g(g_lock);
        return g_received.size() >= 2;
    }));
    veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
    EXPECT_EQ(_veltrona_queryNodeState(0, 5, &s), VELTRONA_OK);
    EXPECT_EQ(s, VELTRONA_NODE_PRE_OPERATIONAL);
    std::lock_guard<std::mutex> g(g_lock);
    ASSERT_GE(g_received.size(), 2u);
    // The extended frame was written second, so it is at index 1.
    EXPECT_EQ(uint32_t(g_received[1].id), 0x12345678u);
    EXPECT_EQ(g_received[1].extended, 1);
    EXPECT_EQ(g_received[1].dlc, 8);
}

}  // namespace
