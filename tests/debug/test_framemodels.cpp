// The frame log and SDO abort tables: row texts, colours, the 20000-row cap, numbering after a clear,
// the PDO filter and the comma-separated export.
#include <gtest/gtest.h>

#include <QBrush>
#include <QCoreApplication>
#include <QFile>
#include <QRegExp>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "device/idevice.h"
#include "messageboxcatcher.h"
#include "ui/debug/debugwidget.h"
#include "ui/debug/modelforerror.h"
#include "ui/debug/modelforlogging.h"

namespace {

void emitFrame(uint32_t id, std::initializer_list<uint8_t> bytes, bool transmit, bool rtr = false) {
    CanMessage m{};
    m.id = id;
    m.rtr = rtr ? 1 : 0;
    m.dlc = static_cast<uint8_t>(bytes.size());
    int i = 0;
    for (uint8_t b : bytes) m.data[i++] = b;
    IDevice::handleCanMessage(&m, transmit);
}

class FrameModels : public ::testing::Test {
protected:
    void SetUp() override {
        // Start from empty queues.
        QList<CanFrame> drop;
        IDevice::takeLogFrames(drop);
        IDevice::takeErrorFrames(drop);
    }
    std::string cell(const QAbstractItemModel& m, int row, int column) {
        return m.data(m.index(row, column), Qt::DisplayRole).toString().toStdString();
    }
};

}  // namespace

TEST_F(FrameModels, RowsShowEveryFieldAndColourReceivedFrames) {
    ModelForLogging log;
    ModelForError errors;
    EXPECT_EQ(log.columnCount(), 7);
    const QStringList headers = {"No.", "Time", "TR", "rtr", "cobid", "len", "data"};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(log.headerData(c, Qt::Horizontal).toString(), headers.at(c));

    QSignalSpy shown(&log, &IModelForDebug::updateShowData);
    log.poll();
    errors.poll();
    EXPECT_EQ(log.rowCount(), 0);
    EXPECT_EQ(shown.count(), 0) << "an empty poll emits nothing";

    emitFrame(0x601, {0x40, 0x41, 0x60, 0x00}, true);
    emitFrame(0x581, {0x4B, 0x41, 0x60, 0x00, 0x37, 0x02}, false);
    emitFrame(0x701, {}, false, true);
    emitFrame(0x585, {0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x06}, false);  // an SDO abort
    log.poll();
    errors.poll();
    ASSERT_EQ(log.rowCount(), 3);
    EXPECT_EQ(shown.count(), 1);

    EXPECT_EQ(cell(log, 0, 0), "1");
    EXPECT_TRUE(QRegExp("\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d").exactMatch(QString::fromStdString(cell(log, 0, 1))))
        << cell(log, 0, 1);
    EXPECT_EQ(cell(log, 0, 2), "1");
    EXPECT_EQ(cell(log, 0, 4), "0x601");
    EXPECT_EQ(cell(log, 0, 5), "4");
    EXPECT_EQ(cell(log, 0, 6), "40 41 60 00");
    EXPECT_EQ(cell(log, 1, 0), "2");
    EXPECT_EQ(cell(log, 1, 2), "0");
    EXPECT_EQ(cell(log, 1, 6), "4b 41 60 00 37 02");
    EXPECT_EQ(cell(log, 2, 3), "1");
    EXPECT_EQ(cell(log, 2, 5), "0") << "no data";
    EXPECT_EQ(cell(log, 2, 6), "");

    // Received rows are coloured, sent rows are not.
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(log.data(log.index(1, c), Qt::BackgroundRole).value<QBrush>().color(), QColor(19, 57, 44));
        EXPECT_EQ(log.data(log.index(0, c), Qt::BackgroundRole).value<QBrush>().style(), Qt::NoBrush);
    }

    ASSERT_EQ(errors.rowCount(), 1);
    EXPECT_EQ(cell(errors, 0, 4), "0x585");
    EXPECT_EQ(cell(errors, 0, 6), "80 00 10 00 00 00 02 06");
    EXPECT_EQ(cell(errors, 0, 0), "1");
    EXPECT_EQ(errors.data(errors.index(0, 0), Qt::EditRole).toString(), "1");
    EXPECT_EQ(errors.data(errors.index(0, 0), Qt::BackgroundRole).value<QBrush>().style(), Qt::NoBrush);
}

