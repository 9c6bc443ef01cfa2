// Buttons outside the control page under a run: set origin, the controlword panel's enable, the plot
// page's NMT resets and a parameter write of the home offset are refused with the administration page's
// text while a mode runs, and nothing reaches the node; stopped, they act. Against the simulated drive on
// the simulated bus, in the whole window. With TK_UI_SCREENSHOTS set, the control page and a refusal at
// 1366 x 768 and 1920 x 1080.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <functional>
#include <memory>

#include "canbus/SimBus.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "manager/controlmanager.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "simdrive/SimDrive.h"
#include "ui/plot/plotwidget.h"
#include "ui/ui_parasallwidget/allparaswidget.h"
#include "ui/ui_parasallwidget/paramsmodel.h"
#include "ui/window/controlwidget.h"
#include "ui/window/controlwordwidget.h"
#include "ui/window/mainwindow.h"
#include "ui/window/menubar.h"
#include "ui/window/rightwidget.h"
#include "uitestsupport.h"

namespace {

const char* kBusName = "ui_runguard_bus";
constexpr uint8_t kNode = 1;
const char* kRefusal = "运行中不能操作电机，请先停止!";

using uitest::child;

// An SDO download (write) request to the node and the object it writes.
bool sdoWrite(const simdrive::LoggedFrame& f, uint16_t& index) {
    if (f.sent || f.frame.id != 0x600u + kNode || f.frame.dlc < 4 || (f.frame.data[0] >> 5) != 1)
        return false;
    index = uint16_t(f.frame.data[1] | f.frame.data[2] << 8);
    return true;
}

class UiRunGuard : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startCore(QString("simbus:%1").arg(kBusName)); }
    static void TearDownTestSuite() {
        ControlManager::instance().motorControl()->stop();
        ControlManager::instance().device()->close();
        ControlManager::instance().productManager()->setProduct(IProduct::VZ);
        drive().reset();
    }

    void SetUp() override {
        if (!drive()) drive() = std::make_unique<simdrive::SimDrive>(canbus::SimBus::get(kBusName), kNode);
        if (core().device()->currentState()->id() == IDeviceState::Close) {
            ASSERT_TRUE(core().device()->open(DeviceParams{0, 11, 1000}));
        }
        window = std::make_unique<MainWindow>();
        if (!connected()) {
            auto* scan = child<QToolButton>(window->menuBarWidget(), "btnScan");
            scan->click();
            ASSERT_TRUE(waitUntil([&] { return scan->isEnabled(); }, 20000));
            ASSERT_TRUE(waitUntil([&] { return connected(); }, 20000));
        }
        boxes.clear();
    }
    void TearDown() override {
        if (state() != ICtlState::Stop) core().motorControl()->stop();
        window.reset();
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
    int state() { return core().motorControl()->ctlState()->state(); }
    int64_t object(uint16_t index, uint8_t sub) {
        int64_t v = 0;
        EXPECT_TRUE(drive()->readValue(index, sub, v)) << std::hex << index;
        return v;
    }
    ControlWidget* page() { return window->rightWidget()->controlWidget(); }
    QPushButton* setOrigin() { return child<QPushButton>(window.get(), "btnSetOriginalPoint"); }

    // A CSP sine of 1000 counts at 0.5 Hz and 10 ms started from the control page, as the operator does:
    // a streaming run that lasts until it is stopped.
    void startStream() {
        ControlWidget* p = page();
        child<QComboBox>(p, "cbxMode")->setCurrentIndex(4);
        ASSERT_TRUE(waitUntil([&] { return connected(); }, 20000));
        child<QRadioButton>(p, "rbtnSPP_Sin")->click();
        child<QLineEdit>(p, "txtSPP_ipv")->setText("10");
        child<QLineEdit>(p, "txtSPP_hz")->setText("0.5");
        child<QLineEdit>(p, "txtSPP_fz")->setText("1000");
        child<QPushButton>(p, "btnSend")->click();
        ASSERT_EQ(state(), ICtlState::Run) << boxes.texts().join(";").toStdString();
        ASSERT_EQ(core().motorControl()->ctlMode()->type(), ICtlMode::CSP);
    }
    void stopStream() {
        child<QPushButton>(page(), "btnSend")->click();
        ASSERT_EQ(state(), ICtlState::Stop);
    }
    // The objects the node was written while `action` ran, and the NMT commands it received.
    std::vector<uint16_t> writesDuring(const std::function<void()>& action,
                                       std::vector<uint8_t>* nmt = nullptr) {
        canbus::SimBus::get(kBusName)->drain();  // what is on its way lands before the log is cleared
        drive()->clearFrameLog();
        action();
        canbus::SimBus::get(kBusName)->drain();
        std::vector<uint16_t> written;
        for (const auto& f : drive()->frameLog()) {
            uint16_t index = 0;
            if (sdoWrite(f, index)) written.push_back(index);
            if (nmt && !f.sent && f.frame.id == 0 && f.frame.dlc == 2 && f.frame.data[1] == kNode)
                nmt->push_back(f.frame.data[0]);
        }
        return written;
    }

    std::unique_ptr<MainWindow> window;
    MessageBoxCatcher boxes;
};

