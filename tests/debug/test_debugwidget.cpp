// The debug page against a simulated drive: the console's reads and writes (and its refusal of values
// that do not parse or fit), the command list buttons, sending the list, and the log check boxes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <cstring>
#include <limits>
#include <vector>

#include "../params/paramscore.h"
#include "device/isdoreadwrite.h"
#include "filedialoganswer.h"
#include "ui/debug/debugwidget.h"
#include "ui/debug/modelforerror.h"
#include "ui/debug/modelforlogging.h"
#include "ui/debug/modelforsdodebug.h"
#include "ui/debug/sdometatypes.h"
#include "ui/export/csvtable.h"

using namespace paramstest;

namespace {

// Tests share one simulated drive and one core for the whole suite, but each test gets a fresh
// DebugWidget. Any drive object or shared-list state that one test changes is either set again by
// the next test that reads it or restored at the end of the test.
class DebugPage : public ::testing::Test {
protected:
    // Runs once before the first test. Starting the core and connecting the drive here means all
    // tests talk to the same connection. If the drive does not connect, the assert stops the
    // suite's setup instead of letting each test fail on its own.
    static void SetUpTestSuite() {
        startCore();
        ASSERT_TRUE(connectDrive());
    }
    void SetUp() override {
        page = std::make_unique<DebugWidget>();
        // The shared command list must start empty in every test; ListButtonsAddUpdateMoveAndSend
        // expects exactly three rows after three adds. This import of a path that does not exist
        // runs before each test for that reason.
        ModelForSDODebug::instance().importCommands("/nonexistent/none.ini");
    }
    void TearDown() override { page.reset(); }

