// The plot page on the application core with a simulated drive: graphs and rows from the working mode's
// PDO map, points flowing into the graphs, row settings, pause, recording, NMT buttons and the clean-up.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <memory>

#include "canbus/SimBus.h"
#include "curve/src/icurverecord.h"
#include "dbreader.h"
#include "device/idevice.h"
#include "device/ishowitemmanager.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "simdrive/SimDrive.h"
#include "ui/debug/sdometatypes.h"
#include "ui/plot/icustomplot.h"
#include "ui/plot/iplotitem.h"
#include "ui/plot/pdoconfigdialog.h"
#include "ui/plot/pdoconfigitem.h"
#include "ui/plot/pdoconfigitemmodel.h"
#include "ui/plot/plotwidget.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/pdoconfig.h"

namespace {

// Object keys shared by the tests: kPos is the row that SetUp stores as unticked, and kStatus is a
// row that stays visible.
const DictIndex kPos(0x6064, 0);
const DictIndex kStatus(0x6041, 0);

// One application core for the whole test program, with node 5 on a simulated bus.
class PageEnv : public ::testing::Environment {
public:
    // Runs once, before any test. Every test shares the core and the simulated drive made here, so
    // a test that changes the working mode, the current node or a stored setting has to put it
    // back.
    void SetUp() override {
        // The temporary directory stays alive as a member until the program ends. The core reads
        // TK_APP_DIR from the environment, so its settings and recordings land in a directory that
        // starts empty.
        dir = std::make_unique<QTemporaryDir>();
        ::setenv("TK_APP_DIR", dir->path().toUtf8().constData(), 1);
        // The process id goes into the bus name so that two test programs running at once never
        // share one simulated bus.
        const std::string bus = "plot-page-" + std::to_string(::getpid());
        ::setenv("VELTRONA_BUS", ("simbus:" + bus).c_str(), 1);
        // Node 5 must match the id that connect() passes to setCurrentId.
        drive = std::make_unique<simdrive::SimDrive>(canbus::SimBus::get(bus), 5);
        // The bus variable must be set before init(), because the core finds its bus through the
        // environment.
        ASSERT_TRUE(ControlManager::instance().init());
        IConfig* config = ControlManager::instance().config();
        config->setValue(ConfigKey::PdoSamplingPeriod, 5);
        config->setValue(ConfigKey::PdoTrigerWay, 1);
        config->setValue(ConfigKey::PlotFlushInterval, 50);
        // A retention of 30 s is the span that the first test reads back through
        // retentionSeconds() and as the x-axis range [0, 30].
        config->setValue(ConfigKey::PlotRetentionTime, 30);
        // Stores the 0x6064:0 row as unticked, so the first test sees one hidden graph. In
        // decimal, 0x6064 is 24676, which is why the tests read and reset the setting under the
        // key "PLOT/24676_0".
        config->setValue(ConfigKey::PlotItemPattern.arg(0x6064).arg(0), false);
    }
    void TearDown() override {
        // The device is closed while the drive still exists; only after that is the drive
        // released.
        ControlManager::instance().device()->close();
        drive.reset();
    }
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<simdrive::SimDrive> drive;
};
// Set in main before the tests run. Tests reach the simulated drive through it to read object
// values and NMT state.
PageEnv* g_env = nullptr;

class Page : public ::testing::Test {
protected:
    // Every fixture refers to the same singleton, so device state carries over from one test to
    // the next.
    ControlManager& core = ControlManager::instance();

    // Opens the device only when it is closed, because an earlier test usually leaves it
    // connected. The function then selects node 5 and returns false if the device does not reach
    // Connected within 15 s.
    bool connect() {
        IDevice* device = core.device();
        if (device->stateId() == IDeviceState::Close) {
            DeviceParams params;
            params.deviceType = 11;
            params.baudRate = 1000;
            if (!device->open(params)) return false;
        }
        core.motorManager()->setCurrentId(5);
        return waitUntil([&] { return device->stateId() == IDeviceState::Connected; }, 15000);
    }
    // The position in the key order of curves() is used as the index for both graph() and items().
    // The tests rely on all three sharing one order. The function returns -1 when the key is not
    // plotted.
    int rowOf(PlotWidget& page, const DictIndex& key) { return page.curves().keys().indexOf(key); }
};

}  // namespace

