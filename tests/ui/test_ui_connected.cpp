// The window against simulated drives: scanning from the menu bar, the node choice, the status bar's
// live labels, the identity table, the control page through Run, Update and Stop, the refusals while a
// mode runs, the brake and set-origin buttons, and (with TK_UI_SCREENSHOTS set) screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <memory>

#include "canbus/SimBus.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "device/ishowiteminterface.h"
#include "device/ishowitemmanager.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "simdrive/SimDrive.h"
#include "ui/debug/debugwidget.h"
#include "ui/plot/iplotitem.h"
#include "ui/plot/plotwidget.h"
#include "ui/ui_parasallwidget/customparaswidget.h"
#include "ui/window/connectdialog.h"
#include "ui/window/controlwidget.h"
#include "ui/window/mainwindow.h"
#include "ui/window/menubar.h"
#include "ui/window/modelformotorinfo.h"
#include "ui/window/rightwidget.h"
#include "ui/window/statusbar.h"
#include "uitestsupport.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/mit/imitprotocol.h"
#include "workingmode/src/mit/imitprotocolmgr.h"

namespace {

const char* kBusName = "ui_window_bus";

using uitest::child;

class UiConnected : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startCore(QString("simbus:%1").arg(kBusName)); }
    static void TearDownTestSuite() {
        ControlManager::instance().motorControl()->stop();
        ControlManager::instance().device()->close();
        drives().clear();
    }

    void SetUp() override {
        boxes.clear();
        if (device()->currentState()->id() == IDeviceState::Close) {
            ASSERT_TRUE(device()->open(DeviceParams{0, 11, 1000}));
        }
    }
    void TearDown() override {
        if (core().motorControl()->ctlState()->state() != ICtlState::Stop) core().motorControl()->stop();
    }

    static std::map<int, std::unique_ptr<simdrive::SimDrive>>& drives() {
        static std::map<int, std::unique_ptr<simdrive::SimDrive>> d;
        return d;
    }
    // Exactly these nodes on the bus.
    static void setNodes(const QList<int>& ids) {
        for (auto it = drives().begin(); it != drives().end();) {
            if (!ids.contains(it->first))
                it = drives().erase(it);
            else
                ++it;
        }
        for (int id : ids)
            if (!drives().count(id))
                drives()[id] = std::make_unique<simdrive::SimDrive>(canbus::SimBus::get(kBusName),
                                                                    static_cast<uint8_t>(id));
    }

    ControlManager& core() { return ControlManager::instance(); }
    IDevice* device() { return core().device(); }
    IMotorManager* motors() { return core().motorManager(); }
    bool connectedTo(int id) {
        return motors()->currentId() == id && device()->currentState()->id() == IDeviceState::Connected;
    }
    // Exactly this node on the bus, found by a scan from the menu bar and made current.
    bool connectOnly(int id, MenuBar& bar) {
        setNodes({id});
        scan(bar);
        return waitUntil([&] { return connectedTo(id); }, 20000);
    }
    // Scans from the menu bar and waits for the end of the scan.
    void scan(MenuBar& bar) {
        auto* btn = child<QToolButton>(&bar, "btnScan");
        btn->click();
        EXPECT_FALSE(btn->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return btn->isEnabled(); }, 20000));
    }

    // The program's own look: its style sheet (the fonts come from the system's CJK font).
    static void applyProgramStyle() {
        QFile style(":/style.qss");
        ASSERT_TRUE(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    }
    // Shows the window at `size`, scans from its menu bar and waits until node 1 is connected.
    void showConnected(MainWindow& window, const QSize& size) {
        window.resize(size);
        window.show();
        scan(*window.menuBarWidget());
        ASSERT_TRUE(waitUntil([&] { return connectedTo(1); }, 20000));
        QApplication::processEvents();
    }

    MessageBoxCatcher boxes;
};

TEST_F(UiConnected, MenuBarScansForNoneOneAndSeveralNodes) {
    MenuBar bar;
    auto* connect = child<QToolButton>(&bar, "btnConnect");
    auto* close = child<QToolButton>(&bar, "btnClose");
    auto* ids = child<QComboBox>(&bar, "cbxID");
    EXPECT_FALSE(connect->isEnabled());
    EXPECT_TRUE(close->isEnabled());
    // The progress window never pops up by itself.
    EXPECT_FALSE(bar.progressDialog().isVisible());

    setNodes({});
    scan(bar);
    EXPECT_EQ(ids->count(), 0);
    EXPECT_EQ(motors()->currentId(), -1);
    EXPECT_FALSE(bar.progressDialog().isVisible());

    setNodes({5});
    scan(bar);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(5); }, 20000));
    ASSERT_EQ(ids->count(), 1);
    EXPECT_EQ(ids->itemText(0), "电机ID:5");
    EXPECT_EQ(ids->currentIndex(), 0);
    EXPECT_FALSE(bar.progressDialog().isVisible());

    setNodes({3, 7, 9});
    scan(bar);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(3); }, 20000));
    ASSERT_EQ(ids->count(), 3);
    EXPECT_EQ(ids->itemText(0), "电机ID:3");
    EXPECT_EQ(ids->itemText(1), "电机ID:7");
    EXPECT_EQ(ids->itemText(2), "电机ID:9");
    EXPECT_EQ(ids->currentText(), "电机ID:3");
    EXPECT_FALSE(bar.progressDialog().isVisible());

    // Choosing another node drops the device to Open, then the node is read and Connected again.
    ids->setCurrentIndex(1);
    bar.on_cbxID_activated(1);
    EXPECT_EQ(motors()->currentId(), 7);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(7); }, 20000));
    EXPECT_EQ(ids->currentText(), "电机ID:7");
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(";").toStdString();

    // Closing: Close, no node, empty list; open again is possible.
    close->click();
    EXPECT_EQ(device()->currentState()->id(), IDeviceState::Close);
    EXPECT_EQ(motors()->currentId(), -1);
    EXPECT_EQ(ids->count(), 0);
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_FALSE(close->isEnabled());
    // Scanning with the adapter closed does nothing.
    child<QToolButton>(&bar, "btnScan")->click();
    EXPECT_FALSE(bar.progressDialog().isVisible());
}