    // Finds a page widget by its object name. A missing one is reported as a failure naming the
    // object, and the test goes on with the null pointer it gets back.
    template <typename T>
    T* child(const char* name) {
        T* c = page->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Fills the console the way an operator would, by the combo boxes' item data. The order
    // matters: switching kind to Read empties the value box, and switching to REAL32 unticks hex.
    // So the kind is set before the text, and the type before the hex box.
    void compose(SDOData::SDOMode mode, veltrona_DataType type, int index, int sub, bool hex,
                 const QString& value) {
        auto* kind = child<QComboBox>("cbxReadWrite");
        kind->setCurrentIndex(kind->findData(QVariant::fromValue(mode)));
        auto* types = child<QComboBox>("cbxType");
        types->setCurrentIndex(types->findData(QVariant::fromValue(type)));
        child<QSpinBox>("txtIndex")->setValue(index);
        child<QSpinBox>("txtSubIndex")->setValue(sub);
        child<QCheckBox>("cbxIsHex")->setChecked(hex);
        child<QLineEdit>("txtWriteValue")->setText(value);
    }
    QString status() { return child<QLabel>("lbStatus")->text(); }
    QString value() { return child<QLineEdit>("txtWriteValue")->text(); }
    // Reads straight from the simulated drive, not through the page, so a test can check what
    // really reached the drive. A failed read is reported and gives 0.
    int64_t onDrive(uint16_t index, uint8_t sub) {
        int64_t v = 0;
        EXPECT_TRUE(drive().readValue(index, sub, v));
        return v;
    }

    std::unique_ptr<DebugWidget> page;
};

}  // namespace

TEST_F(DebugPage, StartsAsAReadOfInt8WithEveryBoxTicked) {
    const SDOData c = page->sdoDataFromUi();
    EXPECT_EQ(c.mode, SDOData::Read);
    EXPECT_EQ(c.type, VELTRONA_INTEGER8);
    EXPECT_TRUE(child<QLineEdit>("txtWriteValue")->isReadOnly());
    EXPECT_TRUE(child<QCheckBox>("cbxIsHex")->isEnabled());
    for (const char* box : {"cbxUpdate", "cbxPdo", "cbxScroll"})
        EXPECT_TRUE(child<QCheckBox>(box)->isChecked());
    // Seven entries appear in the type box, one per supported type.
    EXPECT_EQ(child<QComboBox>("cbxType")->count(), 7) << "no entry for VISIBLE_STRING";
    EXPECT_TRUE(page->logModel()->isUpdating());
    EXPECT_EQ(child<QTableView>("tbSDO")->model(), &ModelForSDODebug::instance());
}

TEST_F(DebugPage, ConsoleReadsShowTheValueInTheChosenBase) {
    // Seeds three objects. The REAL32 one is written as the four raw bytes of 1.5f, so the read
    // must decode the float itself.
    ASSERT_TRUE(drive().writeValue(0x6071, 0, -1));
    ASSERT_TRUE(drive().writeValue(0x1017, 0, 0xFFFF));
    float f = 1.5f;
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &f, 4);
    ASSERT_TRUE(drive().writeObject(0x2140, 0, bytes));
    // For each case, the expected text depends on base and signedness. INTEGER16 -1 stays "-1"
    // even in hex, while UNSIGNED16 0xFFFF shows as lowercase "ffff" in hex and "65535" in
    // decimal. REAL32 1.5 is shown with three decimals.
    struct Case {
        veltrona_DataType type;
        int index;
        bool hex;
        const char* shown;
    } cases[] = {
        {VELTRONA_INTEGER16, 0x6071, true, "-1"},    {VELTRONA_INTEGER16, 0x6071, false, "-1"},
        {VELTRONA_UNSIGNED16, 0x1017, true, "ffff"}, {VELTRONA_UNSIGNED16, 0x1017, false, "65535"},
        {VELTRONA_REAL32, 0x2140, false, "1.500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        compose(SDOData::Read, c.type, c.index, 0, c.hex, "");
        page->on_btnSend_clicked();
        EXPECT_EQ(status(), "[读取成功!]");
        EXPECT_EQ(child<QLabel>("lbStatus")->styleSheet(), "QLabel{color:green}");
        EXPECT_EQ(value(), c.shown);
    }
    // Object 0x5555 sub 1 gets no good answer from the drive. The read fails with the red status
    // and leaves the value box empty.
    compose(SDOData::Read, VELTRONA_UNSIGNED8, 0x5555, 1, false, "");
    page->on_btnSend_clicked();
    EXPECT_EQ(status(), "[读取失败!]");
    EXPECT_EQ(child<QLabel>("lbStatus")->styleSheet(), "QLabel{color:red}");
    EXPECT_EQ(value(), "");
}

TEST_F(DebugPage, ConsoleWritesGoodValuesAndRefusesTheOthers) {
    // Seeds 9, then writes hex "1f", which is 31. Each refused case below must then leave the
    // drive at 31.
    ASSERT_TRUE(drive().writeValue(0x100D, 0, 9));
    compose(SDOData::Write, VELTRONA_UNSIGNED8, 0x100D, 0, true, "1f");
    page->on_btnSend_clicked();
    EXPECT_EQ(status(), "[写入成功!]");
    EXPECT_EQ(onDrive(0x100D, 0), 31);

    struct Case {
        veltrona_DataType type;
        bool hex;
        const char* text;
    } cases[] = {
        {VELTRONA_UNSIGNED8, false, "abc"},  // would have been 0
        {VELTRONA_UNSIGNED8, false, "300"},  // would have been 44
        {VELTRONA_UNSIGNED8, false, "-1"},   // would have been 255
        {VELTRONA_UNSIGNED8, true, "1g"},   {VELTRONA_UNSIGNED8, false, ""},
    };
    // Each text is one the console must not send: not a number, 300 and -1 outside UNSIGNED8's
    // 0..255, a non-hex digit, or an empty box. The inline notes give what a wrapping conversion
    // would have written, for example 300 mod 256 = 44.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        compose(SDOData::Write, c.type, 0x100D, 0, c.hex, c.text);
        // A catcher built inside the loop counts only this case's boxes, so exactly one refusal
        // box is expected per case.
        MessageBoxCatcher boxes;
        page->on_btnSend_clicked();
        EXPECT_EQ(status(), "[写入失败!]");
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.at(0).text.contains("未发送")) << boxes.at(0).text.toStdString();
        EXPECT_EQ(onDrive(0x100D, 0), 31) << "nothing reached the drive";
    }
}

