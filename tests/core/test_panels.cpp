// The right column's live panels on the application core with a simulated drive: the statusword the
// controlword panel shows is always a current one of the chosen node (the PDO's while the node's PDOs bring
// it, else read from the node off the GUI thread, else "----"), and neither panel asks the library anything
// about a node that is not chosen. The tests share the one core of the process and run in the order written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <string>

#include "canbus/SimBus.h"
#include "device/idevice.h"
#include "device/ishowitemmanager.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "simdrive/SimDrive.h"
#include "tk_log/LOG_Helper.h"
#include "ui/window/controlwordwidget.h"
#include "ui/window/modelformotorinfo.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace {

constexpr uint8_t kNode = 4;
constexpr uint8_t kOtherNode = 6;
constexpr uint16_t kOverspeed = 0x7310;

std::string busName() {
    return "panels-bus-" + std::to_string(::getpid());
}

class Panels : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir dir;
        ::setenv("TK_APP_DIR", dir.path().toUtf8().constData(), 1);
        ::setenv("VELTRONA_BUS", ("simbus:" + busName()).c_str(), 1);
        ASSERT_TRUE(ControlManager::instance().init());
    }
    static simdrive::SimDrive& drive() {
        static simdrive::SimDrive d(canbus::SimBus::get(busName()), kNode);
        return d;
    }
    ControlManager& core() { return ControlManager::instance(); }

    // Opens the adapter when closed and connects the drive in this working mode and trigger way.
    bool connectIn(IWorkingMode::Mode mode, int trigerWay) {
        drive();
        if (core().device()->stateId() == IDeviceState::Close) {
            DeviceParams params;
            if (!core().device()->open(params)) return false;
        }
        core().config()->setValue(ConfigKey::PdoSamplingPeriod, 5);
        core().config()->setValue(ConfigKey::PdoTrigerWay, trigerWay);
        core().motorManager()->setCurrentId(-1);
        core().workingModeManager()->setWorkingMode(mode);
        core().motorManager()->setCurrentId(kNode);
        return waitUntil([&] { return core().device()->stateId() == IDeviceState::Connected; }, 15000);
    }
    // Lets the 300 ms live-value ticks run until the panel shows `text`.
    bool panelShows(const QString& text, int timeoutMs = 5000) {
        return waitUntil(
            [&] {
                core().showItemManager()->refreshItems();
                return panel->statusWordText() == text;
            },
            timeoutMs);
    }
    // SDO reads of 0x6041 the drive was asked for since its frame log was cleared.
    int statusWordReads() {
        int n = 0;
        for (const simdrive::LoggedFrame& f : drive().frameLog()) {
            const uint8_t* d = f.frame.data;
            if (!f.sent && f.frame.id == 0x600u + kNode && (d[0] & 0xE0) == 0x40 && d[1] == 0x41 &&
                d[2] == 0x60)
                ++n;
        }
        return n;
    }
    static QString hex(uint16_t word) { return QStringLiteral("0x%1").arg(QString::number(word, 16)); }

    void SetUp() override { panel = std::make_unique<ControlWordWidget>(); }
    void TearDown() override { panel.reset(); }

    std::unique_ptr<ControlWordWidget> panel;
    MessageBoxCatcher boxes;
};

}  // namespace

// At start no node is chosen: the identity table and the controlword buttons ask nothing and log nothing.
TEST_F(Panels, NoNodeChosenMeansNoCallAboutANode) {
    tk_log::Capture log;
    ModelForMotorInfo info;
    EXPECT_EQ(info.item(0, 1)->text(), "--");
    ASSERT_TRUE(connectIn(IWorkingMode::Master, 1));
    core().motorManager()->setCurrentId(-1);
    info.updateParas();
    panel->on_btnShutDown_clicked();
    panel->on_btnFaultReset_clicked();
    panel->refresh();
    EXPECT_EQ(panel->statusWordText(), "----");
    for (const tk_log::Record& r : log.records())
        if (r.level >= 4) ADD_FAILURE() << r.tag << ": " << r.message;
}

// The listen-only working mode sends no request: with no PDO bringing the statusword it is not shown.
TEST_F(Panels, ListenModeWithoutAStatuswordPdoShowsNone) {
    ASSERT_TRUE(connectIn(IWorkingMode::Listen, 1));
    panel->showStatusWord(0x233);
    drive().clearFrameLog();
    EXPECT_TRUE(panelShows("----"));
    EXPECT_EQ(statusWordReads(), 0);
}