TEST_F(UiConnected, DialogConfirmOpensTheAdapterAndTheScanConnectsTheFirstNode) {
    device()->close();
    setNodes({4, 6});
    ConnectDialog dialog;
    dialog.show();
    child<QPushButton>(&dialog, "btnSubmit")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_NE(device()->currentState()->id(), IDeviceState::Close);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(4); }, 20000));
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(";").toStdString();
}

// A bus configured for another bit rate: the connection goes on, and a "提示" box names both rates.
TEST_F(UiConnected, DialogWarnsOfABusRunningAtAnotherBitRate) {
    device()->close();
    setNodes({4});
    canbus::SimBus::get(kBusName)->setBitRateKbps(500);
    ConnectDialog dialog;
    dialog.show();
    auto* rate = child<QComboBox>(&dialog, "cbxBaundrate");
    rate->setCurrentIndex(rate->findData(1000));
    child<QPushButton>(&dialog, "btnSubmit")->click();
    canbus::SimBus::get(kBusName)->setBitRateKbps(0);
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_EQ(boxes.at(0).title, "提示");
    EXPECT_EQ(boxes.at(0).icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.at(0).text,
              "CAN口实际波特率为500 kbit/s，与所选的1000 kbit/s不一致，通信可能失败！"
              "请依次执行(需root权限): ip link set can0 down; ip link set can0 type can bitrate 1000000; ip "
              "link set can0 up");
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(waitUntil([&] { return connectedTo(4); }, 20000));
    EXPECT_EQ(boxes.count(), 1) << boxes.texts().join(";").toStdString();
}

TEST_F(UiConnected, StatusBarShowsTheConnectionAndOneLiveLabelPerMappedObject) {
    setNodes({2});
    MenuBar bar;
    StatusBar status;
    scan(bar);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(2); }, 20000));

    EXPECT_EQ(status.connectionLabel()->text(), "联机状态");
    EXPECT_TRUE(status.connectionLabel()->property("isConnected").toBool());
    EXPECT_EQ(status.workingModeLabel()->text(), "[工作模式]\n主站模式");
    EXPECT_EQ(status.ctlStateLabel()->text(), "[电机状态]\n停止状态");
    EXPECT_TRUE(status.ctlModeLabel()->text().startsWith("[电机模式]\n"))
        << status.ctlModeLabel()->text().toStdString();

    // The Master mode maps 2 + 3 + 2 + 1 objects into TPDO 0..3 and records 3 targets as PDO 4.
    ASSERT_EQ(status.liveItems().size(), 11);
    status.updateShowItem();
    status.updateShowItem();
    IShowItemManager* manager = core().showItemManager();
    for (IShowItemInterface* item : status.liveItems())
        EXPECT_EQ(manager->items().count(item), 1) << std::hex << item->index();
    ASSERT_EQ(status.liveItems().size(), 11);

    manager->refreshItems();
    auto* first = qobject_cast<QLabel*>(status.liveItems().first()->widget());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->text().startsWith("[实际位置]\n6064:0\n")) << first->text().toStdString();
    EXPECT_EQ(first->styleSheet(), "QLabel{color:rgb(255,0,0);}");

    // Closing resets everything to the placeholders and empties nothing that is still shown.
    device()->close();
    EXPECT_EQ(status.connectionLabel()->text(), "脱机状态");
    EXPECT_FALSE(status.connectionLabel()->property("isConnected").toBool());
    EXPECT_EQ(status.workingModeLabel()->text(), "[工作模式]\n----");
    manager->refreshItems();
    for (IShowItemInterface* item : status.liveItems())
        EXPECT_EQ(qobject_cast<QLabel*>(item->widget())->text(), "----");
}

TEST_F(UiConnected, IdentityTableShowsOnlyValuesReadFromTheCurrentNode) {
    setNodes({3, 8});
    MenuBar bar;
    ModelForMotorInfo model;
    scan(bar);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(3); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return model.item(0, 1)->text() == "3"; }, 5000));
    EXPECT_NE(model.item(2, 1)->text(), "--");  // device name read from node 3

    // Node 8 does not give its vendor id: its identity is not read, so nothing of node 3 stays on show.
    drives()[8]->injectAbort(0x1018, 1, 0x06020000);
    auto* ids = child<QComboBox>(&bar, "cbxID");
    ids->setCurrentIndex(1);
    bar.on_cbxID_activated(1);
    ASSERT_TRUE(boxes.waitForCount(1, 10000));  // the core reports the failed identity read
    ASSERT_TRUE(waitUntil([&] { return connectedTo(8); }, 20000));
    for (int row = 0; row < 7; ++row) EXPECT_EQ(model.item(row, 1)->text(), "--") << row;
    drives()[8]->clearAllAborts();
}

