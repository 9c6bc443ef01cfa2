// The SocketCAN backend on a model of the kernel (SocketCanBusModel): what a real adapter does on a bad
// bus. A controller that goes bus-off or loses its carrier refuses frames and says so by name, the open
// refuses an interface that cannot carry frames, a link taken down and up again carries frames again, and
// a sender waiting for room in a full transmit queue neither holds up received frames nor, when no node
// acknowledges, every later call.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SocketCanBusModel.h"
#include "SocketCanLink.h"
#include "StatusLines.h"
#include "VeltronaTestSupport.h"
#include "tk_log/LOG_Helper.h"

namespace {

using Clock = std::chrono::steady_clock;
using vt::SocketCanBusModel;

std::mutex g_lock;  // guards g_sent, g_received
std::vector<CanMessage> g_sent;
std::vector<CanMessage> g_received;

void onSent(int, const CanMessage* m) {
    std::lock_guard<std::mutex> g(g_lock);
    g_sent.push_back(*m);
}
void onReceived(int, const CanMessage* m) {
    std::lock_guard<std::mutex> g(g_lock);
    g_received.push_back(*m);
}
size_t sentCount() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_sent.size();
}
bool hasId(const std::vector<CanMessage>& frames, uint32_t id) {
    std::lock_guard<std::mutex> g(g_lock);
    for (const auto& m : frames)
        if (m.id == id) return true;
    return false;
}
bool receivedId(uint32_t id) {
    return hasId(g_received, id);
}
bool sentId(uint32_t id) {
    return hasId(g_sent, id);
}
bool onBusId(const SocketCanBusModel& bus, uint32_t id) {
    for (const auto& f : bus.onBus())
        if (f.can_id == id) return true;
    return false;
}

int sendFrame(uint32_t id) {
    const uint8_t data[2] = {0x11, 0x22};
    return veltrona_writeCanData(0, id, data, 2);
}

// Sends frame `id` every millisecond on its own thread (a set-point stream) and counts the results; stops
// when it goes out of scope, also when an assertion ends the test early.
class Stream {
public:
    explicit Stream(uint32_t id)
        : m_thread([this, id] {
              while (!m_stop) {
                  (sendFrame(id) == VELTRONA_OK ? ok : failed)++;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Stream() {
        m_stop = true;
        m_thread.join();
    }
    std::atomic<int> ok{0}, failed{0};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;  // last: starts once the counters exist
};

// A thread joined when it goes out of scope.
class Joined {
public:
    template <typename F>
    explicit Joined(F f) : m_thread(std::move(f)) {}
    ~Joined() { join(); }
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
};

size_t linesWith(const tk_log::Capture& log, const std::string& text) {
    size_t n = 0;
    for (const auto& r : log.records())
        if (r.message.find(text) != std::string::npos) ++n;
    return n;
}

class SocketCanFaults : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_sent.clear();
            g_received.clear();
        }
        veltrona::SocketCanSystem::install(m_bus);
        vt::setEnv("VELTRONA_BUS", "socketcan:can0");
        veltrona_setSendDataCallBack(onSent);
        veltrona_setReceiveDataCallBack(onReceived);
    }
    void TearDown() override {
        veltrona_freeDLL(0);
        veltrona_setSendDataCallBack(nullptr);
        veltrona_setReceiveDataCallBack(nullptr);
        veltrona::SocketCanSystem::install(nullptr);
    }
    static int open() { return veltrona_initDLL(11, 0, 1000, 0, 5000); }

    std::shared_ptr<SocketCanBusModel> m_bus = std::make_shared<SocketCanBusModel>();
    tk_log::Capture m_log;
};

