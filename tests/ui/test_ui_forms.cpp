// The window's forms without a drive: the connection dialog's settings, the page switcher, the error
// label, the controlword bits, the status-bar label formats and the control page's maps and checks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "device/ishowitemmanager.h"
#include "device/itype.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "ui/plot/pdoconfigdialog.h"
#include "ui/window/connectdialog.h"
#include "ui/window/controlwidget.h"
#include "ui/window/controlwordwidget.h"
#include "ui/window/mainwindow.h"
#include "ui/window/showitemforerr.h"
#include "ui/window/showitemforstatusbar.h"
#include "ui/window/statusbar.h"
#include "uitestsupport.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace {

// No adapter can be opened on this bus: every open fails.
const char* kBus = "socketcan:tk_no_such_if0";

// Fixture for the window's forms with no drive attached. Each test starts the core on a bus where
// every open fails, so any connect attempt raises a box that the catcher answers. The working mode
// and the settings live in the ControlManager singleton and outlast a single test, which is why
// the tests that change them set Master mode and the sampling keys back at their end.
class UiForms : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::startCore(kBus);
        // Emptying the catcher first makes waitForCount(n) count only the boxes raised by this
        // test.
        boxes.clear();
    }
    // These shortcuts all go through ControlManager::instance(), so every test reads and writes
    // the same config and working-mode manager.
    ControlManager& core() { return ControlManager::instance(); }
    IConfig* cfg() { return core().config(); }
    IWorkingModeManager* wm() { return core().workingModeManager(); }
    // Answers every box, including the core's error boxes (no node is connected here).
    MessageBoxCatcher boxes;
};

using uitest::child;

}  // namespace

// ---- connection dialog ----

TEST_F(UiForms, DialogLoadsFromTheWorkingModeAndTheSettings) {
    // Each case gives the working mode set before the dialog is built, the radio button that mode
    // should check, and the expected ticked and enabled state of the read-dictionary box.
    struct Case {
        int mode;
        const char* checked;
        bool readTicked;
        bool readEnabled;
    };
    // Master and Mit both show as rbtnCommon with reading ticked. Custom shows as rbtnMaster with
    // reading unticked but still enabled. Listen shows as rbtnListen with the box unticked and
    // disabled.
    const Case cases[] = {
        {IWorkingMode::Master, "rbtnCommon", true, true},
        {IWorkingMode::Custom, "rbtnMaster", false, true},
        {IWorkingMode::Listen, "rbtnListen", false, false},
        {IWorkingMode::Mit, "rbtnCommon", true, true},
    };
    // A new dialog is built on each pass because the test expects the dialog to load its state
    // when it is constructed, after setWorkingMode.
    for (const Case& c : cases) {
        wm()->setWorkingMode(c.mode);
        ConnectDialog dialog;
        EXPECT_EQ(dialog.windowTitle(), "联机设置");
        EXPECT_TRUE(child<QRadioButton>(&dialog, c.checked)->isChecked()) << c.mode;
        EXPECT_EQ(child<QCheckBox>(&dialog, "cbxIsReadParas")->isChecked(), c.readTicked) << c.mode;
        EXPECT_EQ(child<QCheckBox>(&dialog, "cbxIsReadParas")->isEnabled(), c.readEnabled) << c.mode;
        // Trigger way 1 (SYNC) and 5 ms are the defaults of a fresh settings file.
        EXPECT_TRUE(child<QRadioButton>(&dialog, "rbtnSync")->isChecked());
        EXPECT_EQ(child<QSpinBox>(&dialog, "spxPDOFlush")->value(), 5);
        // Missing plot keys read as 0 and are raised to the spin boxes' minimums.
        EXPECT_EQ(child<QSpinBox>(&dialog, "spxPlotFlush")->value(), 10);
        EXPECT_EQ(child<QSpinBox>(&dialog, "spxPlotSave")->value(), 15);
        // The device's kept parameters: Canable_CandelLight at 1000 kbit/s.
        EXPECT_EQ(child<QComboBox>(&dialog, "cbxDevType")->currentText(), "Canable_CandelLight");
        EXPECT_EQ(child<QComboBox>(&dialog, "cbxBaundrate")->currentText(), "1000");
    }
    // Puts the shared working mode back to Master for the tests that follow.
    wm()->setWorkingMode(IWorkingMode::Master);
}

// The checks go through the item data as well as the text, because the data holds the numeric
// adapter code. The fault-stop tests open the adapter with that same code 11 for
// Canable_CandelLight.
TEST_F(UiForms, DialogListsAdaptersAndBitRatesWithTheirCodes) {
    ConnectDialog dialog;
    QComboBox* dev = child<QComboBox>(&dialog, "cbxDevType");
    const QList<QPair<QString, int>> kinds = {
        {"PCAN", 3}, {"USBCAN-2E-U", 4}, {"Canable_CandelLight", 11}, {"ZCAN_USBCANFD_100U", 42}};
    // The count is asserted first so that the index loop below cannot read past the combo's items.
    ASSERT_EQ(dev->count(), kinds.size());
    for (int i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(dev->itemText(i), kinds[i].first);
        EXPECT_EQ(dev->itemData(i).toInt(), kinds[i].second);
    }
    QComboBox* rate = child<QComboBox>(&dialog, "cbxBaundrate");
    // Bit rates are checked by item data only, in ascending order in kbit/s. 1000 is the one the
    // dialog selects by default.
    const QList<int> rates = {10, 20, 50, 100, 250, 500, 800, 1000};
    ASSERT_EQ(rate->count(), rates.size());
    for (int i = 0; i < rates.size(); ++i) EXPECT_EQ(rate->itemData(i).toInt(), rates[i]);
}

// Clicking a mode button sets the dictionary box. Listen unticks and disables it, Master unticks
// it and leaves it enabled, and Common ticks it again.
TEST_F(UiForms, ModeButtonsTickAndDisableTheDictionaryBox) {
    wm()->setWorkingMode(IWorkingMode::Master);
    ConnectDialog dialog;
    QCheckBox* read = child<QCheckBox>(&dialog, "cbxIsReadParas");
    child<QRadioButton>(&dialog, "rbtnListen")->click();
    EXPECT_FALSE(read->isChecked());
    EXPECT_FALSE(read->isEnabled());
    child<QRadioButton>(&dialog, "rbtnMaster")->click();
    EXPECT_FALSE(read->isChecked());
    EXPECT_TRUE(read->isEnabled());
    child<QRadioButton>(&dialog, "rbtnCommon")->click();
    EXPECT_TRUE(read->isChecked());
}

