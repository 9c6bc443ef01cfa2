// Segmented SDO corner cases the simulated drive cannot produce (its texts are short and it never breaks
// the protocol): a scripted SDO server on the simulated bus answers uploads of a long text and can send a
// wrong toggle bit.

#include <cstring>
#include <mutex>

#include "VeltronaTestSupport.h"
#include "tk_log/LOG_Helper.h"

namespace {

constexpr uint8_t kNode = 9;

class ScriptedServer {
public:
    ScriptedServer(std::shared_ptr<canbus::SimBus> bus, std::string text)
        : m_bus(bus), m_text(std::move(text)) {
        m_port = m_bus->attach("scripted", [this](const canbus::Frame& f) { onFrame(f); });
    }
    ~ScriptedServer() { m_bus->detach(m_port); }
    void breakToggleAfter(int segments) { m_breakAfter = segments; }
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
        if (cmd == 0x40) {  // initiate upload: segmented, size indicated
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

}  // namespace