TEST_F(UiConnected, ControlPageRunsUpdatesAndStopsAndRefusesWhatWouldPullTheModeAway) {
    setNodes({1, 2});
    MenuBar bar;
    ControlWidget page;
    scan(bar);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(1); }, 20000));

    auto* send = child<QPushButton>(&page, "btnSend");
    auto* update = child<QPushButton>(&page, "btnUpdate");
    auto* mode = child<QComboBox>(&page, "cbxMode");
    IMotorControl* mc = core().motorControl();

    // Profile velocity, a short spin.
    mode->setCurrentIndex(1);
    child<QLineEdit>(&page, "txtPV_vel")->setText("20000");
    child<QLineEdit>(&page, "txtPV_acc")->setText("200000");
    child<QLineEdit>(&page, "txtPV_dec")->setText("200000");
    send->click();
    ASSERT_EQ(mc->ctlState()->state(), ICtlState::Run) << boxes.texts().join(";").toStdString();
    EXPECT_EQ(mc->ctlMode()->type(), ICtlMode::PV);
    EXPECT_EQ(send->text(), "停止");
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_TRUE(page.isRunning());
    EXPECT_TRUE(waitUntil([&] { return drives()[1]->actualVelocity() > 5000; }, 5000));

    // While running: the menu bar cannot close, scan or pick another node; the protocol box is locked.
    EXPECT_FALSE(child<QToolButton>(&bar, "btnClose")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(&bar, "btnScan")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(&bar, "cbxID")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(&page, "cbxMitExpand")->isEnabled());
    boxes.clear();
    bar.on_btnClose_clicked();
    bar.on_btnScan_clicked();
    ASSERT_TRUE(boxes.waitForCount(2));
    EXPECT_EQ(boxes.at(0).text, "电机运行中，请先停止控制!");
    EXPECT_TRUE(connectedTo(1));
    boxes.clear();
    auto* ids = child<QComboBox>(&bar, "cbxID");
    ASSERT_EQ(ids->count(), 2);
    ids->setCurrentIndex(1);
    bar.on_cbxID_activated(1);
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_TRUE(connectedTo(1));
    EXPECT_EQ(ids->currentText(), "电机ID:1");
    const int protocol = core().workingModeManager()->mitProtocolMgr()->protocol()->type();
    boxes.clear();
    page.on_cbxMitExpand_stateChanged(protocol == 1 ? Qt::Unchecked : Qt::Checked);
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_EQ(core().workingModeManager()->mitProtocolMgr()->protocol()->type(), protocol);
    EXPECT_EQ(core().workingModeManager()->currentMode()->type(), IWorkingMode::Master);

    // Update with new values: state Update, still running.
    child<QLineEdit>(&page, "txtPV_vel")->setText("-20000");
    update->click();
    EXPECT_EQ(mc->ctlState()->state(), ICtlState::Update);
    EXPECT_EQ(send->text(), "停止");
    EXPECT_TRUE(waitUntil([&] { return drives()[1]->actualVelocity() < -5000; }, 5000));

    // An update that would carry another mode (the loop box ticked) is refused; the mode keeps running.
    boxes.clear();
    child<QCheckBox>(&page, "cbxPVLoop")->setChecked(true);
    update->click();
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_TRUE(boxes.at(0).text.contains("切换控制模式")) << boxes.at(0).text.toStdString();
    EXPECT_EQ(mc->ctlMode()->type(), ICtlMode::PV);
    EXPECT_EQ(mc->ctlState()->state(), ICtlState::Update);
    child<QCheckBox>(&page, "cbxPVLoop")->setChecked(false);

    // An update whose field does not parse sends nothing.
    boxes.clear();
    child<QLineEdit>(&page, "txtPV_acc")->setText("fast");
    update->click();
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_TRUE(boxes.at(0).text.contains("加速度"));
    child<QLineEdit>(&page, "txtPV_acc")->setText("200000");

    // Stop.
    send->click();
    EXPECT_EQ(mc->ctlState()->state(), ICtlState::Stop);
    EXPECT_EQ(send->text(), "开始");
    EXPECT_FALSE(update->isEnabled());
    EXPECT_TRUE(mode->isEnabled());
    EXPECT_TRUE(child<QToolButton>(&bar, "btnClose")->isEnabled());
    EXPECT_TRUE(child<QComboBox>(&bar, "cbxID")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(&page, "cbxMitExpand")->isEnabled());
}

