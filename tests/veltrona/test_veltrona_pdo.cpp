// Local RPDOs and the frame callbacks: decoding into the local dictionary, the PDO callback after the store,
// once per mapped object and never for a disabled or short PDO; values set through the local shortcuts told
// to the PDO callback the same way; send and receive callbacks for every frame.

#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "VeltronaTestSupport.h"
#include "tk_log/LOG_Helper.h"

namespace {

struct PdoCall {
    uint16_t index;
    uint8_t sub;
    int type;
    int64_t passed;  // the value the callback was given
    int64_t stored;  // the local dictionary's value read inside the callback
};

std::mutex g_lock;  // guards g_pdoCalls, g_sent, g_received, g_callbackThreads
std::vector<PdoCall> g_pdoCalls;
std::vector<CanMessage> g_sent, g_received;
std::vector<std::pair<char, uint32_t>> g_order;  // 's' or 'r' with the identifier, in callback order
std::set<std::thread::id> g_callbackThreads;

void onPdo(uint16_t index, uint8_t sub, veltrona_DataType type, void* value) {
    PdoCall c{index, sub, type, 0, 0};
    if (type == VELTRONA_INTEGER32 || type == VELTRONA_UNSIGNED32) {
        int32_t v, s = 0;
        std::memcpy(&v, value, 4);
        veltrona_readLocalDirectory(index, sub, VELTRONA_INTEGER32, &s);
        c.passed = v;
        c.stored = s;
    } else if (type == VELTRONA_UNSIGNED16 || type == VELTRONA_INTEGER16) {
        uint16_t v, s = 0;
        std::memcpy(&v, value, 2);
        veltrona_readLocalDirectory(index, sub, VELTRONA_UNSIGNED16, &s);
        c.passed = v;
        c.stored = s;
    } else if (type == VELTRONA_REAL32) {  // the bits
        uint32_t v, s = 0;
        std::memcpy(&v, value, 4);
        veltrona_readLocalDirectory(index, sub, VELTRONA_REAL32, &s);
        c.passed = v;
        c.stored = s;
    } else if (type == VELTRONA_UNSIGNED8) {
        uint8_t v = *static_cast<uint8_t*>(value), s = 0;
        veltrona_readLocalDirectory(index, sub, VELTRONA_UNSIGNED8, &s);
        c.passed = v;
        c.stored = s;
    }
    std::lock_guard<std::mutex> g(g_lock);
    g_pdoCalls.push_back(c);
    g_callbackThreads.insert(std::this_thread::get_id());
}

void onSent(int, const CanMessage* m) {
    std::lock_guard<std::mutex> g(g_lock);
    g_sent.push_back(*m);
    g_order.emplace_back('s', m->id);
    g_callbackThreads.insert(std::this_thread::get_id());
}

void onReceived(int, const CanMessage* m) {
    std::lock_guard<std::mutex> g(g_lock);
    g_received.push_back(*m);
    g_order.emplace_back('r', m->id);
    g_callbackThreads.insert(std::this_thread::get_id());
}

size_t pdoCount() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_pdoCalls.size();
}