// The dialog is shown so that isVisible() below can tell whether the failed open closed it.
TEST_F(UiForms, ConfirmStoresEverySettingSwitchesTheModeAndReportsAFailedOpen) {
    wm()->setWorkingMode(IWorkingMode::Master);
    ConnectDialog dialog;
    dialog.show();
    child<QRadioButton>(&dialog, "rbtnMaster")->click();
    child<QCheckBox>(&dialog, "cbxIsReadParas")->setChecked(false);
    child<QSpinBox>(&dialog, "spxPDOFlush")->setValue(20);
    child<QSpinBox>(&dialog, "spxPlotFlush")->setValue(50);
    child<QSpinBox>(&dialog, "spxPlotSave")->setValue(60);
    // rbtnTime is stored as PdoTrigerWay 0. The restore at the end writes 1, the value that goes
    // with the default SYNC button.
    child<QRadioButton>(&dialog, "rbtnTime")->click();

    // Submitting first stores the settings and the working mode, then tries to open the adapter.
    // On this bus the open fails, so exactly one box is expected.
    child<QPushButton>(&dialog, "btnSubmit")->click();
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_EQ(boxes.at(0).title, "提示");
    EXPECT_EQ(boxes.at(0).text, "CAN口打开失败!");
    EXPECT_EQ(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    EXPECT_EQ(cfg()->value(ConfigKey::SdoParasIsReadDict).toBool(), false);
    EXPECT_EQ(cfg()->value(ConfigKey::PdoSamplingPeriod).toInt(), 20);
    EXPECT_EQ(cfg()->value(ConfigKey::PlotFlushInterval).toInt(), 50);
    EXPECT_EQ(cfg()->value(ConfigKey::PlotRetentionTime).toInt(), 60);
    EXPECT_EQ(cfg()->value(ConfigKey::PdoTrigerWay).toInt(), 0);
    // Choosing rbtnMaster selects the Custom working mode, the reverse of the mapping the loading
    // test checks.
    EXPECT_EQ(wm()->currentMode()->type(), IWorkingMode::Custom);
    // The dialog stays open with its values; the adapter stays closed.
    EXPECT_TRUE(dialog.isVisible());
    // Because the open failed, the device stays in its Close state.
    EXPECT_EQ(core().device()->currentState()->id(), IDeviceState::Close);

    // Reopened, the dialog shows what was stored (the new mode read the stored sampling settings).
    ConnectDialog again;
    EXPECT_TRUE(child<QRadioButton>(&again, "rbtnMaster")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&again, "rbtnTime")->isChecked());
    EXPECT_EQ(child<QSpinBox>(&again, "spxPDOFlush")->value(), 20);
    EXPECT_EQ(child<QSpinBox>(&again, "spxPlotFlush")->value(), 50);
    EXPECT_EQ(child<QSpinBox>(&again, "spxPlotSave")->value(), 60);

    // Confirming with rbtnCommon while the MIT working mode is current keeps it.
    wm()->setWorkingMode(IWorkingMode::Mit);
    // The catcher is not cleared, so this dialog's failed open is the second box, and the wait is
    // for a count of 2.
    ConnectDialog mit;
    mit.show();
    EXPECT_TRUE(child<QRadioButton>(&mit, "rbtnCommon")->isChecked());
    child<QPushButton>(&mit, "btnSubmit")->click();
    ASSERT_TRUE(boxes.waitForCount(2));
    EXPECT_EQ(wm()->currentMode()->type(), IWorkingMode::Mit);

    // Cancel closes and stores nothing.
    cfg()->setValue(ConfigKey::PlotFlushInterval, 77);
    ConnectDialog cancelled;
    cancelled.show();
    child<QSpinBox>(&cancelled, "spxPlotFlush")->setValue(99);
    child<QPushButton>(&cancelled, "btnCancel")->click();
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_EQ(cfg()->value(ConfigKey::PlotFlushInterval).toInt(), 77);

    // Restores the sampling period 5, the SYNC trigger (1) and Master mode that the other tests
    // expect.
    cfg()->setValue(ConfigKey::PdoSamplingPeriod, 5);
    cfg()->setValue(ConfigKey::PdoTrigerWay, 1);
    wm()->setWorkingMode(IWorkingMode::Master);
}

// The values are typed as key events instead of being set with setValue, so the spin box's own
// text parsing runs. Both the prefix and the digits may use either case, as "0X1e" gives 30, and
// "0x12c" gives 300.
TEST_F(UiForms, NumberFieldsTakeHexadecimalAfter0xAsTyped) {
    wm()->setWorkingMode(IWorkingMode::Master);
    const struct {
        const char* box;
        QString typed;
        int value;
    } cases[] = {
        {"spxPDOFlush", "0x20", 32},  {"spxPDOFlush", "32", 32},      {"spxPDOFlush", "0X1e", 30},
        {"spxPlotFlush", "0x20", 32}, {"spxPlotFlush", "0x12c", 300}, {"spxPlotSave", "0x20", 32},
        {"spxPlotSave", "100", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ConnectDialog dialog;
        dialog.show();
        auto* box = child<QSpinBox>(&dialog, c.box);
        // Focus and select-all make the typed text replace the current value. Return then commits
        // it.
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, c.typed);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(box->value(), c.value) << c.box;
        // What the dialog stores is that value.
        child<QPushButton>(&dialog, "btnSubmit")->click();
        ASSERT_TRUE(boxes.waitForCount(1));
        boxes.clear();
        // Maps each spin box's name to the config key its value is stored under.
        const QString key = QString(c.box) == "spxPDOFlush"    ? ConfigKey::PdoSamplingPeriod
                            : QString(c.box) == "spxPlotFlush" ? ConfigKey::PlotFlushInterval
                                                               : ConfigKey::PlotRetentionTime;
        EXPECT_EQ(cfg()->value(key).toInt(), c.value);
    }
    // Restores the values that the submits in the loop overwrote.
    cfg()->setValue(ConfigKey::PdoSamplingPeriod, 5);
    cfg()->setValue(ConfigKey::PdoTrigerWay, 1);
    wm()->setWorkingMode(IWorkingMode::Master);
}