// The MIT working mode maps 0x6041 into no PDO. After an overspeed fault the panel shows the node's fault
// statusword, not the stale local one; a node that stops answering shows "----".
TEST_F(Panels, MitModeShowsTheNodesStatuswordAndItsFault) {
    ASSERT_TRUE(connectIn(IWorkingMode::Mit, 1));
    const uint16_t stale = 0x233;  // what the local image last held
    ASSERT_EQ(veltrona_writeLocalDirectory(0x6041, 0, VELTRONA_UNSIGNED16, &stale), VELTRONA_OK);
    drive().clearFrameLog();
    drive().enterFault(kOverspeed);
    const uint16_t fault = drive().statusword();
    ASSERT_TRUE(fault & 0x8) << hex(fault).toStdString();
    EXPECT_TRUE(panelShows(hex(fault))) << panel->statusWordText().toStdString();
    EXPECT_TRUE(panel->bitBox(3)->isChecked()) << "fault";
    EXPECT_GT(statusWordReads(), 0);

    drive().setSilent(true);
    EXPECT_TRUE(panelShows("----"));
    drive().setSilent(false);
    EXPECT_TRUE(panelShows(hex(drive().statusword())));
    uint16_t local = 0;
    veltrona_getLocalStatusWord(&local);
    EXPECT_EQ(local, stale) << "the local image is left alone";
}

// While a PDO brings the statusword (Master mode, TPDOs on the event timer) the panel shows the local
// image and sends no request for it.
TEST_F(Panels, StatuswordBroughtByAPdoIsShownWithoutARequest) {
    ASSERT_TRUE(connectIn(IWorkingMode::Master, 0));
    ASSERT_TRUE(waitUntil([] {
        const qint64 age = IDevice::msSincePdo(kNode, 0x6041, 0);
        return age >= 0 && age < 100;
    }));
    drive().clearFrameLog();
    EXPECT_TRUE(panelShows(hex(drive().statusword())));
    for (int i = 0; i < 5; ++i) core().showItemManager()->refreshItems();
    EXPECT_EQ(statusWordReads(), 0);
}

// A drive whose PDOs stop: the last statusword they brought is not shown as live. A silent drive shows
// "----"; one that still answers (its statusword PDO switched off) shows the statusword read from it.
TEST_F(Panels, AStatuswordPdoThatStopsIsNotShownAsLive) {
    struct Row {
        const char* name;
        bool silent;  // else the node's TPDO carrying 0x6041 is switched off
    };
    for (const Row& row : {Row{"drive_silent", true}, Row{"tpdo_off", false}}) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(connectIn(IWorkingMode::Master, 0));
        panel->on_btnFaultReset_clicked();
        ASSERT_TRUE(panelShows(hex(drive().statusword()))) << panel->statusWordText().toStdString();
        if (row.silent) {
            drive().setSilent(true);
        } else {
            ASSERT_TRUE(core().workingModeManager()->disableTpdo(1));
            drive().enterFault(kOverspeed);
        }
        EXPECT_TRUE(panelShows(row.silent ? QString("----") : hex(drive().statusword())))
            << panel->statusWordText().toStdString();
        drive().setSilent(false);
    }
}

// Another node chosen: the statusword a PDO of the node chosen before brought is not this node's, neither
// at once nor while that node's PDOs still come (the listen-only mode leaves the local PDOs bound to it).
TEST_F(Panels, ChoosingAnotherNodeNeverShowsTheFormerNodesStatusword) {
    struct Row {
        const char* name;
        IWorkingMode::Mode mode;
        bool otherShown;  // else "----"
    };
    simdrive::SimDrive other(canbus::SimBus::get(busName()), kOtherNode);
    const Row rows[] = {{"master", IWorkingMode::Master, true},
                        {"mit", IWorkingMode::Mit, true},
                        {"listen", IWorkingMode::Listen, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(connectIn(IWorkingMode::Master, 0));  // the node's statusword PDO on its event timer
        ASSERT_TRUE(connectIn(row.mode, 0));
        panel->on_btnFaultReset_clicked();
        panel->on_btnShutDown_clicked();  // ready to switch on: a statusword the other node does not have
        const QString former = hex(drive().statusword());
        ASSERT_NE(former, hex(other.statusword()));
        ASSERT_TRUE(panelShows(former)) << panel->statusWordText().toStdString();
        core().motorManager()->setCurrentId(kOtherNode);
        core().showItemManager()->refreshItems();
        EXPECT_NE(panel->statusWordText(), former) << "at once";
        EXPECT_TRUE(panelShows(row.otherShown ? hex(other.statusword()) : QString("----")))
            << panel->statusWordText().toStdString();
    }
}

// The node a received frame's values belong to: only a node's transmit PDOs name one.
TEST(PdoNode, OnlyANodesTransmitPdoNamesItsNode) {
    struct Row {
        uint32_t id;
        bool extended, rtr;
        uint8_t node;
    };
    const Row rows[] = {
        {0x184, false, false, 4},   {0x284, false, false, 4}, {0x384, false, false, 4},
        {0x4FF, false, false, 127}, {0x180, false, false, 0}, {0x204, false, false, 0},
        {0x504, false, false, 0},   {0x584, false, false, 0}, {0x080, false, false, 0},
        {0x704, false, false, 0},   {0x184, true, false, 0},  {0x184, false, true, 0},
        {0x10184, true, false, 0},
    };
    for (const Row& row : rows) {
        CanFrame frame;
        frame.id = row.id;
        frame.extended = row.extended;
        frame.rtr = row.rtr;
        EXPECT_EQ(IDevice::pdoNode(frame), row.node) << std::hex << row.id;
    }
}
