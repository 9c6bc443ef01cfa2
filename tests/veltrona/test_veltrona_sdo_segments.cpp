// SDO corner cases against the scripted SDO server on the simulated bus: long texts cut to the caller's
// buffer, segment toggles checked both ways, answers that break the protocol, late answers of earlier
// transfers.

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "ScriptedSdoServer.h"
#include "VeltronaTestSupport.h"
#include "tk_log/LOG_Helper.h"

namespace {

constexpr uint8_t kNode = 9;
constexpr int64_t kUnfit = INT64_MIN;

// The scripted server on a port of the simulated bus. A slow node answers each request `answerAfter` late
// (it holds up the bus's delivery meanwhile, as nothing else is on this bus).
class ServerPort {
public:
    ServerPort(std::shared_ptr<canbus::SimBus> bus, vt::ScriptedSdoServer& server,
               std::chrono::milliseconds answerAfter = std::chrono::milliseconds(0))
        : m_bus(bus) {
        m_port = m_bus->attach("scripted", [this, &server, answerAfter](const canbus::Frame& f) {
            const auto answers = server.answer(f);
            if (!answers.empty() && answerAfter.count() > 0) std::this_thread::sleep_for(answerAfter);
            for (const auto& a : answers) m_bus->send(m_port, a);
        });
    }
    ~ServerPort() { m_bus->detach(m_port); }

private:
    std::shared_ptr<canbus::SimBus> m_bus;
    canbus::SimBus::PortId m_port = 0;
};

class SdoSegments : public vt::BusFixture {
protected:
    void SetUp() override {
        BusFixture::SetUp();
        for (int i = 0; i < 150; ++i) m_text += static_cast<char>('A' + i % 26);
        m_server = std::make_unique<vt::ScriptedSdoServer>(kNode, m_text);
        m_port = std::make_unique<ServerPort>(m_bus, *m_server);
        ASSERT_EQ(open(), VELTRONA_OK);
    }
    void TearDown() override {
        BusFixture::TearDown();
        m_port.reset();
        m_server.reset();
    }
    uint32_t lastAbort() {
        uint32_t code = 0;
        EXPECT_EQ(veltrona_getLastSdoAbort(0, kNode, &code), VELTRONA_OK);
        return code;
    }
    // True once the server received an abort with `code` from the client.
    bool serverGotAbort(uint32_t code) {
        return vt::waitFor([&] {
            const auto codes = m_server->abortsReceived();
            return std::find(codes.begin(), codes.end(), code) != codes.end();
        });
    }
    std::string m_text;
    std::unique_ptr<vt::ScriptedSdoServer> m_server;
    std::unique_ptr<ServerPort> m_port;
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

// A text is read only as far as the buffer takes it: an upload that never ends fills a 200-byte buffer in
// the 29 segments its 199 characters need; the node is told that the transfer ends there.
TEST_F(SdoSegments, UploadIsReadNoFurtherThanTheBufferTakes) {
    m_server->setSegments(vt::ScriptedSdoServer::Segments::Endless);
    char b200[200];
    ASSERT_EQ(veltrona_readDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, b200, vt::kT, sizeof b200),
              VELTRONA_OK);
    std::string expected;
    for (size_t i = 0; i < 199; ++i) expected += m_text[i % m_text.size()];
    EXPECT_EQ(std::string(b200), expected);
    EXPECT_EQ(m_server->segmentRequests(), 29);
    EXPECT_TRUE(serverGotAbort(0x05040005u));
    // The node's channel is free: the next read works.
    char b64[64];
    ASSERT_EQ(veltrona_getDeviceName(0, kNode, b64, vt::kT), VELTRONA_OK);
    EXPECT_EQ(std::string(b64), expected.substr(0, 63));
}

// A segment without data that is not the last ends the transfer at once (with it, an upload takes at most
// one segment more than the bytes it may bring).
TEST_F(SdoSegments, ASegmentWithoutDataThatIsNotTheLastEndsTheTransfer) {
    tk_log::Capture log;
    m_server->setSegments(vt::ScriptedSdoServer::Segments::Empty);
    char name[64] = "unchanged";
    EXPECT_EQ(veltrona_getDeviceName(0, kNode, name, vt::kT), VELTRONA_ERR_PROTOCOL);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(m_server->segmentRequests(), 1);
    EXPECT_EQ(lastAbort(), 0x08000000u);
    EXPECT_TRUE(serverGotAbort(0x08000000u));
    EXPECT_TRUE(log.contains("veltrona", 4, "a segment without data after 0 bytes"));
    // The transfer lock was given back: the node can be used again.
    m_server->setSegments(vt::ScriptedSdoServer::Segments::Text);
    EXPECT_EQ(veltrona_getDeviceName(0, kNode, name, vt::kT), VELTRONA_OK);
}

// A server may put fewer than seven bytes in any segment, and an eight-byte number needs two segments:
// every value is read whole.
TEST_F(SdoSegments, ShortSegmentsAndEightByteNumbersAreReadWhole) {
    const std::string name40 = m_text.substr(0, 40);
    const std::string eight("\x01\x02\x03\x04\x05\x06\xF7\x88", 8);
    const struct {
        const char* what;
        std::string value;
        size_t perSegment;
        int32_t type;
    } table[] = {
        {"a 40-byte name in 3-byte segments", name40, 3, VELTRONA_VISIBLE_STRING},
        {"a 40-byte name in 1-byte segments", name40, 1, VELTRONA_VISIBLE_STRING},
        {"UNSIGNED32 in 1-byte segments", eight.substr(0, 4), 1, VELTRONA_UNSIGNED32},
        {"UNSIGNED64 in full segments", eight, 7, VELTRONA_UNSIGNED64},
        {"INTEGER64 in full segments", eight, 7, VELTRONA_INTEGER64},
        {"REAL64 in full segments", eight, 7, VELTRONA_REAL64},
        {"UNSIGNED64 in 1-byte segments", eight, 1, VELTRONA_UNSIGNED64},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.what);
        m_server->setText(t.value, t.perSegment);
        char out[64];
        std::memset(out, 0x55, sizeof out);
        ASSERT_EQ(veltrona_readDirectory(0, kNode, 0x2000, 0, t.type, out, vt::kT, sizeof out), VELTRONA_OK);
        if (t.type == VELTRONA_VISIBLE_STRING)
            EXPECT_EQ(std::string(out), t.value);
        else
            EXPECT_EQ(std::string(out, t.value.size()), t.value);  // little-endian host
        EXPECT_TRUE(m_server->abortsReceived().empty());
    }
}