TEST_F(SocketCanFaults, OpenRefusesAnInterfaceThatCannotCarryFramesAndSaysWhy) {
    const struct {
        const char* what;
        uint32_t flags;
        int canState;
        std::vector<std::string> told;
    } cases[] = {
        {"down", 0, CAN_STATE_STOPPED, {"is down", "ip link set can0 up"}},
        {"bus-off", IFF_UP, CAN_STATE_BUS_OFF, {"is bus-off", "restart-ms", "ip link set can0 down"}},
        {"no carrier", IFF_UP, CAN_STATE_ERROR_ACTIVE, {"has no carrier"}},
        {"stopped", IFF_UP | IFF_LOWER_UP, CAN_STATE_STOPPED, {"has no carrier"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        SocketCanBusModel::Link link;
        link.flags = c.flags;
        link.canState = c.canState;
        m_bus->setLink(link);
        EXPECT_EQ(open(), VELTRONA_ERR_BUS);
        for (const auto& text : c.told) EXPECT_TRUE(m_log.contains("veltrona", 4, text)) << text;
        veltrona_freeDLL(0);
    }
    m_bus->setLink(SocketCanBusModel::Link());
    EXPECT_EQ(open(), VELTRONA_OK);
    EXPECT_EQ(sendFrame(0x181), VELTRONA_OK);
    EXPECT_EQ(m_bus->busCount(), 1u);
}

TEST_F(SocketCanFaults, AnUnansweredLinkQueryLeavesTheInterfaceUsable) {
    m_bus->answerLink(false);
    ASSERT_EQ(open(), VELTRONA_OK);
    EXPECT_EQ(sendFrame(0x181), VELTRONA_OK);
    uint32_t kbps = 1;
    EXPECT_EQ(_veltrona_getBusBitRate(0, &kbps), VELTRONA_OK);
    EXPECT_EQ(kbps, 0u);
}

// The error frames of a bus that goes bad and comes back: every state is in the log by name when it is
// news, the frequent protocol errors, a state back within the second, the overflows and transmit time-outs
// are counted, none of them reaches the receive callback, and every frame is accounted for in a few lines.
TEST_F(SocketCanFaults, ControllerStateFramesAreNamedInTheLog) {
    ASSERT_EQ(open(), VELTRONA_OK);
    const auto t0 = Clock::now();
    for (int i = 0; i < 200; ++i) m_bus->errorFrame(CAN_ERR_PROT | CAN_ERR_BUSERROR);
    m_bus->errorFrame(CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_WARNING, 96, 0);
    m_bus->errorFrame(CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_PASSIVE, 128, 0);
    m_bus->errorFrame(CAN_ERR_BUSOFF);
    m_bus->errorFrame(CAN_ERR_RESTARTED);
    m_bus->errorFrame(CAN_ERR_CRTL | CAN_ERR_CNT, CAN_ERR_CRTL_TX_PASSIVE, 128, 0);
    for (int i = 0; i < 2000; ++i) m_bus->errorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_RX_OVERFLOW);
    for (int i = 0; i < 2000; ++i) m_bus->errorFrame(CAN_ERR_TX_TIMEOUT);
    m_bus->errorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_ACTIVE);
    ASSERT_TRUE(vt::waitFor([&] { return m_log.contains("veltrona", 3, "controller error-active"); }));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count();
    EXPECT_TRUE(m_log.contains("veltrona", 3, "error-warning (tx), error counters tx 96 rx 0"));
    EXPECT_TRUE(m_log.contains("veltrona", 3, "error-passive (tx), error counters tx 128 rx 0"));
    EXPECT_TRUE(m_log.contains("veltrona", 4, "bus-off"));
    EXPECT_TRUE(m_log.contains("veltrona", 3, "restarted"));
    const auto told = vt::statusCounts(m_log.records(), "socketcan:can0");
    const std::map<std::string, uint64_t> sent = {
        {"bus errors", 200},  {"error-warning (tx)", 1}, {"error-passive (tx)", 2},
        {"bus-off", 1},       {"restarted", 1},          {"rx-overflow (received frames lost)", 2000},
        {"tx timeout", 2000}, {"error-active", 1},       {"the bus took frames again", 1},
    };
    EXPECT_EQ(told.byKind, sent);
    // Each kind told at once, once counted before the next news, and a line of counts a second.
    EXPECT_LE(told.lines, 2 * sent.size() + 1 + static_cast<size_t>(seconds));
    std::lock_guard<std::mutex> g(g_lock);
    EXPECT_TRUE(g_received.empty());
}