class Pdo : public vt::BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_pdoCalls.clear();
            g_sent.clear();
            g_received.clear();
            g_order.clear();
            g_callbackThreads.clear();
        }
        m_probe = m_bus->attach("probe", [](const canbus::Frame&) {});
        ASSERT_EQ(open(), VELTRONA_OK);
        _veltrona_setReceivePDOCallback(onPdo);
        // Local RPDO 0: position and statusword from 0x181; RPDO 1: one marker byte from 0x281.
        configure(0, 0x181, 255, {0x60640020, 0x60410010});
        configure(1, 0x281, 255, {0x20F00108});
    }
    void TearDown() override {
        BusFixture::TearDown();
        for (uint8_t n = 0; n < 4; ++n) veltrona_setLocalRPDOCobId(n, 0x80000000u);
        m_bus->detach(m_probe);
    }
    // types: the mapped objects' data types (empty: not named).
    void configure(uint8_t n, uint32_t cobId, uint8_t tt, std::vector<uint32_t> mapping,
                   std::vector<int32_t> types = {}) {
        ASSERT_EQ(veltrona_setLocalRPDOCobId(n, cobId | 0x80000000u), VELTRONA_OK);
        ASSERT_EQ(veltrona_setLocalRPDOMaxMappedCount(n, 0), VELTRONA_OK);
        ASSERT_EQ(veltrona_setLocalRPDOTransmitType(n, tt), VELTRONA_OK);
        ASSERT_EQ(veltrona_setLocalRPDOInhibitTime(n, 0), VELTRONA_OK);
        ASSERT_EQ(veltrona_setLocalRPDOEventTimer(n, 5), VELTRONA_OK);
        ASSERT_EQ(veltrona_setLocalRPDOSYNCStartValue(n, 0), VELTRONA_OK);
        for (uint8_t j = 0; j < mapping.size(); ++j) {
            if (types.empty())
                ASSERT_EQ(veltrona_setLocalRPDOMapped(n, j, mapping[j]), VELTRONA_OK);
            else
                ASSERT_EQ(_veltrona_setLocalRPDOMapped(n, j, mapping[j], types[j]), VELTRONA_OK);
        }
        ASSERT_EQ(veltrona_setLocalRPDOMaxMappedCount(n, static_cast<uint8_t>(mapping.size())), VELTRONA_OK);
        ASSERT_EQ(veltrona_setLocalRPDOCobId(n, cobId), VELTRONA_OK);
    }
    void sendFromProbe(uint32_t id, std::vector<uint8_t> bytes) {
        ASSERT_TRUE(
            m_bus->send(m_probe, canbus::Frame::make(id, bytes.data(), static_cast<uint8_t>(bytes.size()))));
    }
    // Sends a marker PDO and waits for its callback: every frame before it has been handled.
    void sync(uint8_t marker) {
        const size_t before = pdoCount();
        sendFromProbe(0x281, {marker});
        ASSERT_TRUE(vt::waitFor([&] { return pdoCount() > before; }));
        std::lock_guard<std::mutex> g(g_lock);
        ASSERT_EQ(g_pdoCalls.back().index, 0x20F0);
        ASSERT_EQ(g_pdoCalls.back().passed, marker);
        g_pdoCalls.clear();
    }
    // Sends a marker PDO and waits for its callback; the calls that came before it (then forgotten).
    std::vector<PdoCall> callsBefore(uint8_t marker) {
        sendFromProbe(0x281, {marker});
        std::vector<PdoCall> before;
        EXPECT_TRUE(vt::waitFor([&] {
            std::lock_guard<std::mutex> g(g_lock);
            for (size_t i = 0; i < g_pdoCalls.size(); ++i) {
                if (g_pdoCalls[i].index == 0x20F0 && g_pdoCalls[i].passed == marker) {
                    before.assign(g_pdoCalls.begin(), g_pdoCalls.begin() + i);
                    g_pdoCalls.clear();
                    return true;
                }
            }
            return false;
        }));
        return before;
    }
    std::vector<PdoCall> calls() {
        std::lock_guard<std::mutex> g(g_lock);
        return g_pdoCalls;
    }

    canbus::SimBus::PortId m_probe = 0;
};

