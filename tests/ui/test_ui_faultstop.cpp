// The window when the drive faults in the middle of a run: the control page, the status bar and the menu
// bar's error code show what happened, and the next run starts clean after the operator's fault reset.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <memory>

#include "canbus/SimBus.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "manager/controlmanager.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "simdrive/SimDrive.h"
#include "ui/window/controlwidget.h"
#include "ui/window/menubar.h"
#include "ui/window/showitemforerr.h"
#include "ui/window/statusbar.h"
#include "uitestsupport.h"
#include "veltrona/veltrona.h"

namespace {

const char* kBusName = "ui_faultstop_bus";
constexpr uint8_t kNode = 1;

using uitest::child;

class UiFaultStop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startCore(QString("simbus:%1").arg(kBusName)); }
    static void TearDownTestSuite() {
        ControlManager::instance().motorControl()->stop();
        ControlManager::instance().device()->close();
    }

    void SetUp() override {
        drive = std::make_unique<simdrive::SimDrive>(canbus::SimBus::get(kBusName), kNode);
        IDevice* device = ControlManager::instance().device();
        if (device->currentState()->id() == IDeviceState::Close) {
            ASSERT_TRUE(device->open(DeviceParams{0, 11, 1000}));
        }
    }
    void TearDown() override {
        IMotorControl* mc = ControlManager::instance().motorControl();
        if (mc->ctlState()->state() != ICtlState::Stop) mc->stop();
        drive.reset();
    }

    bool connected() {
        ControlManager& core = ControlManager::instance();
        return core.motorManager()->currentId() == kNode &&
               core.device()->currentState()->id() == IDeviceState::Connected;
    }
    size_t setpointsReceived() const {
        size_t n = 0;
        for (const auto& f : drive->frameLog())
            if (!f.sent && f.frame.id == 0x200u + kNode) ++n;
        return n;
    }

    // On the control page: a CSP sine of 2000 counts at 1 Hz and 10 ms, started as the operator starts
    // it; true once the drive receives its set-points.
    bool startSine(ControlWidget& page) {
        auto* send = child<QPushButton>(&page, "btnSend");
        child<QComboBox>(&page, "cbxMode")->setCurrentIndex(4);
        child<QRadioButton>(&page, "rbtnSPP_Sin")->click();
        child<QLineEdit>(&page, "txtSPP_ipv")->setText("10");
        child<QLineEdit>(&page, "txtSPP_hz")->setText("1");
        child<QLineEdit>(&page, "txtSPP_fz")->setText("2000");
        send->click();
        if (send->text() != "停止") return false;
        drive->clearFrameLog();
        return waitUntil([&] { return setpointsReceived() >= 3; }, 5000);
    }

    std::unique_ptr<simdrive::SimDrive> drive;
    MessageBoxCatcher boxes;
};