// Stores a period of 1000, above the spin box's range. Switching to a new mode makes the mode read
// it, and the dialog then shows the box's maximum of 300.
TEST_F(UiForms, SamplingPeriodOutsideTheSpinRangeIsShownClamped) {
    cfg()->setValue(ConfigKey::PdoSamplingPeriod, 1000);
    wm()->setWorkingMode(IWorkingMode::Listen);  // a new mode reads the stored period
    ConnectDialog dialog;
    EXPECT_EQ(child<QSpinBox>(&dialog, "spxPDOFlush")->value(), 300);
    cfg()->setValue(ConfigKey::PdoSamplingPeriod, 5);
    wm()->setWorkingMode(IWorkingMode::Master);
}

// ---- main window ----

TEST_F(UiForms, PageButtonsSwitchTheStackAndMarkTheSelectedButton) {
    // The group's button ids are the stack's page indices, so currentPage() and a button id can be
    // compared directly.
    MainWindow window;
    QButtonGroup* group = window.pageButtons();
    auto* stack = child<QStackedWidget>(&window, "stackedWidget");
    // Product VZ: five pages, no administration button.
    EXPECT_EQ(stack->count(), 5);
    EXPECT_EQ(group->buttons().size(), 5);
    // An id of -1 means btnAdmin is not a member of the group at all.
    EXPECT_EQ(group->id(child<QAbstractButton>(&window, "btnAdmin")), -1);
    EXPECT_TRUE(child<QWidget>(&window, "btnAdmin")->isHidden());
    EXPECT_TRUE(child<QWidget>(&window, "btnTwoMotorCtl")->isHidden());

    // Collects the ids of the buttons whose dynamic "selected" property is true. Each check
    // expects exactly one id, the page shown.
    auto selectedIds = [&] {
        QList<int> ids;
        for (QAbstractButton* b : group->buttons())
            if (b->property("selected").toBool()) ids << group->id(b);
        return ids;
    };
    EXPECT_EQ(window.currentPage(), 0);
    EXPECT_EQ(selectedIds(), QList<int>({0}));

    // names[id] is the button for page id. The visiting order 4, 2, 1, 3, 0 jumps between pages
    // that are not neighbours and ends back on the first page.
    const char* names[] = {"btnPlot", "btnParas", "btnLoad", "btnCustomParas", "btnDebug"};
    for (int id : {4, 2, 1, 3, 0}) {
        child<QAbstractButton>(&window, names[id])->click();
        EXPECT_EQ(window.currentPage(), id);
        EXPECT_EQ(selectedIds(), QList<int>({id}));
    }
}

// The PDO dialog's form asks for 1507 px, more than many screens have: it opens within the screen's
// available size, and its four tables then scroll sideways.
TEST_F(UiForms, ThePdoDialogOpensWithinTheScreensAvailableSize) {
    PDOConfigDialog dialog;
    dialog.show();
    // Processing events lets show() apply its geometry before the sizes are read.
    QApplication::processEvents();
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(dialog.width(), available.width());
    EXPECT_LE(dialog.height(), available.height());
    // The minimum size hint is also checked, so the layout cannot force the dialog wider than the
    // screen later.
    EXPECT_LE(dialog.minimumSizeHint().width(), available.width());
    ASSERT_EQ(dialog.items().size(), 4);
}

TEST_F(UiForms, WindowTitleCarriesProductAndBuildDate) {
    // titleFor turns a "Mmm dd yyyy" date into yyMMdd, so "Apr  2 2026" becomes V260402. An
    // unknown month gives month 00, so "Foo 11 2026" becomes V260011. A date without a day field
    // gives V000000.
    EXPECT_EQ(MainWindow::titleFor("VZ", "Apr  2 2026"), "TavikCanOpenTool(VZ)_V260402");
    EXPECT_EQ(MainWindow::titleFor("VZ", "Dec 31 1999"), "TavikCanOpenTool(VZ)_V991231");
    EXPECT_EQ(MainWindow::titleFor("QX", "Foo 11 2026"), "TavikCanOpenTool(QX)_V260011");
    EXPECT_EQ(MainWindow::titleFor("VZ", "Apr 2026"), "TavikCanOpenTool(VZ)_V000000");
    // The program's own build date (the test may have been built on another day).
    const QString built = MainWindow::buildDate();
    EXPECT_TRUE(QRegularExpression("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\\d \\d{4}$")
                    .match(built)
                    .hasMatch())
        << built.toStdString();
    // The real title is compared with titleFor on the program's own date instead of a fixed
    // string. The regex then checks that it ends in exactly six digits.
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), MainWindow::titleFor("VZ", built));
    EXPECT_TRUE(
        QRegularExpression("^TavikCanOpenTool\\(VZ\\)_V\\d{6}$").match(window.windowTitle()).hasMatch())
        << window.windowTitle().toStdString();
}

// ---- error label ----

TEST_F(UiForms, ErrorLabelNamesEveryKnownCode) {
    // codeText writes the code in lowercase hex without leading zeros, so 0x00ab becomes 0xab. It
    // appends a bracketed name, and an unlisted code gets the generic bracketed name. Code 0 gets
    // no bracket at all.
    const QList<QPair<uint16_t, QString>> table = {
        {0x0000, "[错误码]:0x0"},
        {0x3210, "[错误码]:0x3210[过压保护]"},
        {0x3220, "[错误码]:0x3220[欠压保护]"},
        {0x3230, "[错误码]:0x3230[过载保护]"},
        {0x4210, "[错误码]:0x4210[温度过高]"},
        {0x7121, "[错误码]:0x7121[电机堵转]"},
        {0x7310, "[错误码]:0x7310[电机超速]"},
        {0x8130, "[错误码]:0x8130[心跳掉线]"},
        {0x8500, "[错误码]:0x8500[速度误差过大]"},
        {0x8611, "[错误码]:0x8611[位置误差过大]"},
        {0x1234, "[错误码]:0x1234[未知错误]"},
        {0x00ab, "[错误码]:0xab[未知错误]"},
    };
    for (const auto& row : table) EXPECT_EQ(ShowItemForErr::codeText(row.first), row.second);

    // A nonzero code sets the "error" property. reset() shows the placeholder but leaves the
    // property as it was. Only showCode(0) clears it.
    ShowItemForErr label;
    label.showCode(0x7121);
    EXPECT_TRUE(label.property("error").toBool());
    label.reset();
    EXPECT_EQ(label.text(), "[错误码]:----");
    EXPECT_TRUE(label.property("error").toBool());  // red until a refresh shows code 0
    label.showCode(0);
    EXPECT_FALSE(label.property("error").toBool());
    EXPECT_EQ(label.text(), "[错误码]:0x0");
}

// ---- controlword panel ----