TEST_F(UiConnected, BrakeAndSetOriginNeedANodeAndReportTheirWrites) {
    setNodes({6});
    MainWindow window;
    MenuBar* bar = window.menuBarWidget();

    // No node chosen yet (a fresh scan starts with none).
    device()->close();
    ASSERT_TRUE(device()->open(DeviceParams{0, 11, 1000}));
    boxes.clear();
    child<QToolButton>(bar, "btnOpenBrake")->click();
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_EQ(boxes.at(0).text, "请先选择电机!");
    child<QPushButton>(&window, "btnSetOriginalPoint")->click();
    ASSERT_TRUE(boxes.waitForCount(2));
    EXPECT_EQ(boxes.at(1).text, "请先选择电机!");

    scan(*bar);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(6); }, 20000));
    boxes.clear();
    child<QToolButton>(bar, "btnOpenBrake")->click();
    int64_t brake = 0;
    ASSERT_TRUE(drives()[6]->readValue(0x2014, 1, brake));
    EXPECT_EQ(brake, 1);
    child<QToolButton>(bar, "btnCloseBrake")->click();
    ASSERT_TRUE(drives()[6]->readValue(0x2014, 1, brake));
    EXPECT_EQ(brake, 0);
    EXPECT_EQ(boxes.count(), 0);

    drives()[6]->injectAbort(0x2014, 1, 0x06010000);
    child<QToolButton>(bar, "btnOpenBrake")->click();
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_EQ(boxes.at(0).title, "提示");
    EXPECT_EQ(boxes.at(0).text, "开启抱闸失败!");
    drives()[6]->clearAllAborts();

    // Set origin asks first: No writes nothing, Yes writes and reports.
    boxes.clear();
    boxes.setAnswers({QMessageBox::No});
    drives()[6]->clearFrameLog();
    child<QPushButton>(&window, "btnSetOriginalPoint")->click();
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_EQ(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes.at(0).defaultButton, QMessageBox::No);
    for (const auto& f : drives()[6]->frameLog()) EXPECT_NE(f.frame.id, 0x606u) << "an SDO went out";

    boxes.clear();
    boxes.setAnswers({QMessageBox::Yes});
    child<QPushButton>(&window, "btnSetOriginalPoint")->click();
    ASSERT_TRUE(boxes.waitForCount(2));
    EXPECT_EQ(boxes.at(1).text, "写入成功!");

    boxes.clear();
    boxes.setAnswers({QMessageBox::Yes});
    drives()[6]->injectAbort(0x2262, 0, 0x06010000);
    child<QPushButton>(&window, "btnSetOriginalPoint")->click();
    ASSERT_TRUE(boxes.waitForCount(2));
    EXPECT_EQ(boxes.at(1).text, "写入失败!");
    drives()[6]->clearAllAborts();
}

TEST_F(UiConnected, Screenshots) {
    const QString dir = uitest::screenshotDir();
    if (dir.isEmpty()) GTEST_SKIP() << "set TK_UI_SCREENSHOTS to a directory to take screenshots";
    setNodes({1, 2, 3});
    ASSERT_NO_FATAL_FAILURE(applyProgramStyle());
    {
        ConnectDialog dialog;
        dialog.show();
        QApplication::processEvents();
        dialog.grab().save(dir + "/connect_dialog.png");
    }
    MainWindow window;
    ASSERT_NO_FATAL_FAILURE(showConnected(window, QSize(1600, 900)));
    waitUntil([] { return false; }, 800);  // a few live refreshes
    window.grab().save(dir + "/main_window_connected.png");

    ControlWidget* page = window.rightWidget()->controlWidget();
    child<QComboBox>(page, "cbxMode")->setCurrentIndex(1);
    child<QLineEdit>(page, "txtPV_vel")->setText("30000");
    child<QPushButton>(page, "btnSend")->click();
    waitUntil([] { return false; }, 800);
    window.grab().save(dir + "/main_window_running.png");
    page->grab().save(dir + "/control_page_running.png");
    child<QPushButton>(page, "btnSend")->click();
    child<QComboBox>(page, "cbxMode")->setCurrentIndex(7);
    child<QCheckBox>(page, "cbxTPFixLoop")->setChecked(true);
    page->grab().save(dir + "/control_page_mit.png");
    child<QCheckBox>(page, "cbxTPFixLoop")->setChecked(false);
    child<QComboBox>(page, "cbxMode")->setCurrentIndex(3);
    page->grab().save(dir + "/control_page_ip.png");
    child<QComboBox>(page, "cbxMode")->setCurrentIndex(0);
    qApp->setStyleSheet(QString());
}

TEST_F(UiConnected, EveryPageStartsAndStopsItsModeWithTheDefaults) {
    MenuBar bar;
    ControlWidget page;
    ASSERT_TRUE(connectOnly(1, bar));
    IMotorControl* mc = core().motorControl();
    auto* send = child<QPushButton>(&page, "btnSend");
    auto* mode = child<QComboBox>(&page, "cbxMode");
    const QList<QPair<int, int>> pages = {{0, ICtlMode::PP},  {1, ICtlMode::PV},  {2, ICtlMode::PT},
                                          {3, ICtlMode::IP},  {4, ICtlMode::CSP}, {5, ICtlMode::CSV},
                                          {6, ICtlMode::CST}, {7, ICtlMode::MIT}};
    for (const auto& p : pages) {
        mode->setCurrentIndex(p.first);
        ASSERT_TRUE(waitUntil([&] { return connectedTo(1); }, 20000)) << p.first;
        boxes.clear();
        send->click();
        EXPECT_EQ(mc->ctlState()->state(), ICtlState::Run)
            << p.first << " " << boxes.texts().join(";").toStdString();
        EXPECT_EQ(mc->ctlMode()->type(), p.second);
        EXPECT_EQ(send->text(), "停止") << p.first;
        waitUntil([] { return false; }, 200);
        send->click();
        EXPECT_EQ(mc->ctlState()->state(), ICtlState::Stop) << p.first;
    }

    // The loops: LoopPP and LoopPV take no update, LoopMIT does.
    struct Loop {
        int page;
        const char* box;
        int type;
        bool updatable;
    };
    auto* update = child<QPushButton>(&page, "btnUpdate");
    for (const Loop& l :
         {Loop{0, "cbxPPLoop", ICtlMode::LoopPP, false}, Loop{1, "cbxPVLoop", ICtlMode::LoopPV, false},
          Loop{7, "cbxTPFixLoop", ICtlMode::LoopMIT, true}}) {
        mode->setCurrentIndex(l.page);
        ASSERT_TRUE(waitUntil([&] { return connectedTo(1); }, 20000)) << l.page;
        child<QCheckBox>(&page, l.box)->setChecked(true);
        boxes.clear();
        send->click();
        EXPECT_EQ(mc->ctlState()->state(), ICtlState::Run)
            << l.page << " " << boxes.texts().join(";").toStdString();
        EXPECT_EQ(mc->ctlMode()->type(), l.type);
        EXPECT_EQ(update->isEnabled(), l.updatable) << l.page;
        waitUntil([] { return false; }, 200);
        send->click();
        EXPECT_EQ(mc->ctlState()->state(), ICtlState::Stop) << l.page;
        child<QCheckBox>(&page, l.box)->setChecked(false);
    }
    mode->setCurrentIndex(0);
}