// The reported case: a CSP sine at 10 ms when the drive faults with a following error.
TEST_F(UiFaultStop, AFaultEndsTheRunAndTheWindowSaysSo) {
    MenuBar bar;
    ControlWidget page;
    StatusBar status;
    child<QToolButton>(&bar, "btnScan")->click();
    ASSERT_TRUE(waitUntil([&] { return connected(); }, 20000));
    auto* errorLabel = bar.findChild<ShowItemForErr*>();
    ASSERT_NE(errorLabel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return errorLabel->text() == "[错误码]:0x0"; }, 5000))
        << errorLabel->text().toStdString();

    auto* send = child<QPushButton>(&page, "btnSend");
    ASSERT_TRUE(startSine(page)) << "the sine streams: " << boxes.texts().join(";").toStdString();
    EXPECT_EQ(status.ctlStateLabel()->text(), "[电机状态]\n运行状态");

    drive->enterFault(0x8611);
    ASSERT_TRUE(waitUntil([&] { return send->text() == "开始"; }, 10000)) << "the page still shows a run";
    IMotorControl* mc = ControlManager::instance().motorControl();
    EXPECT_EQ(mc->ctlState()->state(), ICtlState::Stop);
    EXPECT_FALSE(child<QPushButton>(&page, "btnUpdate")->isEnabled());
    EXPECT_TRUE(child<QComboBox>(&page, "cbxMode")->isEnabled());
    EXPECT_EQ(status.ctlStateLabel()->text(), "[电机状态]\n停止状态(运行因驱动器故障结束)");
    EXPECT_TRUE(status.ctlStateLabel()->styleSheet().contains("255,0,0")) << "in red";
    // The code stays red, whether or not a PDO brings it.
    EXPECT_TRUE(waitUntil([&] { return errorLabel->text() == "[错误码]:0x8611[位置误差过大]"; }, 5000))
        << errorLabel->text().toStdString();
    EXPECT_TRUE(errorLabel->property("error").toBool());
    drive->clearFrameLog();
    const QString stateText = status.ctlStateLabel()->text();
    EXPECT_FALSE(waitUntil([&] { return setpointsReceived() > 0; }, 300)) << "nothing more is sent";
    EXPECT_EQ(errorLabel->text(), "[错误码]:0x8611[位置误差过大]");
    EXPECT_EQ(status.ctlStateLabel()->text(), stateText);
    EXPECT_EQ(drive->state(), simdrive::State::Fault);

    // The operator resets the fault; the code clears and the next run starts as usual.
    ASSERT_EQ(veltrona_setControlword(0, kNode, 0x80, 100), 0);
    EXPECT_TRUE(waitUntil([&] { return errorLabel->text() == "[错误码]:0x0"; }, 5000))
        << errorLabel->text().toStdString();
    EXPECT_FALSE(errorLabel->property("error").toBool());
    send->click();
    ASSERT_EQ(send->text(), "停止") << boxes.texts().join(";").toStdString();
    EXPECT_EQ(status.ctlStateLabel()->text(), "[电机状态]\n运行状态");
    EXPECT_TRUE(status.ctlStateLabel()->styleSheet().isEmpty());
    send->click();
    EXPECT_EQ(send->text(), "开始");
    EXPECT_EQ(status.ctlStateLabel()->text(), "[电机状态]\n停止状态") << "a stop of the operator's own";
}

// A node that stops answering in the middle of a run (after an EMCY): the run ends, and the window says
// that the node did not answer, not that it faulted.
TEST_F(UiFaultStop, ANodeThatStopsAnsweringEndsTheRunAndTheWindowSaysSo) {
    MenuBar bar;
    ControlWidget page;
    StatusBar status;
    child<QToolButton>(&bar, "btnScan")->click();
    ASSERT_TRUE(waitUntil([&] { return connected(); }, 20000));

    auto* send = child<QPushButton>(&page, "btnSend");
    ASSERT_TRUE(startSine(page)) << "the sine streams: " << boxes.texts().join(";").toStdString();

    drive->sendEmcy(0xFF01);
    drive->setSilent(true);
    ASSERT_TRUE(waitUntil([&] { return send->text() == "开始"; }, 10000)) << "the page still shows a run";
    EXPECT_EQ(status.ctlStateLabel()->text(), "[电机状态]\n停止状态(运行因驱动器无应答结束)");
    EXPECT_TRUE(status.ctlStateLabel()->styleSheet().contains("255,0,0")) << "in red";
    drive->setSilent(false);

    // The node answers again: the next run starts as usual and the red text goes.
    ASSERT_EQ(veltrona_setControlword(0, kNode, 7, 100), 0);
    send->click();
    ASSERT_EQ(send->text(), "停止") << boxes.texts().join(";").toStdString();
    EXPECT_EQ(status.ctlStateLabel()->text(), "[电机状态]\n运行状态");
    EXPECT_TRUE(status.ctlStateLabel()->styleSheet().isEmpty());
    send->click();
    EXPECT_EQ(send->text(), "开始");
    EXPECT_EQ(status.ctlStateLabel()->text(), "[电机状态]\n停止状态");
}

}  // namespace