TEST_F(Page, RebuildsGraphsAndRowsFromThePdoMapAndMovesPointsIntoThem) {
    PlotWidget page;
    // Before any connection there are no graphs and no flush timer; the timer id only becomes
    // nonzero after connecting.
    EXPECT_EQ(page.plot()->graphCount(), 0);
    EXPECT_EQ(page.flushTimerId(), 0);
    EXPECT_EQ(page.findChild<QToolButton*>("btnPause")->text(), "暂停");
    // The PDO-configuration button is hidden in the default mode. The last test shows that it
    // becomes visible only in Custom mode.
    EXPECT_FALSE(page.findChild<QPushButton*>("btnPDOConfig")->isVisibleTo(&page));
    EXPECT_TRUE(page.plot()->cursorVisible()) << "\"Plot/Cursor\" defaults to shown";

    ASSERT_TRUE(connect());
    EXPECT_NE(page.flushTimerId(), 0);
    EXPECT_EQ(page.retentionSeconds(), 30);
    // Master mode: 0x6064, 0x606C | 0x6077, 0x6062, 0x6041 | 0x6079, 0x603F | 0x277A | 0x607A, 0x60FF,
    // 0x6071.
    ASSERT_EQ(page.curves().size(), 11);
    // Each curve gets exactly one graph and one row.
    ASSERT_EQ(page.plot()->graphCount(), 11);
    ASSERT_EQ(page.items().size(), 11);
    const int pos = rowOf(page, kPos);
    const int status = rowOf(page, kStatus);
    EXPECT_EQ(page.plot()->graph(status)->name(), "[状态字]");
    EXPECT_EQ(page.items()[status]->checkBox()->text(), "状态字\n6041:0");
    // A row and its graph share one colour.
    EXPECT_EQ(page.items()[status]->color(), page.plot()->graph(status)->pen().color());
    // "PLOT/24676_0" is false: row unticked, graph hidden.
    EXPECT_FALSE(page.items()[pos]->checkBox()->isChecked());
    EXPECT_FALSE(page.plot()->graph(pos)->visible());
    EXPECT_TRUE(page.plot()->graph(status)->visible());

    // Waits for more than 5 points, so that real PDO traffic has reached the graph before the axis
    // is checked.
    ASSERT_TRUE(waitUntil([&] { return page.plot()->graph(status)->data()->size() > 5; }, 10000));
    // With elapsed time still below the 30 s span, the axis stays anchored at [0, 30] and does not
    // scroll.
    EXPECT_EQ(page.plot()->xAxis->range().lower, 0.0) << "now below the span: the axis shows [0, span]";
    EXPECT_EQ(page.plot()->xAxis->range().upper, 30.0);
    // The 300 ms item refresh shows the statusword.
    int64_t sw = -1;
    // The label is compared with the value read straight from the drive, so the row has to show
    // the raw statusword as a decimal number.
    ASSERT_TRUE(g_env->drive->readValue(0x6041, 0, sw));
    EXPECT_TRUE(
        waitUntil([&] { return page.items()[status]->label()->text() == QString::number(sw); }, 5000));

    // A picture of the page for a person to look at, when asked for.
    const QString shots = QString::fromLocal8Bit(qgetenv("TK_UI_SCREENSHOTS"));
    // The screenshot is taken only when TK_UI_SCREENSHOTS names a folder; the folder is created if
    // it is missing.
    if (!shots.isEmpty()) {
        page.resize(1400, 820);
        page.findChild<QCheckBox*>("cbxCursor")->setChecked(true);
        QDir().mkpath(shots);
        page.grab().save(shots + "/plot_page.png");
    }

    // Ticking a row stores its setting and shows its graph.
    page.items()[pos]->checkBox()->setChecked(true);
    EXPECT_TRUE(page.plot()->graph(pos)->visible());
    EXPECT_TRUE(core.config()->value("PLOT/24676_0").toBool());
    // Puts the stored setting back to false, because the settings outlive this test and other
    // tests expect the row unticked.
    core.config()->setValue("PLOT/24676_0", false);

    // "反选" unticks all rows and "全选"; "全选" ticks them all and unticks "反选".
    page.findChild<QCheckBox*>("cbxUncheckAll")->setChecked(true);
    // The two select-all boxes are mutually exclusive. Ticking one unticks the other and sets
    // every row to match it.
    for (IPlotItem* item : page.items()) EXPECT_FALSE(item->checkBox()->isChecked());
    EXPECT_FALSE(page.findChild<QCheckBox*>("cbxCheckAll")->isChecked());
    page.findChild<QCheckBox*>("cbxCheckAll")->setChecked(true);
    for (IPlotItem* item : page.items()) EXPECT_TRUE(item->checkBox()->isChecked());
    EXPECT_FALSE(page.findChild<QCheckBox*>("cbxUncheckAll")->isChecked());
    // Unticking the tick-all box by hand does not change the rows; only ticking either box changes
    // them.
    page.findChild<QCheckBox*>("cbxCheckAll")->setChecked(false);  // by hand: nothing else changes
    for (IPlotItem* item : page.items()) EXPECT_TRUE(item->checkBox()->isChecked());
    core.config()->setValue("PLOT/24676_0", false);
}

