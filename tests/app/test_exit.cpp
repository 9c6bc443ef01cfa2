// Program end, each in a child process of its own running the real start-up and end against a simulated
// drive: closing the window while a motion runs, while recording, and with a drive that stopped
// answering ends with exit code 0, no crash dump and no message box; the drive is stopped and the
// recording holds every row it took.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "../plot/dbreader.h"
#include "childrun.h"

#ifndef EXIT_CHILD
#error EXIT_CHILD must name the child program
#endif

namespace {

TEST(Exit, ClosingTheWindowEndsCleanlyWithTheDriveStoppedAndEveryRowWritten) {
    for (const QString scenario : {"moving", "recording", "silent"}) {
        SCOPED_TRACE(scenario.toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const ChildResult r = runChild(EXIT_CHILD, {scenario}, dir.path());
        const std::string report = (r.out + r.err.right(3000)).toStdString();
        ASSERT_FALSE(r.crashed) << report;
        EXPECT_EQ(r.exitCode, 0) << report;
        EXPECT_EQ(r.value("started"), "1") << report;
        EXPECT_EQ(r.value("boxes"), "0") << "errors at exit are logged, not shown\n" << report;
        EXPECT_TRUE(QDir(dir.path()).entryList({"CrashDump_*"}).isEmpty());
        if (scenario == "silent") {
            EXPECT_TRUE(r.err.contains("at exit: ")) << "the failed stop is logged\n" << report;
        } else {
            EXPECT_NE(r.value("drive"), "operation enabled") << report;
            EXPECT_EQ(r.value("drive"), "switched on") << report;
        }
        if (scenario == "recording") {
            EXPECT_EQ(r.value("recording"), "0");
            const RecordedTable table = readRecording(r.value("file"));
            ASSERT_TRUE(table.opened) << report;
            ASSERT_EQ(QString::number(table.rows.size()), r.value("rows")) << report;
            // The child's own rows (value i at time i ms) are all there, in order, beside the rows the
            // plot page's sampling added.
            int next = 0;
            for (const QVariantList& row : table.rows) {
                if (row.value(0).isValid() && row.value(0).toDouble() == double(next) &&
                    row.value(1).toDouble() == next * 0.001)
                    ++next;
            }
            EXPECT_EQ(next, 2500);
        }
    }
}

// The application ends while a motion and a recording run, without the program's own end: the managers
// are de-initialised as a last resort when the process exits. That ends cleanly too: the drive stopped
// and every row the recording took in its file.
// Before the recording's first write and after it, with rows queued since; and by std::exit while the
// application still exists.
TEST(Exit, TheLastResortAtProcessExitEndsCleanlyWithTheDriveStoppedAndEveryRowWritten) {
    const QList<QPair<QString, int>> scenarios = {
        {"last-resort", 2500}, {"last-resort-written", 5000}, {"last-resort-exit", 5000}};
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.first.toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const ChildResult r = runChild(EXIT_CHILD, {scenario.first}, dir.path());
        const std::string report = (r.out + r.err.right(3000)).toStdString();
        ASSERT_FALSE(r.crashed) << report;
        EXPECT_EQ(r.exitCode, 0) << report;
        EXPECT_EQ(r.value("started"), "1") << report;
        EXPECT_TRUE(QDir(dir.path()).entryList({"CrashDump_*"}).isEmpty());
        EXPECT_EQ(r.value("end drive"), "switched on") << report;
        EXPECT_EQ(r.value("rows"), QString::number(scenario.second)) << report;
        const RecordedTable table = readRecording(r.value("file"));
        ASSERT_TRUE(table.opened) << report;
        ASSERT_EQ(table.rows.size(), scenario.second) << report;
        for (int i = 0; i < table.rows.size(); ++i) {
            ASSERT_EQ(table.rows[i].value(0).toDouble(), double(i)) << i;
            ASSERT_EQ(table.rows[i].value(1).toDouble(), i * 0.001) << i;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the SQLite driver of the reader wants an application object
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