// REAL32 texts: every one that rounds to a finite float is sent as that float; one that rounds to
// infinity, a non-zero one that rounds to 0, infinity and NaN are refused and nothing reaches the bus.
TEST_F(DebugPage, ConsoleRealValuesAreTheNearestFloatOrRefused) {
    constexpr uint16_t kObject = 0x2146;  // REAL32 rw
    // The bytes 0x11 0x22 0x33 0x44 written at the start of each case read back as this
    // little-endian word. The object still holding it proves no write reached the drive.
    const uint32_t marker = 0x44332211;
    auto held = [] {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(drive().readObject(kObject, 0, bytes));
        uint32_t bits = 0;
        // A reply that is not four bytes leaves 0, which can never equal the marker, so the
        // comparison fails.
        if (bytes.size() == 4) std::memcpy(&bits, bytes.data(), 4);
        return bits;
    };
    // The four data bytes of every download request to the node, as little-endian words.
    auto requests = [] {
        std::vector<uint32_t> sent;
        for (const simdrive::LoggedFrame& f : drive().frameLog()) {
            // Keeps only frames the drive received (sent false) on the node's request identifier.
            // Bytes 4..7 of such a frame are its data, so bytes 00 00 C0 3F give 0x3FC00000, the
            // bits of 1.5f.
            if (f.sent || f.frame.id != 0x600u + kNode) continue;
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits |= uint32_t(f.frame.data[4 + i]) << (8 * i);
            sent.push_back(bits);
        }
        return sent;
    };
    auto bitsOf = [](float f) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    // The expected values of the worked cases follow round-to-nearest-even. "16777217" lies
    // halfway between 16777216 and 16777218 and goes to the even 16777216; the extra 1e-9 tips it
    // to 16777218. "8e-46" is above half of denorm_min (about 7e-46), so it becomes denorm_min.
    // "1e-46" rounds to 0 and is refused.
    const float largest = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const char* const tooSmall = "不为0，但太接近0，数据类型只能存为0，未发送！";
    const char* const tooLarge = "超出数据类型范围，未发送！";
    struct Case {
        const char* text;
        const char* refused;  // the message's reason; none when the text is taken
        float value;          // the float sent, bit for bit
        bool driveTakes;      // the simulated drive takes no REAL32 of 2^63 or more
    } cases[] = {
        {"3.4028235e38", nullptr, largest, false},  // the largest float's shortest text
        {"3.40282356e38", nullptr, largest, false},
        {"-3.4028235e38", nullptr, -largest, false},
        {"1e-45", nullptr, tiny, true},  // the smallest non-zero float
        {"8e-46", nullptr, tiny, true},
        {"-0", nullptr, -0.0f, true},
        {"16777217", nullptr, 16777216.0f, true},
        {"16777217.000000001", nullptr, 16777218.0f, true},
        {" 100.274994 ", nullptr, 100.274994f, true},
        {"1e-46", tooSmall, 0, false},
        {"-1e-46", tooSmall, 0, false},
        {"3.4028236e38", tooLarge, 0, false},
        {"3.5e38", tooLarge, 0, false},
        {"inf", tooLarge, 0, false},
        {"nan", tooLarge, 0, false},
        {"0x1p3", "无法解析，未发送！", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the marker back before each case, since a case the drive accepted has overwritten
        // it.
        ASSERT_TRUE(drive().writeObject(kObject, 0, {0x11, 0x22, 0x33, 0x44}));
        compose(SDOData::Write, VELTRONA_REAL32, kObject, 0, false, c.text);
        // Clearing after compose and just before the click means requests() sees only the frames
        // this one send produced.
        drive().clearFrameLog();
        MessageBoxCatcher boxes;
        page->on_btnSend_clicked();
        if (c.refused) {
            EXPECT_EQ(status(), "[写入失败!]");
            ASSERT_EQ(boxes.count(), 1);
            // The message quotes the text exactly as typed, padding included, followed by the
            // reason.
            EXPECT_EQ(boxes.at(0).text,
                      QStringLiteral("数值\"%1\"").arg(c.text) + QString::fromUtf8(c.refused));
            EXPECT_TRUE(requests().empty()) << "a request reached the drive";
            EXPECT_EQ(held(), marker);
            continue;
        }
        // Exactly one download request is expected, carrying the float's exact bits. This also
        // holds for the ±largest cases the drive rejects: the value leaves the console and the
        // drive says no, so the status is the failure text and the marker stays.
        EXPECT_EQ(requests(), std::vector<uint32_t>{bitsOf(c.value)});
        EXPECT_EQ(status(), c.driveTakes ? "[写入成功!]" : "[写入失败!]");
        EXPECT_EQ(held(), c.driveTakes ? bitsOf(c.value) : marker);
    }
    // Leaves the object at zero for later tests.
    ASSERT_TRUE(drive().writeObject(kObject, 0, std::vector<uint8_t>(4, 0)));
}

TEST_F(DebugPage, TargetsBeyondTheProtocolWidthsAreRefusedNamingTheListRow) {
    ASSERT_TRUE(drive().writeValue(0x100D, 0, 9));
    // The console: subindex 0x100 would be cut to 0 and write 0x100D sub 0.
    for (SDOData::SDOMode mode : {SDOData::Write, SDOData::Read}) {
        // Subindex 0x100 needs nine bits, so both kinds must be refused before sending. Object
        // 0x100D sub 0 still holding 9 proves no truncated request went out.
        compose(mode, VELTRONA_UNSIGNED8, 0x100D, 0x100, false, "5");
        child<QLineEdit>("txtWriteValue")->setText("5");
        MessageBoxCatcher boxes;
        page->on_btnSend_clicked();
        EXPECT_EQ(status(), mode == SDOData::Write ? "[写入失败!]" : "[读取失败!]");
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.at(0).text, "子索引0x100超出范围(0x0 ~ 0xff)，未发送！");
        EXPECT_EQ(onDrive(0x100D, 0), 9);
    }

    // A list (as an imported file may hold it): the bad rows are refused by name, the good one is sent.
    ModelForSDODebug& list = ModelForSDODebug::instance();
    // Index 0x1100D does not fit 16 bits and subindex 0x102 does not fit 8, so only the third row
    // is sendable.
    SDOData wideIndex(0x1100D, 0), wideSub(0x100D, 0x102), good(0x100D, 0);
    for (SDOData* c : {&wideIndex, &wideSub, &good}) {
        c->mode = SDOData::Write;
        c->type = VELTRONA_UNSIGNED8;
    }
    wideIndex.writeValue = "1";
    wideSub.writeValue = "2";
    good.writeValue = "3";
    list.addCommand(wideIndex);
    list.addCommand(wideSub);
    list.addCommand(good);
    MessageBoxCatcher boxes;
    list.sendAll();
    // The refusal boxes of a list send are waited for, not counted at once. Row numbers in the
    // messages count from 1, so list row 0 is named as row 1.
    ASSERT_TRUE(boxes.waitForCount(2)) << boxes.texts().join("|").toStdString();
    EXPECT_EQ(boxes.at(0).text, "第1行: 索引0x1100d超出范围(0x0 ~ 0xffff)，未发送！");
    EXPECT_EQ(boxes.at(1).text, "第2行: 子索引0x102超出范围(0x0 ~ 0xff)，未发送！");
    EXPECT_EQ(onDrive(0x100D, 0), 3) << "only the good row reached the drive";
    boxes.clear();
    // Sending list row 1 alone gives the same refusal, named as row 2, and the drive keeps the 3
    // that the good row wrote.
    list.sendCommand(1);
    ASSERT_TRUE(boxes.waitForCount(1));
    EXPECT_TRUE(boxes.at(0).text.startsWith("第2行: ")) << boxes.at(0).text.toStdString();
    EXPECT_EQ(onDrive(0x100D, 0), 3);

    // A click copies a row into the console only when its boxes can hold the target (they would clamp
    // 0x1100D to 0xBFFF).
    compose(SDOData::Write, VELTRONA_UNSIGNED8, 0x100D, 0, false, "4");
    // Clicking the too-wide first row refuses to copy it and leaves the console's index and value
    // untouched. Clicking the good row copies its value 3.
    page->on_tbSDO_clicked(list.index(0, 0));
    EXPECT_EQ(status(), "[第1行的索引或子索引超出范围，未复制!]");
    EXPECT_EQ(page->sdoDataFromUi().index, 0x100Du);
    EXPECT_EQ(value(), "4");
    page->on_tbSDO_clicked(list.index(2, 0));
    EXPECT_EQ(value(), "3");
}