TEST_F(UiForms, StatusWordBitsAndText) {
    // The panel has one check box per status-word bit, captioned as in the table, and all of them
    // are disabled, so the user can only read them.
    ControlWordWidget panel;
    const char* texts[16] = {"ready to switch on",
                             "switched on",
                             "operation enabled",
                             "fault",
                             "voltage enabled",
                             "quick stop",
                             "switch on disabled",
                             "warning",
                             "manufacturer-specific",
                             "remote",
                             "target reached",
                             "internal limit active",
                             "operation mode specific(1)",
                             "operation mode specific(2)",
                             "manufacturer-specific(1)",
                             "manufacturer-specific(2)"};
    for (int bit = 0; bit < 16; ++bit) {
        EXPECT_EQ(panel.bitBox(bit)->text(), texts[bit]);
        EXPECT_FALSE(panel.bitBox(bit)->isEnabled()) << bit;
    }
    struct Case {
        uint16_t word;
        const char* text;
    };
    // For example, 0x0237 ticks bits 0, 1, 2, 4, 5 and 9, and 0x8008 ticks bits 3 and 15. The text
    // is lowercase hex without padding.
    for (const Case& c :
         {Case{0x0237, "0x237"}, Case{0x0000, "0x0"}, Case{0xFFFF, "0xffff"}, Case{0x8008, "0x8008"}}) {
        panel.showStatusWord(c.word);
        EXPECT_EQ(panel.statusWordText(), c.text);
        for (int bit = 0; bit < 16; ++bit)
            EXPECT_EQ(panel.bitBox(bit)->isChecked(), bool((c.word >> bit) & 1)) << c.text << " bit " << bit;
    }
    // reset() shows the placeholder text and unticks all 16 boxes.
    panel.reset();
    EXPECT_EQ(panel.statusWordText(), "----");
    for (int bit = 0; bit < 16; ++bit) EXPECT_FALSE(panel.bitBox(bit)->isChecked());
}

// The count is read before, so other live items do not matter. The panel and the label added here
// make up the two new entries.
TEST_F(UiForms, LiveItemsLeaveTheManagerWhenDestroyed) {
    IShowItemManager* items = core().showItemManager();
    const int before = items->items().size();
    {
        ControlWordWidget panel;
        ShowItemForErr label;
        items->addItem(&label);
        EXPECT_EQ(items->items().size(), before + 2);
    }
    // Leaving the scope destroys both widgets, and the count falls back to where it was.
    EXPECT_EQ(items->items().size(), before);
    // A timer pass after the widgets are gone touches none of them.
    items->refreshItems();
}

// ---- status-bar formats ----