// A transfer's time is bounded by the exchanges its bytes may take, one per byte: a slow node that puts one
// byte in each segment (each answer well within the time-out, the whole upload several times longer than
// it) is read to the end.
TEST_F(SdoSegments, ASlowNodeWithOneByteSegmentsIsReadToTheEnd) {
    const std::string name = m_text.substr(0, 20);
    m_server->setText(name, 1);
    m_port.reset();
    m_port = std::make_unique<ServerPort>(m_bus, *m_server, std::chrono::milliseconds(250));
    char out[21];
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(veltrona_readDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, out, 750, sizeof out),
              VELTRONA_OK);
    EXPECT_EQ(std::string(out), name);
    EXPECT_EQ(m_server->segmentRequests(), 20);
    EXPECT_TRUE(m_server->abortsReceived().empty());
}

TEST_F(SdoSegments, WrongToggleAbortsAndLeavesTheBufferAlone) {
    tk_log::Capture log;
    m_server->breakToggleAfter(3);
    char buf[64] = "unchanged";
    EXPECT_EQ(veltrona_getDeviceName(0, kNode, buf, vt::kT), VELTRONA_ERR_PROTOCOL);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(lastAbort(), 0x05030000u);
    EXPECT_TRUE(log.contains("veltrona", 4, "toggle"));
}

// The server checks the toggle of every segment request as a CiA 301 server does (it aborts with
// 0x05030000 otherwise), so these pass only when the client alternates it.
TEST_F(SdoSegments, LongTextIsWrittenInSegments) {
    ASSERT_EQ(veltrona_writeDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, m_text.c_str(), vt::kT),
              VELTRONA_OK);
    EXPECT_EQ(m_server->written(), m_text);
    ASSERT_EQ(veltrona_writeDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, "", vt::kT), VELTRONA_OK);
    EXPECT_EQ(m_server->written(), "");
    EXPECT_TRUE(m_server->abortsReceived().empty());
}

// A segmented upload must bring the size it announced: more aborts with 0x06070012 (at the first byte
// too many), fewer with 0x06070013; the buffer is left alone.
TEST_F(SdoSegments, SizeMismatchFailsTheTransferWithItsAbortCode) {
    const struct {
        uint32_t announced;
        int rc;
        uint32_t abort;
    } table[] = {
        {10, VELTRONA_ERR_PROTOCOL, 0x06070012u},
        {149, VELTRONA_ERR_PROTOCOL, 0x06070012u},
        {151, VELTRONA_ERR_PROTOCOL, 0x06070013u},
        {200, VELTRONA_ERR_PROTOCOL, 0x06070013u},
        {150, VELTRONA_OK, 0},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(::testing::Message() << "announced " << t.announced);
        m_server->announce(t.announced);
        char b300[300] = "unchanged";
        EXPECT_EQ(
            veltrona_readDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, b300, vt::kT, sizeof b300),
            t.rc);
        if (t.rc == VELTRONA_OK) {
            EXPECT_EQ(std::string(b300), m_text);
            continue;
        }
        EXPECT_STREQ(b300, "unchanged");
        EXPECT_EQ(lastAbort(), t.abort);
        EXPECT_TRUE(serverGotAbort(t.abort));
    }
}