// The value box is editable only for writes. Going to Read empties it, and going back to Write
// keeps what is there. REAL32 unticks and disables hex; another integer type enables it again but
// does not tick it.
TEST_F(DebugPage, KindAndTypeSwitchTheValueBoxes) {
    compose(SDOData::Write, VELTRONA_UNSIGNED8, 0x100D, 0, true, "12");
    EXPECT_FALSE(child<QLineEdit>("txtWriteValue")->isReadOnly());
    auto* kind = child<QComboBox>("cbxReadWrite");
    kind->setCurrentIndex(kind->findData(QVariant::fromValue(SDOData::Read)));
    EXPECT_EQ(value(), "");
    EXPECT_TRUE(child<QLineEdit>("txtWriteValue")->isReadOnly());
    child<QLineEdit>("txtWriteValue")->setText("5");
    kind->setCurrentIndex(kind->findData(QVariant::fromValue(SDOData::Write)));
    EXPECT_FALSE(child<QLineEdit>("txtWriteValue")->isReadOnly());
    EXPECT_EQ(value(), "5") << "a value read meanwhile stays, ready to be written";

    auto* types = child<QComboBox>("cbxType");
    auto* hex = child<QCheckBox>("cbxIsHex");
    types->setCurrentIndex(types->findData(QVariant::fromValue(VELTRONA_REAL32)));
    EXPECT_FALSE(hex->isChecked());
    EXPECT_FALSE(hex->isEnabled());
    types->setCurrentIndex(types->findData(QVariant::fromValue(VELTRONA_INTEGER32)));
    EXPECT_TRUE(hex->isEnabled());
    EXPECT_FALSE(hex->isChecked());
}

