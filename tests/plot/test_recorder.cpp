// The curve recorder: one SQLite file per recording named by its start time, one DOUBLE column per
// object plus "time", rows written in 3 s batches and at the stop, failures that end the recording.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <thread>

#include "curve/src/icurverecord.h"
#include "dbreader.h"
#include "messageboxcatcher.h"

namespace {

const DictIndex kPos(0x6064, 0);
const DictIndex kVel(0x606C, 0);
const DictIndex kMit(0x5008, 1);

class Recorder : public ::testing::Test {
protected:
    // Each test gets a fresh application directory, so recordingFiles sees only the files this
    // test made.
    void SetUp() override { qputenv("TK_APP_DIR", m_appDir.path().toUtf8()); }
    void TearDown() override { qunsetenv("TK_APP_DIR"); }

    // Builds the object-to-value map that appendSample takes. Objects left out become NULL in the
    // row.
    QMap<DictIndex, double> row(std::initializer_list<std::pair<DictIndex, double>> values) {
        QMap<DictIndex, double> m;
        for (const auto& v : values) m.insert(v.first, v.second);
        return m;
    }
    // Waits until the local time names another second than `file` (a new recording gets a new file).
    void waitForNextFileName(const QString& file) {
        // Recording file names hold the start time to the second. The function waits up to 3 s for
        // the clock to move past that second.
        const QString base = QFileInfo(file).completeBaseName();
        ASSERT_TRUE(waitUntil(
            [&] { return QDateTime::currentDateTime().toString("yyyy_MM_dd_hh_mm_ss") != base; }, 3000));
    }

    QTemporaryDir m_appDir;
};

}  // namespace

TEST_F(Recorder, OneFilePerRecordingWithAColumnPerObjectAndNullsForObjectsNotRefreshed) {
    ICurveRecord recorder;
    QSignalSpy state(&recorder, &ICurveRecord::stateChanged);
    EXPECT_FALSE(recorder.isRecording());

    // The columns are fixed at start in the order given. A second start while recording is
    // ignored, so the file keeps three object columns.
    recorder.startRecord({kPos, kVel, kMit});
    EXPECT_TRUE(recorder.isRecording());
    recorder.startRecord({kPos});  // ignored while recording
    // A sample with one object gives NULL in the other two columns. An empty map still writes a
    // row that holds only the time.
    recorder.appendSample(row({{kPos, 1.5}}), 0.25);
    recorder.appendSample({}, 0.5);
    recorder.appendSample(row({{kPos, -2}, {kVel, 3e9}, {kMit, 0.125}}), 0.75);
    recorder.stopRecord();
    EXPECT_FALSE(recorder.isRecording());
    // The state signal fires once on start with true and once on stop with false.
    ASSERT_EQ(state.count(), 2);
    EXPECT_TRUE(state.at(0).at(0).toBool());
    EXPECT_FALSE(state.at(1).at(0).toBool());

    const QStringList files = recordingFiles(m_appDir.path());
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.db$").match(files[0]).hasMatch())
        << files[0].toStdString();
    // Files go into the db folder under the application directory.
    EXPECT_EQ(recorder.recordFile(), m_appDir.path() + "/db/" + files[0]);

    const RecordedTable t = readRecording(recorder.recordFile());
    ASSERT_TRUE(t.opened);
    // The columns in the order given to startRecord.
    EXPECT_EQ(t.columns, QStringList({"0x6064_0x0", "0x606c_0x0", "0x5008_0x1", "time"}));
    // Rows queued when the recording stops belong to it: they are written before the writer ends.
    ASSERT_EQ(t.rows.size(), 3);
    EXPECT_EQ(t.rows[0], QVariantList({1.5, QVariant(), QVariant(), 0.25}));
    EXPECT_EQ(t.rows[1], QVariantList({QVariant(), QVariant(), QVariant(), 0.5}));
    // 3e9 comes back unchanged, because every object column is DOUBLE.
    EXPECT_EQ(t.rows[2], QVariantList({-2.0, 3e9, 0.125, 0.75}));
}

