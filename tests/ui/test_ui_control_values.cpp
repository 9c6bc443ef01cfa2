// The control page's numbers reach the drive exactly: whole numbers anywhere in the 32-bit ranges typed on
// the page arrive at the simulated drive as typed (profile position target and profile values, the end
// points and starts of the IP and CSP plans), are stored in the settings file and shown again as typed;
// range messages give the ranges' own bounds; number texts of older settings files read as before.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QToolButton>
#include <memory>

#include "canbus/SimBus.h"
#include "ctlmode/src/mode/ctlmodeinspector.h"
#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "simdrive/SimDrive.h"
#include "ui/window/controlwidget.h"
#include "ui/window/menubar.h"
#include "uitestsupport.h"

namespace {

const char* kBusName = "ui_values_bus";
constexpr uint8_t kNode = 1;

using uitest::child;

int32_t setpoint32(const canbus::Frame& f) {
    return int32_t(uint32_t(f.data[0]) | uint32_t(f.data[1]) << 8 | uint32_t(f.data[2]) << 16 |
                   uint32_t(f.data[3]) << 24);
}

// A command to the node: NMT, an SDO write, or a receive PDO (a set-point, a controlword). Reads are not.
bool toTheNode(const simdrive::LoggedFrame& l) {
    if (l.sent) return false;
    const uint32_t id = l.frame.id;
    if (id == 0x600u + kNode) return (l.frame.data[0] >> 5) == 1;
    return id == 0 || id == 0x200u + kNode || id == 0x300u + kNode || id == 0x400u + kNode ||
           id == 0x500u + kNode;
}

// The targets of the table: above 2^24, and the ends of the 32-bit range.
const int64_t kTargets[] = {16777217, 123456789, 2147483647, -2147483648LL};

class UiControlValues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startCore(QString("simbus:%1").arg(kBusName)); }
    static void TearDownTestSuite() {
        ControlManager::instance().motorControl()->stop();
        ControlManager::instance().device()->close();
        drive().reset();
    }

    void SetUp() override {
        if (!drive()) drive() = std::make_unique<simdrive::SimDrive>(canbus::SimBus::get(kBusName), kNode);
        if (core().device()->currentState()->id() == IDeviceState::Close) {
            ASSERT_TRUE(core().device()->open(DeviceParams{0, 11, 1000}));
        }
        page = std::make_unique<ControlWidget>();
        if (!connected()) {
            MenuBar bar;
            auto* scan = child<QToolButton>(&bar, "btnScan");
            scan->click();
            ASSERT_TRUE(waitUntil([&] { return scan->isEnabled(); }, 20000));
            ASSERT_TRUE(waitUntil([&] { return connected(); }, 20000));
        }
        boxes.clear();
    }
    void TearDown() override {
        if (core().motorControl()->ctlState()->state() != ICtlState::Stop) core().motorControl()->stop();
        page.reset();
    }

    static std::unique_ptr<simdrive::SimDrive>& drive() {
        static std::unique_ptr<simdrive::SimDrive> d;
        return d;
    }
    ControlManager& core() { return ControlManager::instance(); }
    bool connected() {
        return core().motorManager()->currentId() == kNode &&
               core().device()->currentState()->id() == IDeviceState::Connected;
    }
    int64_t object(uint16_t index, uint8_t sub) {
        int64_t v = 0;
        EXPECT_TRUE(drive()->readValue(index, sub, v)) << std::hex << index;
        return v;
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(page.get(), name); }
    void showPage(int index) { child<QComboBox>(page.get(), "cbxMode")->setCurrentIndex(index); }
    // Start (or stop) as the operator does.
    void clickSend() { child<QPushButton>(page.get(), "btnSend")->click(); }
    int state() { return core().motorControl()->ctlState()->state(); }
    // Moves the drive's position scale so that it stands at `position` (its home offset).
    // The motor's own position must be near enough to zero that the offset fits 32 bits.
    void standAt(int64_t position) {
        const int64_t offset = int32_t(object(0x607C, 0));
        const int64_t motor = int32_t(uint32_t(int64_t(drive()->actualPosition()) - offset));
        const int64_t wanted = position - motor;
        ASSERT_TRUE(wanted >= INT32_MIN && wanted <= INT32_MAX) << "the motor stands at " << motor;
        ASSERT_TRUE(drive()->writeValue(0x607C, 0, wanted));
        ASSERT_TRUE(waitUntil([&] { return std::llabs(drive()->actualPosition() - position) <= 2; }, 5000))
            << drive()->actualPosition();
    }

    std::unique_ptr<ControlWidget> page;
    MessageBoxCatcher boxes;
};