TEST_F(DebugPage, ListButtonsAddUpdateMoveAndSend) {
    ModelForSDODebug& list = ModelForSDODebug::instance();
    auto* table = child<QTableView>("tbSDO");
    ASSERT_TRUE(drive().writeValue(0x100D, 0, 1));
    ASSERT_TRUE(drive().writeValue(0x1017, 0, 100));

    compose(SDOData::Write, VELTRONA_UNSIGNED8, 0x100D, 0, false, "12");
    page->on_btnAdd_clicked();
    // The list takes "999" for UNSIGNED8 without complaint. It is refused only when sent, which
    // the send-all block checks.
    compose(SDOData::Write, VELTRONA_UNSIGNED8, 0x100D, 0, false, "999");  // does not fit
    page->on_btnAdd_clicked();
    compose(SDOData::Write, VELTRONA_UNSIGNED16, 0x1017, 0, false, "250");
    page->on_btnAdd_clicked();
    ASSERT_EQ(list.rowCount(), 3);

    // The update button changes the current row, and right after adding nothing is current.
    page->on_btnUpdate_clicked();
    EXPECT_EQ(list.commandAt(0).writeValue, "12") << "no current row: nothing changes";

    // "No" sends nothing; "Yes" sends every command, the bad one refused without stopping the run.
    {
        MessageBoxCatcher boxes;
        // The first box is the send-all confirmation. Answering No must leave 0x100D at the seeded
        // 1.
        boxes.setAnswers({QMessageBox::No});
        page->on_btnSendSDO_clicked();
        EXPECT_EQ(boxes.at(0).text, "是否全部发送?");
        EXPECT_EQ(onDrive(0x100D, 0), 1);
    }
    {
        MessageBoxCatcher boxes;
        // The default answer is Yes. Box 0 is the confirmation and box 1 the refusal naming 999.
        // Rows 0 and 2 still reach the drive, giving 12 and 250.
        page->on_btnSendSDO_clicked();
        // The refusal of the second command comes through the core's error box.
        ASSERT_TRUE(boxes.waitForCount(2)) << boxes.texts().join("|").toStdString();
        EXPECT_TRUE(boxes.at(1).text.contains("999"));
        EXPECT_EQ(onDrive(0x100D, 0), 12);
        EXPECT_EQ(onDrive(0x1017, 0), 250);
    }

    // Selection, moves and the console copy.
    table->setCurrentIndex(list.index(0, 0));
    // Moving the current row also moves the selection. After the down move, row 1 holds the
    // command with "12" and stays current.
    page->on_btnUpMoveSDO_clicked();
    EXPECT_EQ(table->currentIndex().row(), 0) << "the first row cannot move up";
    page->on_btnDownMoveSDO_clicked();
    EXPECT_EQ(table->currentIndex().row(), 1);
    EXPECT_EQ(list.commandAt(1).writeValue, "12");

    // Putting 100 back makes the double click's send visible as 250. The moved rows leave the
    // 0x1017 command last.
    ASSERT_TRUE(drive().writeValue(0x1017, 0, 100));
    const int last = list.rowCount() - 1;
    page->on_tbSDO_doubleClicked(list.index(last, 0));
    EXPECT_EQ(page->sdoDataFromUi().writeValue, "250");
    EXPECT_EQ(page->sdoDataFromUi().index, 0x1017u);
    EXPECT_EQ(onDrive(0x1017, 0), 250) << "a double click sends the row";

    // Update overwrites the current row with the console's Read command, and remove then deletes
    // that current row, leaving two of three.
    table->setCurrentIndex(list.index(last, 0));
    compose(SDOData::Read, VELTRONA_UNSIGNED16, 0x1017, 0, false, "");
    page->on_btnUpdate_clicked();
    EXPECT_EQ(list.commandAt(last).mode, SDOData::Read);
    page->on_btnRemoveSDO_clicked();
    EXPECT_EQ(list.rowCount(), 2);
}