TEST_F(Recorder, NoObjectsGivesATimeOnlyTableAndRowsOutsideARecordingAreRefused) {
    ICurveRecord recorder;
    recorder.appendSample(row({{kPos, 1}}), 0.1);  // idle: refused
    // With no objects, the table has only the time column.
    recorder.startRecord({});
    recorder.appendSample({}, 1.0);
    recorder.appendSample({}, 2.0);
    recorder.stopRecord();
    // Samples taken before the start or after the stop are dropped, which leaves two rows.
    recorder.appendSample(row({{kPos, 1}}), 3.0);  // after the stop: refused

    const RecordedTable t = readRecording(recorder.recordFile());
    EXPECT_EQ(t.columns, QStringList({"time"}));
    ASSERT_EQ(t.rows.size(), 2);
    EXPECT_EQ(t.rows[0], QVariantList({1.0}));
    EXPECT_EQ(t.rows[1], QVariantList({2.0}));
}

TEST_F(Recorder, AValueNamingAnObjectOutsideTheColumnsIsDroppedAndTheRestOfTheBatchKept) {
    ICurveRecord recorder;
    recorder.startRecord({kPos});
    recorder.appendSample(row({{kPos, 1}}), 0.1);
    recorder.appendSample(row({{kPos, 2}, {kVel, 99}}), 0.2);  // the page was rebuilt with other objects
    // A value for an object without a column is dropped while the rest of its row is kept, so a
    // row holding only 0x606C is written as NULL plus its time.
    recorder.appendSample(row({{kVel, 98}}), 0.3);
    recorder.appendSample(row({{kPos, 4}}), 0.4);
    recorder.stopRecord();

    const RecordedTable t = readRecording(recorder.recordFile());
    EXPECT_EQ(t.columns, QStringList({"0x6064_0x0", "time"}));
    ASSERT_EQ(t.rows.size(), 4);
    EXPECT_EQ(t.rows[0], QVariantList({1.0, 0.1}));
    EXPECT_EQ(t.rows[1], QVariantList({2.0, 0.2}));
    EXPECT_EQ(t.rows[2], QVariantList({QVariant(), 0.3}));
    EXPECT_EQ(t.rows[3], QVariantList({4.0, 0.4}));
}

TEST_F(Recorder, RowsAreWrittenEveryCycleWhileRecording) {
    ICurveRecord recorder;
    recorder.startRecord({kPos});
    recorder.appendSample(row({{kPos, 7}}), 0.1);
    // Written by the 3 s cycle, not only at the stop.
    EXPECT_TRUE(waitUntil([&] { return readRecording(recorder.recordFile()).rows.size() == 1; }, 8000));
    EXPECT_TRUE(recorder.isRecording());
    recorder.appendSample(row({{kPos, 8}}), 0.2);
    recorder.stopRecord();
    EXPECT_EQ(readRecording(recorder.recordFile()).rows.size(), 2);
}

TEST_F(Recorder, LaterRecordingsReuseTheConnectionAndEachFileHoldsOnlyItsOwnRows) {
    QString first, second;
    {
        ICurveRecord recorder;
        recorder.startRecord({kPos});
        recorder.appendSample(row({{kPos, 1}}), 1);
        recorder.stopRecord();
        first = recorder.recordFile();
        // Waiting for the next second makes the second recording open its own file instead of
        // appending.
        waitForNextFileName(first);

        recorder.startRecord({kVel});
        recorder.appendSample(row({{kVel, 2}}), 2);
        recorder.stopRecord();
        second = recorder.recordFile();
        EXPECT_NE(first, second);
        // The named database connection outlives a stopped recording and is reused by the next
        // one.
        EXPECT_TRUE(QSqlDatabase::contains(DBSavePlot::ConnectionName));
    }
    // A recorder of its own (another writer thread) takes the connection over.
    ICurveRecord other;
    waitForNextFileName(second);
    other.startRecord({kMit});
    other.appendSample(row({{kMit, 3}}), 3);
    other.stopRecord();

    // Each row is the object value followed by the time, and each file holds only the rows of its
    // own recording.
    EXPECT_EQ(readRecording(first).rows, QVector<QVariantList>({{1.0, 1.0}}));
    EXPECT_EQ(readRecording(second).rows, QVector<QVariantList>({{2.0, 2.0}}));
    const RecordedTable third = readRecording(other.recordFile());
    EXPECT_EQ(third.columns, QStringList({"0x5008_0x1", "time"}));
    EXPECT_EQ(third.rows, QVector<QVariantList>({{3.0, 3.0}}));
}