TEST_F(Page, PauseCollectsAsideAndResumeMergesThePoints) {
    PlotWidget page;
    ASSERT_TRUE(connect());
    // Applying the PDO configuration rebuilds the page's curves from the current map.
    core.workingModeManager()->applyPdoConfig();  // a rebuild for this page
    const int status = rowOf(page, kStatus);
    ASSERT_GE(status, 0);
    ASSERT_TRUE(waitUntil([&] { return page.plot()->graph(status)->data()->size() > 2; }, 10000));

    // The test calls the slot directly instead of clicking. The button text switches to the resume
    // label and the pause flag is set.
    page.on_btnPause_clicked();
    EXPECT_TRUE(page.paused());
    EXPECT_EQ(page.findChild<QToolButton*>("btnPause")->text(), "继续");
    const int frozen = page.plot()->graph(status)->data()->size();
    const QCPRange view = page.plot()->xAxis->range();
    // While paused, new points collect in the curve's pending buffer. The graph data and the x
    // range stay frozen.
    ASSERT_TRUE(waitUntil([&] { return page.curves()[kStatus].pending->size() > 5; }, 10000));
    EXPECT_EQ(page.plot()->graph(status)->data()->size(), frozen);
    EXPECT_EQ(page.plot()->xAxis->range(), view);

    const int pending = page.curves()[kStatus].pending->size();
    page.on_btnPause_clicked();
    EXPECT_FALSE(page.paused());
    // On resume the pending points are merged into the graph and the buffer is emptied. The check
    // uses "at least" because more points can arrive during the merge.
    EXPECT_GE(page.plot()->graph(status)->data()->size(), frozen + pending);
    EXPECT_TRUE(page.curves()[kStatus].pending->isEmpty());
}

TEST_F(Page, PointsMoveAtEveryTickWhileTheCanvasDrawsOnlyWhenShown) {
    PlotWidget page;
    ASSERT_TRUE(connect());
    core.workingModeManager()->applyPdoConfig();
    const int status = rowOf(page, kStatus);
    ASSERT_GE(status, 0);
    ASSERT_TRUE(waitUntil([&] { return page.plot()->graph(status)->data()->size() > 2; }, 10000));

    // Another page is showing: the graphs fill and the time axis moves, nothing is drawn.
    int replots = 0;
    // Counts every real repaint of the canvas. The page has not been shown yet, so none should
    // happen.
    QObject::connect(page.plot(), &QCustomPlot::afterReplot, [&] { ++replots; });
    const int before = page.plot()->graph(status)->data()->size();
    const double axisBefore = page.plot()->xAxis->range().upper;
    // Ten more points than before shows that data keeps moving into the graphs while the page is
    // hidden.
    ASSERT_TRUE(waitUntil([&] { return page.plot()->graph(status)->data()->size() > before + 10; }, 10000));
    EXPECT_EQ(replots, 0);
    // Drawing is deferred rather than dropped: the plot marks a pending refresh that it runs once
    // it is shown.
    EXPECT_TRUE(page.plot()->refreshPending());
    EXPECT_GE(page.plot()->xAxis->range().upper, axisBefore);

    // Shown: the canvas catches up and follows the ticks at its bounded rate.
    page.resize(1200, 700);
    page.show();
    // Once shown, the canvas repaints repeatedly. Three repaints within 10 s shows that it follows
    // the ticks instead of drawing once.
    ASSERT_TRUE(waitUntil([&] { return replots >= 3; }, 10000));
    page.hide();
}

