// The SocketCAN status on its own, fed error frames on a clock the test moves: news (a state, event or bus
// error seen for the first time, or after a quiet second) is told at once, a flapping state, repeats and
// events are counted and told in one line a second or before the next news, and however the frames come
// the log gets a few lines a second that account for every frame.

#include <gtest/gtest.h>
#include <linux/can.h>
#include <linux/can/error.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SocketCanStatus.h"
#include "StatusLines.h"
#include "tk_log/LOG_Helper.h"

#ifndef CAN_ERR_CNT
#define CAN_ERR_CNT 0x00000200U
#endif

namespace {

using veltrona::SocketCanStatus;
using Clock = SocketCanStatus::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const std::string kName = "socketcan:can0";

// A status whose clock the test sets.
class StatusOnAClock {
public:
    void at(microseconds t) { m_now = m_t0 + t; }
    Clock::duration elapsed() const { return m_now - m_t0; }
    void frame(uint32_t classes, uint8_t crtl = 0, uint8_t txErrors = 0, uint8_t rxErrors = 0) {
        const uint8_t data[8] = {0, crtl, 0, 0, 0, 0, txErrors, rxErrors};
        status.onErrorFrame(CAN_ERR_FLAG | classes, data);
    }

private:
    const Clock::time_point m_t0 = Clock::now();
    Clock::time_point m_now = m_t0;

public:
    SocketCanStatus status{kName, "can0", [this] { return m_now; }};
};

// A day of a bad bus, step by step: which lines each step writes (level, a part of the text), in order.
TEST(SocketCanStatusLines, NewsIsToldAtOnceTheRestCountedAndToldInOrder) {
    tk_log::Capture log;
    StatusOnAClock s;
    const auto crtl = [&](uint8_t problems) { return [&s, problems] { s.frame(CAN_ERR_CRTL, problems); }; };
    const auto frame = [&](uint32_t classes) { return [&s, classes] { s.frame(classes); }; };
    const auto tick = [&] { s.status.tick(); };
    const auto refused = [&](bool told) { return [&s, told] { EXPECT_EQ(s.status.refused(), told); }; };
    const struct {
        int ms;
        std::function<void()> event;
        std::vector<std::pair<int, std::string>> lines;
    } steps[] = {
        // Two states, told at once; then they flap: counted.
        {0, crtl(CAN_ERR_CRTL_TX_WARNING), {{3, "controller error-warning (tx)"}}},
        {10, crtl(CAN_ERR_CRTL_ACTIVE), {{3, "controller error-active"}}},
        {20, crtl(CAN_ERR_CRTL_TX_WARNING), {}},
        {30, crtl(CAN_ERR_CRTL_ACTIVE), {}},
        {40, crtl(CAN_ERR_CRTL_TX_WARNING), {}},
        // A state not seen before: what was counted first, then the news.
        {50,
         crtl(CAN_ERR_CRTL_TX_PASSIVE | CAN_ERR_CRTL_RX_WARNING),
         {{3,
           "since the last report: error-active 1 time; error-warning (tx) 2 times; controller now "
           "error-warning (tx)"},
          {3, "controller error-passive (tx), error-warning (rx)"}}},
        {60, crtl(CAN_ERR_CRTL_TX_WARNING), {}},
        // The overflows are events: the first told at once, the rest counted, also beside a state.
        {70,
         crtl(CAN_ERR_CRTL_RX_OVERFLOW),
         {{3, "since the last report: error-warning (tx) 1 time; controller now error-warning (tx)"},
          {3, "controller rx-overflow (received frames lost)"}}},
        {80, crtl(CAN_ERR_CRTL_RX_OVERFLOW), {}},
        {90, crtl(CAN_ERR_CRTL_TX_WARNING | CAN_ERR_CRTL_RX_OVERFLOW), {}},
        // The end of the flood: the counts are told a second after the first of them.
        {1079, tick, {}},
        {1080,
         tick,
         {{3,
           "since the last report: error-warning (tx) 1 time; rx-overflow (received frames lost) 2 times; "
           "controller now error-warning (tx)"}}},
        {1500, tick, {}},
        // A state back after a quiet second is news again; its repeats are counted.
        {3000, crtl(CAN_ERR_CRTL_ACTIVE), {{3, "controller error-active"}}},
        {3100, crtl(CAN_ERR_CRTL_ACTIVE), {}},
        // Bus-off: told at once, and the first frame refused.
        {3200,
         [&] { s.frame(CAN_ERR_BUSOFF | CAN_ERR_CNT, 0, 255, 0); },
         {{3, "since the last report: error-active 1 time; controller now error-active"},
          {4, "bus-off, error counters tx 255 rx 0: the controller left the bus"}}},
        {3210, refused(true), {}},
        {3220, refused(false), {}},
        {3300,
         frame(CAN_ERR_RESTARTED),
         {{3, "restarted: the controller is back on the bus"}, {3, "the bus takes frames again (2 refused"}}},
        // Bus-off again within the second: counted, and so are the way back and the frame refused.
        {3400, frame(CAN_ERR_BUSOFF), {}},
        {3410, refused(false), {}},
        {3500, frame(CAN_ERR_RESTARTED), {}},
        {4400,
         tick,
         {{4,
           "since the last report: bus-off 1 time; restarted 1 time; the bus took frames again 1 time (1 "
           "frame refused meanwhile); controller now error-active"}}},
        // After a quiet second bus-off is told again, and so is the first frame refused.
        {6000, frame(CAN_ERR_BUSOFF), {{4, "bus-off: the controller left the bus"}}},
        {6010, refused(true), {}},
        // Bus errors: the first at once, the rest with all their classes.
        {7000, frame(CAN_ERR_PROT), {{3, "bus errors (protocol violation)"}}},
        {7001, frame(CAN_ERR_ACK), {}},
        {7002, frame(CAN_ERR_PROT | CAN_ERR_BUSERROR), {}},
        {7500,
         frame(CAN_ERR_TX_TIMEOUT),
         {{3,
           "since the last report: bus errors (protocol violation, no ACK, bus error) 2 times; controller "
           "now bus-off"},
          {3, "tx timeout: the adapter did not get a frame out in time"}}},
        {7600, frame(CAN_ERR_CRTL), {{3, "controller unspecified problem"}}},
        {7700, frame(CAN_ERR_TX_TIMEOUT), {}},
        // The adapter closes: what was counted is told.
        {7800, [&] { s.status.flush(); }, {{3, "since the last report: tx timeout 1 time"}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ms);
        const size_t before = log.records().size();
        s.at(milliseconds(step.ms));
        step.event();
        const auto records = log.records();
        ASSERT_EQ(records.size() - before, step.lines.size());
        for (size_t i = 0; i < step.lines.size(); ++i) {
            const auto& r = records[before + i];
            EXPECT_EQ(r.level, step.lines[i].first) << r.message;
            EXPECT_EQ(r.message.find(kName + ": " + step.lines[i].second), 0u)
                << r.message << "\n  expected to start with: " << step.lines[i].second;
        }
    }
}

// One kind of error frame: its CAN_ERR_* classes, data[1], and what the log calls what it tells.
struct ErrorFrame {
    uint32_t classes;
    uint8_t crtl;
    std::vector<std::string> kinds;
};

// 100,000 error frames of a pattern, 100 us apart, some with quiet seconds between bursts, then a second
// of quiet: no second of the log gets more than a couple of lines for each kind of news in it (one line at
// once for each, one line of counts before it, one more line of counts), each kind's frames are all told
// or counted, and all of it in a few lines.
TEST(SocketCanStatusLines, FloodsOfAnyPatternGiveAFewLinesThatAccountForEveryFrame) {
    const ErrorFrame warningTx{CAN_ERR_CRTL, CAN_ERR_CRTL_TX_WARNING, {"error-warning (tx)"}};
    const ErrorFrame warningRxTx{
        CAN_ERR_CRTL, CAN_ERR_CRTL_TX_WARNING | CAN_ERR_CRTL_RX_WARNING, {"error-warning (rx, tx)"}};
    const ErrorFrame active{CAN_ERR_CRTL, CAN_ERR_CRTL_ACTIVE, {"error-active"}};
    const ErrorFrame passiveRx{CAN_ERR_CRTL, CAN_ERR_CRTL_RX_PASSIVE, {"error-passive (rx)"}};
    const ErrorFrame passiveTxWarningRx{CAN_ERR_CRTL,
                                        CAN_ERR_CRTL_TX_PASSIVE | CAN_ERR_CRTL_RX_WARNING,
                                        {"error-passive (tx), error-warning (rx)"}};
    const ErrorFrame rxOverflow{
        CAN_ERR_CRTL, CAN_ERR_CRTL_RX_OVERFLOW, {"rx-overflow (received frames lost)"}};
    const ErrorFrame txOverflow{CAN_ERR_CRTL, CAN_ERR_CRTL_TX_OVERFLOW, {"tx-overflow"}};
    const ErrorFrame warningTxRxOverflow{CAN_ERR_CRTL,
                                         CAN_ERR_CRTL_TX_WARNING | CAN_ERR_CRTL_RX_OVERFLOW,
                                         {"error-warning (tx)", "rx-overflow (received frames lost)"}};
    const ErrorFrame warningTxTxOverflow{CAN_ERR_CRTL,
                                         CAN_ERR_CRTL_TX_WARNING | CAN_ERR_CRTL_TX_OVERFLOW,
                                         {"error-warning (tx)", "tx-overflow"}};
    const ErrorFrame unspecified{CAN_ERR_CRTL, 0, {"unspecified problem"}};
    const ErrorFrame busOff{CAN_ERR_BUSOFF, 0, {"bus-off"}};
    const ErrorFrame restarted{CAN_ERR_RESTARTED, 0, {"restarted"}};
    const ErrorFrame txTimeout{CAN_ERR_TX_TIMEOUT, 0, {"tx timeout"}};
    const ErrorFrame protocol{CAN_ERR_PROT | CAN_ERR_BUSERROR, 0, {"bus errors"}};
    const ErrorFrame noAck{CAN_ERR_ACK, 0, {"bus errors"}};
    const std::vector<ErrorFrame> every{warningTx,           warningRxTx, active,     passiveRx,
                                        passiveTxWarningRx,  rxOverflow,  txOverflow, warningTxRxOverflow,
                                        warningTxTxOverflow, unspecified, busOff,     restarted,
                                        txTimeout,           protocol,    noAck};
    const struct {
        const char* what;
        std::vector<ErrorFrame> frames;  // in turn, or at random
        bool random;
        int burst;  // frames between quiet seconds; 0: none
    } patterns[] = {
        {"error-warning and back", {warningTx, active}, false, 0},
        {"tx warning and tx+rx warning", {warningTx, warningRxTx}, false, 0},
        {"overflow bits alternating", {rxOverflow, txOverflow}, false, 0},
        {"a state with overflow bits alternating", {warningTxRxOverflow, warningTxTxOverflow}, false, 0},
        {"bus-off and restarted", {busOff, restarted}, false, 0},
        {"three states in turn with bursts", {warningTx, passiveRx, active}, false, 7000},
        {"every kind at random", every, true, 0},
        {"every kind at random with bursts", every, true, 3000},
    };
    for (const auto& p : patterns) {
        SCOPED_TRACE(p.what);
        tk_log::Capture log;
        StatusOnAClock s;
        std::mt19937 random(7);
        std::map<std::string, uint64_t> sent;
        std::vector<size_t> linesBySecond(1, 0);
        size_t linesBefore = 0;
        microseconds t(0);
        const auto to = [&](microseconds next) {
            // Closes the seconds passed, with the lines written in each.
            while (next >= microseconds(std::chrono::seconds(linesBySecond.size()))) {
                const size_t lines = log.records().size();
                linesBySecond.back() = lines - linesBefore;
                linesBefore = lines;
                linesBySecond.push_back(0);
            }
            t = next;
            s.at(t);
        };
        for (int i = 0; i < 100000; ++i) {
            if (p.burst && i > 0 && i % p.burst == 0) to(t + std::chrono::seconds(2));
            to(t + microseconds(100));
            const ErrorFrame& f =
                p.random ? p.frames[random() % p.frames.size()] : p.frames[i % p.frames.size()];
            s.frame(f.classes, f.crtl);
            for (const auto& kind : f.kinds) ++sent[kind];
        }
        to(t + std::chrono::seconds(1));
        s.status.tick();
        to(t + std::chrono::seconds(1));

        // The kinds of news the pattern can bring: its own, and the bus taking frames again after bus-off.
        std::set<std::string> kinds;
        for (const auto& f : p.frames) kinds.insert(f.kinds.begin(), f.kinds.end());
        if (kinds.count("restarted")) kinds.insert("the bus took frames again");
        for (size_t second = 0; second < linesBySecond.size(); ++second)
            EXPECT_LE(linesBySecond[second], 2 * kinds.size() + 1) << "second " << second;

        const auto told = vt::statusCounts(log.records(), kName);
        const size_t bursts = p.burst ? 100000 / p.burst : 1;
        EXPECT_LE(told.lines, 2 * kinds.size() * bursts + linesBySecond.size())
            << "seconds " << linesBySecond.size();
        for (const auto& kind : sent)
            EXPECT_EQ(told.byKind.count(kind.first) ? told.byKind.at(kind.first) : 0u, kind.second)
                << kind.first;
        for (const auto& kind : told.byKind) EXPECT_TRUE(kinds.count(kind.first)) << kind.first;
    }
}

// Error frames of any bits at all, at random times: still a few lines a second.
TEST(SocketCanStatusLines, RandomBitsGiveAFewLinesASecond) {
    tk_log::Capture log;
    StatusOnAClock s;
    std::mt19937 random(11);
    const uint32_t classes = CAN_ERR_TX_TIMEOUT | CAN_ERR_LOSTARB | CAN_ERR_CRTL | CAN_ERR_PROT |
                             CAN_ERR_TRX | CAN_ERR_ACK | CAN_ERR_BUSOFF | CAN_ERR_BUSERROR |
                             CAN_ERR_RESTARTED | CAN_ERR_CNT;
    microseconds t(0);
    int second = 0;
    size_t linesBefore = 0;
    for (int i = 0; i < 100000; ++i) {
        t += microseconds(random() % 400);
        if (t >= std::chrono::seconds(second + 1)) {
            const size_t lines = log.records().size();
            // At most one line at once and one line of counts for each of 9 states, 3 controller events,
            // bus-off, restarted, tx timeout, bus errors and the way back, and one line of counts more.
            EXPECT_LE(lines - linesBefore, 2u * 17 + 1) << "second " << second;
            linesBefore = lines;
            ++second;
        }
        s.at(t);
        s.frame(static_cast<uint32_t>(random()) & classes, static_cast<uint8_t>(random()),
                static_cast<uint8_t>(random()), static_cast<uint8_t>(random()));
    }
    EXPECT_LE(log.records().size(), 2u * 17 + static_cast<size_t>(second) + 2);
}

}  // namespace
