// The frame callbacks: classification into the log and SDO-abort queues, the frame handler, the cap of
// 20000 frames, and the PDO handler.

#include <gtest/gtest.h>

#include <QList>
#include <atomic>
#include <thread>

#include "device/canframe.h"
#include "device/idevice.h"
#include "device/ihandlepdomsg.h"
#include "device/imsghandle.h"

namespace {

CanMessage message(uint32_t id, std::initializer_list<uint8_t> bytes, bool extended = false,
                   bool rtr = false) {
    CanMessage m{};
    m.id = id;
    m.extended = extended ? 1 : 0;
    m.rtr = rtr ? 1 : 0;
    m.dlc = static_cast<uint8_t>(bytes.size());
    int i = 0;
    for (uint8_t b : bytes) m.data[i++] = b;
    return m;
}

void drain() {
    QList<CanFrame> discard;
    IDevice::takeLogFrames(discard);
    IDevice::takeErrorFrames(discard);
}

struct Recorder : IMsgHandle {
    QList<CanFrame> frames;
    void handle(const CanFrame& frame) override { frames.append(frame); }
};

}  // namespace

TEST(FrameLog, ClassifiesSdoAbortsIntoTheErrorQueue) {
    drain();
    struct Case {
        const char* what;
        CanMessage msg;
        bool abort;
    } cases[] = {
        {"abort reply from node 5", message(0x585, {0x80, 0x00, 0x10, 0x00, 0x02, 0x00, 0x01, 0x06}), true},
        {"abort request to node 5", message(0x605, {0x80, 0x00, 0x10, 0x00, 0, 0, 0, 0}), true},
        {"normal SDO reply", message(0x585, {0x43, 0x00, 0x10, 0x00, 1, 2, 3, 4}), false},
        {"SDO frame without data", message(0x585, {}), false},
        {"0x80 on a PDO", message(0x185, {0x80, 0, 0, 0}), false},
        {"extended MIT answer in the SDO range", message(0x00000585, {0x80, 1, 2, 3, 4, 5, 6, 7}, true),
         false},
        {"extended frame 0x601", message(0x601, {0x80}, true), false},
        {"remote frame", message(0x585, {0x80}, false, true), false},
    };
    for (const Case& c : cases) {
        IDevice::handleCanMessage(&c.msg, false);
        QList<CanFrame> log, err;
        IDevice::takeLogFrames(log);
        IDevice::takeErrorFrames(err);
        EXPECT_EQ(err.size(), c.abort ? 1 : 0) << c.what;
        EXPECT_EQ(log.size(), c.abort ? 0 : 1) << c.what;
    }
}

TEST(FrameLog, FrameFieldsAndClampedLength) {
    drain();
    CanMessage m = message(0x1ABCDEF0, {1, 2, 3, 4, 5, 6, 7, 8}, true);
    m.dlc = 15;  // a broken adapter report: at most 8 bytes are taken
    IDevice::handleCanMessage(&m, true);
    QList<CanFrame> log;
    IDevice::takeLogFrames(log);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].data, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    EXPECT_TRUE(log[0].transmit);
    EXPECT_TRUE(log[0].extended);
    EXPECT_FALSE(log[0].rtr);
    EXPECT_EQ(log[0].id, 0x1ABCDEF0u);
    EXPECT_TRUE(log[0].time.isValid());

    // Two takes in a row: the frames once, then nothing.
    IDevice::takeLogFrames(log);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(CanFrame().time.isValid());
}

TEST(FrameLog, TheQueueKeepsTheNewest20000) {
    drain();
    for (uint32_t i = 0; i < 20001; ++i) {
        CanMessage m = message(0x181, {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)});
        IDevice::handleCanMessage(&m, false);
    }
    QList<CanFrame> log;
    IDevice::takeLogFrames(log);
    ASSERT_EQ(log.size(), IDevice::MaxQueuedFrames);
    auto number = [](const CanFrame& f) {
        return uint8_t(f.data[0]) | uint8_t(f.data[1]) << 8 | uint8_t(f.data[2]) << 16;
    };
    EXPECT_EQ(number(log.first()), 1u);  // frame 0 was dropped
    EXPECT_EQ(number(log.last()), 20000u);
}

TEST(FrameLog, TheHandlerSeesEveryFrameAndIsClearedSafely) {
    drain();
    Recorder recorder;
    IDevice::setMsgHandler(&recorder);
    CanMessage sent = message(0x201, {1, 2});
    CanMessage abort = message(0x581, {0x80, 0, 0, 0, 0, 0, 0, 0});
    IDevice::handleCanMessage(&sent, true);
    IDevice::handleCanMessage(&abort, false);
    IDevice::setMsgHandler(nullptr);
    IDevice::handleCanMessage(&sent, true);
    ASSERT_EQ(recorder.frames.size(), 2);
    EXPECT_TRUE(recorder.frames[0].transmit);
    EXPECT_EQ(recorder.frames[1].id, 0x581u);
    drain();
}

TEST(FrameLog, ConcurrentProducersLoseNothingBelowTheCap) {
    drain();
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t) {
        producers.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 2500; ++i) {
                CanMessage m = message(0x180 + t, {uint8_t(i)});
                IDevice::handleCanMessage(&m, false);
            }
        });
    }
    int taken = 0;
    go = true;
    for (auto& p : producers) {
        while (p.joinable()) {
            QList<CanFrame> log;
            IDevice::takeLogFrames(log);
            taken += log.size();
            p.join();
        }
    }
    QList<CanFrame> rest;
    IDevice::takeLogFrames(rest);
    taken += rest.size();
    EXPECT_EQ(taken, 10000);
}