// The reported case on every product: set origin under a streaming CSP run is refused with the
// administration page's text, asks nothing and writes nothing (no home offset, no controlword 6, no
// homing mode, no origin command); stopped, each product's procedure reaches the node.
TEST_F(UiRunGuard, SetOriginIsRefusedWhileARunIsActiveOnEveryProduct) {
    const struct {
        int product;
        const char* name;
        uint16_t firstWrite;  // what the procedure writes first when it runs
    } products[] = {
        {IProduct::QX, "QX", 0x607C},
        {IProduct::VZ, "VZ", 0x2262},
        {IProduct::QXW, "QXW", 0x6040},
    };
    for (const auto& p : products) {
        SCOPED_TRACE(p.name);
        core().productManager()->setProduct(p.product);
        ASSERT_NO_FATAL_FAILURE(startStream());
        const int64_t home = object(0x607C, 0), mode = object(0x6060, 0);
        boxes.clear();
        const std::vector<uint16_t> written = writesDuring([&] {
            setOrigin()->click();
            ASSERT_TRUE(boxes.waitForCount(1));
        });
        ASSERT_EQ(boxes.count(), 1) << boxes.texts().join(";").toStdString();
        EXPECT_EQ(boxes.at(0).title, "提示");
        EXPECT_EQ(boxes.at(0).text, kRefusal);
        EXPECT_EQ(boxes.at(0).icon, QMessageBox::Warning);
        EXPECT_TRUE(written.empty()) << "object 0x" << std::hex << written.front() << " written";
        EXPECT_EQ(object(0x607C, 0), home);
        EXPECT_EQ(object(0x6060, 0), mode);
        EXPECT_EQ(drive()->modeDisplay(), 8) << "still cyclic synchronous position";
        EXPECT_EQ(state(), ICtlState::Run);
        ASSERT_NO_FATAL_FAILURE(stopStream());

        // Stopped: asked, answered yes, and the procedure reaches the node.
        boxes.clear();
        const std::vector<uint16_t> writes = writesDuring([&] {
            setOrigin()->click();
            ASSERT_TRUE(boxes.waitForCount(2, 10000));
        });
        EXPECT_EQ(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front(), p.firstWrite);
        if (p.product == IProduct::QX) {
            EXPECT_EQ(boxes.at(1).text, "写入成功!");
        }
    }
    core().productManager()->setProduct(IProduct::VZ);
}