TEST_F(FrameModels, TheLogKeepsTheNewest20000RowsAndAClearRestartsAtZero) {
    ModelForLogging log;
    // Two polls, as the device's own queue keeps at most 20000 frames between two takes.
    for (int i = 0; i < 19999; ++i) emitFrame(0x181, {uint8_t(i)}, false);
    log.poll();
    emitFrame(0x181, {1}, false);
    emitFrame(0x181, {2}, false);
    log.poll();
    ASSERT_EQ(log.rowCount(), 20000);
    EXPECT_EQ(cell(log, 0, 0), "2") << "the oldest row was dropped; numbers stay";
    EXPECT_EQ(cell(log, 19999, 0), "20001");

    log.clearData();
    EXPECT_EQ(log.rowCount(), 0);
    emitFrame(0x80, {}, true);
    emitFrame(0x80, {}, true);
    log.poll();
    ASSERT_EQ(log.rowCount(), 2);
    EXPECT_EQ(cell(log, 0, 0), "0");
    EXPECT_EQ(cell(log, 1, 0), "1");

    ModelForError errors;
    errors.clearData();
    emitFrame(0x5FF, {0x80}, false);
    errors.poll();
    EXPECT_EQ(cell(errors, 0, 0), "0");
}

TEST_F(FrameModels, PollingFollowsStartAndStop) {
    ModelForLogging log;
    EXPECT_FALSE(log.isUpdating());
    log.startUpdate();
    log.startUpdate();
    EXPECT_TRUE(log.isUpdating());
    emitFrame(0x181, {1}, false);
    EXPECT_TRUE(waitUntil([&] { return log.rowCount() == 1; }, 5000));
    log.stopUpdate();
    EXPECT_FALSE(log.isUpdating());
    emitFrame(0x181, {2}, false);
    // Several polling periods pass without the row appearing.
    EXPECT_FALSE(waitUntil([&] { return log.rowCount() != 1; }, 700))
        << "frames wait in the queue while polling is off";
    log.poll();
    EXPECT_EQ(log.rowCount(), 2);
}

TEST_F(FrameModels, PdoFilterAndExportOfTheVisibleRows) {
    ModelForLogging log;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&log);
    proxy.setFilterKeyColumn(4);
    for (uint32_t id : {0x601u, 0x181u, 0x80u, 0x581u, 0x701u, 0x0u, 0x4FFu, 0x500u})
        emitFrame(id, {0x2B}, id != 0x581);
    log.poll();
    ASSERT_EQ(log.rowCount(), 8);

    proxy.setFilterRegExp(QRegExp(DebugWidget::PdoHiddenFilter, Qt::CaseSensitive, QRegExp::RegExp));
    QStringList shown;
    for (int r = 0; r < proxy.rowCount(); ++r) shown << proxy.data(proxy.index(r, 4)).toString();
    EXPECT_EQ(shown, QStringList({"0x601", "0x581", "0x701", "0x500"}));

    QTemporaryDir dir;
    const QString file = dir.filePath("log.csv");
    ASSERT_TRUE(IModelForDebug::writeCsv(&proxy, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.at(0), "No.,Time,TR,rtr,cobid,len,data,");
    for (const QString& line : lines) EXPECT_TRUE(line.endsWith(',')) << line.toStdString();
    EXPECT_TRUE(lines.at(1).contains(",0x601,1,2b,"));

    proxy.setFilterRegExp(QRegExp(QString(), Qt::CaseSensitive, QRegExp::RegExp));
    EXPECT_EQ(proxy.rowCount(), 8) << "clearing the filter shows every row again";

    // A file that cannot be opened: nothing written, no message.
    MessageBoxCatcher boxes;
    EXPECT_FALSE(IModelForDebug::writeCsv(&proxy, dir.filePath("no/such/dir/log.csv")));
    EXPECT_EQ(boxes.count(), 0);
}

namespace {

// How many rows a model ends with, and the numbers of its first and last rows, after polls of the given
// sizes (each poll's frames emitted at once before it).
struct CapCase {
    const char* name;
    bool errorList;
    int capacity;
    std::vector<int> polls;
    bool clearFirst;
    int rows;
    int firstNumber;
    int lastNumber;
};

void emitPoll(bool abort, int count) {
    for (int i = 0; i < count; ++i) {
        if (abort)
            emitFrame(0x581, {0x80, uint8_t(i)}, false);
        else
            emitFrame(0x181, {uint8_t(i)}, i % 2 == 0);
    }
}

}  // namespace