TEST_F(Page, RecordingTakesEveryCurveAndFollowsTheRecorderState) {
    PlotWidget page;
    ASSERT_TRUE(connect());
    core.workingModeManager()->applyPdoConfig();
    // Start and stop are enabled as a mutually exclusive pair and follow the recorder state.
    EXPECT_TRUE(page.findChild<QToolButton*>("btnPick")->isEnabled());
    EXPECT_FALSE(page.findChild<QToolButton*>("btnStopPick")->isEnabled());

    page.findChild<QToolButton*>("btnPick")->click();
    EXPECT_FALSE(page.findChild<QToolButton*>("btnPick")->isEnabled());
    EXPECT_TRUE(page.findChild<QToolButton*>("btnStopPick")->isEnabled());
    // The recorder may report recording slightly after the click, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return core.curveRecord()->isRecording(); }, 1000));
    // 200 ms of sampling gives more than 5 rows to check in the file.
    QThread::msleep(200);
    page.findChild<QToolButton*>("btnStopPick")->click();
    EXPECT_TRUE(page.findChild<QToolButton*>("btnPick")->isEnabled());

    const RecordedTable t = readRecording(core.curveRecord()->recordFile());
    // There are 11 curves plus the time column, which makes 12. The first column is 0x277a, the
    // lowest index in the map, so columns follow the key order of the curves.
    EXPECT_EQ(t.columns.size(), 12);  // every curve, shown or hidden, and "time"
    EXPECT_EQ(t.columns.first(), "0x277a_0x0");
    EXPECT_GT(t.rows.size(), 5);
}

TEST_F(Page, ObjectsMappedDuringARecordingAreReportedAsNotRecorded) {
    PlotWidget page;
    ASSERT_TRUE(connect());
    IWorkingModeManager* wm = core.workingModeManager();
    // Custom mode starts with an empty map. Only 0x6041 is mapped before the recording starts.
    wm->setWorkingMode(IWorkingMode::Custom);
    ASSERT_TRUE(wm->applyPdoConfig());
    ASSERT_TRUE(wm->configurePdo(PdoConfig(1, {PdoMapping(0x6041, 0, VELTRONA_UNSIGNED16)})));
    ASSERT_EQ(page.curves().keys(), QList<DictIndex>({kStatus}));

    MessageBoxCatcher boxes;
    page.findChild<QToolButton*>("btnPick")->click();
    ASSERT_TRUE(core.curveRecord()->isRecording());
    // Maps 0x6064 into a second PDO while recording. The page plots it at once, but the running
    // recording has no column for it.
    ASSERT_TRUE(wm->configurePdo(PdoConfig(2, {PdoMapping(0x6064, 0, VELTRONA_INTEGER32)})));
    EXPECT_EQ(page.curves().keys(), QList<DictIndex>({kStatus, kPos})) << "plotted at once";
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_TRUE(boxes.at(0).text.contains("0x6064_0x0")) << boxes.at(0).text.toStdString();
    EXPECT_FALSE(boxes.at(0).text.contains("0x6041_0x0")) << "the recorded object is not named";
    page.findChild<QToolButton*>("btnStopPick")->click();
    // The recording keeps the columns fixed at its start: only 0x6041 and time.
    EXPECT_EQ(readRecording(core.curveRecord()->recordFile()).columns, QStringList({"0x6041_0x0", "time"}));

    // The next recording takes both.
    page.findChild<QToolButton*>("btnPick")->click();
    page.findChild<QToolButton*>("btnStopPick")->click();
    EXPECT_EQ(readRecording(core.curveRecord()->recordFile()).columns,
              QStringList({"0x6041_0x0", "0x6064_0x0", "time"}));
    EXPECT_EQ(boxes.count(), 1);

    // Restores Master mode and its map, because later tests expect the shared core in that mode.
    wm->setWorkingMode(IWorkingMode::Master);
    wm->applyPdoConfig();
}