// Servers may pad a narrow value to four bytes. Without the size, the bytes beyond the type's width are
// not part of the value, whatever they hold. With the size indicated as 4, the value is the type's low
// bytes when the extra bytes are zero padding or the sign's repetition; anything else does not fit.
TEST_F(SdoSegments, PaddedExpeditedAnswersGiveTheTypesLowBytes) {
    const struct {
        std::array<uint8_t, 5> answer;
        int32_t type;
        int64_t expected;  // kUnfit: refused as a protocol error
    } table[] = {
        {{0x42, 0xFD, 0x00, 0x00, 0x00}, VELTRONA_INTEGER8, -3},        // size not indicated, zero padded
        {{0x43, 0xFD, 0x00, 0x00, 0x00}, VELTRONA_INTEGER8, -3},        // size 4, zero padded
        {{0x43, 0xFD, 0xFF, 0xFF, 0xFF}, VELTRONA_INTEGER8, -3},        // size 4, sign repeated
        {{0x4F, 0xFD, 0x00, 0x00, 0x00}, VELTRONA_INTEGER8, -3},        // size 1
        {{0x43, 0xFE, 0xFF, 0x00, 0x00}, VELTRONA_INTEGER16, -2},       // size 4, zero padded
        {{0x42, 0x34, 0x12, 0x00, 0x00}, VELTRONA_INTEGER16, 0x1234},   // positive
        {{0x43, 0xFD, 0x00, 0x00, 0x00}, VELTRONA_UNSIGNED8, 0xFD},     // unsigned
        {{0x43, 0x34, 0x12, 0x00, 0x00}, VELTRONA_UNSIGNED8, kUnfit},   // 0x1234 is no UNSIGNED8
        {{0x43, 0xFD, 0x00, 0xFF, 0x00}, VELTRONA_INTEGER8, kUnfit},    // neither padding nor sign
        {{0x43, 0x7D, 0xFF, 0xFF, 0xFF}, VELTRONA_INTEGER8, kUnfit},    // a positive value with FF
        {{0x43, 0x00, 0x80, 0xFF, 0xFF}, VELTRONA_INTEGER8, kUnfit},    // -32768 is no INTEGER8
        {{0x42, 0x37, 0x06, 0xA5, 0x5A}, VELTRONA_UNSIGNED16, 0x0637},  // size not indicated: the low bytes
        {{0x42, 0xFD, 0x12, 0x34, 0x56}, VELTRONA_INTEGER8, -3},        // size not indicated: the low byte
        {{0x43, 0x37, 0x06, 0xA5, 0x5A}, VELTRONA_UNSIGNED16, kUnfit},  // size 4: the extra bytes must fit
    };
    uint8_t sub = 1;
    for (const auto& t : table) {
        m_server->answerWith(0x2F00, sub, t.answer[0], {t.answer[1], t.answer[2], t.answer[3], t.answer[4]});
        int64_t value = 0x5555;  // an INTEGER8/16 or UNSIGNED8 in the low bytes, little-endian host
        const int rc = veltrona_readDirectory(0, kNode, 0x2F00, sub, t.type, &value, vt::kT);
        const int width = t.type == VELTRONA_INTEGER16 || t.type == VELTRONA_UNSIGNED16 ? 2 : 1;
        int64_t got = 0;
        if (t.type == VELTRONA_INTEGER8) got = static_cast<int8_t>(value & 0xFF);
        if (t.type == VELTRONA_INTEGER16) got = static_cast<int16_t>(value & 0xFFFF);
        if (t.type == VELTRONA_UNSIGNED8) got = static_cast<uint8_t>(value & 0xFF);
        if (t.type == VELTRONA_UNSIGNED16) got = static_cast<uint16_t>(value & 0xFFFF);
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

// An answer must hold what its command byte claims: a short frame is a protocol error (the node is told
// with 0x05040001), never a value made of bytes that were not received. A short frame that holds what it
// claims is read.
TEST_F(SdoSegments, ShortAnswersFailUnlessTheyHoldWhatTheyClaim) {
    const struct {
        const char* what;
        uint8_t command;
        std::vector<uint8_t> tail;  // after the object; the frame's length is 4 + its size
        int32_t type;
        int rc;
        uint32_t value;
    } table[] = {
        {"four expedited bytes claimed, none sent", 0x43, {}, VELTRONA_UNSIGNED32, VELTRONA_ERR_PROTOCOL, 0},
        {"two claimed, one sent", 0x4B, {0x34}, VELTRONA_UNSIGNED16, VELTRONA_ERR_PROTOCOL, 0},
        {"size not indicated: four claimed",
         0x42,
         {0x01, 0x02},
         VELTRONA_UNSIGNED32,
         VELTRONA_ERR_PROTOCOL,
         0},
        {"segmented, size cut", 0x41, {0x10}, VELTRONA_UNSIGNED32, VELTRONA_ERR_PROTOCOL, 0},
        {"abort without its whole code", 0x80, {0x00, 0x00}, VELTRONA_UNSIGNED32, VELTRONA_ERR_PROTOCOL, 0},
        {"one claimed, one sent", 0x4F, {0x7F}, VELTRONA_UNSIGNED8, VELTRONA_OK, 0x7F},
        {"two claimed, two sent", 0x4B, {0x34, 0x12}, VELTRONA_UNSIGNED16, VELTRONA_OK, 0x1234},
    };
    uint8_t sub = 1;
    for (const auto& t : table) {
        SCOPED_TRACE(t.what);
        m_server->answerWith(0x3000, sub, t.command, t.tail);
        uint32_t value = 0xA5A5A5A5u;
        EXPECT_EQ(veltrona_readDirectory(0, kNode, 0x3000, sub, t.type, &value, vt::kT), t.rc);
        if (t.rc == VELTRONA_OK) {
            EXPECT_EQ(value & (t.type == VELTRONA_UNSIGNED8 ? 0xFFu : 0xFFFFu), t.value);
        } else {
            EXPECT_EQ(value, 0xA5A5A5A5u);
            EXPECT_EQ(lastAbort(), 0x05040001u);
        }
        ++sub;
    }
    // A segment that claims seven bytes and holds four.
    m_server->cutSegment(2, 5);
    char name[64] = "unchanged";
    EXPECT_EQ(veltrona_getDeviceName(0, kNode, name, vt::kT), VELTRONA_ERR_PROTOCOL);
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(lastAbort(), 0x05040001u);
    EXPECT_TRUE(serverGotAbort(0x05040001u));
}

// An answer to object A that comes after its time-out names A: the read of B that follows skips it and gets
// B's value, whether it comes before B's own answer or among B's segments, as a value or as an abort.
TEST_F(SdoSegments, LateAnswerOfAnotherObjectIsSkipped) {
    const struct {
        const char* what;
        uint8_t command;  // A's late answer
        std::vector<uint8_t> tail;
        int requestsLater;  // A's answer comes just before the answer to this request after it
        bool textB;         // B: the segmented text, else an expedited UNSIGNED8
    } table[] = {
        {"a value, before B's answer", 0x4F, {0x11}, 1, false},
        {"an abort, before B's answer", 0x80, {0x00, 0x00, 0x02, 0x06}, 1, false},
        {"a value, among B's segments", 0x4F, {0x11}, 2, true},
        {"an abort, among B's segments", 0x80, {0x00, 0x00, 0x02, 0x06}, 2, true},
    };
    uint8_t sub = 1;
    for (const auto& t : table) {
        SCOPED_TRACE(t.what);
        m_server->answerWith(0x2F10, sub, t.command, t.tail);
        m_server->answerLate(0x2F10, sub, t.requestsLater);
        m_server->answerWith(0x2F11, sub, 0x4F, {0x22});
        uint8_t a = 0x55;
        EXPECT_EQ(veltrona_readDirectory(0, kNode, 0x2F10, sub, VELTRONA_UNSIGNED8, &a, 50),
                  VELTRONA_ERR_TIMEOUT);
        EXPECT_EQ(a, 0x55);
        if (t.textB) {
            char b300[300] = "";
            EXPECT_EQ(veltrona_readDirectory(0, kNode, 0x2000, 0, VELTRONA_VISIBLE_STRING, b300, vt::kT,
                                             sizeof b300),
                      VELTRONA_OK);
            EXPECT_EQ(std::string(b300), m_text);
        } else {
            uint8_t b = 0;
            EXPECT_EQ(veltrona_readDirectory(0, kNode, 0x2F11, sub, VELTRONA_UNSIGNED8, &b, vt::kT),
                      VELTRONA_OK);
            EXPECT_EQ(b, 0x22);
        }
        ++sub;
    }
}

}  // namespace