TEST_F(Pdo, DecodesIntoTheLocalDictionaryThenFiresOncePerObject) {
    sync(1);
    sendFromProbe(0x181, {0x78, 0x56, 0x34, 0xF2, 0x37, 0x02});  // position 0xF2345678, statusword 0x0237
    ASSERT_TRUE(vt::waitFor([&] { return pdoCount() >= 2; }));
    sync(2);  // nothing more came
    sendFromProbe(0x181, {1, 0, 0, 0, 0x21, 0});
    ASSERT_TRUE(vt::waitFor([&] { return pdoCount() >= 2; }));
    auto c = calls();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].index, 0x6064);
    EXPECT_EQ(c[0].type, VELTRONA_INTEGER32);
    EXPECT_EQ(c[0].passed, 1);
    EXPECT_EQ(c[0].stored, 1);  // stored before the callback
    EXPECT_EQ(c[1].index, 0x6041);
    EXPECT_EQ(c[1].passed, 0x21);
    EXPECT_EQ(c[1].stored, 0x21);
    uint16_t sw = 0;
    EXPECT_EQ(veltrona_getLocalStatusWord(&sw), VELTRONA_OK);
    EXPECT_EQ(sw, 0x21);
    int32_t pos = 0;
    EXPECT_EQ(veltrona_readLocalDirectory(0x6064, 0, VELTRONA_INTEGER32, &pos), VELTRONA_OK);
    EXPECT_EQ(pos, 1);
}