TEST_F(Page, WorkingModeSetsTheAxesAndNmtButtonsAddressTheCurrentNode) {
    PlotWidget page;
    ASSERT_TRUE(connect());
    // Switching the working mode changes the y range of the page (±10 for Mit, ±65536 for Master),
    // while the x range stays [0, 30].
    core.workingModeManager()->setWorkingMode(IWorkingMode::Mit);
    EXPECT_EQ(page.plot()->yAxis->range(), QCPRange(-10, 10));
    EXPECT_EQ(page.plot()->xAxis->range(), QCPRange(0, 30));
    core.workingModeManager()->setWorkingMode(IWorkingMode::Master);
    EXPECT_EQ(page.plot()->yAxis->range(), QCPRange(-65536, 65536));

    // Zoom: value 1 shows twice the span stored at the press, 100 a fiftieth of it.
    page.on_sldHorical_sliderPressed();
    page.on_sldHorical_valueChanged(1);
    EXPECT_NEAR(page.plot()->xAxis->range().size(), 60.0, 1e-9);
    page.on_sldHorical_valueChanged(100);
    EXPECT_NEAR(page.plot()->xAxis->range().size(), 0.6, 1e-9);

    // Each NMT button sends to the current node. The test reads the resulting state back from the
    // simulated drive.
    page.findChild<QPushButton*>("btnStopped")->click();
    EXPECT_TRUE(waitUntil([&] { return g_env->drive->nmtState() == simdrive::NmtState::Stopped; }, 3000));
    page.findChild<QPushButton*>("btnOperational")->click();
    EXPECT_TRUE(waitUntil([&] { return g_env->drive->nmtState() == simdrive::NmtState::Operational; }, 3000));

    // No current node: nothing is sent.
    core.motorManager()->setCurrentId(-1);
    page.findChild<QPushButton*>("btnStopped")->click();
    QThread::msleep(100);
    EXPECT_EQ(g_env->drive->nmtState(), simdrive::NmtState::Operational);
    core.motorManager()->setCurrentId(5);
}

TEST_F(Page, ADestroyedPageLeavesNoRowRegisteredAndNoPdoHandler) {
    IShowItemManager* showItems = core.showItemManager();
    // The count is taken before the page exists, because other rows may already be registered with
    // the shared manager.
    const int before = showItems->items().size();
    {
        PlotWidget page;
        ASSERT_TRUE(connect());
        core.workingModeManager()->applyPdoConfig();
        // The page registers one row per item with the shared row manager.
        EXPECT_EQ(showItems->items().size(), before + page.items().size());
    }
    // Destroying the page unregisters every row it added.
    EXPECT_EQ(showItems->items().size(), before);
    // PDOs keep arriving; the 300 ms refresh and the PDO callback find nothing of the page.
    showItems->refreshItems();
    QThread::msleep(100);
}

