// The encoder calibration against a simulated drive: one pole pair without a move, four pole pairs with
// three moves, the judgement of the spread, a cancel in every kind of pause, a drive fault and a time-out
// during the move, and the refusals that send nothing. Every run ends with the brake closed and the
// drive disabled. The runs pause briefly (where the learnt angles count, long enough for the simulated
// learning step); the judgement of the spread has a table of its own.
#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "motor/src/calibrationspread.h"
#include "motor/src/imotordebug.h"
#include "onedrive.h"
#include "simdrive/SimDrive.h"
#include "veltrona/veltrona.h"

namespace {

bool waitFor(const std::function<bool()>& cond, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

const char* stageName(CalibrationStage s) {
    switch (s) {
        case CalibrationStage::BeforeCommand:
            return "BeforeCommand";
        case CalibrationStage::AfterCommand:
            return "AfterCommand";
        case CalibrationStage::MoveWait:
            return "MoveWait";
        default:
            return "AfterMove";
    }
}

class Calibration : public OneDriveBus {
protected:
    Calibration() : OneDriveBus(2) {}

    CalibrationRun run(unsigned polePairs, unsigned threshold) {
        CalibrationRun r;
        r.deviceIndex = 0;
        r.nodeId = kNode;
        r.polePairs = polePairs;
        r.threshold = threshold;
        r.pauseMs = kPauseMs;
        return r;
    }

    // Short pauses, for the runs that do not look at the learnt angles (or wait for the learning step).
    static constexpr int kPauseMs = 5;
    // Ten pauses after a learning command outlast the simulated drive's learning step (200 ms) well.
    static constexpr int kLearningPauseMs = 40;

    // Downloads (SDO writes) the drive received to this index since the frame log was last cleared.
    int downloads(uint16_t index) const {
        int count = 0;
        for (const simdrive::LoggedFrame& f : drive->frameLog()) {
            if (f.sent || f.frame.id != 0x600u + kNode) continue;
            if ((f.frame.data[0] & 0xE0) == 0x20 && (f.frame.data[1] | f.frame.data[2] << 8) == index)
                ++count;
        }
        return count;
    }
    int receivedFrames() const {
        int count = 0;
        for (const simdrive::LoggedFrame& f : drive->frameLog())
            if (!f.sent) ++count;
        return count;
    }

    // Brake closed (command and state) and the power stage off.
    void expectSafe() {
        int64_t command = -1, state = -1;
        ASSERT_TRUE(drive->readValue(0x2014, 1, command));
        EXPECT_EQ(command, 0);
        // The brake's state follows the command at the drive's next step.
        EXPECT_TRUE(waitFor([&] { return drive->readValue(0x2014, 2, state) && state == 0; })) << state;
        const simdrive::State s = drive->state();
        EXPECT_TRUE(s == simdrive::State::ReadyToSwitchOn || s == simdrive::State::SwitchOnDisabled ||
                    s == simdrive::State::Fault)
            << simdrive::stateName(s);
    }

    // Lines "第k次学习:angle, [...]:v" of a log, as the v values.
    static QList<int> sectorValues(const QString& log) {
        QList<int> values;
        for (const QString& line : log.split('\n'))
            if (line.startsWith("第")) values << line.section(':', -1).toInt();
        return values;
    }

    IMotorDebug debug{nullptr, nullptr, nullptr};
};

}  // namespace

TEST_F(Calibration, OnePolePairLearnsOnceWithoutAMove) {
    ASSERT_TRUE(drive->writeValue(0x2103, 0, 1));
    const int32_t before = drive->actualPosition();
    drive->clearFrameLog();
    QString log = "earlier text|";
    ASSERT_TRUE(debug.calibrate(run(1, 0), &log)) << log.toStdString();
    const QStringList lines = log.split('\n');
    ASSERT_EQ(lines.size(), 2) << log.toStdString();
    EXPECT_TRUE(lines[0].startsWith("earlier text|第1次学习:"));
    EXPECT_TRUE(lines[0].contains(", [%(65536/极对数)]:"));
    EXPECT_EQ(lines[1], "校准成功!阈值:0,最大误差0");
    EXPECT_EQ(downloads(0x2104), 2);
    EXPECT_EQ(downloads(0x607A), 0);
    EXPECT_NEAR(drive->actualPosition(), before, 50);
    expectSafe();
    EXPECT_FALSE(debug.calibrating());
}

TEST_F(Calibration, FourPolePairsMoveThreeTimesAndSeeOneSectorValue) {
    ASSERT_TRUE(drive->writeValue(0x2103, 0, 4));
    const int32_t before = drive->actualPosition();
    drive->clearFrameLog();
    QString log;
    CalibrationRun r = run(4, 182);
    r.pauseMs = kLearningPauseMs;
    ASSERT_TRUE(debug.calibrate(r, &log)) << log.toStdString();
    const QList<int> values = sectorValues(log);
    ASSERT_EQ(values.size(), 4) << log.toStdString();
    for (int v : values) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 16384);
        EXPECT_LE(std::abs(v - values[0]), 4) << log.toStdString();
    }
    EXPECT_TRUE(log.contains("校准成功!阈值:182,最大误差")) << log.toStdString();
    EXPECT_EQ(downloads(0x2104), 8);
    // Three moves of int(49151.25 / 4) counts each.
    EXPECT_NEAR(drive->actualPosition() - before, 3 * 12287, 3 * 10);
    expectSafe();
}