TEST_F(FrameModels, BothTablesKeepTheNewestRowsUpToTheirCap) {
    const CapCase cases[] = {
        {"error list at its cap of 20000", true, IModelForDebug::MaxRows, {20000, 1}, false, 20000, 2, 20001},
        {"log exactly full", false, 5, {3, 2}, false, 5, 1, 5},
        {"one over in the second poll", false, 5, {3, 3}, false, 5, 2, 6},
        {"a poll bigger than the cap keeps its newest", false, 5, {2, 8}, false, 5, 6, 10},
        {"error list: a poll bigger than the cap", true, 4, {9}, false, 4, 6, 9},
        {"after a clear numbering starts at 0", false, 3, {5}, true, 3, 2, 4},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IModelForDebug> model;
        std::function<void()> poll;
        if (c.errorList) {
            auto* m = new ModelForError(nullptr, c.capacity);
            poll = [m] { m->poll(); };
            model.reset(m);
        } else {
            auto* m = new ModelForLogging(nullptr, c.capacity);
            poll = [m] { m->poll(); };
            model.reset(m);
        }
        if (c.clearFirst) model->clearData();
        QSignalSpy shown(model.get(), &IModelForDebug::updateShowData);
        for (int n : c.polls) {
            emitPoll(c.errorList, n);
            poll();
            EXPECT_LE(model->rowCount(), c.capacity);
        }
        EXPECT_EQ(shown.count(), int(c.polls.size()));
        ASSERT_EQ(model->rowCount(), c.rows);
        EXPECT_EQ(cell(*model, 0, 0), std::to_string(c.firstNumber));
        EXPECT_EQ(cell(*model, c.rows - 1, 0), std::to_string(c.lastNumber));
        // Rows stay in frame order: the numbers rise by one from top to bottom.
        for (int r = 1; r < model->rowCount(); ++r)
            ASSERT_EQ(model->data(model->index(r, 0)).toInt(),
                      model->data(model->index(r - 1, 0)).toInt() + 1);
    }
}

namespace {

// The log with its cells counted as views and proxies ask for them.
class CountingLog : public ModelForLogging {
public:
    QVariant data(const QModelIndex& index, int role) const override {
        ++cellReads;
        return ModelForLogging::data(index, role);
    }
    mutable quint64 cellReads = 0;
};

}  // namespace

TEST_F(FrameModels, APollCostsTheSameHoweverManyRowsAreHeld) {
    // The page's set-up: the log behind the PDO filter in a table view that follows the newest row.
    struct Work {
        quint64 ringOperations;
        quint64 cellReads;
        int inserts;
        int removes;
    };
    const int newFrames = 300;
    std::vector<Work> work;
    for (int held : {0, 5000, 19900, 20000}) {
        SCOPED_TRACE(held);
        CountingLog log;
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&log);
        proxy.setFilterKeyColumn(4);
        proxy.setFilterRegExp(QRegExp(DebugWidget::PdoHiddenFilter, Qt::CaseSensitive, QRegExp::RegExp));
        QTableView view;
        view.setModel(&proxy);
        view.resize(600, 400);
        view.show();
        QObject::connect(&log, &IModelForDebug::updateShowData, &view, &QTableView::scrollToBottom);
        for (int done = 0; done < held;) {
            const int n = std::min(held - done, 10000);
            for (int i = 0; i < n; ++i) emitFrame(0x601, {0x40}, true);
            log.poll();
            done += n;
        }
        ASSERT_EQ(log.rowCount(), held);
        QCoreApplication::processEvents();

        for (int i = 0; i < newFrames; ++i) emitFrame(i % 2 ? 0x581 : 0x181, {0x4B, uint8_t(i)}, i % 2 == 0);
        QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&log, &QAbstractItemModel::rowsRemoved);
        const quint64 opsBefore = log.ringOperations();
        const quint64 readsBefore = log.cellReads;
        log.poll();
        work.push_back({log.ringOperations() - opsBefore, log.cellReads - readsBefore, int(inserted.count()),
                        int(removed.count())});
        EXPECT_EQ(inserted.count(), 1) << "the new rows are announced once";
        EXPECT_EQ(removed.count(), held + newFrames > IModelForDebug::MaxRows ? 1 : 0)
            << "the oldest rows go in one step";
        EXPECT_EQ(log.rowCount(), std::min(held + newFrames, IModelForDebug::MaxRows));
        // The dropped rows are the oldest (all 0x601, shown); of the new rows only the 0x581 ones pass.
        const int dropped = std::max(0, held + newFrames - IModelForDebug::MaxRows);
        EXPECT_EQ(proxy.rowCount(), held - dropped + newFrames / 2);
        EXPECT_EQ(proxy.data(proxy.index(proxy.rowCount() - 1, 4)).toString(), "0x581");
    }
    for (const Work& w : work) {
        // One write per new row, at most one drop step; the filter reads each new row's cobid once.
        EXPECT_EQ(w.ringOperations, quint64(newFrames) + quint64(w.removes));
        EXPECT_EQ(w.cellReads, work.front().cellReads);
        EXPECT_LE(w.cellReads, quint64(2 * newFrames));
    }
}