TEST_F(UiConnected, APlanStartsWhateverAFieldItDoesNotUseHolds) {
    MenuBar bar;
    ControlWidget page;
    auto* mode = child<QComboBox>(&page, "cbxMode");
    auto* send = child<QPushButton>(&page, "btnSend");
    ASSERT_TRUE(connectOnly(1, bar));
    IMotorControl* mc = core().motorControl();
    // Interpolated position with the sine plan and IP/Vel 0; MIT single point with MIT/Acc 0.
    const struct {
        int page;
        const char* plan;
        const char* editor;
        int type;
    } cases[] = {{3, "rbtnSin", "txtIP_vel", ICtlMode::IP},
                 {7, "rbtnMIT_Single", "txtTP_acc", ICtlMode::MIT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor);
        mode->setCurrentIndex(c.page);
        ASSERT_TRUE(waitUntil([&] { return connectedTo(1); }, 20000));
        child<QCheckBox>(&page, "cbxTPFixLoop")->setChecked(false);  // a stored loop flag may tick it
        child<QRadioButton>(&page, c.plan)->click();
        child<QLineEdit>(&page, c.editor)->setText("0");
        boxes.clear();
        send->click();
        EXPECT_EQ(mc->ctlState()->state(), ICtlState::Run) << boxes.texts().join(";").toStdString();
        EXPECT_EQ(mc->ctlMode()->type(), c.type);
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(";").toStdString();
        waitUntil([] { return false; }, 200);
        send->click();
        EXPECT_EQ(mc->ctlState()->state(), ICtlState::Stop);
    }
    // The trapezoidal plan uses the velocity: refused by name, nothing started.
    mode->setCurrentIndex(3);
    ASSERT_TRUE(waitUntil([&] { return connectedTo(1); }, 20000));
    child<QRadioButton>(&page, "rbtnT")->click();
    boxes.clear();
    send->click();
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_TRUE(boxes.at(0).text.contains("\"速度\"")) << boxes.at(0).text.toStdString();
    EXPECT_EQ(mc->ctlState()->state(), ICtlState::Stop);
    child<QLineEdit>(&page, "txtIP_vel")->setText("100000");
    child<QRadioButton>(&page, "rbtnMIT_Tra")->click();
    child<QLineEdit>(&page, "txtTP_acc")->setText("3.141");
    child<QRadioButton>(&page, "rbtnMIT_Single")->click();
    mode->setCurrentIndex(0);
}

TEST_F(UiConnected, MitValuesTheNodeCannotTakeAreRefusedByNameAndNothingMoves) {
    MenuBar bar;
    ControlWidget page;
    ASSERT_TRUE(connectOnly(1, bar));
    IMotorControl* mc = core().motorControl();
    auto* send = child<QPushButton>(&page, "btnSend");
    auto* loop = child<QCheckBox>(&page, "cbxTPFixLoop");
    child<QComboBox>(&page, "cbxMode")->setCurrentIndex(7);
    ASSERT_TRUE(waitUntil(
        [&] {
            return connectedTo(1) && core().workingModeManager()->currentMode()->type() == IWorkingMode::Mit;
        },
        20000));
    child<QRadioButton>(&page, "rbtnMIT_Single")->click();
    // The simulated drive takes Kp 0..500, Kd 0..5, position -12.5..12.5 rad, torque -18..18 N m.
    const struct {
        bool loop;
        const char* editor;
        const char* text;
        QString key;  // where a start stores the value
        const char* message;
    } cases[] = {
        {false, "txtTP_kp", "99999", ConfigKey::MitKP, "参数\"Kp\"超出范围(0 ~ 500)!"},
        {false, "txtTP_pos", "12.51", ConfigKey::MitTargetPos, "参数\"目标位置\"超出范围(-12.5 ~ 12.5)!"},
        {true, "txtTP_kp_2", "500.1", ConfigKey::LmitKP2, "参数\"Kp(第二点)\"超出范围(0 ~ 500)!"},
        {true, "txtTP_cur_2", "-18.01", ConfigKey::LmitTor2, "参数\"前馈力矩(第二点)\"超出范围(-18 ~ 18)!"},
    };
    const bool wasLoop = loop->isChecked();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor);
        loop->setChecked(c.loop);
        auto* editor = child<QLineEdit>(&page, c.editor);
        const QString before = editor->text();
        editor->setText(c.text);
        boxes.clear();
        drives()[1]->clearFrameLog();
        send->click();
        ASSERT_TRUE(boxes.waitForCount(1));
        EXPECT_EQ(boxes.at(0).title, "提示");
        EXPECT_EQ(boxes.at(0).text, QString::fromUtf8(c.message));
        EXPECT_EQ(mc->ctlState()->state(), ICtlState::Stop);
        EXPECT_EQ(send->text(), "开始");
        for (const auto& f : drives()[1]->frameLog())
            EXPECT_FALSE(!f.sent && f.frame.id == 0x201u) << "a command went out";
        EXPECT_NE(drives()[1]->state(), simdrive::State::OperationEnabled);
        // The start stored what it was given: the next window must not come up with it.
        editor->setText(before);
        core().config()->setValue(c.key, before.toFloat());
    }
    loop->setChecked(wasLoop);
    core().config()->setValue(ConfigKey::MitIsLoop, wasLoop);
    child<QComboBox>(&page, "cbxMode")->setCurrentIndex(0);
}

}  // namespace