TEST_F(Calibration, TheSpreadOfTheSectorValuesIsJudgedAgainstTheThreshold) {
    ASSERT_TRUE(drive->writeValue(0x2103, 0, 2));
    struct Case {
        int32_t angle0, angle1;
        unsigned threshold;
        QString verdict;
    };
    const QList<Case> cases = {
        {100, 100 + 32768, 0, "校准成功!阈值:0,最大误差0"},        // a whole sector apart: the same value
        {100, 400 + 32768, 300, "校准成功!阈值:300,最大误差300"},  // exactly the threshold passes
        {100, 400 + 32768, 299, "校准失败!阈值:299,最大误差300"},
        {-1, 32767, 0, "校准成功!阈值:0,最大误差0"},  // taken as unsigned: 0xFFFFFFFF % 32768
    };
    for (const Case& c : cases) {
        CalibrationRun r = run(2, c.threshold);
        int beforeCommand = 0;
        int afterCommand = 0;
        int lastPass = -1;
        r.onPause = [&](int pass, CalibrationStage stage) {
            if (pass != lastPass) {
                beforeCommand = afterCommand = 0;
                lastPass = pass;
            }
            // Marks the angle just before the pass's second command: the drive's learning step overwrites
            // the mark when it ends; once it did, the test's angle replaces the drive's.
            if (stage == CalibrationStage::BeforeCommand && ++beforeCommand == 6) {
                ASSERT_TRUE(drive->writeValue(0x202C, 0, 0x7FFFFFFF));
            }
            if (stage == CalibrationStage::AfterCommand && ++afterCommand == 20) {
                ASSERT_TRUE(waitFor([&] {
                    int64_t v = 0;
                    return drive->readValue(0x202C, 0, v) && v != 0x7FFFFFFF;
                }));
                ASSERT_TRUE(drive->writeValue(0x202C, 0, pass == 0 ? c.angle0 : c.angle1));
            }
        };
        QString log;
        EXPECT_EQ(debug.calibrate(r, &log), c.verdict.startsWith("校准成功")) << log.toStdString();
        EXPECT_TRUE(log.endsWith(c.verdict)) << log.toStdString();
        EXPECT_TRUE(log.startsWith(QStringLiteral("第1次学习:%1, [%(65536/极对数)]:").arg(c.angle0)))
            << log.toStdString();
        expectSafe();
    }
}