// The other buttons outside the control page that would move the zero, enable the drive under its worker
// or reset the node: refused under a run, nothing reaches the node; the enable acts once stopped.
TEST_F(UiRunGuard, ButtonsThatWouldPullTheDriveFromARunAreRefusedWhileItRuns) {
    auto* plot = window->findChild<PlotWidget*>();
    auto* panel = window->rightWidget()->findChild<ControlWordWidget*>();
    auto* params = window->findChild<AllParasWidget*>();
    ASSERT_TRUE(plot && panel && params);
    ParamsModel& model = ParamsModel::instance();
    const int homeRow = model.rowOf(DictIndex(0x607C, 0));
    ASSERT_GE(homeRow, 0) << "the dictionary has the home offset";

    const struct {
        const char* name;
        std::function<void()> press;
    } buttons[] = {
        {"enable operation", [&] { child<QPushButton>(panel, "btnEnableOperation")->click(); }},
        {"NMT reset node", [&] { child<QPushButton>(plot, "btnResetNode")->click(); }},
        {"NMT reset communication", [&] { child<QPushButton>(plot, "btnResetComm")->click(); }},
        {"write of the home offset",
         [&] {
             const int64_t home = object(0x607C, 0);
             model.item(homeRow, IParamsModel::ColValue)->setData(QVariant(int(home)), Qt::EditRole);
             model.item(homeRow, IParamsModel::ColNewValue)
                 ->setData(QVariant(int(home + 5000)), Qt::EditRole);
             child<QPushButton>(params, "btnWrite")->click();
         }},
    };
    ASSERT_NO_FATAL_FAILURE(startStream());
    const int64_t home = object(0x607C, 0);
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        boxes.clear();
        std::vector<uint8_t> nmt;
        const std::vector<uint16_t> written = writesDuring(
            [&] {
                b.press();
                ASSERT_TRUE(boxes.waitForCount(1));
            },
            &nmt);
        ASSERT_EQ(boxes.count(), 1) << boxes.texts().join(";").toStdString();
        EXPECT_EQ(boxes.at(0).text, kRefusal);
        EXPECT_TRUE(written.empty()) << "object 0x" << std::hex << written.front() << " written";
        EXPECT_TRUE(nmt.empty()) << "NMT command 0x" << std::hex << int(nmt.front());
        EXPECT_EQ(drive()->nmtState(), simdrive::NmtState::Operational);
        EXPECT_EQ(object(0x607C, 0), home);
        EXPECT_EQ(state(), ICtlState::Run);
    }
    ASSERT_NO_FATAL_FAILURE(stopStream());
    model.item(homeRow, IParamsModel::ColNewValue)->setData(QVariant(int(home)), Qt::EditRole);

    // Stopped: the enable goes out.
    boxes.clear();
    const std::vector<uint16_t> written = writesDuring([&] { buttons[0].press(); });
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(";").toStdString();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.front(), 0x6040);
    child<QPushButton>(panel, "btnSwitchOn")->click();
}

// The control page with a fraction typed into a whole-count field, and its refusal, at 1366 x 768 and at
// 1920 x 1080 (each less a task bar and a title bar), in the program's own look.
TEST_F(UiRunGuard, Screenshots) {
    const QString dir = uitest::screenshotDir();
    if (dir.isEmpty()) GTEST_SKIP() << "set TK_UI_SCREENSHOTS to a directory to take screenshots";
    QFile style(":/style.qss");
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    for (const QSize& size : {QSize(1366, 768 - 40 - 30), QSize(1920, 1080 - 40 - 30)}) {
        window->resize(size);
        window->show();
        child<QComboBox>(page(), "cbxMode")->setCurrentIndex(0);
        child<QLineEdit>(page(), "txtPP_pos")->setText("1.5");
        waitUntil([] { return false; }, 500);
        const QString name = QString("%1/%2x%3").arg(dir).arg(size.width()).arg(size.height());
        window->grab().save(name + "_control_page.png");

        // The refusal the start gives, drawn where it comes up, over the window.
        QVariantMap params;
        int type = -1;
        QString error;
        EXPECT_FALSE(page()->buildParams(params, type, error));
        QMessageBox box(QMessageBox::Warning, "提示", error, QMessageBox::Yes, window.get());
        box.setProperty("tkCaught", true);  // on show for the picture: not for the catcher to answer
        box.show();
        waitUntil([] { return false; }, 200);
        QPixmap shot = window->grab();
        {
            QPainter painter(&shot);
            painter.drawPixmap((shot.width() - box.width()) / 2, (shot.height() - box.height()) / 2,
                               box.grab());
        }
        shot.save(name + "_refusal.png");
        box.hide();
        child<QLineEdit>(page(), "txtPP_pos")->setText("1000000");
    }
    qApp->setStyleSheet(QString());
}

}  // namespace
