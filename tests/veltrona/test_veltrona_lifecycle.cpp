// Opening and closing devices: bus selection, calls before init and after free, node guarding and the
// scanner's request/query pair.

#include <set>

#include "VeltronaTestSupport.h"
#include "tk_log/LOG_Helper.h"

namespace {

// Selects the bus through the VELTRONA_BUS environment variable and then opens the given device at
// 1000, the bit rate in kbit/s. Init reads the variable at open time, so it must be set before the
// init call.
int openWith(const char* bus, uint8_t device = 0) {
    vt::setEnv("VELTRONA_BUS", bus);
    return veltrona_initDLL(11, device, 1000, 0, 5000);
}

// Before any device is opened, each device call returns VELTRONA_ERR_NOT_INITIALISED and leaves
// its output unchanged: state stays UNKNOWN and pos stays 3. The refusal is logged at level 4 with
// "not open". Afterwards one open succeeds, a second open of the same device is refused, and after
// the free every call is refused again.
TEST(Lifecycle, CallsBeforeInitAndAfterFreeAreRefused) {
    tk_log::Capture log;
    uint16_t sw = 0;
    int32_t pos = 3;
    veltrona_NodeState state = VELTRONA_NODE_UNKNOWN;
    EXPECT_EQ(veltrona_getStatusWord(0, 1, &sw, vt::kT), VELTRONA_ERR_NOT_INITIALISED);
    EXPECT_EQ(veltrona_setNodeState(0, 1, 1), VELTRONA_ERR_NOT_INITIALISED);
    EXPECT_EQ(_veltrona_requestNodeState(0, 1), VELTRONA_ERR_NOT_INITIALISED);
    EXPECT_EQ(_veltrona_queryNodeState(1, &state), VELTRONA_ERR_NOT_INITIALISED);
    EXPECT_EQ(state, VELTRONA_NODE_UNKNOWN);
    EXPECT_EQ(veltrona_writeCanData(0, 0x80, nullptr, 0), VELTRONA_ERR_NOT_INITIALISED);
    EXPECT_EQ(veltrona_freeDLL(0), VELTRONA_ERR_NOT_INITIALISED);
    EXPECT_TRUE(log.contains("veltrona", 4, "not open"));

    ASSERT_EQ(openWith("sim"), VELTRONA_OK);  // one simulated drive, node 1
    EXPECT_EQ(openWith("sim:1"), VELTRONA_ERR_ALREADY_OPEN);
    EXPECT_EQ(veltrona_getActualPos(0, 1, &pos, vt::kT), VELTRONA_OK);
    EXPECT_EQ(veltrona_freeDLL(0), VELTRONA_OK);
    // Resets pos so the next check shows that a call refused after the free does not write its
    // output.
    pos = 3;
    EXPECT_EQ(veltrona_getActualPos(0, 1, &pos, vt::kT), VELTRONA_ERR_NOT_INITIALISED);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(veltrona_freeDLL(0), VELTRONA_ERR_NOT_INITIALISED);
    // Local calls need no device.
    EXPECT_EQ(veltrona_getLocalStatusWord(&sw), VELTRONA_OK);
}

// Each malformed or unavailable bus string fails init and logs a level 4 line naming the problem.
// The node-list cases reject an empty list, 0, 128, an empty item, a non-number and a duplicate,
// so node ids must be distinct and within 1..127.
TEST(Lifecycle, BadBusSelectionsFailInitWithALogLine) {
    const struct {
        const char* bus;
        const char* text;
    } cases[] = {
        {"sim:", "node list"},
        {"sim:0", "node list"},
        {"sim:128", "node list"},
        {"sim:1,,2", "node list"},
        {"sim:1,x", "node list"},
        {"sim:3,3", "node list"},
        {"bogus", "is not one of"},
        {"socketcan:", "is not one of"},
        {"socketcan:nosuchcan7", "nosuchcan7"},
        {"slcan:/nonexistent/tty", "/nonexistent/tty"},
#if defined(_WIN32)
        {"slcan:NUL", "not a serial port"},
#else
        {"slcan:/dev/null", "not a tty"},
#endif
        {nullptr, "can0"},  // unset: socketcan:can0, absent on the test machine
    };
    // Each case gets its own log capture, so a line logged by an earlier case cannot satisfy a
    // later one.
    for (const auto& c : cases) {
        tk_log::Capture log;
        EXPECT_NE(openWith(c.bus), VELTRONA_OK) << (c.bus ? c.bus : "(unset)");
        EXPECT_TRUE(log.contains("veltrona", 4, c.text)) << (c.bus ? c.bus : "(unset)");
        // A failed init leaves the device closed, so the next case can open it again.
        EXPECT_EQ(veltrona_freeDLL(0), VELTRONA_ERR_NOT_INITIALISED);
    }
    tk_log::Capture log;
    vt::setEnv("VELTRONA_BUS", "sim");
    EXPECT_EQ(veltrona_initDLL(11, 0, 333, 0, 5000), VELTRONA_ERR_BAD_ARGUMENT);  // no such bit rate
    // VELTRONA_MAX_DEVICES is one past the last valid device index.
    EXPECT_EQ(veltrona_initDLL(11, VELTRONA_MAX_DEVICES, 1000, 0, 5000), VELTRONA_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("veltrona", 4, "bit rate"));
}

TEST(Lifecycle, SimBusWithNodeListScansExactlyThoseNodes) {
    ASSERT_EQ(openWith("sim:3,10,127"), VELTRONA_OK);
    std::set<int> found = vt::scanNodes(3);
    ASSERT_GE(found.size(), 3u);
    // Nobody else answers later.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After the scan and a 50 ms pause, every node id from 1 to 127 is queried. Any id whose
    // recorded state is not UNKNOWN joins the set, so the set comes out as {3, 10, 127} only if no
    // other node answered.
    for (uint8_t id = 1; id <= 127; ++id) {
        veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
        ASSERT_EQ(_veltrona_queryNodeState(id, &s), VELTRONA_OK);
        if (s != VELTRONA_NODE_UNKNOWN) found.insert(id);
    }
    EXPECT_EQ(found, (std::set<int>{3, 10, 127}));
    // A second device on its own simulated bus does not see the first one's drives.
    vt::setEnv("VELTRONA_BUS", "sim:4");
    // Device 1 runs on its own simulated bus holding only node 4. Node 3 lives on device 0's bus,
    // so asking device 1 for it times out after 50 ms.
    ASSERT_EQ(veltrona_initDLL(11, 1, 1000, 0, 5000), VELTRONA_OK);
    veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
    EXPECT_EQ(veltrona_getNodeState(1, 3, &s, 50), VELTRONA_ERR_TIMEOUT);
    EXPECT_EQ(veltrona_getNodeState(1, 4, &s, vt::kT), VELTRONA_OK);
    EXPECT_EQ(veltrona_freeDLL(1), VELTRONA_OK);
    EXPECT_EQ(veltrona_freeDLL(0), VELTRONA_OK);
}

class BusBitRate : public vt::BusFixture {};

// The bit rate the bus reports is told as it is; a rate other than the one asked for is logged, and none
// reported reads as 0.
TEST_F(BusBitRate, IsToldAndAMismatchIsLogged) {
    const struct {
        uint32_t bus;
        uint32_t asked;
        bool mismatch;
    } table[] = {{500, 1000, true}, {1000, 1000, false}, {0, 250, false}};
    // Each row traces one case. When the bus reports 500 and 1000 was asked, the rate reads as 500
    // and a level 3 "the bus runs at" line is logged. When both are 1000, nothing is logged. When
    // the bus reports 0, the rate reads as 0 and nothing is logged.
    for (const auto& t : table) {
        m_bus->setBitRateKbps(t.bus);
        tk_log::Capture log;
        ASSERT_EQ(veltrona_initDLL(11, 0, t.asked, 0, 5000), VELTRONA_OK);
        // The out value starts at 12345, a value no row uses, so a match proves the call wrote it.
        uint32_t kbps = 12345;
        EXPECT_EQ(_veltrona_getBusBitRate(0, &kbps), VELTRONA_OK);
        EXPECT_EQ(kbps, t.bus);
        EXPECT_EQ(log.contains("veltrona", 3, "the bus runs at"), t.mismatch) << t.bus << " vs " << t.asked;
        EXPECT_EQ(_veltrona_getBusBitRate(0, nullptr), VELTRONA_ERR_BAD_ARGUMENT);
        ASSERT_EQ(veltrona_freeDLL(0), VELTRONA_OK);
        EXPECT_EQ(_veltrona_getBusBitRate(0, &kbps), VELTRONA_ERR_NOT_INITIALISED);
    }
}

class Nmt : public vt::BusFixture {};

TEST_F(Nmt, GuardingReportsTheStateAndFollowsNmtCommands) {
    auto& drive = addDrive(7);
    ASSERT_EQ(open(), VELTRONA_OK);
    veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
    ASSERT_EQ(veltrona_getNodeState(0, 7, &s, vt::kT), VELTRONA_OK);
    EXPECT_EQ(s, VELTRONA_NODE_PRE_OPERATIONAL);
    ASSERT_EQ(veltrona_setNodeState(0, 7, VELTRONA_NMT_START), VELTRONA_OK);
    EXPECT_TRUE(
        vt::waitFor([&] { return veltrona_getNodeState(0, 7, &s, vt::kT) == VELTRONA_OK && s == 5; }));
    ASSERT_EQ(veltrona_setNodeState(0, 0, VELTRONA_NMT_STOP), VELTRONA_OK);  // broadcast
    EXPECT_TRUE(
        vt::waitFor([&] { return veltrona_getNodeState(0, 7, &s, vt::kT) == VELTRONA_OK && s == 4; }));
    // Reset node: the boot-up is recorded (state 0) and the node comes back pre-operational.
    ASSERT_EQ(veltrona_setNodeState(0, 7, VELTRONA_NMT_RESET_NODE), VELTRONA_OK);
    EXPECT_TRUE(vt::waitFor([&] {
        veltrona_NodeState q = VELTRONA_NODE_UNKNOWN;
        _veltrona_queryNodeState(0, 7, &q);
        return q == VELTRONA_NODE_INITIALISING || q == VELTRONA_NODE_PRE_OPERATIONAL;
    }));
    EXPECT_TRUE(
        vt::waitFor([&] { return veltrona_getNodeState(0, 7, &s, vt::kT) == VELTRONA_OK && s == 127; }));

    // Once the drive stops answering, a 50 ms guard request times out and leaves s at UNKNOWN.
    drive.setSilent(true);
    s = VELTRONA_NODE_UNKNOWN;
    EXPECT_EQ(veltrona_getNodeState(0, 7, &s, 50), VELTRONA_ERR_TIMEOUT);
    EXPECT_EQ(s, VELTRONA_NODE_UNKNOWN);
}

// A request returns without waiting: all 127 requests together take under 500 ms. Each request
// clears the node's recorded state, so a node that has gone silent then reads as UNKNOWN.
TEST_F(Nmt, RequestClearsTheRecordedStateAndNeverWaits) {
    auto& drive = addDrive(12);
    ASSERT_EQ(open(), VELTRONA_OK);
    veltrona_NodeState s = VELTRONA_NODE_UNKNOWN;
    ASSERT_EQ(veltrona_getNodeState(0, 12, &s, vt::kT), VELTRONA_OK);
    drive.setSilent(true);
    const auto t0 = std::chrono::steady_clock::now();
    for (uint8_t id = 1; id <= 127; ++id) ASSERT_EQ(_veltrona_requestNodeState(0, id), VELTRONA_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    // Draining the bus and pausing 30 ms lets any answer still in flight arrive before the query,
    // so UNKNOWN cannot come from a late frame.
    m_bus->drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(_veltrona_queryNodeState(12, &s), VELTRONA_OK);
    EXPECT_EQ(s, VELTRONA_NODE_UNKNOWN);  // the earlier answer does not count
    drive.setSilent(false);
    // Node 0 addresses every node at once.
    ASSERT_EQ(_veltrona_requestNodeState(0, 0), VELTRONA_OK);  // every node at once
    EXPECT_TRUE(vt::waitFor([&] {
        _veltrona_queryNodeState(12, &s);
        return s == VELTRONA_NODE_PRE_OPERATIONAL;
    }));
}

// A getActualPos call with a 5000 ms timeout is blocked on a silent drive in another thread. The
// 50 ms sleep lets that thread reach its wait first. Freeing the device then ends the wait within
// 2 s with VELTRONA_ERR_NOT_INITIALISED.
TEST_F(Nmt, FreeWhileAnotherThreadWaitsEndsTheWait) {
    auto& drive = addDrive(2);
    ASSERT_EQ(open(), VELTRONA_OK);
    drive.setSilent(true);
    std::atomic<int> rc{1};
    std::thread t([&] {
        int32_t pos = 0;
        rc = veltrona_getActualPos(0, 2, &pos, 5000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(veltrona_freeDLL(0), VELTRONA_OK);
    t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(rc.load(), VELTRONA_ERR_NOT_INITIALISED);
}

}  // namespace