TEST_F(UiConnected, TheWindowFitsASmallScreenWithEveryControlReachable) {
    // The program's own look, connected (the plot page with its eleven rows), on a 1366 x 768 screen with
    // a title bar of about 30 px above the window.
    setNodes({1, 2, 3});
    ASSERT_NO_FATAL_FAILURE(applyProgramStyle());
    const QSize screen(1366, 768 - 30);
    {
        MainWindow window;
        ASSERT_NO_FATAL_FAILURE(showConnected(window, screen));

        for (int page = 0; page < window.pageButtons()->buttons().size(); ++page) {
            window.pageButtons()->button(page)->click();
            QApplication::processEvents();
            const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
            EXPECT_LE(minimum.width(), screen.width()) << "page " << page;
            EXPECT_LE(minimum.height(), screen.height()) << "page " << page;
        }
        EXPECT_EQ(window.size(), screen);
        QWidget* status = child<QWidget>(&window, "statusBarWidget");
        EXPECT_TRUE(status->isVisible());
        EXPECT_TRUE(window.rect().contains(QRect(status->mapTo(&window, QPoint(0, 0)), status->size())));

        // Controls at the far ends of each scrolling part: scrolled to, each lies inside its viewport.
        struct Control {
            int page;
            QWidget* widget;
        };
        ControlWidget* control = window.rightWidget()->controlWidget();
        auto* plot = window.findChild<PlotWidget*>();
        auto* debug = window.findChild<DebugWidget*>();
        const Control controls[] = {
            {0, plot->findChild<QWidget*>("btnGetNmtState")}, {0, plot->findChild<QWidget*>("cbxCheckAll")},
            {0, control->findChild<QWidget*>("btnSend")},     {4, debug->findChild<QWidget*>("btnSave")},
            {4, debug->findChild<QWidget*>("btnClearLog")},
        };
        for (const Control& c : controls) {
            ASSERT_NE(c.widget, nullptr);
            SCOPED_TRACE(c.widget->objectName().toStdString());
            window.pageButtons()->button(c.page)->click();
            QApplication::processEvents();
            QScrollArea* area = nullptr;
            for (QWidget* w = c.widget->parentWidget(); w && !area; w = w->parentWidget())
                area = qobject_cast<QScrollArea*>(w);
            if (area) area->ensureWidgetVisible(c.widget, 0, 0);
            QApplication::processEvents();
            QWidget* frame = area ? area->viewport() : &window;
            const QRect at(c.widget->mapTo(frame, QPoint(0, 0)), c.widget->size());
            EXPECT_TRUE(frame->rect().contains(at)) << "at " << at.x() << "," << at.y();
            EXPECT_TRUE(c.widget->isVisible());
        }
        // The plot page's rows and controls are taller than the room: its side panel scrolls.
        EXPECT_GT(child<QScrollArea>(&window, "sidePanelScroll")->verticalScrollBar()->maximum(), 0);

        const QString shots = uitest::screenshotDir();
        if (!shots.isEmpty()) {
            for (int page : {0, 4}) {
                window.pageButtons()->button(page)->click();
                QApplication::processEvents();
                window.grab().save(shots + QString("/main_window_1366x768_page%1.png").arg(page));
            }
        }
    }
    qApp->setStyleSheet(QString());
}