TEST(CalibrationSpread, TheSectorValuesSpreadIsJudgedAgainstTheThreshold) {
    struct Case {
        QVector<int32_t> angles;
        unsigned polePairs, threshold;
        QVector<int32_t> sectorValues;
        unsigned spread;
        bool passed;
    };
    const QList<Case> cases = {
        {{1234}, 1, 0, {1234}, 0, true},                       // one pole pair: one pass, no spread
        {{100, 100 + 32768}, 2, 0, {100, 100}, 0, true},       // a whole sector apart: the same value
        {{100, 400 + 32768}, 2, 300, {100, 400}, 300, true},   // exactly the threshold passes
        {{100, 400 + 32768}, 2, 299, {100, 400}, 300, false},  // one above fails
        {{-1, 32767}, 2, 0, {32767, 32767}, 0, true},          // taken as unsigned: 0xFFFFFFFF % 32768
        {{INT32_MIN, 0}, 2, 0, {0, 0}, 0, true},               // 0x80000000 is whole sectors
        {{500, 500 + 16384, 500 + 2 * 16384, 500 + 3 * 16384}, 4, 0, {500, 500, 500, 500}, 0, true},
        {{16383, 0, 8000}, 4, 16382, {16383, 0, 8000}, 16383, false},    // the largest and smallest count
        {{21844, 21845, 65535}, 3, 21843, {21844, 0, 0}, 21844, false},  // 65536 / 3 = 21845
        {{70000, -70000}, 1, 65535, {4464, 61072}, 56608, true},         // one pole pair: modulo 65536
        {{}, 4, 0, {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int32_t>(c.angles.begin(), c.angles.end())) +
                     " pairs " + std::to_string(c.polePairs));
        QVector<int32_t> values;
        for (int32_t angle : c.angles) values << CalibrationSpread::sectorValue(angle, c.polePairs);
        EXPECT_EQ(values, c.sectorValues);
        const CalibrationSpread::Verdict verdict =
            CalibrationSpread::judge(c.angles, c.polePairs, c.threshold);
        EXPECT_EQ(verdict.spread, c.spread);
        EXPECT_EQ(verdict.passed, c.passed);
    }
}

TEST_F(Calibration, ACancelInAnyPauseStopsBeforeTheNextCommand) {
    ASSERT_TRUE(drive->writeValue(0x2103, 0, 2));
    // Slow moves, so that the wait for the move has pauses to cancel in.
    ASSERT_TRUE(drive->writeValue(0x607F, 0, 20000));
    struct Case {
        int pass;
        CalibrationStage stage;
        int occurrence;  // which pause of that stage in that pass
    };
    const QList<Case> cases = {
        {0, CalibrationStage::BeforeCommand, 1}, {0, CalibrationStage::BeforeCommand, 3},
        {0, CalibrationStage::AfterCommand, 1},  {0, CalibrationStage::AfterCommand, 20},
        {0, CalibrationStage::MoveWait, 1},      {0, CalibrationStage::AfterMove, 3},
        {1, CalibrationStage::BeforeCommand, 2}, {1, CalibrationStage::AfterCommand, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(stageName(c.stage)) + " pass " + std::to_string(c.pass) + " #" +
                     std::to_string(c.occurrence));
        std::promise<int> cancel;
        CalibrationRun r = run(2, 182);
        r.cancel = cancel.get_future().share();
        int seen = 0;
        int pausesAfterCancel = 0;
        bool sent = false;
        int commandsAtCancel = -1;
        int32_t positionAtCancel = 0;
        r.onPause = [&](int pass, CalibrationStage stage) {
            if (sent) {
                ++pausesAfterCancel;
                return;
            }
            if (pass == c.pass && stage == c.stage && ++seen == c.occurrence) {
                commandsAtCancel = downloads(0x2104);
                positionAtCancel = drive->actualPosition();
                cancel.set_value(1);
                sent = true;
            }
        };
        drive->clearFrameLog();
        QString log;
        EXPECT_FALSE(debug.calibrate(r, &log));
        ASSERT_TRUE(sent) << log.toStdString();
        EXPECT_TRUE(log.endsWith("校准失败!手动停止!")) << log.toStdString();
        EXPECT_EQ(pausesAfterCancel, 0);
        // Nothing new was started after the cancel: no learning command, no move.
        EXPECT_EQ(downloads(0x2104), commandsAtCancel);
        if (c.stage != CalibrationStage::MoveWait) {
            EXPECT_NEAR(drive->actualPosition(), positionAtCancel, 50);
        }
        expectSafe();
    }
}