// A mapping that names the object's type gives its entry that type: a REAL32 and a negative INTEGER16 read
// back as themselves and the callback reports their types, also after a local write of another type.
// Without the type the entry is an unsigned one of the mapped width, and a same-width read takes its bits.
TEST_F(Pdo, MappedObjectsKeepTheTypeTheMappingNames) {
    configure(2, 0x381, 255, {0x21500020, 0x21510010}, {VELTRONA_REAL32, VELTRONA_INTEGER16});
    configure(3, 0x481, 255, {0x21530020});
    const float half = 1.5f;
    uint8_t frame[10];
    std::memcpy(frame, &half, 4);
    frame[4] = 0xFE;  // -2
    frame[5] = 0xFF;
    std::memcpy(frame + 6, &half, 4);
    for (int round = 0; round < 2; ++round) {
        sync(1);
        sendFromProbe(0x381, {frame, frame + 6});
        sendFromProbe(0x481, {frame + 6, frame + 10});
        ASSERT_TRUE(vt::waitFor([&] { return pdoCount() >= 3; }));
        const auto c = calls();
        float f = 0;
        int16_t i16 = 0;
        EXPECT_EQ(veltrona_readLocalDirectory(0x2150, 0, VELTRONA_REAL32, &f), VELTRONA_OK);
        EXPECT_EQ(f, 1.5f);
        EXPECT_EQ(veltrona_readLocalDirectory(0x2151, 0, VELTRONA_INTEGER16, &i16), VELTRONA_OK);
        EXPECT_EQ(i16, -2);
        int32_t wide = 0;  // another width: the value converted from the real type
        EXPECT_EQ(veltrona_readLocalDirectory(0x2151, 0, VELTRONA_INTEGER32, &wide), VELTRONA_OK);
        EXPECT_EQ(wide, -2);
        EXPECT_EQ(veltrona_readLocalDirectory(0x2153, 0, VELTRONA_REAL32, &f), VELTRONA_OK);
        EXPECT_EQ(f, 1.5f) << "the bits of an untyped entry";
        ASSERT_EQ(c.size(), 3u);
        EXPECT_EQ(c[0].type, VELTRONA_REAL32);
        EXPECT_EQ(c[1].type, VELTRONA_INTEGER16);
        EXPECT_EQ(c[2].type, VELTRONA_UNSIGNED32);
        // Local writes of another type in between: the next frame brings the mapped types back.
        const uint32_t u = 7;
        const uint16_t u16 = 7;
        ASSERT_EQ(veltrona_writeLocalDirectory(0x2150, 0, VELTRONA_UNSIGNED32, &u), VELTRONA_OK);
        ASSERT_EQ(veltrona_writeLocalDirectory(0x2151, 0, VELTRONA_UNSIGNED16, &u16), VELTRONA_OK);
    }
    tk_log::Capture log;
    ASSERT_EQ(veltrona_setLocalRPDOMaxMappedCount(3, 0), VELTRONA_OK);
    EXPECT_EQ(_veltrona_setLocalRPDOMapped(3, 0, 0x21530010, VELTRONA_REAL32), VELTRONA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(_veltrona_setLocalRPDOMapped(3, 0, 0x21530040, VELTRONA_VISIBLE_STRING),
              VELTRONA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(_veltrona_setLocalRPDOMapped(3, 0, 0x21530020, 99), VELTRONA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(_veltrona_setLocalRPDOMapped(3, 0, 0x21530020, 0), VELTRONA_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("veltrona", 4, "_veltrona_setLocalRPDOMapped"));
    EXPECT_EQ(_veltrona_setLocalRPDOMapped(3, 0, 0x21530040, VELTRONA_REAL64), VELTRONA_OK);
}

// A real entry read as an integer of another width: toward zero, and a value beyond the 64-bit range is
// its end.
TEST(LocalEntries, RealsReadAsIntegersOfAnotherWidth) {
    const struct {
        float stored;
        int64_t read;
    } table[] = {
        {-2.5f, -2},
        {1e30f, INT64_MAX},
        {-1e30f, INT64_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    uint8_t sub = 1;
    for (const auto& t : table) {
        SCOPED_TRACE(t.stored);
        ASSERT_EQ(veltrona_writeLocalDirectory(0x2F60, sub, VELTRONA_REAL32, &t.stored), VELTRONA_OK);
        int64_t v = 7;
        ASSERT_EQ(veltrona_readLocalDirectory(0x2F60, sub, VELTRONA_INTEGER64, &v), VELTRONA_OK);
        EXPECT_EQ(v, t.read);
        ++sub;
    }
}

TEST_F(Pdo, DisabledShortRemoteAndForeignFramesChangeNothing) {
    sendFromProbe(0x181, {9, 0, 0, 0, 0x40, 0});
    ASSERT_TRUE(vt::waitFor([&] { return pdoCount() >= 2; }));
    sync(3);
    sendFromProbe(0x181, {7, 0, 0, 0, 0x50});                            // 5 bytes for a 6-byte mapping
    ASSERT_TRUE(m_bus->send(m_probe, canbus::Frame::remote(0x181, 6)));  // remote request
    sendFromProbe(0x182, {7, 0, 0, 0, 0x50, 0});                         // another identifier
    canbus::Frame ext = canbus::Frame::make(0x181, nullptr, 0, true);
    ext.dlc = 6;
    ASSERT_TRUE(m_bus->send(m_probe, ext));  // 29-bit identifier 0x181
    ASSERT_EQ(veltrona_setLocalRPDOCobId(0, 0x80000181u), VELTRONA_OK);
    sendFromProbe(0x181, {8, 0, 0, 0, 0x60, 0});  // PDO disabled
    sync(4);
    EXPECT_TRUE(calls().empty());
    uint16_t sw = 0;
    veltrona_getLocalStatusWord(&sw);
    EXPECT_EQ(sw, 0x40);
}

TEST_F(Pdo, SynchronousPdoAppliesAtTheNextSync) {
    configure(2, 0x381, 1, {0x60770010});
    sendFromProbe(0x381, {0x34, 0x12});
    sync(5);
    int16_t torque = 0;
    veltrona_readLocalDirectory(0x6077, 0, VELTRONA_INTEGER16, &torque);
    EXPECT_NE(torque, 0x1234);
    sendFromProbe(0x080, {});  // SYNC from another master
    ASSERT_TRUE(vt::waitFor([&] { return pdoCount() >= 1; }));
    veltrona_readLocalDirectory(0x6077, 0, VELTRONA_INTEGER16, &torque);
    EXPECT_EQ(torque, 0x1234);
    sync(6);
    sendFromProbe(0x381, {0x35, 0x12});
    sync(7);
    const uint8_t zero = 0;
    ASSERT_EQ(veltrona_writeCanData(0, 0x80, &zero, 1), VELTRONA_OK);  // our own SYNC
    ASSERT_TRUE(vt::waitFor([&] { return pdoCount() >= 1; }));
    veltrona_readLocalDirectory(0x6077, 0, VELTRONA_INTEGER16, &torque);
    EXPECT_EQ(torque, 0x1235);
    veltrona_setLocalRPDOCobId(2, 0x80000000u);
}

TEST_F(Pdo, LocalSettingsRefuseWhatCannotBeDecoded) {
    tk_log::Capture log;
    EXPECT_EQ(veltrona_setLocalRPDOMapped(8, 0, 0x60640020), VELTRONA_ERR_BAD_ARGUMENT);  // PDO 8
    EXPECT_EQ(veltrona_setLocalRPDOMapped(3, 8, 0x60640020), VELTRONA_ERR_BAD_ARGUMENT);  // entry 8
    EXPECT_EQ(veltrona_setLocalRPDOMapped(3, 0, 0x6064000C), VELTRONA_ERR_BAD_ARGUMENT);  // 12 bits
    EXPECT_EQ(veltrona_setLocalRPDOMapped(3, 0, 0x00000020), VELTRONA_ERR_BAD_ARGUMENT);  // no index
    EXPECT_EQ(veltrona_setLocalRPDOMapped(0, 0, 0x60640020), VELTRONA_ERR_BAD_ARGUMENT);  // in use
    ASSERT_EQ(veltrona_setLocalRPDOMaxMappedCount(3, 0), VELTRONA_OK);
    ASSERT_EQ(veltrona_setLocalRPDOMapped(3, 0, 0x60640020), VELTRONA_OK);
    ASSERT_EQ(veltrona_setLocalRPDOMapped(3, 1, 0x606C0020), VELTRONA_OK);
    ASSERT_EQ(veltrona_setLocalRPDOMapped(3, 2, 0x60410010), VELTRONA_OK);
    EXPECT_EQ(veltrona_setLocalRPDOMaxMappedCount(3, 3), VELTRONA_ERR_BAD_ARGUMENT);  // 10 bytes
    EXPECT_EQ(veltrona_setLocalRPDOMaxMappedCount(3, 4), VELTRONA_ERR_BAD_ARGUMENT);  // entry 3 empty
    EXPECT_EQ(veltrona_setLocalRPDOCobId(3, 0x800), VELTRONA_ERR_BAD_ARGUMENT);       // 12-bit standard id
    EXPECT_EQ(veltrona_setLocalRPDOTransmitType(3, 250), VELTRONA_ERR_BAD_ARGUMENT);  // reserved
    EXPECT_TRUE(log.contains("veltrona", 4, "veltrona_setLocalRPDOMaxMappedCount"));
    // Local values: an entry created by a mapping reads back in any width.
    uint8_t motor = 8;
    EXPECT_EQ(veltrona_setLocalMitMutiMotorSetPos(motor, 1.0f), VELTRONA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(veltrona_setLocalMitMutiMotorSetPos(0, 1.5f), VELTRONA_OK);
    float f = 0;
    EXPECT_EQ(veltrona_readLocalDirectory(0x500B, 1, VELTRONA_REAL32, &f), VELTRONA_OK);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(veltrona_readLocalDirectory(0x7123, 0, VELTRONA_REAL32, &f), VELTRONA_ERR_NO_OBJECT);
    EXPECT_EQ(veltrona_readLocalDirectory(0x500B, 1, VELTRONA_VISIBLE_STRING, &f), VELTRONA_ERR_BAD_ARGUMENT);
    ASSERT_EQ(veltrona_setLocalTargetTorque(-300), VELTRONA_OK);
    int32_t wide = 0;
    EXPECT_EQ(veltrona_readLocalDirectory(0x6071, 0, VELTRONA_INTEGER32, &wide), VELTRONA_OK);
    EXPECT_EQ(wide, -300);
}

TEST_F(Pdo, DriveTpdoReachesTheLocalDictionary) {
    auto& drive = addDrive(6);
    m_bus->drain();
    const uint8_t N = 6;
    ASSERT_EQ(veltrona_setTPDOCobId(0, N, 0, 0x80000186u, vt::kT), VELTRONA_OK);
    ASSERT_EQ(veltrona_setTPDOMaxMappedCount(0, N, 0, 0, vt::kT), VELTRONA_OK);
    ASSERT_EQ(veltrona_setTPDOTransmitType(0, N, 0, 255, vt::kT), VELTRONA_OK);
    ASSERT_EQ(veltrona_setTPDOInhibitTime(0, N, 0, 0, vt::kT), VELTRONA_OK);
    ASSERT_EQ(veltrona_setTPDOEventTimer(0, N, 0, 10, vt::kT), VELTRONA_OK);
    ASSERT_EQ(veltrona_setTPDOSYNCStartValue(0, N, 0, 0, vt::kT), VELTRONA_OK);
    ASSERT_EQ(veltrona_setTPDOMapped(0, N, 0, 0, 0x607A0020, vt::kT), VELTRONA_OK);
    ASSERT_EQ(veltrona_setTPDOMaxMappedCount(0, N, 0, 1, vt::kT), VELTRONA_OK);
    ASSERT_EQ(veltrona_setTPDOCobId(0, N, 0, 0x186, vt::kT), VELTRONA_OK);
    configure(3, 0x186, 255, {0x607A0020});
    ASSERT_EQ(veltrona_setTargetPos(0, N, -4321, vt::kT), VELTRONA_OK);
    ASSERT_EQ(veltrona_setNodeState(0, N, VELTRONA_NMT_START), VELTRONA_OK);
    int32_t home = 0;
    EXPECT_TRUE(vt::waitFor([&] {
        return veltrona_readLocalDirectory(0x607A, 0, VELTRONA_INTEGER32, &home) == VELTRONA_OK &&
               home == -4321;
    }));
    (void)drive;
}

TEST_F(Pdo, EveryFrameReachesTheFrameCallbacksOnLibraryThreads) {
    veltrona_setSendDataCallBack(onSent);
    veltrona_setReceiveDataCallBack(onReceived);
    std::vector<canbus::Frame> probeGot;
    std::mutex probeLock;
    const auto port = m_bus->attach("counter", [&](const canbus::Frame& f) {
        std::lock_guard<std::mutex> g(probeLock);
        probeGot.push_back(f);
    });
    const int kFrames = 2000;
    for (int i = 0; i < kFrames; ++i) {
        const uint8_t d[8] = {uint8_t(i), uint8_t(i >> 8), 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(veltrona_writeCanData(0, 0x300 + (i % 8), d, static_cast<uint8_t>(i % 9)), VELTRONA_OK);
        ASSERT_TRUE(m_bus->send(m_probe, canbus::Frame::make(0x400 + (i % 8), d, 8)));
    }
    CanMessage ext{};
    ext.id = 0x1ABCDEF;
    ext.extended = 1;
    ext.dlc = 8;
    ASSERT_EQ(veltrona_writeCanMsg(0, &ext), VELTRONA_OK);
    ASSERT_TRUE(vt::waitFor([&] {
        std::lock_guard<std::mutex> g(g_lock);
        return g_sent.size() >= kFrames + 1u && g_received.size() >= size_t(kFrames);
    }));
    m_bus->drain();
    std::lock_guard<std::mutex> g(g_lock);
    ASSERT_EQ(g_sent.size(), kFrames + 1u);
    ASSERT_EQ(g_received.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(uint32_t(g_sent[i].id), 0x300u + (i % 8));
        ASSERT_EQ(g_sent[i].dlc, i % 9);
        ASSERT_EQ(g_received[i].data[0], uint8_t(i));
        ASSERT_EQ(g_received[i].data[1], uint8_t(i >> 8));
        ASSERT_LE(g_received[i].dlc, 8);
    }
    EXPECT_EQ(g_sent.back().extended, 1);
    EXPECT_EQ(uint32_t(g_sent.back().id), 0x1ABCDEFu);
    EXPECT_EQ(g_callbackThreads.count(std::this_thread::get_id()), 0u);
    {
        std::lock_guard<std::mutex> pg(probeLock);
        EXPECT_EQ(probeGot.size(), kFrames * 2 + 1u);  // the master's and the probe's frames, none lost
    }
    m_bus->detach(port);
}

// Callbacks that fall behind the bus: the queue to them is bounded; what does not fit is dropped, counted
// and the count logged.
TEST_F(Pdo, CallbacksThatFallBehindDropWhatDoesNotFitAndSaySo) {
    tk_log::Capture log;
    vt::HeldCallbacks held;
    const uint64_t kFlood = 200000;
    for (uint64_t i = 0; i < kFlood; ++i) sendFromProbe(0x3F1, {1, 2, 3, 4, 5, 6, 7, 8});  // no PDO
    m_bus->drain();
    // What the callbacks got while they lagged: at most the batch they were on and a full queue.
    EXPECT_LE(held.releaseAndCount(log, kFlood), 2 * vt::HeldCallbacks::kMaxQueued);
}

void replyFromCallback(int, const CanMessage* m) {
    // A callback may use the library: answer every 0x401 with a 0x402.
    if (m->id == 0x401) veltrona_writeCanData(0, 0x402, m->data, m->dlc);
    onReceived(0, m);
}

TEST_F(Pdo, CallbacksMayCallTheLibraryAndRequestsComeBeforeTheirAnswers) {
    auto& drive = addDrive(8);
    veltrona_setSendDataCallBack(onSent);
    veltrona_setReceiveDataCallBack(replyFromCallback);
    std::atomic<int> echoes{0};
    const auto port = m_bus->attach("echo", [&](const canbus::Frame& f) {
        if (f.id == 0x402) ++echoes;
    });
    for (int i = 0; i < 50; ++i) sendFromProbe(0x401, {uint8_t(i)});
    EXPECT_TRUE(vt::waitFor([&] { return echoes.load() == 50; }));
    uint32_t vendor = 0;
    ASSERT_EQ(veltrona_getVendorID(0, 8, &vendor, vt::kT), VELTRONA_OK);
    m_bus->drain();
    ASSERT_TRUE(vt::waitFor([&] {
        std::lock_guard<std::mutex> g(g_lock);
        for (auto& m : g_received)
            if (m.id == 0x588) return true;
        return false;
    }));
    // Each request's send callback runs before the callback of the answer it caused.
    {
        std::lock_guard<std::mutex> g(g_lock);
        int requests = 0, answers = 0;
        for (auto& e : g_order) {
            if (e.first == 's' && e.second == 0x608) ++requests;
            if (e.first == 'r' && e.second == 0x588) ++answers;
            ASSERT_LE(answers, requests);
        }
        EXPECT_EQ(answers, 1);
        for (auto& e : g_order) {
            if (e.second == 0x402) {
                ASSERT_EQ(e.first, 's');
            }
        }
    }
    veltrona_setReceiveDataCallBack(nullptr);
    veltrona_setSendDataCallBack(nullptr);
    m_bus->detach(port);
    (void)drive;
}

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Set-points the program sends and MIT values it decodes reach the PDO callback like values a received PDO
// carried: once per call, after the store, with the entry's type and value.
TEST_F(Pdo, ValuesSetThroughTheLocalShortcutsAreToldToThePdoCallback) {
    const struct {
        const char* what;
        std::function<int()> set;
        uint16_t index;
        uint8_t sub;
        int type;
        int64_t value;
    } cases[] = {
        {"target position", [] { return veltrona_setLocalTargetPos(-123456); }, 0x607A, 0, VELTRONA_INTEGER32,
         -123456},
        {"target velocity", [] { return veltrona_setLocalTargetVelocity(4000); }, 0x60FF, 0,
         VELTRONA_INTEGER32, 4000},
        {"target torque", [] { return veltrona_setLocalTargetTorque(-300); }, 0x6071, 0, VELTRONA_INTEGER16,
         uint16_t(-300)},
        {"MIT actual position", [] { return veltrona_setLocalMitMutiMotorGetPos(0, 3.3f); }, 0x5008, 1,
         VELTRONA_REAL32, bitsOf(3.3f)},
        {"MIT actual velocity", [] { return veltrona_setLocalMitMutiMotorGetVel(0, -1.5f); }, 0x5009, 1,
         VELTRONA_REAL32, bitsOf(-1.5f)},
        {"MIT actual torque", [] { return veltrona_setLocalMitMutiMotorGetTor(0, 0.25f); }, 0x500A, 1,
         VELTRONA_REAL32, bitsOf(0.25f)},
        {"MIT target position", [] { return veltrona_setLocalMitMutiMotorSetPos(0, 0.5f); }, 0x500B, 1,
         VELTRONA_REAL32, bitsOf(0.5f)},
        {"MIT target velocity", [] { return veltrona_setLocalMitMutiMotorSetVel(0, 2.0f); }, 0x500C, 1,
         VELTRONA_REAL32, bitsOf(2.0f)},
        {"MIT target torque", [] { return veltrona_setLocalMitMutiMotorSetTor(3, -0.75f); }, 0x500D, 4,
         VELTRONA_REAL32, bitsOf(-0.75f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sync(1);
        ASSERT_EQ(c.set(), VELTRONA_OK);
        const auto got = callsBefore(2);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].index, c.index);
        EXPECT_EQ(got[0].sub, c.sub);
        EXPECT_EQ(got[0].type, c.type);
        EXPECT_EQ(got[0].passed, c.value);
        EXPECT_EQ(got[0].stored, c.value);
    }
}

// What a refused shortcut call and a call with no device open tell: nothing.
TEST_F(Pdo, RefusedShortcutsAndShortcutsWithNoDeviceOpenTellNothing) {
    sync(1);
    tk_log::Capture log;
    EXPECT_EQ(veltrona_setLocalMitMutiMotorGetPos(VELTRONA_MIT_MOTORS, 1.0f), VELTRONA_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(log.contains("veltrona", 4, "veltrona_setLocalMitMutiMotorGetPos"));
    EXPECT_TRUE(callsBefore(2).empty());
    ASSERT_EQ(veltrona_freeDLL(0), VELTRONA_OK);
    EXPECT_EQ(veltrona_setLocalMitMutiMotorGetPos(0, 7.5f), VELTRONA_OK);
    float stored = 0;
    EXPECT_EQ(veltrona_readLocalDirectory(0x5008, 1, VELTRONA_REAL32, &stored), VELTRONA_OK);
    EXPECT_EQ(stored, 7.5f) << "stored all the same";
    EXPECT_EQ(pdoCount(), 0u);
}

void setMitFromCallback(int, const CanMessage* m) {
    // As the MIT protocol does with a drive's answer: decode it and set the actual values.
    if (m->id == 0x185) veltrona_setLocalMitMutiMotorGetVel(0, float(m->data[0]));
}

// The MIT protocol sets its actual values from inside the receive callback: the PDO callback follows on the
// same thread afterwards, in the order of the calls.
TEST_F(Pdo, AShortcutCalledFromACallbackIsToldAfterIt) {
    veltrona_setReceiveDataCallBack(setMitFromCallback);
    sync(1);
    for (uint8_t i = 1; i <= 20; ++i) sendFromProbe(0x185, {i});
    ASSERT_TRUE(vt::waitFor([&] { return pdoCount() >= 20; }));
    const auto got = calls();
    ASSERT_EQ(got.size(), 20u);
    for (uint8_t i = 1; i <= 20; ++i) {
        EXPECT_EQ(got[i - 1].index, 0x5009);
        EXPECT_EQ(got[i - 1].sub, 1);
        EXPECT_EQ(got[i - 1].passed, int64_t(bitsOf(float(i))));
    }
    std::lock_guard<std::mutex> g(g_lock);
    EXPECT_EQ(g_callbackThreads.size(), 1u) << "one event thread for frames and values";
}

}  // namespace