TEST_F(DebugPage, LogBoxesSwitchPollingAndTheFilter) {
    auto* update = child<QCheckBox>("cbxUpdate");
    update->setChecked(false);
    // Unticking update stops only the log's polling; the error model keeps polling.
    EXPECT_FALSE(page->logModel()->isUpdating());
    EXPECT_TRUE(page->errorModel()->isUpdating());
    update->setChecked(true);
    EXPECT_TRUE(page->logModel()->isUpdating());

    child<QCheckBox>("cbxPdo")->setChecked(false);
    // Unticking the PDO box installs the hiding filter, and ticking it clears the pattern so every
    // row passes.
    EXPECT_EQ(page->logProxy()->filterRegExp().pattern(), DebugWidget::PdoHiddenFilter);
    child<QCheckBox>("cbxPdo")->setChecked(true);
    EXPECT_EQ(page->logProxy()->filterRegExp().pattern(), "");

    // The console's traffic shows in the log, also through the filter that hides PDOs.
    page->on_btnClearLog_clicked();
    child<QCheckBox>("cbxPdo")->setChecked(false);
    compose(SDOData::Read, VELTRONA_UNSIGNED16, 0x1017, 0, false, "");
    page->on_btnSend_clicked();
    // A console read gives at least two rows, the request and the answer. Numbering starts at 0
    // again after the clear. Column 4 is the cobid, matching the export header
    // No.,Time,TR,rtr,cobid.
    EXPECT_TRUE(waitUntil([&] { return page->logProxy()->rowCount() >= 2; }, 5000));
    EXPECT_EQ(page->logModel()->data(page->logModel()->index(0, 0)).toString(), "0");
    QStringList ids;
    for (int r = 0; r < page->logProxy()->rowCount(); ++r)
        ids << page->logProxy()->data(page->logProxy()->index(r, 4)).toString();
    EXPECT_TRUE(ids.contains(QStringLiteral("0x603"))) << ids.join(",").toStdString();
    EXPECT_TRUE(ids.contains(QStringLiteral("0x583"))) << ids.join(",").toStdString();
    child<QCheckBox>("cbxPdo")->setChecked(true);
}

TEST_F(DebugPage, TheLogFollowsItsNewestRowOnlyWhileScrollIsTicked) {
    auto* log = child<QTableView>("tbLog");
    // The view must be shown and tall enough for 300 rows to overflow, otherwise the scroll bar's
    // maximum stays 0 and the test asserts out.
    page->resize(1300, 650);
    page->show();
    child<QCheckBox>("cbxUpdate")->setChecked(false);  // this test polls by hand
    page->on_btnClearLog_clicked();
    auto addFrames = [&] {
        for (int i = 0; i < 300; ++i) {
            CanMessage m{};
            m.id = 0x601;
            m.dlc = 1;
            m.data[0] = uint8_t(i);
            // Each frame gets a different first byte, so the rows differ. With updating unticked,
            // only the explicit poll below moves frames into the model, and processing events lets
            // the view update its scroll range.
            IDevice::handleCanMessage(&m, true);
        }
        page->logModel()->poll();
        QCoreApplication::processEvents();
    };
    addFrames();
    QScrollBar* bar = log->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest row is shown";

    child<QCheckBox>("cbxScroll")->setChecked(false);
    // The bar is moved to the top by hand, and with scroll unticked a new batch must not move it.
    bar->setValue(0);
    addFrames();
    EXPECT_EQ(bar->value(), 0) << "without auto-scroll the view stays where the operator put it";
    child<QCheckBox>("cbxScroll")->setChecked(true);
    addFrames();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Re-ticks polling for the tests that follow.
    child<QCheckBox>("cbxUpdate")->setChecked(true);
}