// A controller whose state flaps (tx warning, tx and rx warning) for 2,000 frames: both states are told at
// once, the rest counted and told within about a second of the flood's end, with no frame after it.
TEST_F(SocketCanFaults, AFlappingControllerIsToldInAFewLinesThatCountEveryFrame) {
    ASSERT_EQ(open(), VELTRONA_OK);
    const auto t0 = Clock::now();
    for (int i = 0; i < 2000; ++i)
        m_bus->errorFrame(CAN_ERR_CRTL, i % 2 ? CAN_ERR_CRTL_TX_WARNING | CAN_ERR_CRTL_RX_WARNING
                                              : CAN_ERR_CRTL_TX_WARNING);
    const std::map<std::string, uint64_t> sent = {{"error-warning (tx)", 1000},
                                                  {"error-warning (rx, tx)", 1000}};
    EXPECT_TRUE(vt::waitFor([&] {
        return vt::statusCounts(m_log.records(), "socketcan:can0").byKind == sent;
    })) << "told: "
        << vt::statusCounts(m_log.records(), "socketcan:can0").lines << " lines";
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t0).count();
    EXPECT_LE(vt::statusCounts(m_log.records(), "socketcan:can0").lines,
              2 + 1 + static_cast<size_t>(seconds));
}

// The bus cannot carry frames for a while, learnt from an error frame or a link message: every send fails
// with the bus error (told once), nothing reaches the kernel or the send callback; once the controller is
// back, frames go out again.
TEST_F(SocketCanFaults, SendsAreRefusedWhileTheBusCannotCarryThem) {
    const uint32_t busOffNoCarrier = IFF_UP;
    const struct {
        const char* what;
        std::function<void(SocketCanBusModel&)> fail, recover;
        const char* reason;
    } cases[] = {
        {"bus-off error frame", [](SocketCanBusModel& b) { b.errorFrame(CAN_ERR_BUSOFF); },
         [](SocketCanBusModel& b) { b.errorFrame(CAN_ERR_RESTARTED); }, "the controller is bus-off"},
        {"bus-off the adapter recovers from by itself",
         [](SocketCanBusModel& b) { b.errorFrame(CAN_ERR_BUSOFF | CAN_ERR_CRTL, CAN_ERR_CRTL_TX_PASSIVE); },
         [](SocketCanBusModel& b) { b.errorFrame(CAN_ERR_CRTL, CAN_ERR_CRTL_ACTIVE); },
         "the controller is bus-off"},
        {"bus-off link message",
         [&](SocketCanBusModel& b) { b.changeLink(busOffNoCarrier, CAN_STATE_BUS_OFF); },
         [](SocketCanBusModel& b) { b.changeLink(SocketCanBusModel::kRunning, CAN_STATE_ERROR_ACTIVE); },
         "the controller is bus-off"},
        {"carrier lost",
         [](SocketCanBusModel& b) { b.changeLink(IFF_UP | IFF_LOWER_UP, CAN_STATE_ERROR_PASSIVE); },
         [](SocketCanBusModel& b) { b.changeLink(SocketCanBusModel::kRunning, CAN_STATE_ERROR_ACTIVE); },
         "the interface has no carrier"},
    };
    // Each case on an adapter opened afresh: a second bus-off within a second of the first would be counted,
    // and its first refused frame too, not told.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(open(), VELTRONA_OK);
        m_log.clear();
        c.fail(*m_bus);
        ASSERT_TRUE(vt::waitFor([] { return sendFrame(0x181) == VELTRONA_ERR_BUS; }));
        const uint64_t dropped = m_bus->dropped();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(sendFrame(0x182), VELTRONA_ERR_BUS);
        EXPECT_EQ(m_bus->dropped(), dropped);
        EXPECT_EQ(linesWith(m_log, std::string("not sent: ") + c.reason), 1u);
        c.recover(*m_bus);
        ASSERT_TRUE(vt::waitFor([] { return sendFrame(0x183) == VELTRONA_OK; }));
        EXPECT_TRUE(vt::waitFor([&] { return m_log.containsText("the bus takes frames again"); }));
        EXPECT_EQ(m_bus->onBus().back().can_id, 0x183u);
        EXPECT_TRUE(vt::waitFor([] { return sentId(0x183); }));
        EXPECT_FALSE(sentId(0x182));
        EXPECT_FALSE(onBusId(*m_bus, 0x182));
        veltrona_freeDLL(0);
    }
}