TEST_F(UiForms, StatusBarItemHeadsAndValueFormats) {
    // A known index such as 0x6064 gets a named head with "index:sub". An unknown one gets only
    // "[2345:3]", with the index in hex.
    ShowItemForStatusBar<int32_t> actualPos(PdoMapping(0x6064, 0, 4));
    EXPECT_EQ(actualPos.head(), "[实际位置]\n6064:0");
    ShowItemForStatusBar<int32_t> unknown(PdoMapping(0x2345, 3, 4));
    EXPECT_EQ(unknown.head(), "[2345:3]");
    unknown.reset();
    EXPECT_EQ(unknown.text(), "----");
    EXPECT_EQ(actualPos.color(), QColor(255, 0, 0));

    // The extremes of each integer width are shown in full. The int32 minimum is written as
    // -2147483647 - 1 because 2147483648 alone does not fit in int.
    EXPECT_EQ(ShowItemForStatusBar<int8_t>::valueText(-5), "-5");
    EXPECT_EQ(ShowItemForStatusBar<int16_t>::valueText(-32768), "-32768");
    EXPECT_EQ(ShowItemForStatusBar<int32_t>::valueText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(ShowItemForStatusBar<uint8_t>::valueText(255), "255");
    EXPECT_EQ(ShowItemForStatusBar<uint16_t>::valueText(65535), "65535");
    EXPECT_EQ(ShowItemForStatusBar<uint32_t>::valueText(4294967295u), "4294967295");
    // Floats are shown with six significant digits, and larger values switch to exponent form, so
    // 1234567 becomes 1.23457e+06.
    EXPECT_EQ(ShowItemForStatusBar<float>::valueText(3.14159265f), "3.14159");
    EXPECT_EQ(ShowItemForStatusBar<float>::valueText(1234567.0f), "1.23457e+06");

    // Data-type codes 0, 1, 9, 10 and 17 produce no item. Every code from 2 to 8 produces one,
    // which the caller then owns and deletes.
    for (int code : {0, 1, 9, 10, 17})
        EXPECT_EQ(StatusBar::createItem(IType::fromDataType(code), {}), nullptr);
    for (int code = 2; code <= 8; ++code) {
        IShowItemInterface* item =
            StatusBar::createItem(IType::fromDataType(code), PdoMapping(0x6041, 0, code));
        ASSERT_NE(item, nullptr) << code;
        delete item;
    }
}

TEST_F(UiForms, StatusBarShowsPlaceholdersWhileNotConnected) {
    // Before any connection, each label shows its placeholder and the connection label's
    // "isConnected" property is false.
    StatusBar bar;
    EXPECT_EQ(bar.connectionLabel()->text(), "脱机状态");
    EXPECT_FALSE(bar.connectionLabel()->property("isConnected").toBool());
    EXPECT_EQ(bar.workingModeLabel()->text(), "[工作模式]\n----");
    EXPECT_EQ(bar.ctlModeLabel()->text(), "[电机模式]\n----");
    EXPECT_EQ(bar.ctlStateLabel()->text(), "[电机状态]\n----");
}

// ---- control page ----

class ControlPage : public UiForms {
protected:
    // Each test gets a new ControlWidget built after the core starts, so it loads whatever the
    // settings hold at that moment.
    void SetUp() override {
        UiForms::SetUp();
        page = std::make_unique<ControlWidget>();
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(page.get(), name); }
    QCheckBox* box(const char* name) { return child<QCheckBox>(page.get(), name); }
    // The cbxMode index chooses the page: 0 PP, 1 PV, 2 PT, 3 IP, 4 CSP, 5 CSV, 6 CST and 7 MIT,
    // as the map test below checks.
    void showPage(int index) { child<QComboBox>(page.get(), "cbxMode")->setCurrentIndex(index); }
    std::unique_ptr<ControlWidget> page;
};

TEST_F(ControlPage, FreshSettingsShowTheDefaults) {
    const QList<QPair<const char*, QString>> expected = {
        {"txtPP_pos", "1000000"},   {"txtPP_vel", "100000"},    {"txtPP_accVel", "100000"},
        {"txtPP_decVel", "100000"}, {"txtPP_pos_2", "2000000"}, {"txtPP_vel_2", "100000"},
        {"txtPV_vel", "100000"},    {"txtPV_vel_2", "200000"},  {"txtPV_WaitTime", "5.00"},
        {"txtPT_torque", "200"},    {"txtPT_slope", "50"},      {"txtIP_pos", "1000000"},
        {"txtIP_ipv", "1"},         {"txtIP_hz", "1"},          {"txtIP_fz", "65536"},
        {"txtSPP_ipv", "1"},        {"txtSPP_hz", "1"},         {"txtSPP_fz", "65536"},
        {"txtSPV_vel", "100000"},   {"txtSPV_ipv", "1"},        {"txtSPT_torque", "200"},
        {"txtSPT_slope", "50"},     {"txtSPT_itpv", "1"},       {"txtTP_ipv", "1"},
        {"txtTP_pos", "3.141"},     {"txtTP_vel", "3.141"},     {"txtTP_acc", "3.141"},
        {"txtTP_Dec", "3.141"},     {"txtTP_cur", "0.000"},     {"txtTP_kp", "0"},
        {"txtTP_kd", "0"},          {"txtTP_LoopTime", "5"},    {"txtTP_pos_2", "3.141"},
        {"txtTP_cur_2", "0.000"},   {"txtTP_kp_2", "0"},
    };
    // Each editor is compared as text, so the number of decimals is checked too, as "5.00" and
    // "3.141" show.
    for (const auto& e : expected) EXPECT_EQ(edit(e.first)->text(), e.second) << e.first;
    EXPECT_FALSE(box("cbxIsRelativePos")->isChecked());
    EXPECT_TRUE(box("cbxIsImmediately")->isChecked());
    EXPECT_FALSE(box("cbxPPLoop")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(page.get(), "rbtnT")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(page.get(), "rbtnSPP_T")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(page.get(), "rbtnMIT_Single")->isChecked());
    // Stopped: start button, update disabled; loop-only editors disabled.
    EXPECT_EQ(child<QPushButton>(page.get(), "btnSend")->text(), "开始");
    EXPECT_FALSE(child<QPushButton>(page.get(), "btnUpdate")->isEnabled());
    EXPECT_FALSE(edit("txtPP_pos_2")->isEnabled());
    EXPECT_FALSE(edit("txtTP_LoopTime")->isEnabled());
    EXPECT_TRUE(edit("txtPV_WaitTime")->isEnabled());
    // Trapezoidal IP plan: frequency and amplitude disabled; single-point MIT plan: no acc/dec.
    EXPECT_FALSE(edit("txtIP_hz")->isEnabled());
    EXPECT_TRUE(edit("txtIP_pos")->isEnabled());
    EXPECT_FALSE(edit("txtTP_acc")->isEnabled());
}

// buildParams fills the map and the mode type, or returns false with a message in error.
// QVariantMap::keys() comes back sorted, so each expected key list is written in alphabetical
// order.
TEST_F(ControlPage, EachPageBuildsTheMapOfItsMode) {
    struct Case {
        int page;
        const char* loopBox;  // ticked when not null
        int type;
        QStringList keys;
    };
    const QList<Case> cases = {
        {0,
         nullptr,
         ICtlMode::PP,
         {"PP/Acc", "PP/Dec", "PP/IdImediately", "PP/IsRelative", "PP/TargetPos", "PP/Vel"}},
        {0,
         "cbxPPLoop",
         ICtlMode::LoopPP,
         {"LPP/Acc", "LPP/Acc2", "LPP/Dec", "LPP/Dec2", "LPP/IdImediately", "LPP/IsRelative", "LPP/LoopCnt",
          "LPP/TargetPos", "LPP/TargetPos2", "LPP/Vel", "LPP/Vel2"}},
        {1, nullptr, ICtlMode::PV, {"PV/Acc", "PV/Dec", "PV/TargetVel"}},
        {1,
         "cbxPVLoop",
         ICtlMode::LoopPV,
         {"LPV/Acc", "LPV/Acc2", "LPV/Dec", "LPV/Dec2", "LPV/Delay", "LPV/TargetVel", "LPV/TargetVel2"}},
        {2, nullptr, ICtlMode::PT, {"PT/Slope", "PT/TargetTor"}},
        {3,
         nullptr,
         ICtlMode::IP,
         {"IP/Acc", "IP/Dec", "IP/FZ", "IP/HZ", "IP/IsSync", "IP/Itpv", "IP/Stragety", "IP/TargetPos",
          "IP/Vel"}},
        {4,
         nullptr,
         ICtlMode::CSP,
         {"CSP/Acc", "CSP/Dec", "CSP/FZ", "CSP/HZ", "CSP/IsSync", "CSP/Itpv", "CSP/Stragety", "CSP/TargetPos",
          "CSP/Vel"}},
        {5, nullptr, ICtlMode::CSV, {"CSV/Acc", "CSV/Dec", "CSV/IsSync", "CSV/Itpv", "CSV/TargetVel"}},
        {6, nullptr, ICtlMode::CST, {"CST/IsSync", "CST/Itpv", "CST/Slope", "CST/TargetTor"}},
        {7,
         nullptr,
         ICtlMode::MIT,
         {"MIT/Acc", "MIT/Dec", "MIT/Itpv", "MIT/KD", "MIT/KP", "MIT/Stragety", "MIT/TargetPos", "MIT/Tor",
          "MIT/Vel"}},
        {7,
         "cbxTPFixLoop",
         ICtlMode::LoopMIT,
         {"LMIT/Acc", "LMIT/Acc2", "LMIT/Dec", "LMIT/Dec2", "LMIT/Delay", "LMIT/Itpv", "LMIT/KD", "LMIT/KD2",
          "LMIT/KP", "LMIT/KP2", "LMIT/Stragety", "LMIT/TargetPos", "LMIT/TargetPos2", "LMIT/Tor",
          "LMIT/Tor2", "LMIT/Vel", "LMIT/Vel2"}},
    };
    for (const Case& c : cases) {
        showPage(c.page);
        // Every loop box is unticked before each case. A box left ticked by the case before would
        // otherwise select the loop variant of its page.
        for (const char* b : {"cbxPPLoop", "cbxPVLoop", "cbxTPFixLoop"}) box(b)->setChecked(false);
        if (c.loopBox) box(c.loopBox)->setChecked(true);
        QVariantMap params;
        int type = -1;
        QString error;
        ASSERT_TRUE(page->buildParams(params, type, error)) << c.page << " " << error.toStdString();
        EXPECT_EQ(type, c.type) << c.page;
        EXPECT_EQ(params.keys(), c.keys) << c.page;
    }
    // Leaves all loop boxes unticked for the tests that follow.
    for (const char* b : {"cbxPPLoop", "cbxPVLoop", "cbxTPFixLoop"}) box(b)->setChecked(false);
}

// Real-number editors go into the map as doubles, and surrounding spaces are allowed, so " 2000 "
// is read as 2000. A check box goes in as a bool.
TEST_F(ControlPage, MapValuesCarryTheEditorsAsTheirTypes) {
    showPage(0);
    edit("txtPP_pos")->setText("-12345");
    edit("txtPP_vel")->setText(" 2000 ");
    box("cbxIsRelativePos")->setChecked(true);
    QVariantMap params;
    int type = -1;
    QString error;
    ASSERT_TRUE(page->buildParams(params, type, error)) << error.toStdString();
    EXPECT_EQ(params.value("PP/TargetPos").userType(), int(QMetaType::Double));
    EXPECT_FLOAT_EQ(params.value("PP/TargetPos").toFloat(), -12345.0f);
    EXPECT_FLOAT_EQ(params.value("PP/Vel").toFloat(), 2000.0f);
    EXPECT_EQ(params.value("PP/IsRelative").userType(), int(QMetaType::Bool));
    EXPECT_TRUE(params.value("PP/IsRelative").toBool());

    showPage(0);
    box("cbxPPLoop")->setChecked(true);
    ASSERT_TRUE(page->buildParams(params, type, error));
    // The loop count is an int, and with fresh settings it is 0.
    EXPECT_EQ(params.value("LPP/LoopCnt").userType(), int(QMetaType::Int));
    EXPECT_EQ(params.value("LPP/LoopCnt").toInt(), 0);
    box("cbxPPLoop")->setChecked(false);

    // Choosing the sine plan stores Stragety 1. The MIT plans store 0 for the trapezoid and 2 for
    // a single point.
    showPage(3);
    child<QRadioButton>(page.get(), "rbtnSin")->click();
    edit("txtIP_ipv")->setText("4");
    ASSERT_TRUE(page->buildParams(params, type, error));
    EXPECT_EQ(params.value("IP/Stragety").toInt(), 1);
    EXPECT_EQ(params.value("IP/Itpv").userType(), int(QMetaType::Int));
    EXPECT_EQ(params.value("IP/Itpv").toInt(), 4);
    // The sine plan enables frequency and amplitude and disables the trapezoid's editors.
    EXPECT_TRUE(edit("txtIP_hz")->isEnabled());
    EXPECT_FALSE(edit("txtIP_pos")->isEnabled());

    showPage(7);
    child<QRadioButton>(page.get(), "rbtnMIT_Tra")->click();
    ASSERT_TRUE(page->buildParams(params, type, error));
    EXPECT_EQ(params.value("MIT/Stragety").toInt(), 0);
    EXPECT_TRUE(edit("txtTP_acc")->isEnabled());
    child<QRadioButton>(page.get(), "rbtnMIT_Single")->click();
    ASSERT_TRUE(page->buildParams(params, type, error));
    EXPECT_EQ(params.value("MIT/Stragety").toInt(), 2);
}

// A whole-number field takes decimal or a 0x prefix, with spaces around it allowed. "0x100" (256)
// and "0x0" fail the range check in the same way 256 and 0 do in decimal. "0x" with no digits and
// "-0x1" are refused as well.
TEST_F(ControlPage, WholeNumberFieldsTakeHexadecimalAfter0x) {
    showPage(3);
    struct Case {
        QString text;
        bool accepted;
        int value;
    } cases[] = {{"0x10", true, 16}, {" 0XFF ", true, 255}, {"0x100", false, 0}, {"0x", false, 0},
                 {"10", true, 10},   {"-0x1", false, 0},    {"0x0", false, 0}};
    for (const Case& c : cases) {
        edit("txtIP_ipv")->setText(c.text);
        QVariantMap params;
        int type = -1;
        QString error;
        EXPECT_EQ(page->buildParams(params, type, error), c.accepted) << c.text.toStdString();
        if (c.accepted)
            EXPECT_EQ(params.value("IP/Itpv"), QVariant(c.value)) << c.text.toStdString();
        else
            EXPECT_TRUE(error.contains("插补时间段值")) << error.toStdString();
    }
    // Restores txtIP_ipv to the value the later checks rely on.
    edit("txtIP_ipv")->setText("4");
    // Real-number fields stay decimal.
    showPage(0);
    // A real-number field refuses the 0x form, and the refusal names the target position.
    edit("txtPP_pos")->setText("0x10");
    QVariantMap params;
    int type = -1;
    QString error;
    EXPECT_FALSE(page->buildParams(params, type, error));
    EXPECT_TRUE(error.contains("目标位置")) << error.toStdString();
    edit("txtPP_pos")->setText("1000000");
}

// The optional planButton is clicked first so that the editor being tested is the one the plan
// reads.
TEST_F(ControlPage, FieldsThatDoNotParseOrAreOutOfRangeAreRefusedByName) {
    struct Case {
        int page;
        const char* editor;
        QString text;
        QString label;
        const char* planButton = nullptr;  // the plan that uses the editor, chosen first
    };
    // The refused inputs cover empty text, trailing junk, "3e9" beyond the int32 range, nan, inf,
    // zero or negative speeds and slopes, torques of ±40000, and an interpolation period that is
    // 0, 256 or not a whole number.
    const QList<Case> cases = {
        {0, "txtPP_pos", "", "目标位置"},
        {0, "txtPP_pos", "12abc", "目标位置"},
        {0, "txtPP_pos", "3e9", "目标位置"},
        {0, "txtPP_vel", "0", "速度"},
        {0, "txtPP_vel", "-100", "速度"},
        {0, "txtPP_accVel", "nan", "加速度"},
        {0, "txtPP_decVel", "inf", "减速度"},
        {1, "txtPV_vel", "1e12", "目标速度"},
        {2, "txtPT_torque", "40000", "目标力矩"},
        {2, "txtPT_slope", "0", "力矩斜率"},
        {3, "txtIP_ipv", "0", "插补时间段值"},
        {3, "txtIP_ipv", "1.5", "插补时间段值"},
        {3, "txtIP_ipv", "256", "插补时间段值"},
        {4, "txtSPP_hz", "0", "频率", "rbtnSPP_Sin"},
        {4, "txtSPP_fz", "x", "幅值", "rbtnSPP_Sin"},
        {4, "txtSPP_vel", "0", "速度", "rbtnSPP_T"},
        {7, "txtTP_acc", "0", "加速度", "rbtnMIT_Tra"},
        {7, "txtTP_vel", "0", "速度", "rbtnMIT_Tra"},
        {5, "txtSPV_decVel", "", "减速度"},
        {6, "txtSPT_torque", "-40000", "目标力矩"},
        {7, "txtTP_kp", "-1", "Kp"},
        {7, "txtTP_pos", "abc", "目标位置"},
    };
    for (const Case& c : cases) {
        showPage(c.page);
        if (c.planButton) child<QRadioButton>(page.get(), c.planButton)->click();
        QLineEdit* e = edit(c.editor);
        const QString kept = e->text();
        e->setText(c.text);
        QVariantMap params;
        int type = -1;
        QString error;
        EXPECT_FALSE(page->buildParams(params, type, error))
            << c.editor << " '" << c.text.toStdString() << "'";
        EXPECT_TRUE(error.contains(c.label)) << error.toStdString();
        // Each editor gets its old text back, so later cases start from valid values.
        e->setText(kept);
    }
    // Puts the CSP and MIT plans back to their default buttons.
    for (const char* plan : {"rbtnSPP_T", "rbtnMIT_Single"}) child<QRadioButton>(page.get(), plan)->click();
    // The second point of a loop is named as such.
    showPage(0);
    // With the loop ticked, the second point's editors are checked too, and the error names the
    // second point.
    box("cbxPPLoop")->setChecked(true);
    edit("txtPP_vel_2")->setText("0");
    QVariantMap params;
    int type = -1;
    QString error;
    EXPECT_FALSE(page->buildParams(params, type, error));
    EXPECT_TRUE(error.contains("速度(第二点)")) << error.toStdString();
    edit("txtPP_vel_2")->setText("100000");
    box("cbxPPLoop")->setChecked(false);
    // A loop must wait between its end points.
    showPage(1);
    // For a PV loop, a wait time of 0 is refused.
    box("cbxPVLoop")->setChecked(true);
    edit("txtPV_WaitTime")->setText("0");
    EXPECT_FALSE(page->buildParams(params, type, error));
    EXPECT_TRUE(error.contains("等待时间")) << error.toStdString();
    edit("txtPV_WaitTime")->setText("5");
    box("cbxPVLoop")->setChecked(false);
}

// Storing 123 first shows that a refused start does not write the page's values to the settings.
TEST_F(ControlPage, ARefusedStartShowsTheFieldAndSendsNothing) {
    cfg()->setValue(ConfigKey::PtTargetTor, 123);
    showPage(2);
    edit("txtPT_torque")->setText("lots");
    boxes.clear();
    // The refused field gives one box with a Yes button that names it. The control state stays
    // Stop and the mode is not switched to PT.
    child<QPushButton>(page.get(), "btnSend")->click();
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_EQ(boxes.at(0).title, "提示");
    EXPECT_TRUE(boxes.at(0).text.contains("目标力矩")) << boxes.at(0).text.toStdString();
    EXPECT_EQ(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
    // Nothing reached the motion front: no mode change, no state change, no stored map.
    EXPECT_EQ(core().motorControl()->ctlState()->state(), ICtlState::Stop);
    EXPECT_NE(core().motorControl()->ctlMode()->type(), ICtlMode::PT);
    EXPECT_EQ(cfg()->value(ConfigKey::PtTargetTor).toInt(), 123);
}

// This checks that validation depends on the plan chosen, not only on the page.
TEST_F(ControlPage, OnlyTheFieldsTheChosenPlanUsesAreChecked) {
    // Each case: a value the plan's own rule refuses, in a field that only the other plan uses. The
    // chosen plan starts; the other plan refuses the start by the field's name.
    struct Case {
        int page;
        const char* editor;
        QString text;
        const char* planThatIgnoresIt;
        const char* planThatUsesIt;
        QString key;
        QString label;
    };
    const QList<Case> cases = {
        {3, "txtIP_vel", "0", "rbtnSin", "rbtnT", "IP/Vel", "速度"},
        {3, "txtIP_accVel", "-1", "rbtnSin", "rbtnT", "IP/Acc", "加速度"},
        {3, "txtIP_pos", "3e9", "rbtnSin", "rbtnT", "IP/TargetPos", "目标位置"},
        {3, "txtIP_hz", "0", "rbtnT", "rbtnSin", "IP/HZ", "频率"},
        {4, "txtSPP_decVel", "0", "rbtnSPP_Sin", "rbtnSPP_T", "CSP/Dec", "减速度"},
        {4, "txtSPP_fz", "3e9", "rbtnSPP_T", "rbtnSPP_Sin", "CSP/FZ", "幅值"},
        {7, "txtTP_acc", "0", "rbtnMIT_Single", "rbtnMIT_Tra", "MIT/Acc", "加速度"},
        {7, "txtTP_Dec", "-2", "rbtnMIT_Single", "rbtnMIT_Tra", "MIT/Dec", "减速度"},
    };
    QVariantMap params;
    QString error;
    // buildParams on the page shown.
    auto build = [&] {
        int type = -1;
        return page->buildParams(params, type, error);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        showPage(c.page);
        QLineEdit* e = edit(c.editor);
        const QString kept = e->text();
        e->setText(c.text);
        child<QRadioButton>(page.get(), c.planThatIgnoresIt)->click();
        // A field the chosen plan does not read is disabled, and buildParams accepts the value
        // anyway.
        EXPECT_FALSE(e->isEnabled());
        ASSERT_TRUE(build()) << error.toStdString();
        // Kept for the settings file as typed; the plan does not read it.
        EXPECT_FLOAT_EQ(params.value(c.key).toFloat(), c.text.toFloat());
        child<QRadioButton>(page.get(), c.planThatUsesIt)->click();
        EXPECT_TRUE(e->isEnabled());
        // After switching to the plan that reads it, the field is enabled again, and the refusal
        // quotes its label.
        EXPECT_FALSE(build());
        EXPECT_TRUE(error.contains(QStringLiteral("\"%1\"").arg(c.label))) << error.toStdString();
        e->setText(kept);
    }
    // An unused field that holds no number is left out of the map (the stored value stays).
    showPage(3);
    child<QRadioButton>(page.get(), "rbtnSin")->click();
    // An unused field holding no number is simply left out of the map, while the fields the plan
    // uses, such as IP/HZ, are still there.
    edit("txtIP_vel")->setText("fast");
    ASSERT_TRUE(build()) << error.toStdString();
    EXPECT_FALSE(params.contains("IP/Vel"));
    EXPECT_TRUE(params.contains("IP/HZ"));
    edit("txtIP_vel")->setText("100000");
    // The MIT velocity serves both plans: a single point may go either way, the trapezoid divides by it.
    showPage(7);
    // A velocity of -1 passes with a single point but is refused for the trapezoid.
    edit("txtTP_vel")->setText("-1");
    child<QRadioButton>(page.get(), "rbtnMIT_Single")->click();
    EXPECT_TRUE(build()) << error.toStdString();
    child<QRadioButton>(page.get(), "rbtnMIT_Tra")->click();
    EXPECT_FALSE(build());
    EXPECT_TRUE(error.contains("\"速度\"")) << error.toStdString();
    edit("txtTP_vel")->setText("3.141");
    // Puts the IP, CSP and MIT plans back to their default buttons.
    for (const char* plan : {"rbtnT", "rbtnSPP_T", "rbtnMIT_Single"})
        child<QRadioButton>(page.get(), plan)->click();
}

// The MIT page only switches the working mode when it is Master. It turns Master into Mit, and
// leaving the page returns to Master. A Custom mode is left as it is both ways.
TEST_F(ControlPage, EnteringTheMitPageSwitchesMasterToMitAndBack) {
    wm()->setWorkingMode(IWorkingMode::Master);
    showPage(7);
    EXPECT_EQ(wm()->currentMode()->type(), IWorkingMode::Mit);
    showPage(1);
    EXPECT_EQ(wm()->currentMode()->type(), IWorkingMode::Master);
    wm()->setWorkingMode(IWorkingMode::Custom);
    showPage(7);
    EXPECT_EQ(wm()->currentMode()->type(), IWorkingMode::Custom);
    showPage(0);
    EXPECT_EQ(wm()->currentMode()->type(), IWorkingMode::Custom);
    wm()->setWorkingMode(IWorkingMode::Master);
}

// With PpIsLoop stored, the loop box is ticked and txtPP_pos shows the loop value 4321 instead of
// PP's 1111. Its second-point editor is enabled as well.
TEST_F(ControlPage, StoredValuesAndLoopFlagsAreLoadedBack) {
    cfg()->setValue(ConfigKey::PpIsLoop, true);
    cfg()->setValue(ConfigKey::LppTargetPos, 4321.0f);
    cfg()->setValue(ConfigKey::PpTargetPos, 1111.0f);
    cfg()->setValue(ConfigKey::MitKP, 12.0f);
    // A stored plan of 1 is ignored, so the trapezoid button rbtnT stays checked.
    cfg()->setValue(ConfigKey::IpStragety, 1);  // plans are never loaded
    cfg()->setValue(ConfigKey::LmitDelay, 2.6f);
    ControlWidget fresh;
    EXPECT_TRUE(child<QCheckBox>(&fresh, "cbxPPLoop")->isChecked());
    EXPECT_EQ(child<QLineEdit>(&fresh, "txtPP_pos")->text(), "4321");
    EXPECT_TRUE(child<QLineEdit>(&fresh, "txtPP_pos_2")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(&fresh, "txtTP_kp")->text(), "12");
    EXPECT_TRUE(child<QRadioButton>(&fresh, "rbtnT")->isChecked());
    EXPECT_EQ(child<QLineEdit>(&fresh, "txtTP_LoopTime")->text(), "2.6") << "a stored fraction is shown";
    // Only the loop flag is reset here; the other keys written above keep their values.
    cfg()->setValue(ConfigKey::PpIsLoop, false);
}

TEST_F(ControlPage, AStoredValueComesBackWithItsDecimalsAndIsSentUnrounded) {
    struct Case {
        const char* editor;
        QString key;
        float stored;
        const char* shown;
        float initial;  // the default, restored afterwards
    } cases[] = {
        {"txtTP_kp", ConfigKey::LmitKP, 2.4f, "2.4", 0},
        {"txtTP_kd", ConfigKey::LmitKD, 0.05f, "0.05", 0},
        {"txtTP_kp_2", ConfigKey::LmitKP2, 12.0f, "12", 0},
        {"txtTP_kd_2", ConfigKey::LmitKD2, 1.125f, "1.125", 0},
        {"txtTP_LoopTime", ConfigKey::LmitDelay, 0.5f, "0.5", 5},
        {"txtTP_pos", ConfigKey::LmitTargetPos, 1.23456f, "1.23456", 3.141f},
        {"txtTP_cur", ConfigKey::LmitTor, 0.5f, "0.500", 0},
        {"txtPV_WaitTime", ConfigKey::LpvDelay, 2.345f, "2.345", 5},
        {"txtPP_pos_2", ConfigKey::LppTargetPos2, 1000.5f, "1000.5", 2000000},
    };
    // The stored values are written before the widget is built, because it loads them when it is
    // constructed.
    cfg()->setValue(ConfigKey::MitIsLoop, true);
    for (const Case& c : cases) cfg()->setValue(c.key, c.stored);
    {
        ControlWidget restarted;
        for (const Case& c : cases)
            EXPECT_EQ(child<QLineEdit>(&restarted, c.editor)->text(), c.shown) << c.editor;
        child<QComboBox>(&restarted, "cbxMode")->setCurrentIndex(7);
        QVariantMap params;
        int type = -1;
        QString error;
        // On page 7 with the loop ticked, the map is compared with the stored floats for exact
        // equality. This checks that a value passed through the editor's text does not come back
        // rounded.
        ASSERT_TRUE(restarted.buildParams(params, type, error)) << error.toStdString();
        for (const Case& c : cases) {
            // Keys from other pages, such as PV and PP, are not in the MIT map and are skipped.
            if (!params.contains(c.key)) continue;  // another page's value
            EXPECT_EQ(params.value(c.key).toFloat(), c.stored) << c.editor << " is sent as stored";
        }
        EXPECT_TRUE(params.contains(ConfigKey::LmitKP));
        EXPECT_TRUE(params.contains(ConfigKey::LmitDelay));
    }
    // Turns the loop flag off and writes each case's default back.
    cfg()->setValue(ConfigKey::MitIsLoop, false);
    for (const Case& c : cases) cfg()->setValue(c.key, c.initial);
}