TEST_F(DebugPage, TheLogExportWritesTheRowsShownWhenExportWasPressed) {
    // PDO frames hidden, a console read shows its request and answer; while the save dialog is open the
    // bus goes on and a full ring of hidden PDO rows pushes the two rows out of the table.
    auto* pdo = child<QCheckBox>("cbxPdo");
    pdo->setChecked(false);
    page->on_btnClearLog_clicked();
    compose(SDOData::Read, VELTRONA_UNSIGNED16, 0x1017, 0, false, "");
    page->on_btnSend_clicked();
    QSortFilterProxyModel* shown = page->logProxy();
    ASSERT_TRUE(waitUntil([&] { return shown->rowCount() >= 2; }, 5000));
    // Snapshot of the filtered rows at the moment of the press; the file must match it line for
    // line.
    const CsvTable atPress = CsvTable::of(*shown);

    QTemporaryDir dir;
    const QString file = dir.filePath("log.csv");
    int rowsWhileOpen = -1;
    const QString title = answerFileDialog([&] { page->on_btnExport_clicked(); }, file,
                                           [&](QFileDialog*) {
                                               // MaxRows hidden PDO frames fill the whole ring, so
                                               // after the poll the filtered view is empty. The
                                               // export must still write the rows captured at the
                                               // press.
                                               for (int i = 0; i < IModelForDebug::MaxRows; ++i) {
                                                   CanMessage m{};
                                                   m.id = 0x181;
                                                   m.dlc = 2;
                                                   IDevice::handleCanMessage(&m, false);
                                               }
                                               page->logModel()->poll();
                                               rowsWhileOpen = shown->rowCount();
                                           });
    EXPECT_EQ(title, "保存表格");
    EXPECT_EQ(rowsWhileOpen, 0) << "the shown rows left the table while the dialog was open";

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    // Skipping empty parts drops the piece after the final newline, so the count is exactly one
    // header plus the snapshot rows.
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + atPress.rows().size()) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.at(0), "No.,Time,TR,rtr,cobid,len,data,");
    for (int r = 0; r < atPress.rows().size(); ++r)
        EXPECT_EQ(lines.at(r + 1), CsvTable::line(atPress.rows().at(r)));
    EXPECT_TRUE(lines.join('\n').contains(",0x603,")) << "the console's request";
    EXPECT_TRUE(lines.join('\n').contains(",0x583,")) << "the drive's answer";
    pdo->setChecked(true);
}

TEST_F(DebugPage, TheFactoryResetTellsWhetherTheDriveTookIt) {
    // With no answers set, the confirmation is answered Yes. The count of 1 below is just that
    // confirmation, with no separate error box.
    MessageBoxCatcher boxes;  // answers the confirmation with Yes
    auto* status = child<QLabel>("lbStatus");
    drive().injectAbort(0x1011, 1, 0x08000020);  // the drive refuses the restore
    page->on_btnReset_clicked();
    EXPECT_EQ(boxes.count(), 1);
    EXPECT_EQ(status->text(), "[恢复出厂设置失败!]");
    EXPECT_EQ(status->styleSheet(), "QLabel{color:red}");
    // With the abort cleared, the same request succeeds and the status turns green.
    drive().clearAbort(0x1011, 1);
    page->on_btnReset_clicked();
    EXPECT_EQ(status->text(), "[恢复出厂设置成功!]");
    EXPECT_EQ(status->styleSheet(), "QLabel{color:green}");

    // Answering No sends nothing and leaves the status as it was.
    boxes.setAnswers({QMessageBox::No});
    drive().clearFrameLog();
    page->on_btnReset_clicked();
    EXPECT_EQ(status->text(), "[恢复出厂设置成功!]");
    for (const simdrive::LoggedFrame& f : drive().frameLog())
        EXPECT_TRUE(f.sent || f.frame.id != 0x600u + kNode) << "an SDO request reached the drive";
}