// A stream of frames (a cyclic set-point stream) when the controller goes bus-off: the stream's sends fail
// from then on and none of its frames is logged as sent; after the restart the stream flows again.
TEST_F(SocketCanFaults, BusOffDuringAStreamStopsItUntilTheRestart) {
    ASSERT_EQ(open(), VELTRONA_OK);
    Stream stream(0x201);
    ASSERT_TRUE(vt::waitFor([&] { return stream.ok >= 20; }));
    m_bus->errorFrame(CAN_ERR_BUSOFF | CAN_ERR_CNT, 0, 255, 0);
    m_bus->changeLink(IFF_UP, CAN_STATE_BUS_OFF);
    ASSERT_TRUE(vt::waitFor([&] { return stream.failed >= 1; }));
    // Frames the kernel took before the error frame was read are lost as on a real bus; none after.
    const uint64_t droppedAtFirstRefusal = m_bus->dropped();
    const int okAtFirstRefusal = stream.ok, failedBefore = stream.failed;
    ASSERT_TRUE(vt::waitFor([&] { return stream.failed >= failedBefore + 20; }));
    EXPECT_EQ(m_bus->dropped(), droppedAtFirstRefusal);
    EXPECT_EQ(stream.ok, okAtFirstRefusal);
    // The send callback (the program's CAN log) saw exactly the frames reported sent.
    EXPECT_TRUE(vt::waitFor([&] { return sentCount() == static_cast<size_t>(okAtFirstRefusal); }));
    EXPECT_TRUE(m_log.contains("veltrona", 4, "bus-off, error counters tx 255 rx 0"));
    EXPECT_EQ(linesWith(m_log, "not sent: the controller is bus-off"), 1u);

    m_bus->errorFrame(CAN_ERR_RESTARTED);
    m_bus->changeLink(SocketCanBusModel::kRunning, CAN_STATE_ERROR_ACTIVE);
    const int okBefore = stream.ok;
    EXPECT_TRUE(vt::waitFor([&] { return stream.ok >= okBefore + 20; }));
    EXPECT_TRUE(m_log.contains("veltrona", 3, "restarted"));
}