TEST_F(Calibration, TheWaitForTheMoveEndsOnADriveFaultOrItsTimeLimit) {
    ASSERT_TRUE(drive->writeValue(0x2103, 0, 2));
    ASSERT_TRUE(drive->writeValue(0x607F, 0, 20000));
    {
        CalibrationRun r = run(2, 182);
        bool faulted = false;
        r.onPause = [&](int, CalibrationStage stage) {
            if (stage == CalibrationStage::MoveWait && !faulted) {
                drive->enterFault(0x8611);
                faulted = true;
            }
        };
        QString log;
        EXPECT_FALSE(debug.calibrate(r, &log));
        EXPECT_TRUE(log.endsWith("校准失败!驱动器故障!")) << log.toStdString();
        expectSafe();
    }
    // Reset the fault, then a move that cannot arrive in time.
    ASSERT_EQ(veltrona_setControlword(0, kNode, 0x80, 1000), 0);
    ASSERT_TRUE(waitFor([&] { return drive->state() != simdrive::State::Fault; }));
    ASSERT_TRUE(drive->writeValue(0x607F, 0, 100));
    CalibrationRun r = run(2, 182);
    r.moveTimeoutMs = 500;
    QString log;
    EXPECT_FALSE(debug.calibrate(r, &log));
    EXPECT_TRUE(log.endsWith("校准失败!运动超时!")) << log.toStdString();
    expectSafe();
}

TEST_F(Calibration, RefusalsSendNothing) {
    std::promise<int> cancelled;
    cancelled.set_value(1);
    struct Case {
        CalibrationRun run;
        QString text;
    };
    CalibrationRun zero = run(0, 182), many = run(21, 182), wide = run(5, 65536), noNode = run(5, 182),
                   early = run(5, 182);
    noNode.nodeId = -1;
    early.cancel = cancelled.get_future().share();
    const QList<Case> cases = {
        {zero, "校准失败!极对数0无效(1到20)!"},
        {many, "校准失败!极对数21无效(1到20)!"},
        {wide, "校准失败!阈值65536无效(0到65535)!"},
        {noNode, "校准失败!请先选择电机!"},
        {early, "校准失败!手动停止!"},
    };
    for (const Case& c : cases) {
        drive->clearFrameLog();
        QString log;
        EXPECT_FALSE(debug.calibrate(c.run, &log));
        EXPECT_EQ(log, c.text);
        EXPECT_EQ(receivedFrames(), 0) << log.toStdString();
    }
}

TEST_F(Calibration, ASecondRunIsRefusedWhileOneRuns) {
    ASSERT_TRUE(drive->writeValue(0x2103, 0, 1));
    std::promise<void> inPause, release;
    std::promise<int> cancel;
    CalibrationRun first = run(1, 182);
    first.cancel = cancel.get_future().share();
    bool told = false;
    first.onPause = [&](int, CalibrationStage) {
        if (told) return;
        told = true;
        inPause.set_value();
        release.get_future().wait();
    };
    QString firstLog;
    auto task = std::async(std::launch::async, [&] { return debug.calibrate(first, &firstLog); });
    inPause.get_future().wait();
    EXPECT_TRUE(debug.calibrating());

    drive->clearFrameLog();
    QString log;
    EXPECT_FALSE(debug.calibrate(run(1, 182), &log));
    EXPECT_EQ(log, "校准失败!校准正在进行!");
    EXPECT_EQ(receivedFrames(), 0);

    cancel.set_value(1);
    release.set_value();
    EXPECT_FALSE(task.get());
    EXPECT_TRUE(firstLog.endsWith("校准失败!手动停止!"));
    EXPECT_FALSE(debug.calibrating());
    expectSafe();
}