TEST_F(Recorder, AStartWithinTheSameSecondAppendsToTheSameFile) {
    ICurveRecord recorder;
    QString first;
    // Retry until both starts fall into one second (a start right before a second boundary would not).
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Two starts with the same objects within one second share a file, and the second appends
        // after the first's rows.
        recorder.startRecord({kPos});
        recorder.appendSample(row({{kPos, 1}}), 1);
        recorder.stopRecord();
        first = recorder.recordFile();
        recorder.startRecord({kPos});
        recorder.appendSample(row({{kPos, 2}}), 2);
        recorder.stopRecord();
        if (recorder.recordFile() == first) break;
        // Removes both files before a retry, so a failed attempt leaves nothing behind.
        QFile::remove(first);
        QFile::remove(recorder.recordFile());
    }
    ASSERT_EQ(recorder.recordFile(), first);
    EXPECT_EQ(readRecording(first).rows, QVector<QVariantList>({{1.0, 1.0}, {2.0, 2.0}}));
}

TEST_F(Recorder, ARecordingOfOtherObjectsInTheSameSecondGetsItsOwnFileAndKeepsItsRows) {
    ICurveRecord recorder;
    QString first, second;
    // Retry until both starts fall into one second (a start right before a second boundary would not).
    for (int attempt = 0; attempt < 5; ++attempt) {
        recorder.startRecord({kPos});
        recorder.appendSample(row({{kPos, 1}}), 1);
        recorder.stopRecord();
        first = recorder.recordFile();
        recorder.startRecord({kVel, kMit});
        recorder.appendSample(row({{kVel, 2}, {kMit, 3}}), 2);
        recorder.stopRecord();
        second = recorder.recordFile();
        // Different objects within the same second get the name of the first file with _1
        // appended, so the base name starts with the first's base name.
        if (QFileInfo(second).completeBaseName().startsWith(QFileInfo(first).completeBaseName())) break;
        QFile::remove(first);
        QFile::remove(second);
    }
    // chopped(3) removes ".db": "X.db" becomes "X_1.db".
    ASSERT_EQ(second, first.chopped(3) + "_1.db");
    const RecordedTable a = readRecording(first);
    EXPECT_EQ(a.columns, QStringList({"0x6064_0x0", "time"}));
    EXPECT_EQ(a.rows, QVector<QVariantList>({{1.0, 1.0}}));
    const RecordedTable b = readRecording(second);
    EXPECT_EQ(b.columns, QStringList({"0x606c_0x0", "0x5008_0x1", "time"}));
    EXPECT_EQ(b.rows, QVector<QVariantList>({{2.0, 3.0, 2.0}})) << "no row lost";
}

TEST_F(Recorder, ObjectsWithoutAColumnAreReportedOncePerRecording) {
    ICurveRecord recorder;
    QSignalSpy errors(&recorder, &ICurveRecord::error);
    recorder.reportUnrecorded({kPos, kVel});
    // reportUnrecorded emits nothing while idle, and nothing for objects that already have a
    // column.
    EXPECT_EQ(errors.count(), 0) << "nothing to say while not recording";
    recorder.startRecord({kPos});
    recorder.reportUnrecorded({kPos});
    EXPECT_EQ(errors.count(), 0);
    recorder.reportUnrecorded({kPos, kVel, kMit});
    ASSERT_EQ(errors.count(), 1);
    const QString text = errors.at(0).at(0).toString();
    // Only the objects without a column are named, joined by ", " in the order given.
    EXPECT_TRUE(text.contains("0x606c_0x0, 0x5008_0x1")) << text.toStdString();
    recorder.reportUnrecorded({kPos, kVel, kMit});
    // Each object is reported at most once per recording, and a new recording starts with an empty
    // list.
    EXPECT_EQ(errors.count(), 1) << "each object once";
    recorder.stopRecord();
    recorder.startRecord({kPos});
    recorder.reportUnrecorded({kVel});
    EXPECT_EQ(errors.count(), 2) << "a new recording reports again";
    recorder.stopRecord();
}

