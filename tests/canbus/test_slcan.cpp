#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canbus/Slcan.h"

using canbus::Frame;
using namespace canbus::slcan;

TEST(Slcan, EncodeDecodeRoundTripsEveryFrameKind) {
    const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    struct Case {
        Frame frame;
        std::string line;
    } cases[] = {
        {Frame::make(0x123, bytes, 8), "t12381122334455667788\r"},
        {Frame::make(0x000, nullptr, 0), "t0000\r"},
        {Frame::make(0x1ABCDEF0, bytes, 2, true), "T1ABCDEF021122\r"},
        {Frame::remote(0x701, 1), "r7011\r"},
    };
    Frame ext = Frame::remote(0x1FFFFFFF, 0);
    ext.extended = true;
    EXPECT_EQ(encode(ext), "R1FFFFFFF0\r");
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.frame), c.line);
        Frame back;
        ASSERT_TRUE(decodeFrame(c.line.substr(0, c.line.size() - 1), back)) << c.line;
        EXPECT_EQ(back, c.frame) << c.line;
    }
}

TEST(Slcan, DecodeRefusesMalformedLines) {
    Frame f;
    for (const char* bad : {"", "t12", "t1239", "t800", "t1232001", "x1230", "T2000000000", "t12G0",
                            "t123200112", "r12", "t1232001122"}) {
        EXPECT_FALSE(decodeFrame(bad, f)) << bad;
    }
    EXPECT_TRUE(decodeFrame("t12320011ABCD", f));  // with time stamp
    EXPECT_EQ(f.dlc, 2);
    EXPECT_TRUE(decodeFrame("t123200aa", f));  // lower-case hex
    EXPECT_EQ(f.data[1], 0xAA);
}

TEST(Slcan, BitrateCodes) {
    EXPECT_EQ(bitrateCommand(1000), "S8\r");
    EXPECT_EQ(bitrateCommand(10), "S0\r");
    EXPECT_EQ(bitrateCommand(125), "S4\r");
    EXPECT_EQ(bitrateCommand(333), "");
    EXPECT_EQ(bitrateFromCode(6), 500u);
    EXPECT_EQ(bitrateFromCode(9), 0u);
}

TEST(Slcan, ParserToleratesPartialReadsAndMixedTraffic) {
    const std::string stream = "\rt1232AABB\rz\r\aV1013\r\nT000001000\rt12\rr7010\r";
    // Feed the same stream in every split position and one byte at a time: the events never change.
    std::vector<std::vector<Event::Kind>> results;
    for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(7), stream.size()}) {
        Parser p;
        std::vector<Event> ev;
        for (size_t i = 0; i < stream.size(); i += chunk)
            p.feed(stream.data() + i, std::min(chunk, stream.size() - i), ev);
        std::vector<Event::Kind> kinds;
        for (auto& e : ev) kinds.push_back(e.kind);
        results.push_back(kinds);
        ASSERT_EQ(ev.size(), 8u);
        EXPECT_EQ(ev[1].frame.id, 0x123u);
        EXPECT_EQ(ev[1].frame.data[1], 0xBB);
        EXPECT_EQ(ev[4].text, "V1013");
        EXPECT_EQ(ev[5].frame.id, 0x100u);
        EXPECT_TRUE(ev[5].frame.extended);
        EXPECT_TRUE(ev[7].frame.rtr);
    }
    const std::vector<Event::Kind> expected = {Event::Ok,      Event::FrameLine, Event::Ok,
                                               Event::Error,   Event::Text,      Event::FrameLine,
                                               Event::Invalid, Event::FrameLine};
    for (auto& r : results) EXPECT_EQ(r, expected);
}

TEST(Slcan, ParserDropsOverlongLines) {
    Parser p;
    std::vector<Event> ev;
    std::string junk(200, 'A');
    junk += "\rt0000\r";
    p.feed(junk.data(), junk.size(), ev);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, Event::Invalid);
    EXPECT_EQ(ev[1].kind, Event::FrameLine);
}

TEST(Slcan, AdapterAnswersCommands) {
    SlcanAdapter a;
    EXPECT_EQ(a.handle("t1230").reply, "\a");  // closed: nothing goes out
    EXPECT_EQ(a.handle("S6").reply, "\r");
    EXPECT_EQ(a.bitrateKbps(), 500u);
    EXPECT_EQ(a.handle("S9").reply, "\a");
    EXPECT_EQ(a.handle("O").reply, "\r");
    EXPECT_TRUE(a.isOpen());
    EXPECT_EQ(a.handle("S8").reply, "\a");  // not while open
    EXPECT_EQ(a.handle("O").reply, "\a");
    auto tx = a.handle("t12311F");
    EXPECT_TRUE(tx.transmit);
    EXPECT_EQ(tx.reply, "z\r");
    EXPECT_EQ(tx.frame.data[0], 0x1F);
    EXPECT_EQ(a.handle("V").reply, "V1013\r");
    EXPECT_EQ(a.handle("C").reply, "\r");
    EXPECT_FALSE(a.isOpen());
    EXPECT_FALSE(a.handle("t1230").transmit);
    EXPECT_EQ(a.handle("?").reply, "\a");
}