// Profile position: the target and the profile values as typed reach the drive's objects, the field keeps
// the text, the settings file keeps the number and a page built afresh (the next program start) shows it.
TEST_F(UiControlValues, ProfilePositionTargetsAndProfileValuesReachTheDriveAsTyped) {
    showPage(0);
    for (int64_t target : kTargets) {
        SCOPED_TRACE(target);
        const QString text = QString::number(target);
        edit("txtPP_pos")->setText(text);
        edit("txtPP_vel")->setText("1000");
        edit("txtPP_accVel")->setText("16777217");
        edit("txtPP_decVel")->setText("123456789");
        clickSend();
        ASSERT_EQ(state(), ICtlState::Run) << boxes.texts().join(";").toStdString();
        clickSend();
        EXPECT_EQ(state(), ICtlState::Stop);
        EXPECT_EQ(int32_t(object(0x607A, 0)), int32_t(target)) << "the target the drive got";
        EXPECT_EQ(uint32_t(object(0x6083, 0)), 16777217u) << "profile acceleration";
        EXPECT_EQ(uint32_t(object(0x6084, 0)), 123456789u) << "profile deceleration";
        EXPECT_EQ(edit("txtPP_pos")->text(), text);
        EXPECT_EQ(core().config()->value(ConfigKey::PpTargetPos).toDouble(), double(target));

        ControlWidget reopened;
        EXPECT_EQ(child<QLineEdit>(&reopened, "txtPP_pos")->text(), text) << "after a restart";
        EXPECT_EQ(child<QLineEdit>(&reopened, "txtPP_accVel")->text(), "16777217");
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(";").toStdString();
}

// The IP and CSP trapezoids: the first set-point is the position the drive stands at, the last one the
// target, every one in between on the way, with accelerations above 2^24.
TEST_F(UiControlValues, PlannedMovesStartWhereTheDriveStandsAndEndAtTheTypedTarget) {
    const struct {
        int page;
        int type;
        const char* plan;
        const char* pos;
        const char* ipv;
        const char* vel;
        const char* acc;
        const char* dec;
        uint16_t object;
        uint8_t sub;
    } pages[] = {
        {3, ICtlMode::IP, "rbtnT", "txtIP_pos", "txtIP_ipv", "txtIP_vel", "txtIP_accVel", "txtIP_decVel",
         0x60C1, 1},
        {4, ICtlMode::CSP, "rbtnSPP_T", "txtSPP_pos", "txtSPP_ipv", "txtSPP_vel", "txtSPP_accVel",
         "txtSPP_decVel", 0x607A, 0},
    };
    for (const auto& p : pages) {
        showPage(p.page);
        ASSERT_TRUE(waitUntil([&] { return connected(); }, 20000));
        child<QRadioButton>(page.get(), p.plan)->click();
        edit(p.ipv)->setText("1");
        edit(p.vel)->setText("100000");
        edit(p.acc)->setText("16777217");
        edit(p.dec)->setText("16777217");
        // Moves up and down whose sum is zero, so the motor's own position stays near where it began while
        // the position scale moves to each end of the range.
        const struct {
            int64_t target;
            int64_t from;
        } moves[] = {{16777217, 16775216},
                     {2147483647, 2147482646},
                     {-2147483648LL, -2147479647LL},
                     {123456789, 123455790}};
        for (const auto& m : moves) {
            const int64_t target = m.target, from = m.from;
            SCOPED_TRACE(::testing::Message() << p.pos << " " << target);
            standAt(from);
            edit(p.pos)->setText(QString::number(target));
            drive()->clearFrameLog();
            clickSend();
            ASSERT_EQ(state(), ICtlState::Run) << boxes.texts().join(";").toStdString();
            auto* mode = static_cast<CyclicMode*>(core().motorControl()->ctlMode());
            ASSERT_EQ(mode->type(), p.type);
            ASSERT_TRUE(CtlModeInspector::worker(*mode)->wait(10000)) << "the move ends";
            ASSERT_TRUE(waitUntil([&] { return std::llabs(drive()->actualPosition() - target) <= 5; }, 10000))
                << drive()->actualPosition();
            EXPECT_EQ(int32_t(object(p.object, p.sub)), int32_t(target))
                << "the last set-point the drive got";

            canbus::SimBus::get(kBusName)->drain();
            std::vector<int32_t> setpoints;
            for (const auto& f : drive()->frameLog())
                if (!f.sent && f.frame.id == 0x200u + kNode && f.frame.dlc == 4)
                    setpoints.push_back(setpoint32(f.frame));
            ASSERT_GE(setpoints.size(), 3u);
            EXPECT_LE(std::llabs(int64_t(setpoints.front()) - from), 2)
                << "the plan starts where the drive stood";
            EXPECT_EQ(setpoints.back(), int32_t(target));
            const int direction = target > from ? 1 : -1;
            for (size_t i = 1; i < setpoints.size(); ++i)
                ASSERT_GE(direction * (int64_t(setpoints[i]) - setpoints[i - 1]), 0)
                    << "set-point " << i << " turned back: " << setpoints[i - 1] << " then " << setpoints[i];
            clickSend();
            EXPECT_EQ(state(), ICtlState::Stop);
        }
    }
    standAt(0);
    showPage(0);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(";").toStdString();
}

// A value beyond a range is refused, nothing is sent, and the message names the range's own bounds; the
// bounds themselves are accepted.
TEST_F(UiControlValues, RangeMessagesShowTheRangesOwnBounds) {
    const struct {
        int page;
        const char* editor;
        const char* text;
        const char* message;  // empty: accepted
    } cases[] = {
        {1, "txtPV_acc", "4294967296", "参数\"加速度\"超出范围(1 ~ 4294967295)!"},
        {1, "txtPV_acc", "0", "参数\"加速度\"超出范围(1 ~ 4294967295)!"},
        {1, "txtPV_vel", "2147483648", "参数\"目标速度\"超出范围(-2147483648 ~ 2147483647)!"},
        {1, "txtPV_vel", "-2147483649", "参数\"目标速度\"超出范围(-2147483648 ~ 2147483647)!"},
        {0, "txtPP_pos", "4294967296", "参数\"目标位置\"超出范围(-2147483648 ~ 2147483647)!"},
        {1, "txtPV_acc", "4294967295", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.editor << " " << c.text);
        showPage(c.page);
        ASSERT_TRUE(waitUntil([&] { return connected(); }, 20000));
        edit("txtPV_vel")->setText("1000");
        edit("txtPV_acc")->setText("100000");
        edit("txtPV_dec")->setText("100000");
        edit("txtPP_pos")->setText("0");
        edit(c.editor)->setText(c.text);
        boxes.clear();
        clickSend();
        if (*c.message) {
            ASSERT_TRUE(boxes.waitForCount(1));
            EXPECT_EQ(boxes.at(0).text, QString::fromUtf8(c.message));
            EXPECT_EQ(state(), ICtlState::Stop) << "nothing started";
        } else {
            EXPECT_EQ(state(), ICtlState::Run) << boxes.texts().join(";").toStdString();
            EXPECT_EQ(uint32_t(object(0x6083, 0)), 4294967295u);
            clickSend();
            EXPECT_EQ(state(), ICtlState::Stop);
        }
    }
    showPage(0);
}

// The fields the drive gets as whole counts or per mille, on every mode's page: a fraction is refused
// with the range message saying the field takes whole numbers, nothing starts and nothing goes to the
// node; a whole number written with a point is taken as that number and reaches the drive exactly.
TEST_F(UiControlValues, FractionsAreRefusedWhereTheDriveTakesWholeNumbers) {
    const QString signedRange = "-2147483648 ~ 2147483647", positiveRange = "1 ~ 4294967295",
                  torqueRange = "-32768 ~ 32767";
    const struct {
        int page;
        bool loop;
        const char* plan;  // the plan's radio button, or none
        const char* editor;
        const char* label;
        QString range;
        QString key;      // where the accepted value is stored
        uint16_t object;  // the drive's object that gets it (0: reached through a plan's set-points)
        uint8_t sub;
        const char* large;  // a whole number near the top of the range, written with a point
    } fields[] = {
        {0, false, nullptr, "txtPP_pos", "目标位置", signedRange, ConfigKey::PpTargetPos, 0x607A, 0,
         "2147483647.0"},
        {0, false, nullptr, "txtPP_vel", "速度", positiveRange, ConfigKey::PpVel, 0x6081, 0, "2147483647.0"},
        {0, false, nullptr, "txtPP_accVel", "加速度", positiveRange, ConfigKey::PpAcc, 0x6083, 0,
         "2147483647.0"},
        {0, false, nullptr, "txtPP_decVel", "减速度", positiveRange, ConfigKey::PpDec, 0x6084, 0,
         "2147483647.0"},
        {0, true, nullptr, "txtPP_vel_2", "速度(第二点)", positiveRange, ConfigKey::LppVel2, 0, 0,
         "2147483647.0"},
        {1, false, nullptr, "txtPV_vel", "目标速度", signedRange, ConfigKey::PvTargetVel, 0x60FF, 0,
         "2147483647.0"},
        {1, false, nullptr, "txtPV_acc", "加速度", positiveRange, ConfigKey::PvAcc, 0x6083, 0,
         "2147483647.0"},
        {1, false, nullptr, "txtPV_dec", "减速度", positiveRange, ConfigKey::PvDec, 0x6084, 0,
         "2147483647.0"},
        {1, true, nullptr, "txtPV_vel_2", "目标速度(第二点)", signedRange, ConfigKey::LpvTargetVel2, 0, 0,
         "2147483647.0"},
        {2, false, nullptr, "txtPT_torque", "目标力矩", torqueRange, ConfigKey::PtTargetTor, 0x6071, 0,
         "200.0"},
        {2, false, nullptr, "txtPT_slope", "力矩斜率", positiveRange, ConfigKey::PtSlope, 0x6087, 0,
         "2147483647.0"},
        {3, false, "rbtnT", "txtIP_pos", "目标位置", signedRange, ConfigKey::IpTargetPos, 0, 0,
         "2147483647.0"},
        {4, false, "rbtnSPP_T", "txtSPP_pos", "目标位置", signedRange, ConfigKey::CspTargetPos, 0, 0,
         "2147483647.0"},
        {5, false, nullptr, "txtSPV_vel", "目标速度", signedRange, ConfigKey::CsvTargetVel, 0, 0,
         "2147483647.0"},
        {6, false, nullptr, "txtSPT_torque", "目标力矩", torqueRange, ConfigKey::CstTargetTor, 0, 0, "200.0"},
    };
    const char* fractions[] = {"1.5", "1.9", "-0.5", "1e-7", "12.5e-1", "2147483646.9999999"};
    standAt(0);
    for (const auto& f : fields) {
        SCOPED_TRACE(::testing::Message() << f.editor << (f.loop ? " (loop)" : ""));
        showPage(f.page);
        ASSERT_TRUE(waitUntil([&] { return connected(); }, 20000));
        if (f.page <= 1)
            child<QCheckBox>(page.get(), f.page == 0 ? "cbxPPLoop" : "cbxPVLoop")->setChecked(f.loop);
        if (f.plan) child<QRadioButton>(page.get(), f.plan)->click();
        const QString before = edit(f.editor)->text();
        for (const char* text : fractions) {
            SCOPED_TRACE(text);
            edit(f.editor)->setText(text);
            boxes.clear();
            canbus::SimBus::get(kBusName)->drain();  // what is on its way lands before the log is cleared
            drive()->clearFrameLog();
            clickSend();
            ASSERT_TRUE(boxes.waitForCount(1));
            EXPECT_EQ(
                boxes.at(0).text,
                QString("参数\"%1\"超出范围(%2)，只能输入整数!").arg(QString::fromUtf8(f.label), f.range));
            EXPECT_EQ(state(), ICtlState::Stop) << "nothing started";
            canbus::SimBus::get(kBusName)->drain();
            for (const auto& l : drive()->frameLog())
                EXPECT_FALSE(toTheNode(l)) << "a frame went to the node: 0x" << std::hex << l.frame.id;
        }
        for (const char* text : {"1.0", "1e0", "0.5e1", f.large}) {
            SCOPED_TRACE(text);
            const double value = QString(text).toDouble();
            edit(f.editor)->setText(text);
            boxes.clear();
            clickSend();
            ASSERT_EQ(state(), ICtlState::Run) << boxes.texts().join(";").toStdString();
            EXPECT_EQ(core().config()->value(f.key).toDouble(), value) << "the value handed to the mode";
            if (f.object) {
                EXPECT_EQ(object(f.object, f.sub), int64_t(value)) << "the value the drive got";
            }
            clickSend();
            EXPECT_EQ(state(), ICtlState::Stop);
            EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(";").toStdString();
        }
        edit(f.editor)->setText(before);
        core().config()->setValue(f.key, before.toDouble());
        if (f.page <= 1)
            child<QCheckBox>(page.get(), f.page == 0 ? "cbxPPLoop" : "cbxPVLoop")->setChecked(false);
        standAt(0);
    }
    showPage(0);
    // The settings the starts stored, as the page showed them before, for the tests after this one.
    core().config()->setValue(ConfigKey::PpIsLoop, false);
    core().config()->setValue(ConfigKey::PvIsLoop, false);
}

// The modes themselves refuse a fraction of a whole-count value, at the start and at an update, however
// the map reached them: the operator is told which value, and nothing goes to the node.
TEST_F(UiControlValues, ModesRefuseFractionsOfWholeCountValuesAtStartAndUpdate) {
    const struct {
        int page;
        int type;
        QString key;
        const char* message;
    } rows[] = {
        {0, ICtlMode::PP, ConfigKey::PpTargetPos, "执行失败(目标位置必须为整数)"},
        {0, ICtlMode::PP, ConfigKey::PpAcc, "执行失败(加速度必须为整数)"},
        {1, ICtlMode::PV, ConfigKey::PvTargetVel, "执行失败(目标速度必须为整数)"},
        {1, ICtlMode::PV, ConfigKey::PvDec, "执行失败(减速度必须为整数)"},
        {2, ICtlMode::PT, ConfigKey::PtTargetTor, "执行失败(目标力矩必须为整数)"},
        {2, ICtlMode::PT, ConfigKey::PtSlope, "执行失败(力矩斜率必须为整数)"},
        {4, ICtlMode::CSP, ConfigKey::CspTargetPos, "执行失败(目标位置必须为整数)"},
        {3, ICtlMode::IP, ConfigKey::IpTargetPos, "执行失败(目标位置必须为整数)"},
        {5, ICtlMode::CSV, ConfigKey::CsvTargetVel, "执行失败(目标速度必须为整数)"},
        {6, ICtlMode::CST, ConfigKey::CstTargetTor, "执行失败(目标力矩必须为整数)"},
    };
    IMotorControl* mc = core().motorControl();
    QStringList errors;
    const QMetaObject::Connection tap =
        QObject::connect(mc, &IManager::error, [&](const QString& text) { errors << text; });
    standAt(0);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key.toStdString());
        showPage(r.page);
        ASSERT_TRUE(waitUntil([&] { return connected(); }, 20000));
        if (r.page == 3) child<QRadioButton>(page.get(), "rbtnT")->click();
        if (r.page == 4) child<QRadioButton>(page.get(), "rbtnSPP_T")->click();
        QVariantMap params;
        int type = -1;
        QString error;
        ASSERT_TRUE(page->buildParams(params, type, error)) << error.toStdString();
        ASSERT_EQ(type, r.type);
        const QVariant whole = params.value(r.key);
        params.insert(r.key, QVariant(1.5));
        ASSERT_TRUE(mc->setMode(type));

        // Start.
        errors.clear();
        canbus::SimBus::get(kBusName)->drain();  // what is on its way lands before the log is cleared
        drive()->clearFrameLog();
        EXPECT_FALSE(mc->start(params));
        QCoreApplication::processEvents();
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(r.message)});
        EXPECT_EQ(state(), ICtlState::Stop);
        canbus::SimBus::get(kBusName)->drain();
        for (const auto& l : drive()->frameLog())
            EXPECT_FALSE(toTheNode(l)) << "a frame went to the node: 0x" << std::hex << l.frame.id;

        // Update of a run started with the whole value: refused, and the run goes on untouched.
        params.insert(r.key, whole);
        ASSERT_TRUE(mc->start(params)) << errors.join(";").toStdString();
        ASSERT_EQ(state(), ICtlState::Run);
        params.insert(r.key, QVariant(2.5));
        errors.clear();
        drive()->clearFrameLog();
        EXPECT_FALSE(mc->update(params));
        QCoreApplication::processEvents();
        EXPECT_EQ(errors, QStringList{QString::fromUtf8(r.message)});
        EXPECT_EQ(state(), ICtlState::Run) << "the run goes on";
        canbus::SimBus::get(kBusName)->drain();
        for (const auto& l : drive()->frameLog())
            EXPECT_FALSE(!l.sent && l.frame.id == 0x600u + kNode && (l.frame.data[0] >> 5) == 1)
                << "object 0x" << std::hex << (l.frame.data[1] | l.frame.data[2] << 8) << " written";
        mc->stop();
        ASSERT_EQ(state(), ICtlState::Stop);
        standAt(0);
    }
    QObject::disconnect(tap);
    showPage(0);
}

// A settings file of an earlier version holds its numbers as float texts or binary float values: they
// read as before.
TEST_F(UiControlValues, NumberTextsOfEarlierSettingsFilesReadAsBefore) {
    core().config()->setValue(ConfigKey::PpTargetPos, QStringLiteral("1e+06"));
    core().config()->setValue(ConfigKey::PpAcc, QStringLiteral("1.6777216e+07"));
    core().config()->setValue(ConfigKey::CspFZ, QStringLiteral("65536"));
    core().config()->setValue(ConfigKey::PpVel, QVariant(2.6f));  // a binary float value
    ControlWidget reopened;
    EXPECT_EQ(child<QLineEdit>(&reopened, "txtPP_pos")->text(), "1000000");
    EXPECT_EQ(child<QLineEdit>(&reopened, "txtPP_accVel")->text(), "16777216");
    EXPECT_EQ(child<QLineEdit>(&reopened, "txtSPP_fz")->text(), "65536");
    EXPECT_EQ(child<QLineEdit>(&reopened, "txtPP_vel")->text(), "2.6");
}

}  // namespace