// ip link set can0 down; ip link set can0 type can bitrate 500000; ip link set can0 up while the device is
// open: frames flow again without closing it, while other nodes' frames keep coming in. Also when the "up"
// notification is lost (the link is asked again every second while the bus refuses frames), and when both
// link messages are read before the socket's error that the "down" left (the link is asked at once, as
// that error may be older than what the link messages said).
TEST_F(SocketCanFaults, LinkDownAndUpWhileOpenCarriesFramesAgain) {
    const auto downThenUp = [](bool announced) {
        return [announced](SocketCanBusModel& b, tk_log::Capture& log) {
            b.linkDown();
            ASSERT_TRUE(vt::waitFor([&] { return log.contains("veltrona", 4, "link down"); }));
            EXPECT_EQ(sendFrame(0x182), VELTRONA_ERR_BUS);
            b.linkUp(500000, announced);
        };
    };
    const struct {
        const char* what;
        std::function<void(SocketCanBusModel&, tk_log::Capture&)> bounce;
        bool beforeRecheck;  // healed before the second in which the link would be asked again
    } cases[] = {
        {"up announced", downThenUp(true), true},
        {"up notification lost", downThenUp(false), false},
        {"down and up read before the socket's error",
         [](SocketCanBusModel& b, tk_log::Capture& log) {
             b.changeLink(0, CAN_STATE_STOPPED);
             b.linkUp(500000);
             ASSERT_TRUE(vt::waitFor([&] { return log.containsText("link up at 500 kbit/s"); }));
             log.clear();
             b.socketError(ENETDOWN);
             ASSERT_TRUE(vt::waitFor([&] { return log.contains("veltrona", 4, "link down"); }));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        ASSERT_EQ(open(), VELTRONA_OK);
        EXPECT_EQ(sendFrame(0x181), VELTRONA_OK);
        std::atomic<bool> stop{false};
        Joined traffic([&] {  // a heartbeat every 20 ms
            while (!stop) {
                m_bus->receive(0x701, {0x05});
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        c.bounce(*m_bus, m_log);
        const auto bounced = Clock::now();
        EXPECT_TRUE(vt::waitFor([] { return sendFrame(0x183) == VELTRONA_OK; }));
        if (c.beforeRecheck) {
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - bounced).count(),
                      1000);
        }
        stop = true;
        traffic.join();
        m_bus->receive(0x185, {1, 2, 3});
        EXPECT_TRUE(vt::waitFor([] { return receivedId(0x185); }));
        EXPECT_TRUE(vt::waitFor([&] { return m_log.containsText("link up at 500 kbit/s"); }));
        EXPECT_EQ(m_bus->onBus().back().can_id, 0x183u);
        veltrona_freeDLL(0);
    }
}

// A link message whose length is not a multiple of 4 ends the buffer: what lies behind it (here a removal
// of the interface) is not read.
TEST(SocketCanLinkMessages, AShortLastMessageIsReadWithinTheBuffer) {
    alignas(4) uint8_t buf[128] = {};  // zeros after the second message end any walk there
    auto put = [&](size_t at, uint16_t type, uint32_t length) {
        auto* nh = reinterpret_cast<nlmsghdr*>(buf + at);
        nh->nlmsg_len = length;
        nh->nlmsg_type = type;
        auto* ifi = static_cast<ifinfomsg*>(NLMSG_DATA(nh));
        ifi->ifi_index = SocketCanBusModel::kIfindex;
        ifi->ifi_flags = SocketCanBusModel::kRunning;
    };
    const uint32_t length = NLMSG_LENGTH(sizeof(ifinfomsg)) + 2;
    put(0, RTM_NEWLINK, length);
    put(NLMSG_ALIGN(length), RTM_DELLINK, NLMSG_LENGTH(sizeof(ifinfomsg)));
    veltrona::LinkState link;
    const auto news = veltrona::readLinkMessages(buf, length, SocketCanBusModel::kIfindex, 0, link);
    EXPECT_TRUE(news.changed);
    EXPECT_FALSE(news.removed);
    EXPECT_TRUE(link.carrier());
}

// A sender waits for room in the full transmit queue: frames received meanwhile reach the callback before
// its wait ends, and a second sender's frame goes out after the first one's.
TEST_F(SocketCanFaults, AFullTransmitQueueDoesNotHoldUpReceivedFrames) {
    ASSERT_EQ(open(), VELTRONA_OK);
    m_bus->acknowledge(false);
    for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(sendFrame(0x300 + i), VELTRONA_OK);
    std::atomic<bool> firstDone{false};
    int firstResult = 0, secondResult = 0;
    Joined first([&] {
        firstResult = sendFrame(0x401);
        firstDone = true;
    });
    ASSERT_TRUE(vt::waitFor([&] { return m_bus->fullAnswers() >= 1; }));
    Joined second([&] { secondResult = sendFrame(0x402); });
    m_bus->receive(0x185, {0x4F});
    ASSERT_TRUE(vt::waitFor([] { return receivedId(0x185); }));
    const bool receivedWhileWaiting = !firstDone;
    m_bus->acknowledge(true);
    first.join();
    second.join();
    EXPECT_TRUE(receivedWhileWaiting) << "the received frame waited for the sender's wait for room";
    EXPECT_EQ(firstResult, VELTRONA_OK);
    EXPECT_EQ(secondResult, VELTRONA_OK);
    const auto bus = m_bus->onBus();
    ASSERT_EQ(bus.size(), 22u);
    EXPECT_EQ(bus[20].can_id, 0x401u);
    EXPECT_EQ(bus[21].can_id, 0x402u);
    ASSERT_TRUE(vt::waitFor([] { return sentCount() >= 22; }));
    std::lock_guard<std::mutex> g(g_lock);
    ASSERT_EQ(g_sent.size(), 22u);
    for (size_t i = 0; i < bus.size(); ++i) EXPECT_EQ(g_sent[i].id, bus[i].can_id) << i;
}

// No node acknowledges (the drives are not powered): the first send that finds the queue full waits for
// room and fails; the operator is told once; later calls fail at once instead of waiting each time; once a
// node acknowledges again, frames go out.
TEST_F(SocketCanFaults, WithoutAcknowledgeCallsFailAtOnceAndAreToldOnce) {
    ASSERT_EQ(open(), VELTRONA_OK);
    m_bus->acknowledge(false);
    for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(sendFrame(0x300 + i), VELTRONA_OK);
    EXPECT_EQ(sendFrame(0x181), VELTRONA_ERR_BUS);
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sendFrame(0x182), VELTRONA_ERR_BUS);
        uint16_t status = 0;
        EXPECT_EQ(veltrona_getStatusWord(0, 5, &status, 100), VELTRONA_ERR_BUS);
    }
    // Twenty calls that waited for room each would take 4 s.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(linesWith(m_log, "transmit queue stayed full"), 1u);
    m_bus->acknowledge(true);
    EXPECT_EQ(sendFrame(0x183), VELTRONA_OK);
    EXPECT_TRUE(m_log.containsText("the transmit queue takes frames again"));
    EXPECT_EQ(m_bus->onBus().back().can_id, 0x183u);
}

}  // namespace
