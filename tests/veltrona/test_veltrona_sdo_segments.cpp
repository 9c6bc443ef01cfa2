// SDO corner cases the simulated drive cannot produce (its texts are short, it never breaks the protocol
// and it sizes every expedited answer exactly): a scripted SDO server on the simulated bus answers uploads
// of a long text, can send a wrong toggle bit, and answers chosen objects with a given expedited frame.

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "VeltronaTestSupport.h"
#include "tk_log/LOG_Helper.h"

namespace {

constexpr uint8_t kNode = 9;
constexpr int64_t kUnfit = INT64_MIN;

class ScriptedServer {
public:
    ScriptedServer(std::shared_ptr<canbus::SimBus> bus, std::string text)
        : m_bus(bus), m_text(std::move(text)) {
        m_port = m_bus->attach("scripted", [this](const canbus::Frame& f) { onFrame(f); });
    }
    ~ScriptedServer() { m_bus->detach(m_port); }
    void breakToggleAfter(int segments) { m_breakAfter = segments; }
    // Uploads of this object get this expedited answer (command byte and four data bytes).
    void answerExpedited(uint16_t index, uint8_t sub, std::array<uint8_t, 5> answer) {
        std::lock_guard<std::mutex> g(m_lock);
        m_expedited[uint32_t(index) << 8 | sub] = answer;
    }
    std::string written() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_written;
    }

private:
    void reply(const uint8_t (&d)[8]) { m_bus->send(m_port, canbus::Frame::make(0x580 + kNode, d, 8)); }
    void onFrame(const canbus::Frame& f) {
        if (f.id != 0x600u + kNode || f.dlc != 8) return;
        const uint8_t cmd = f.data[0];
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t object = uint32_t(f.data[1] | f.data[2] << 8) << 8 | f.data[3];
        if (cmd == 0x40 && m_expedited.count(object)) {
            const std::array<uint8_t, 5>& a = m_expedited[object];
            const uint8_t d[8] = {a[0], f.data[1], f.data[2], f.data[3], a[1], a[2], a[3], a[4]};
            reply(d);
        } else if (cmd == 0x40) {  // initiate upload: segmented, size indicated
            const uint32_t n = static_cast<uint32_t>(m_text.size());
            const uint8_t d[8] = {0x41, f.data[1], f.data[2], f.data[3], uint8_t(n), uint8_t(n >> 8), 0, 0};
            m_offset = 0;
            m_segments = 0;
            reply(d);
        } else if ((cmd & 0xE0) == 0x60) {  // upload segment request
            uint8_t toggle = (cmd >> 4) & 1;
            if (m_breakAfter >= 0 && m_segments >= m_breakAfter) toggle ^= 1;
            const size_t len = std::min<size_t>(7, m_text.size() - m_offset);
            const bool last = m_offset + len == m_text.size();
            uint8_t d[8] = {uint8_t(toggle << 4 | (7 - len) << 1 | (last ? 1 : 0)), 0, 0, 0, 0, 0, 0, 0};
            std::memcpy(d + 1, m_text.data() + m_offset, len);
            m_offset += len;
            ++m_segments;
            reply(d);
        } else if (cmd == 0x21) {  // initiate download, segmented
            m_written.clear();
            const uint8_t d[8] = {0x60, f.data[1], f.data[2], f.data[3], 0, 0, 0, 0};
            reply(d);
        } else if ((cmd & 0xE0) == 0x00) {  // download segment
            const size_t len = 7 - ((cmd >> 1) & 7);
            m_written.append(reinterpret_cast<const char*>(f.data + 1), len);
            const uint8_t d[8] = {uint8_t(0x20 | (cmd & 0x10)), 0, 0, 0, 0, 0, 0, 0};
            reply(d);
        }
    }

    std::shared_ptr<canbus::SimBus> m_bus;
    canbus::SimBus::PortId m_port = 0;
    std::mutex m_lock;  // guards everything below
    std::string m_text;
    std::string m_written;
    size_t m_offset = 0;
    int m_segments = 0;
    int m_breakAfter = -1;
    std::map<uint32_t, std::array<uint8_t, 5>> m_expedited;
};

class SdoSegments : public vt::BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        for (int i = 0; i < 150; ++i) m_text += static_cast<char>('A' + i % 26);
        m_server = std::make_unique<ScriptedServer>(m_bus, m_text);
        ASSERT_EQ(open(), VELTRONA_OK);
    }
    void TearDown() override {
        BusFixture::TearDown();
        m_server.reset();
    }
    std::string m_text;
    std::unique_ptr<ScriptedServer> m_server;
};

TEST_F(SdoSegments, LongTextIsCutToEachBufferAndTerminated) {
    char b64[64], b128[128], b300[300];
    std::memset(b64, 'x', sizeof b64);
    std::memset(b128, 'x', sizeof b128);
    ASSERT_EQ(veltrona_getDeviceName(0, kNode, b64, vt::kT), VELTRONA_OK);
    EXPECT_EQ(std::string(b64), m_text.substr(0, 63));
    ASSERT_EQ(veltrona_getHardwareVersion(0, kNode, b128, vt::kT, sizeof b128), VELTRONA_OK);
    EXPECT_EQ(std::string(b128), m_text.substr(0, 127));
    ASSERT_EQ(veltrona_readDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, b300, vt::kT, sizeof b300),
              VELTRONA_OK);
    EXPECT_EQ(std::string(b300), m_text);
}