TEST_F(Page, PdoDialogAppliesAndWithdrawsMappingsInTheCustomMode) {
    PlotWidget page;
    ASSERT_TRUE(connect());
    IWorkingModeManager* wm = core.workingModeManager();
    wm->setWorkingMode(IWorkingMode::Custom);
    // The dialog exists only in Custom mode, and it has four PDO groups.
    ASSERT_TRUE(wm->applyPdoConfig());  // Custom starts with an empty map
    EXPECT_TRUE(page.findChild<QPushButton*>("btnPDOConfig")->isVisibleTo(&page));
    auto* dialog = page.findChild<PDOConfigDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->items().size(), 4);
    EXPECT_EQ(page.curves().size(), 0);

    // The group at index 1 carries the title PDO1.
    PDOConfigItem* pdo1 = dialog->items()[1];
    EXPECT_EQ(pdo1->findChild<QGroupBox*>("gpbName")->title(), "PDO1");
    pdo1->on_btnAdd_clicked();
    pdo1->on_btnAdd_clicked();
    PDOConfigItemModel* model = pdo1->model();
    ASSERT_EQ(model->rowCount(), 2);
    // New rows are named Mapped plus their row number, and the user role holds the same number. A
    // new row defaults to 0x6064, subindex 0, int32.
    EXPECT_EQ(model->index(1, 0).data().toString(), "Mapped1");
    EXPECT_EQ(model->index(1, 0).data(Qt::UserRole).toInt(), 1);
    EXPECT_EQ(model->index(1, 1).data().toUInt(), 0x6064u);
    EXPECT_EQ(model->index(1, 2).data().toUInt(), 0u);
    auto* view = pdo1->findChild<QTableView*>("tableView");
    // The delegates show indexes and subindexes in hex and the type by name: 127 is shown as 0x7f.
    EXPECT_EQ(static_cast<QStyledItemDelegate*>(view->itemDelegateForColumn(1))
                  ->displayText(model->index(1, 1).data(), QLocale()),
              "0x6064");
    EXPECT_EQ(static_cast<QStyledItemDelegate*>(view->itemDelegateForColumn(2))
                  ->displayText(QVariant(127u), QLocale()),
              "0x7f");
    EXPECT_EQ(static_cast<QStyledItemDelegate*>(view->itemDelegateForColumn(3))
                  ->displayText(model->index(1, 3).data(), QLocale()),
              "int32");
    // Row 1 becomes 0x6041 as unsigned16. Row 0 keeps 0x6064, giving 4 + 2 = 6 mapped bytes.
    model->setData(model->index(1, 1), QVariant::fromValue<unsigned int>(0x6041));
    model->setData(model->index(1, 3), QVariant::fromValue(VELTRONA_UNSIGNED16));

    // Enabled: applied to the drive, the page rebuilt with both objects, adding refused.
    auto* enable = pdo1->findChild<QCheckBox*>("cbxEnable");
    MessageBoxCatcher boxes;
    // Ticking the enable box applies the mapping to the drive. No message box may appear.
    enable->setChecked(true);
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join('|').toStdString();
    int64_t mapped = 0;
    ASSERT_TRUE(g_env->drive->readValue(0x1A01, 2, mapped));
    // The mapping entry packs the index, the subindex and the bit length: 0x6041, 0x00 and 0x10
    // (16 bits) give 0x60410010.
    EXPECT_EQ(mapped, 0x60410010);
    EXPECT_EQ(page.curves().keys(), QList<DictIndex>({kStatus, kPos}));
    // While the PDO is enabled, adding a row is refused with a message and the row count stays at
    // 2.
    pdo1->on_btnAdd_clicked();
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_EQ(boxes.at(0).text, "请先取消pdo使能,再进行配置");
    EXPECT_EQ(model->rowCount(), 2);

    // Re-applying the working mode's PDO set-up unticks the boxes and keeps the rows.
    wm->applyPdoConfig();
    EXPECT_FALSE(enable->isChecked());
    EXPECT_EQ(model->rowCount(), 2);

    // Too many bytes: refused, the warning, the box unticked and the PDO withdrawn.
    for (int i = 0; i < 2; ++i) pdo1->on_btnAdd_clicked();
    boxes.clear();
    enable->setChecked(true);
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_EQ(boxes.at(0).text, "pdo配置失败，请确认映射字节总数不超过8字节!");
    EXPECT_FALSE(enable->isChecked());
    ASSERT_TRUE(g_env->drive->readValue(0x1801, 1, mapped));
    // The PDO's COB-ID reads back as 0x280 + node 5 with bit 31 set, meaning the PDO is marked
    // invalid.
    EXPECT_EQ(mapped, 0x285 | 0x80000000ll);

    // A row outside the offered values is refused before anything is sent.
    while (model->rowCount() > 1) pdo1->on_btnRemove_clicked();
    // After trimming to one row, an index that the dialog does not offer is set.
    model->setData(model->index(0, 1), QVariant::fromValue<unsigned int>(0x1234));
    g_env->drive->clearFrameLog();
    boxes.clear();
    enable->setChecked(true);
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_FALSE(enable->isChecked());
    for (const simdrive::LoggedFrame& f : g_env->drive->frameLog())
        EXPECT_FALSE(!f.sent && f.frame.id == 0x605) << "no SDO request reaches the drive";

    wm->setWorkingMode(IWorkingMode::Master);
    // Leaving Custom mode removes the dialog and hides its button.
    EXPECT_EQ(page.findChild<PDOConfigDialog*>(), nullptr);
    EXPECT_FALSE(page.findChild<QPushButton*>("btnPDOConfig")->isVisibleTo(&page));
    wm->applyPdoConfig();
}

int main(int argc, char** argv) {
    // Setting the offscreen platform before QApplication is built lets the widgets run without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Google Test takes ownership of the environment. g_env keeps a plain pointer to it for the
    // tests.
    g_env = new PageEnv;
    ::testing::AddGlobalTestEnvironment(g_env);
    return RUN_ALL_TESTS();
}