// A line PC's 1366 x 768 screen less its task bar leaves about 1366 x 728, and the window's title bar
// about 30 of that. In the program's own look, connected (the plot page with its eleven rows): the window
// asks for no more on any page; on every page and with every mode page of the control page, the start
// and stop button shows whole without scrolling, and it and the mode selector stay where they are also
// while the strip of live values at the bottom scrolls; the debug page's console and list buttons show
// whole without scrolling sideways.
TEST_F(UiConnected, StopInViewAndTheDebugPageWholeOnA1366x768Screen) {
    setNodes({1, 2, 3});
    ASSERT_NO_FATAL_FAILURE(applyProgramStyle());
    // The same holds at 1366 x 718, as the window comes up on a 1366 x 768 screen without a window manager
    // (on both 1366 px sizes the strip of live values scrolls on the MIT page), and on a 1920 x 1080
    // screen less a task bar and a title bar.
    for (const QSize& client : {QSize(1366, 728 - 30), QSize(1366, 718), QSize(1920, 1080 - 40 - 30)}) {
        SCOPED_TRACE(testing::Message() << client.width() << "x" << client.height());
        MainWindow window;
        ASSERT_NO_FATAL_FAILURE(showConnected(window, client));
        ASSERT_EQ(window.size(), client);

        // Whole inside the window, cut by no parent, and inside the viewport of every scroll area around
        // it as that area stands (nothing was scrolled).
        auto wholeInView = [&](QWidget* w) {
            if (!w->isVisible()) return testing::AssertionFailure() << "hidden";
            const QRect inWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
            if (!window.rect().contains(inWindow))
                return testing::AssertionFailure()
                       << "outside the window at " << inWindow.x() << "," << inWindow.y();
            for (QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget()) {
                auto* area = qobject_cast<QAbstractScrollArea*>(p);
                if (!area) continue;
                const QRect inViewport(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
                if (!area->viewport()->rect().contains(inViewport))
                    return testing::AssertionFailure()
                           << "outside the viewport of " << area->objectName().toStdString() << " at "
                           << inViewport.x() << "," << inViewport.y() << " (" << w->width() << "x"
                           << w->height() << " in " << area->viewport()->width() << "x"
                           << area->viewport()->height() << ")";
            }
            if (w->visibleRegion().boundingRect() != w->rect())
                return testing::AssertionFailure() << "cut by a parent";
            return testing::AssertionSuccess();
        };

        ControlWidget* control = window.rightWidget()->controlWidget();
        auto* send = child<QPushButton>(control, "btnSend");
        auto* update = child<QPushButton>(control, "btnUpdate");
        auto* modes = child<QComboBox>(control, "cbxMode");
        // The controlword panel above the mode page: its statusword shows together with Stop.
        auto* statusWord = child<QLabel>(&window, "lbStatusWord");
        // The mode selector and Stop stay where they are whatever mode page shows: a second click where
        // one of them was never lands on another control.
        auto at = [&](QWidget* w) {
            const QPoint p = w->mapTo(&window, QPoint(0, 0));
            return std::make_pair(p.x(), p.y());
        };
        const auto modesAt = at(modes);
        const auto sendAt = at(send);
        // The strip of live values at the bottom: its labels, values shown, each as wide as its text, and
        // the labels' row as wide as they need (the live labels are refreshed every 300 ms).
        QWidget* strip = child<QWidget>(&window, "statusBarWidget");
        const int stripHeight = strip->height();
        StatusBar* labels = window.statusBarWidget();
        auto stripLaidOut = [&] {
            const auto& items = labels->liveItems();
            if (!std::all_of(items.begin(), items.end(), [](IShowItemInterface* item) {
                    return !qobject_cast<QLabel*>(item->widget())->text().isEmpty();
                }))
                return false;
            for (QLabel* label : labels->findChildren<QLabel*>())
                if (label->width() < label->sizeHint().width()) return false;
            return labels->width() >= labels->minimumSizeHint().width();
        };
        // How much wider the labels' row is than the room it shows in.
        auto stripOverflow = [&] { return labels->width() - labels->parentWidget()->width(); };
        // A row wider than its room has a scroll bar in the strip that scrolls it to its end; one that fits
        // none.
        auto stripScrollsBy = [&](int overflow) {
            for (QScrollBar* bar : strip->findChildren<QScrollBar*>()) {
                if (!bar->isVisible()) continue;
                if (overflow <= 0 || bar->maximum() != overflow)
                    return testing::AssertionFailure() << "a scroll bar up to " << bar->maximum()
                                                       << " for a row " << overflow << " px too wide";
                // Moved to its end, it shows the last live label whole.
                bar->setValue(bar->maximum());
                QApplication::processEvents();
                QWidget* last = labels->liveItems().last()->widget();
                const QRect shown(last->mapTo(labels->parentWidget(), QPoint(0, 0)), last->size());
                const bool whole = labels->parentWidget()->rect().contains(shown);
                bar->setValue(0);
                QApplication::processEvents();
                if (!whole)
                    return testing::AssertionFailure() << "at its end the last label shows at " << shown.x()
                                                       << " in " << labels->parentWidget()->width() << " px";
                return testing::AssertionSuccess();
            }
            return overflow <= 0 ? testing::AssertionSuccess()
                                 : testing::AssertionFailure()
                                       << "no scroll bar for a row " << overflow << " px too wide";
        };
        const QString shots = uitest::screenshotDir();
        for (int page = 0; page < window.pageButtons()->buttons().size(); ++page) {
            window.pageButtons()->button(page)->click();
            QApplication::processEvents();
            for (int mode = 0; mode < modes->count(); ++mode) {
                modes->setCurrentIndex(mode);
                // Entering and leaving the MIT page switches the working mode, which reconnects the node
                // and rebuilds the status bar's live labels (the MIT ones show the MIT actual position).
                const bool mit = mode == 7;
                ASSERT_TRUE(waitUntil(
                    [&] {
                        const auto& items = window.statusBarWidget()->liveItems();
                        const bool mitShown = std::any_of(items.begin(), items.end(),
                                                          [](auto* item) { return item->index() == 0x5008; });
                        return connectedTo(1) && mitShown == mit && stripLaidOut();
                    },
                    20000))
                    << mode;
                // The labels' new widths reach the strip's scrolling and the window's layout a few
                // rounds of posted layout requests later.
                for (int round = 0; round < 5; ++round) QApplication::processEvents();
                const int overflow = stripOverflow();
                // The MIT labels, values shown, are wider than a 1366 px window: there the strip scrolls.
                if (mit && client.width() == 1366) {
                    EXPECT_GT(overflow, 0) << "page " << page << ": the case this size is here for";
                }
                EXPECT_TRUE(stripScrollsBy(overflow)) << "page " << page << ", mode page " << mode;
                EXPECT_EQ(strip->height(), stripHeight) << "page " << page << ", mode page " << mode;
                EXPECT_TRUE(wholeInView(send)) << "page " << page << ", mode page " << mode;
                EXPECT_TRUE(wholeInView(update)) << "page " << page << ", mode page " << mode;
                EXPECT_TRUE(wholeInView(statusWord)) << "page " << page << ", mode page " << mode;
                EXPECT_EQ(at(modes), modesAt) << "page " << page << ", mode page " << mode;
                EXPECT_EQ(at(send), sendAt) << "page " << page << ", mode page " << mode;
                if (!shots.isEmpty() && page == 0)
                    window.grab().save(QStringLiteral("%1/window_%2x%3_mode%4.png")
                                           .arg(shots)
                                           .arg(client.width())
                                           .arg(client.height())
                                           .arg(mode));
                const QSize minimumNow = window.minimumSizeHint().expandedTo(window.minimumSize());
                EXPECT_LE(minimumNow.width(), client.width()) << "page " << page << ", mode page " << mode;
                EXPECT_LE(minimumNow.height(), client.height()) << "page " << page << ", mode page " << mode;
            }
            modes->setCurrentIndex(0);
            QApplication::processEvents();
        }

        window.pageButtons()->button(4)->click();
        QApplication::processEvents();
        auto* debug = window.findChild<DebugWidget*>();
        ASSERT_NE(debug, nullptr);
        EXPECT_EQ(child<QScrollArea>(&window, "pageScrollArea")->horizontalScrollBar()->maximum(), 0);
        for (const char* name :
             {"cbxReadWrite", "cbxType", "txtIndex", "txtSubIndex", "cbxIsHex", "txtWriteValue", "btnSend",
              "btnAdd", "btnUpdate", "btnImportSDO", "btnDownMoveSDO", "btnSendSDO", "btnReset", "btnSave",
              "btnExport", "btnClearError", "cbxScroll"})
            EXPECT_TRUE(wholeInView(child<QWidget>(debug, name))) << name;

        // The custom page's buttons show whole without scrolling sideways.
        window.pageButtons()->button(3)->click();
        QApplication::processEvents();
        auto* custom = window.findChild<CustomParasWidget*>();
        ASSERT_NE(custom, nullptr);
        EXPECT_EQ(child<QScrollArea>(&window, "pageScrollArea")->horizontalScrollBar()->maximum(), 0);
        for (const char* name : {"btnUpdate", "btnWrite", "btnSave", "btnParas1", "btnParas2", "btnImport",
                                 "btnExport", "cbxHex"})
            EXPECT_TRUE(wholeInView(child<QWidget>(custom, name))) << name;

        // The plot page's rows, in the Master mode and in the MIT mode (the longest names), live values
        // shown: every check box and value label as wide as its text asks, inside the side panel's
        // viewport from side to side.
        window.pageButtons()->button(0)->click();
        auto* plot = window.findChild<PlotWidget*>();
        ASSERT_NE(plot, nullptr);
        auto* side = child<QScrollArea>(plot, "sidePanelScroll");
        auto wholeAcross = [&](QWidget* w) {
            const int left = w->mapTo(side->viewport(), QPoint(0, 0)).x();
            if (w->width() < w->sizeHint().width())
                return testing::AssertionFailure()
                       << "cut: " << w->width() << " of " << w->sizeHint().width() << " px";
            if (left < 0 || left + w->width() > side->viewport()->width())
                return testing::AssertionFailure() << "beyond the side panel at " << left;
            return testing::AssertionSuccess();
        };
        for (int mode : {7, 0}) {
            modes->setCurrentIndex(mode);
            ASSERT_TRUE(waitUntil(
                [&] {
                    const auto& items = plot->items();
                    const bool mitShown = std::any_of(
                        items.begin(), items.end(), [](IPlotItem* item) { return item->index() == 0x5008; });
                    const bool valuesShown = std::all_of(items.begin(), items.end(), [](IPlotItem* item) {
                        return !item->label()->text().isEmpty();
                    });
                    return connectedTo(1) && mitShown == (mode == 7) && valuesShown;
                },
                20000))
                << mode;
            QApplication::processEvents();
            for (IPlotItem* item : plot->items()) {
                EXPECT_TRUE(wholeAcross(item->checkBox()))
                    << "mode page " << mode << ": " << item->checkBox()->text().toStdString();
                EXPECT_TRUE(wholeAcross(item->label()))
                    << "mode page " << mode << ": " << item->checkBox()->text().toStdString();
            }
            if (!shots.isEmpty())
                window.grab().save(shots + QString("/main_window_%1x%2_plot_mode%3.png")
                                               .arg(client.width())
                                               .arg(client.height())
                                               .arg(mode));
        }

        if (!shots.isEmpty()) {
            for (int page : {0, 1, 2, 3, 4}) {
                window.pageButtons()->button(page)->click();
                QApplication::processEvents();
                window.grab().save(shots + QString("/main_window_%1x%2_page%3.png")
                                               .arg(client.width())
                                               .arg(client.height())
                                               .arg(page));
            }
        }
    }
    qApp->setStyleSheet(QString());
}