TEST_F(Recorder, AFolderThatCannotBeMadeEndsTheRecordingWithAMessage) {
    // A plain file named db stops the folder from being created.
    QFile blocker(m_appDir.path() + "/db");  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ICurveRecord recorder;
    QStringList errors;
    QObject::connect(&recorder, &IManager::error, [&](QString e) { errors << e; });
    QSignalSpy state(&recorder, &ICurveRecord::stateChanged);
    recorder.startRecord({kPos});
    // The start is announced and then ended by the failure, giving two state signals with the
    // second one false.
    ASSERT_TRUE(waitUntil([&] { return state.count() == 2; }, 5000));
    EXPECT_FALSE(state.at(1).at(0).toBool());
    EXPECT_EQ(errors, QStringList({"创建数据库目录失败!,已停止采集"}));
    EXPECT_FALSE(recorder.isRecording());
    recorder.appendSample(row({{kPos, 1}}), 1);
    // Samples after the failure are refused, and stopping an ended recording emits no third
    // signal.
    recorder.stopRecord();  // nothing more to announce
    EXPECT_EQ(state.count(), 2);

    // Once the folder can be made, the next recording works.
    ASSERT_TRUE(QFile::remove(m_appDir.path() + "/db"));
    recorder.startRecord({kPos});
    recorder.appendSample(row({{kPos, 5}}), 5);
    recorder.stopRecord();
    EXPECT_EQ(readRecording(recorder.recordFile()).rows, QVector<QVariantList>({{5.0, 5.0}}));
}

TEST_F(Recorder, AFileThatCannotBeOpenedEndsTheRecordingWithAMessage) {
    // Folders in the place of the files of the next seconds.
    const QDateTime now = QDateTime::currentDateTime();
    // Folders block the file names for the next 5 seconds, so the open fails in whichever second
    // the start lands.
    for (int s = 0; s < 5; ++s)
        ASSERT_TRUE(
            QDir().mkpath(m_appDir.path() + "/db/" + now.addSecs(s).toString("yyyy_MM_dd_hh_mm_ss") + ".db"));

    ICurveRecord recorder;
    QStringList errors;
    QObject::connect(&recorder, &IManager::error, [&](QString e) { errors << e; });
    QSignalSpy state(&recorder, &ICurveRecord::stateChanged);
    recorder.startRecord({kPos});
    ASSERT_TRUE(waitUntil([&] { return state.count() == 2; }, 5000));
    EXPECT_EQ(errors, QStringList({"打开数据库文件失败!,已停止采集"}));
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(Recorder, DeinitEndsTheRecordingAndWritesItsRows) {
    ICurveRecord recorder;
    QSignalSpy state(&recorder, &ICurveRecord::stateChanged);
    recorder.startRecord({kPos});
    recorder.appendSample(row({{kPos, 1}}), 1);
    // deinit stops the recording and writes the queued row, just as stopRecord does.
    recorder.deinit();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(state.count(), 2);
    EXPECT_EQ(readRecording(recorder.recordFile()).rows.size(), 1);
}

// A sampler appends a numbered row as fast as it can while recordings start and stop: every file holds
// an unbroken run of rows taken between its start and its stop, and no row lands in two files.
TEST_F(Recorder, RowsFromAConcurrentSamplerLandInTheRecordingTheyWereTakenIn) {
    ICurveRecord recorder;
    std::atomic<bool> done{false};
    std::atomic<long long> counter{0};
    // Each sample stores its counter value as both the object value and the time. Rows can
    // therefore be checked for gaps and for the window they belong to.
    std::thread sampler([&] {
        while (!done.load()) {
            const long long n = counter.fetch_add(1);
            if (recorder.isRecording()) recorder.appendSample(row({{kPos, double(n)}}), double(n));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    struct Window {
        QString file;
        long long from, to;
    };
    QVector<Window> windows;
    for (int i = 0; i < 2; ++i) {
        // Moving to the next second gives the second recording its own file. Otherwise the
        // same-second rule would append it to the first.
        if (!windows.isEmpty()) waitForNextFileName(windows.last().file);
        const long long from = counter.load();
        recorder.startRecord({kPos});
        QThread::msleep(300);
        recorder.stopRecord();
        // The window stretches from the counter just before start to the counter just after stop.
        // Every row in the file must fall within it.
        windows.append({recorder.recordFile(), from, counter.load()});
    }
    done = true;
    sampler.join();

    for (const Window& w : windows) {
        const RecordedTable t = readRecording(w.file);
        ASSERT_GT(t.rows.size(), 10) << w.file.toStdString();
        for (int r = 0; r < t.rows.size(); ++r) {
            // Column 1 is the time column, which holds the sample counter. Consecutive rows must
            // differ by exactly 1.
            const long long n = t.rows[r][1].toLongLong();
            EXPECT_GE(n, w.from);
            EXPECT_LE(n, w.to);
            if (r > 0) {
                EXPECT_EQ(n, t.rows[r - 1][1].toLongLong() + 1) << "a row was lost";
            }
        }
    }
}