TEST_F(SdoSegments, WrongToggleAbortsAndLeavesTheBufferAlone) {
    tk_log::Capture log;
    m_server->breakToggleAfter(3);
    char buf[64] = "unchanged";
    EXPECT_EQ(veltrona_getDeviceName(0, kNode, buf, vt::kT), VELTRONA_ERR_PROTOCOL);
    EXPECT_STREQ(buf, "unchanged");
    uint32_t code = 0;
    ASSERT_EQ(veltrona_getLastSdoAbort(0, kNode, &code), VELTRONA_OK);
    EXPECT_EQ(code, 0x05030000u);
    EXPECT_TRUE(log.contains("veltrona", 4, "toggle"));
}

TEST_F(SdoSegments, LongTextIsWrittenInSegments) {
    ASSERT_EQ(veltrona_writeDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, m_text.c_str(), vt::kT),
              VELTRONA_OK);
    EXPECT_EQ(m_server->written(), m_text);
    ASSERT_EQ(veltrona_writeDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, "", vt::kT), VELTRONA_OK);
    EXPECT_EQ(m_server->written(), "");
}

// Servers may pad a narrow value to four bytes, with the size not indicated or indicated as 4: the value is
// the type's low bytes. Extra bytes that are neither zero padding nor the sign's repetition do not fit.
TEST_F(SdoSegments, PaddedExpeditedAnswersGiveTheTypesLowBytes) {
    const struct {
        std::array<uint8_t, 5> answer;
        int32_t type;
        int64_t expected;  // kUnfit: refused as a protocol error
    } table[] = {
        {{0x42, 0xFD, 0x00, 0x00, 0x00}, VELTRONA_INTEGER8, -3},       // size not indicated, zero padded
        {{0x43, 0xFD, 0x00, 0x00, 0x00}, VELTRONA_INTEGER8, -3},       // size 4, zero padded
        {{0x43, 0xFD, 0xFF, 0xFF, 0xFF}, VELTRONA_INTEGER8, -3},       // size 4, sign repeated
        {{0x4F, 0xFD, 0x00, 0x00, 0x00}, VELTRONA_INTEGER8, -3},       // size 1
        {{0x43, 0xFE, 0xFF, 0x00, 0x00}, VELTRONA_INTEGER16, -2},      // size 4, zero padded
        {{0x42, 0x34, 0x12, 0x00, 0x00}, VELTRONA_INTEGER16, 0x1234},  // positive
        {{0x43, 0xFD, 0x00, 0x00, 0x00}, VELTRONA_UNSIGNED8, 0xFD},    // unsigned
        {{0x43, 0x34, 0x12, 0x00, 0x00}, VELTRONA_UNSIGNED8, kUnfit},  // 0x1234 is no UNSIGNED8
        {{0x43, 0xFD, 0x00, 0xFF, 0x00}, VELTRONA_INTEGER8, kUnfit},   // neither padding nor sign
        {{0x43, 0x7D, 0xFF, 0xFF, 0xFF}, VELTRONA_INTEGER8, kUnfit},   // a positive value with FF
        {{0x43, 0x00, 0x80, 0xFF, 0xFF}, VELTRONA_INTEGER8, kUnfit},   // -32768 is no INTEGER8
    };
    uint8_t sub = 1;
    for (const auto& t : table) {
        m_server->answerExpedited(0x2F00, sub, t.answer);
        int64_t value = 0x5555;  // an INTEGER8/16 or UNSIGNED8 in the low bytes, little-endian host
        const int rc = veltrona_readDirectory(0, kNode, 0x2F00, sub, t.type, &value, vt::kT);
        const int width = t.type == VELTRONA_INTEGER16 ? 2 : 1;
        int64_t got = 0;
        if (t.type == VELTRONA_INTEGER8) got = static_cast<int8_t>(value & 0xFF);
        if (t.type == VELTRONA_INTEGER16) got = static_cast<int16_t>(value & 0xFFFF);
        if (t.type == VELTRONA_UNSIGNED8) got = static_cast<uint8_t>(value & 0xFF);
        if (t.expected == kUnfit) {
            EXPECT_EQ(rc, VELTRONA_ERR_PROTOCOL) << "sub " << int(sub);
            EXPECT_EQ(value, 0x5555) << "sub " << int(sub) << ": the variable is left alone";
        } else {
            EXPECT_EQ(rc, VELTRONA_OK) << "sub " << int(sub);
            EXPECT_EQ(got, t.expected) << "sub " << int(sub);
            EXPECT_EQ(value >> (8 * width), 0x5555 >> (8 * width))
                << "sub " << int(sub) << ": only its width";
        }
        ++sub;
    }
}

}  // namespace
