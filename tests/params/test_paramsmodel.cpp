// The parameter table on a simulated drive: the first load while disconnected, reading, writing with
// its confirmation and refusals, node changes, cancelling a read, and the custom list with its file.
// The tests share the one table of the process and run in the order written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "device/valuetext.h"
#include "manager/configkeys.h"
#include "manager/iconfig.h"
#include "manager/plaininifile.h"
#include "paramscore.h"
#include "tk_log/LOG_Helper.h"
#include "ui/ui_parasallwidget/paramsaccessors.h"
#include "ui/ui_parasallwidget/paramsitemdelegrate.h"
#include "ui/ui_parasallwidget/paramsmodel.h"
#include "ui/ui_parasallwidget/simplehexdelegate.h"

using namespace paramstest;

namespace {

const DictIndex kLifeTime(0x100D, 0);    // UNSIGNED8 rw
const DictIndex kHeartbeat(0x1017, 0);   // UNSIGNED16 rw
const DictIndex kDeviceType(0x1000, 0);  // UNSIGNED32 ro
const DictIndex kDeviceName(0x1008, 0);  // VISIBLE_STRING ro
const DictIndex kQuickStop(0x605A, 0);   // INTEGER16 rw
const DictIndex kMode(0x6060, 0);        // INTEGER8 rw
const DictIndex kTorque(0x6071, 0);      // INTEGER16 rw, no limits
const DictIndex kItpIndex(0x60C2, 2);    // INTEGER8 rw, -6 .. -3
const DictIndex kPMin(0x2140, 0);        // REAL32 rw
const DictIndex kPMax(0x2141, 0);        // REAL32 rw
const DictIndex kAbsent(0x5555, 1);      // not in the EDS

QString customFile() {
    return appDir().filePath("config/custom_paras.ini");
}

// List files holding a typed value: a forged rectangle in an entry, and a value nesting lists 100,000
// deep (each level a list of one item) under the empty key, at the top and under [General].
QList<QByteArray> forgedListFiles() {
    QByteArray deep = "@Variant(";
    for (int i = 0; i < 100000; ++i) deep += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    deep += "\\0\\0\\0\\x2\\0\\0\\0\\x7)";
    return {"[Info]\nParasCount=2\n[Para0]\nIndex=4119\nDefault1=@Rect(1 2 3 4)\n[Para1]\nIndex=4108\n",
            "=" + deep + "\n[Info]\nParasCount=2\n[Para0]\nIndex=4119\n[Para1]\nIndex=4108\n",
            "[Info]\nParasCount=2\n[Para0]\nIndex=4119\n[Para1]\nIndex=4108\n[General]\n=" + deep + "\n"};
}

// The custom list the program finds at start.
void seedCustomList() {
    QDir().mkpath(appDir().filePath("config"));
    QSettings s(customFile(), QSettings::IniFormat);
    s.setValue("Info/ParasCount", 3);
    s.setValue("Para0/Index", kLifeTime.index);
    s.setValue("Para0/SubIndex", 0);
    s.setValue("Para0/Default1", "7");
    s.setValue("Para0/Default2", "9");
    s.setValue("Para1/Index", kDeviceType.index);
    s.setValue("Para1/SubIndex", 0);
    s.setValue("Para1/Default1", "1");
    s.setValue("Para1/Default2", "2");
    s.setValue("Para2/Index", kAbsent.index);
    s.setValue("Para2/SubIndex", kAbsent.subIndex);
}

void setFloat(uint16_t index, float value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    ASSERT_TRUE(drive().writeObject(index, 0, bytes));
}

float getFloat(uint16_t index) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(drive().readObject(index, 0, bytes));
    float value = 0;
    if (bytes.size() == 4) std::memcpy(&value, bytes.data(), 4);
    return value;
}

int64_t onDrive(const DictIndex& key) {
    int64_t v = 0;
    EXPECT_TRUE(drive().readValue(uint16_t(key.index), uint8_t(key.subIndex), v));
    return v;
}

class Params : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startCore();
        seedCustomList();
    }
    ParamsModel& model() { return ParamsModel::instance(); }
    int row(const DictIndex& key) { return model().rowOf(key); }
    QVariant cell(const DictIndex& key, int column) {
        return model().item(row(key), column)->data(Qt::EditRole);
    }
    void setCell(const DictIndex& key, int column, const QVariant& v) {
        model().item(row(key), column)->setData(v, Qt::EditRole);
    }
    // Every row shows "--" in columns 3 and 4.
    bool allUnread() {
        for (int r = 0; r < model().rowCount(); ++r)
            if (model().item(r, 3)->text() != "--" || model().item(r, 4)->text() != "--") return false;
        return true;
    }
};

}  // namespace

TEST_F(Params, FirstUseWhileDisconnectedShowsNoValues) {
    MessageBoxCatcher boxes;
    ParamsModel& m = model();
    EXPECT_EQ(boxes.count(), 0) << "the product's EDS has only supported types";
    EXPECT_GT(m.rowCount(), 150);
    EXPECT_EQ(m.rowCount(), m.entries.size() - 1)
        << "every EDS entry has a row; the absent listed key has none";
    EXPECT_TRUE(allUnread());
    EXPECT_EQ(m.entries[kDeviceName].name, "Manufacturer device name");
    EXPECT_FALSE(bool(m.entries[kDeviceName].write));
    EXPECT_EQ(m.entries[kDeviceName].value, QVariant("--"));

    // The custom list came from the file: stored defaults for the writable row, "--" for the other.
    EXPECT_EQ(m.customList, QList<DictIndex>({kLifeTime, kDeviceType, kAbsent}));
    EXPECT_EQ(cell(kLifeTime, 6).toString(), "7");
    EXPECT_EQ(cell(kLifeTime, 7).toString(), "9");
    EXPECT_EQ(cell(kDeviceType, 6).toString(), "--");
    EXPECT_FALSE(m.item(row(kDeviceType), 6)->isEditable());
    EXPECT_EQ(m.rowOf(kAbsent), -1);
}

TEST_F(Params, ReadAllShowsTheDriveValuesAndGreysFailedRows) {
    ASSERT_TRUE(connectDrive());
    ASSERT_TRUE(drive().writeValue(0x100D, 0, 17));
    ASSERT_TRUE(drive().writeValue(0x605A, 0, 1));
    ASSERT_TRUE(drive().writeValue(0x6060, 0, -3));
    setFloat(0x2140, 1.5f);
    drive().injectAbort(0x2141, 0, 0x06020000);

    model().readAll();
    drive().clearAbort(0x2141, 0);

    EXPECT_EQ(cell(kLifeTime, 3), QVariant(17u));
    EXPECT_EQ(cell(kLifeTime, 3).userType(), QMetaType::UInt);
    EXPECT_EQ(cell(kQuickStop, 3), QVariant(1));
    EXPECT_EQ(cell(kQuickStop, 3).userType(), QMetaType::Int);
    EXPECT_EQ(cell(kMode, 3), QVariant(-3));
    EXPECT_EQ(cell(kPMin, 3).userType(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(cell(kPMin, 3).toDouble(), 1.5);
    EXPECT_EQ(cell(kDeviceName, 3).userType(), QMetaType::QString);
    EXPECT_FALSE(cell(kDeviceName, 3).toString().isEmpty());
    EXPECT_EQ(cell(kLifeTime, 4), cell(kLifeTime, 3));
    EXPECT_EQ(model().entries[kLifeTime].value, QVariant(17u));

    // Looks and flags follow the read.
    EXPECT_TRUE(model().item(row(kLifeTime), 4)->isEditable());
    EXPECT_FALSE(model().item(row(kDeviceType), 4)->isEditable());
    EXPECT_FALSE(model().item(row(kDeviceName), 4)->isEditable()) << "strings are never written";
    EXPECT_EQ(model().item(row(kLifeTime), 0)->foreground().color(), QColor(255, 255, 255));
    EXPECT_EQ(cell(kPMax, 3).toString(), "--");
    EXPECT_EQ(cell(kPMax, 4).toString(), "--");
    EXPECT_FALSE(model().item(row(kPMax), 4)->isEditable());
    for (int c = 0; c <= 4; ++c)
        EXPECT_EQ(model().item(row(kPMax), c)->foreground().color(), QColor(90, 90, 90));
}

// The EDS marks 0x2104, 0x210C and 0x2262 write-only: a read of the table never asks the drive for them
// (the drive would abort every such read) and logs nothing; they keep their writer.
TEST_F(Params, AReadNeverAsksForAWriteOnlyObjectAndLogsNoFault) {
    ASSERT_TRUE(connectDrive());
    drive().clearFrameLog();
    tk_log::Capture log;
    model().readAll();
    for (const tk_log::Record& r : log.records())
        if (r.level >= 4) ADD_FAILURE() << r.tag << ": " << r.message;
    for (const DictIndex key : {DictIndex(0x2104, 0), DictIndex(0x210C, 0), DictIndex(0x2262, 0)}) {
        SCOPED_TRACE(QString::number(key.index, 16).toStdString());
        ASSERT_TRUE(model().entries.contains(key));
        EXPECT_FALSE(bool(model().entries[key].read));
        EXPECT_TRUE(bool(model().entries[key].write));
        EXPECT_EQ(cell(key, 3).toString(), "--");
        for (const simdrive::LoggedFrame& f : drive().frameLog()) {
            const uint8_t* d = f.frame.data;
            const bool upload = !f.sent && f.frame.id == 0x600u + kNode && (d[0] & 0xE0) == 0x40;
            EXPECT_FALSE(upload && d[1] == (key.index & 0xFF) && d[2] == (key.index >> 8))
                << "read request for a write-only object";
        }
    }
    EXPECT_EQ(cell(kLifeTime, 3), QVariant(17u)) << "the readable ones were read";
}

TEST_F(Params, WriteChangedConfirmsWritesAndReadsBack) {
    model().readAll();
    setCell(kLifeTime, 4, QVariant(42u));
    setCell(kQuickStop, 4, QVariant(5));
    const double pMin = cell(kPMin, 3).toDouble();
    setCell(kPMin, 4, QVariant(pMin + 0.0004));  // within 0.001: not offered

    MessageBoxCatcher boxes;
    boxes.setAnswers({QMessageBox::Yes});
    model().writeChanged();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.at(0).title, "提示");
    EXPECT_EQ(boxes.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes.at(0).text,
              "索引:0x100d 子索引:0x0 当前值:17 写入值:42;\n"
              "索引:0x605a 子索引:0x0 当前值:1 写入值:5;\n");
    EXPECT_EQ(onDrive(kLifeTime), 42);
    EXPECT_EQ(onDrive(kQuickStop), 5);
    EXPECT_EQ(cell(kLifeTime, 3), QVariant(42u));
    EXPECT_EQ(model().entries[kQuickStop].value, QVariant(5));
    EXPECT_FLOAT_EQ(getFloat(0x2140), 1.5f);

    // 0.002 away is offered; "No" writes nothing.
    setCell(kPMin, 4, QVariant(pMin + 0.002));
    boxes.clear();
    boxes.setAnswers({QMessageBox::No});
    model().writeChanged();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.at(0).text.startsWith("索引:0x2140 子索引:0x0 当前值:1.5 写入值:1.502;"));
    EXPECT_FLOAT_EQ(getFloat(0x2140), 1.5f);

    boxes.clear();
    boxes.setAnswers({QMessageBox::Yes});
    model().writeChanged();
    EXPECT_EQ(boxes.count(), 1) << boxes.texts().join("|").toStdString();
    EXPECT_NEAR(getFloat(0x2140), 1.502f, 1e-6);
    setCell(kPMin, 4, cell(kPMin, 3));
}

// Each value in the confirmation reads back to the very number the drive holds or is to get.
TEST(ParamsValueText, EveryValueReadsBackToWhatTheObjectHolds) {
    const float pi = 3.14159274f;
    struct Case {
        int type;
        QVariant value;
        QString text;
    } cases[] = {
        {VELTRONA_UNSIGNED32, 1310720u, "1310720"},
        {VELTRONA_UNSIGNED32, 1310721u, "1310721"},
        {VELTRONA_UNSIGNED32, 1999999u, "1999999"},
        {VELTRONA_UNSIGNED32, 4294967295u, "4294967295"},
        {VELTRONA_UNSIGNED32, QVariant(qulonglong(0xFFFFFFFEu)), "4294967294"},  // the hex view's kind
        {VELTRONA_UNSIGNED32, 100000000u, "100000000"},
        {VELTRONA_UNSIGNED16, 65535u, "65535"},
        {VELTRONA_UNSIGNED8, 0u, "0"},
        {VELTRONA_INTEGER32, std::numeric_limits<int32_t>::min(), "-2147483648"},
        {VELTRONA_INTEGER32, std::numeric_limits<int32_t>::max(), "2147483647"},
        {VELTRONA_INTEGER32, -1000000, "-1000000"},
        {VELTRONA_INTEGER32, 1999999, "1999999"},
        {VELTRONA_INTEGER16, -32768, "-32768"},
        {VELTRONA_INTEGER8, -6, "-6"},
        // REAL32: typed as a double, or read from the drive as a float widened to a double.
        {VELTRONA_REAL32, 0.1, "0.1"},
        {VELTRONA_REAL32, double(0.1f), "0.1"},
        {VELTRONA_REAL32, -12.5, "-12.5"},
        {VELTRONA_REAL32, 1.502, "1.502"},
        {VELTRONA_REAL32, 1.0 / 3.0, "0.33333334"},  // the float it becomes, not the double typed
        {VELTRONA_REAL32, double(pi), "3.1415927"},
        {VELTRONA_REAL32, double(123456.79f), "123456.79"},
        {VELTRONA_REAL32, 16777216.0, "16777216"},
        {VELTRONA_REAL32, 16777217.0, "16777216"},  // the float it becomes
        {VELTRONA_REAL32, 123456789.0, "123456792"},
        {VELTRONA_REAL32, 1310721.0, "1310721"},
        {VELTRONA_REAL32, 500.0, "500"},  // plain decimal where it is not longer
        {VELTRONA_REAL32, 10.0, "10"},
        {VELTRONA_REAL32, double(100.274994f), "100.274994"},  // a float that needs nine digits
        {VELTRONA_REAL32, double(10.0000105f), "10.0000105"},
        {VELTRONA_REAL32, double(std::numeric_limits<float>::max()), "3.4028235e+38"},
        {VELTRONA_REAL32, 3.4028235e38, "3.4028235e+38"},
        {VELTRONA_REAL32, 1e30, "1e+30"},
        {VELTRONA_REAL32, double(std::numeric_limits<float>::denorm_min()), "1e-45"},
        {VELTRONA_REAL32, 0.0, "0"},
        {VELTRONA_REAL32, -0.0, "-0"},
        // What does not convert to the type keeps every digit of its double.
        {VELTRONA_REAL32, 1e300, "1e+300"},
        {VELTRONA_UNSIGNED8, 1310721.5, "1310721.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString text = ParamsAccessors::valueText(c.type, c.value);
        EXPECT_EQ(text, c.text);
        if (c.type != VELTRONA_REAL32 || text == "1e+300") continue;
        // Typed back, the text gives the same float, and no text of fewer significant digits that does
        // is shorter.
        QVariant held;
        ASSERT_EQ(ValueText::convert(VELTRONA_REAL32, c.value, held), ValueText::Refusal::None);
        const float f = held.toFloat();
        auto typedBack = [](const QString& typed) {
            QVariant back;
            return ValueText::parse(VELTRONA_REAL32, typed, ValueText::Base::Decimal, back) ==
                           ValueText::Refusal::None
                       ? back.toFloat()
                       : std::numeric_limits<float>::quiet_NaN();
        };
        EXPECT_EQ(typedBack(text), f);
        QString mantissa = text.section('e', 0, 0).remove('-');
        if (!mantissa.contains('.'))  // the zeros that end a whole number are no significant digits
            while (mantissa.endsWith('0') && mantissa.size() > 1) mantissa.chop(1);
        mantissa.remove('.');
        while (mantissa.startsWith('0') && mantissa.size() > 1) mantissa.remove(0, 1);
        if (mantissa.size() > 1) {
            const QString fewer = QString::number(double(f), 'g', mantissa.size() - 1);
            if (typedBack(fewer) == f) {
                EXPECT_GE(fewer.size(), text.size()) << fewer.toStdString();
            }
        }
    }
}

// The confirmation shows every digit of the current value and of the value to write, and the drive then
// holds what it showed.
TEST_F(Params, TheConfirmationShowsWhatTheDriveHoldsAndGets) {
    const DictIndex vMin(0x2142, 0), kpMax(0x2145, 0), window(0x6065, 0), posWindow(0x6067, 0),
        home(0x607C, 0);
    setFloat(0x2142, 123456.79f);
    setFloat(0x2145, 0.1f);
    ASSERT_TRUE(drive().writeValue(0x6065, 0, 1310720));
    ASSERT_TRUE(drive().writeValue(0x6067, 0, 10));
    ASSERT_TRUE(drive().writeValue(0x607C, 0, std::numeric_limits<int32_t>::min()));
    model().readAll();
    setCell(vMin, 4, QVariant(0.1));
    setCell(kpMax, 4, QVariant(1.0 / 3.0));  // the drive gets the nearest float
    setCell(window, 4, QVariant(1310721u));
    setCell(posWindow, 4, QVariant(4294967295u));
    setCell(home, 4, QVariant(1999999));

    MessageBoxCatcher boxes;
    boxes.setAnswers({QMessageBox::Yes});
    model().writeChanged();
    ASSERT_GE(boxes.count(), 1);
    EXPECT_EQ(boxes.at(0).text,
              "索引:0x2142 子索引:0x0 当前值:123456.79 写入值:0.1;\n"
              "索引:0x2145 子索引:0x0 当前值:0.1 写入值:0.33333334;\n"
              "索引:0x6065 子索引:0x0 当前值:1310720 写入值:1310721;\n"
              "索引:0x6067 子索引:0x0 当前值:10 写入值:4294967295;\n"
              "索引:0x607c 子索引:0x0 当前值:-2147483648 写入值:1999999;\n");
    EXPECT_EQ(boxes.count(), 1) << boxes.texts().join("|").toStdString();
    EXPECT_EQ(getFloat(0x2142), 0.1f);
    EXPECT_EQ(getFloat(0x2145), 1.0f / 3.0f);
    EXPECT_EQ(onDrive(window), 1310721);
    EXPECT_EQ(onDrive(posWindow), 4294967295);
    EXPECT_EQ(onDrive(home), 1999999);

    setFloat(0x2142, -65.0f);
    setFloat(0x2145, 500.0f);
    ASSERT_TRUE(drive().writeValue(0x6065, 0, 1310720));
    ASSERT_TRUE(drive().writeValue(0x6067, 0, 10));
    ASSERT_TRUE(drive().writeValue(0x607C, 0, 0));
    model().readAll();
}

// A REAL32 object takes the float nearest to the number typed: the confirmation shows that float, the
// drive then holds it, the write counts as done, and the value to write becomes what the drive holds,
// so that neither the next write nor the same number typed again sends it once more.
TEST_F(Params, AREAL32WriteTakesTheNearestFloatAndCountsAsDone) {
    ASSERT_TRUE(connectDrive());
    const DictIndex kdMin(0x2146, 0);  // REAL32 rw
    struct Case {
        double typed;
        float held;
        const char* shown;
    } cases[] = {
        {16777217.0, 16777216.0f, "16777216"},
        {123456789.0, 123456792.0f, "123456792"},
        {500.0, 500.0f, "500"},
        {10.0, 10.0f, "10"},
        {0.1, 0.1f, "0.1"},
        {100.274994, 100.274994f, "100.274994"},
        {-1e18, -1e18f, "-1e+18"},  // the exponent form where it is shorter
        {100000.0, 100000.0f, "1e+05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        setFloat(0x2146, -0.0f);
        model().readAll();
        setCell(kdMin, 4, QVariant(c.typed));
        MessageBoxCatcher boxes;
        boxes.setAnswers({QMessageBox::Yes});
        model().writeChanged();
        ASSERT_GE(boxes.count(), 1);
        EXPECT_EQ(boxes.at(0).text,
                  QStringLiteral("索引:0x2146 子索引:0x0 当前值:-0 写入值:%1;\n").arg(c.shown));
        EXPECT_EQ(boxes.count(), 1) << "no failure: " << boxes.texts().join("|").toStdString();
        EXPECT_EQ(getFloat(0x2146), c.held);
        EXPECT_EQ(cell(kdMin, 3), QVariant(double(c.held)));
        EXPECT_EQ(cell(kdMin, 4).toDouble(), double(c.held)) << "the value to write is what the drive holds";

        // Nothing is offered again, neither as left nor with the same number typed once more.
        for (const QVariant& again : {cell(kdMin, 4), QVariant(c.typed)}) {
            setCell(kdMin, 4, again);
            boxes.clear();
            model().writeChanged();
            EXPECT_EQ(boxes.count(), 0) << again.toDouble() << ": " << boxes.texts().join("|").toStdString();
        }
    }
    setFloat(0x2146, 0.0f);
    model().readAll();
}

TEST_F(Params, ValuesThatDoNotFitAreRefusedAndNothingIsWritten) {
    model().readAll();
    const int64_t lifeBefore = onDrive(kLifeTime);
    const int64_t modeBefore = onDrive(kMode);
    const int64_t heartbeatBefore = onDrive(kHeartbeat);
    struct Case {
        DictIndex key;
        QVariant value;
    } cases[] = {
        {kLifeTime, QVariant(300u)},                   // over UNSIGNED8
        {kMode, QVariant(200)},                        // over INTEGER8
        {kLifeTime, QVariant(QStringLiteral("--"))},   // a default that was never read
        {kLifeTime, QVariant(QStringLiteral("abc"))},  // not a number
        {kLifeTime, QVariant(qulonglong(1) << 40)},    // the hexadecimal editor's 64-bit number
        {kQuickStop, QVariant(1.5)},                   // not a whole number
        {kLifeTime, QVariant(-1)},                     // negative for an unsigned object
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString());
        model().readAll();
        setCell(kHeartbeat, 4, QVariant(uint(heartbeatBefore + 1)));  // a good value alongside
        setCell(c.key, 4, c.value);
        MessageBoxCatcher boxes;
        model().writeChanged();
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_EQ(boxes.at(0).icon, QMessageBox::Warning);
        EXPECT_TRUE(boxes.at(0).text.startsWith("写入值无效，未写入任何参数!"))
            << boxes.at(0).text.toStdString();
        EXPECT_TRUE(boxes.at(0).text.contains(QStringLiteral("索引:0x%1").arg(c.key.index, 0, 16)));
        EXPECT_EQ(onDrive(kLifeTime), lifeBefore);
        EXPECT_EQ(onDrive(kMode), modeBefore);
        EXPECT_EQ(onDrive(kHeartbeat), heartbeatBefore) << "nothing is written at all";
    }
    model().readAll();
}

namespace {

// The hexadecimal delegate with the text a view shows made reachable.
struct HexView : SimpleHexDelegate {
    using SimpleHexDelegate::initStyleOption;
    QString shown(const QModelIndex& index) const {
        QStyleOptionViewItem option;
        initStyleOption(&option, index);
        return option.text;
    }
};

}  // namespace

TEST_F(Params, TheHexViewNeverChangesAValueAndTakesPatternsOfTheRowsType) {
    setFloat(0x2140, 1.7f);
    ASSERT_TRUE(drive().writeValue(0x60C2, 2, -3));
    ASSERT_TRUE(drive().writeValue(0x605A, 0, 1));
    ASSERT_TRUE(drive().writeValue(0x6071, 0, -3));
    ASSERT_TRUE(drive().writeValue(0x100D, 0, 17));
    model().readAll();
    HexView hex;
    auto index = [&](const DictIndex& key) { return model().index(row(key), 4); };
    auto editor = [&](const DictIndex& key) {
        auto* edit = qobject_cast<QLineEdit*>(hex.createEditor(nullptr, QStyleOptionViewItem(), index(key)));
        hex.setEditorData(edit, index(key));
        return std::unique_ptr<QLineEdit>(edit);
    };

    // What the view and the editor show: REAL32 as its decimal value, a negative signed value as the
    // two's complement of its width.
    struct Shown {
        DictIndex key;
        const char* text;
    } shown[] = {
        {kPMin, "1.700"}, {kTorque, "FFFD"}, {kLifeTime, "11"}, {kQuickStop, "1"}, {kItpIndex, "FD"}};
    for (const Shown& c : shown) {
        EXPECT_EQ(hex.shown(index(c.key)), c.text);
        EXPECT_EQ(editor(c.key)->text(), c.text);
    }

    // Moving through every cell of the column opens and closes an editor on each: nothing changes, so
    // nothing is offered for writing.
    for (int r = 0; r < model().rowCount(); ++r) {
        const QModelIndex cellIndex = model().index(r, 4);
        const QVariant before = cellIndex.data(Qt::EditRole);
        std::unique_ptr<QWidget> edit(hex.createEditor(nullptr, QStyleOptionViewItem(), cellIndex));
        hex.setEditorData(edit.get(), cellIndex);
        hex.setModelData(edit.get(), &model(), cellIndex);
        ASSERT_EQ(cellIndex.data(Qt::EditRole), before) << r;
    }
    EXPECT_EQ(cell(kPMin, 4).toDouble(), double(1.7f)) << "exactly the value read";
    {
        MessageBoxCatcher boxes;
        model().writeChanged();
        EXPECT_EQ(boxes.count(), 0) << boxes.texts().join("|").toStdString();
    }

    // Typed text goes through the console's parser with the row's type.
    auto type = [&](const DictIndex& key, const QString& text) {
        auto edit = editor(key);
        edit->setText(text);
        hex.setModelData(edit.get(), &model(), index(key));
    };
    type(kItpIndex, "FA");
    EXPECT_EQ(cell(kItpIndex, 4), QVariant(-6));
    type(kPMin, "1.75");
    EXPECT_EQ(cell(kPMin, 4), QVariant(1.75));
    type(kTorque, "FFFE");  // -3 shown as FFFD becomes -2
    EXPECT_EQ(cell(kTorque, 4), QVariant(-2));
    MessageBoxCatcher boxes;
    boxes.setAnswers({QMessageBox::Yes});
    model().writeChanged();
    ASSERT_EQ(boxes.count(), 1) << boxes.texts().join("|").toStdString();
    EXPECT_EQ(boxes.at(0).text,
              "索引:0x2140 子索引:0x0 当前值:1.7 写入值:1.75;\n"
              "索引:0x6071 子索引:0x0 当前值:-3 写入值:-2;\n"
              "索引:0x60c2 子索引:0x2 当前值:-3 写入值:-6;\n");
    EXPECT_EQ(onDrive(kItpIndex), -6);
    EXPECT_EQ(onDrive(kTorque), -2);
    EXPECT_FLOAT_EQ(getFloat(0x2140), 1.75f);

    // A pattern wider than the type is kept as typed and refused by the write, with its reason.
    type(kItpIndex, "1FF");
    EXPECT_EQ(cell(kItpIndex, 4), QVariant(qulonglong(0x1FF)));
    boxes.clear();
    model().writeChanged();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.at(0).text.startsWith("写入值无效，未写入任何参数!")) << boxes.at(0).text.toStdString();
    EXPECT_EQ(onDrive(kItpIndex), -6);
    ASSERT_TRUE(drive().writeValue(0x6071, 0, 0));
    ASSERT_TRUE(drive().writeValue(0x60C2, 2, -3));
    model().readAll();
}

TEST_F(Params, TheDecimalViewTakesHexadecimalWithTheRowsPattern) {
    ASSERT_TRUE(drive().writeValue(0x60C2, 2, -3));
    ASSERT_TRUE(drive().writeValue(0x100D, 0, 17));
    model().readAll();
    ParamsItemDelegrate d;
    auto type = [&](const DictIndex& key, const QString& text) {
        const QModelIndex index = model().index(row(key), 4);
        std::unique_ptr<QWidget> editor(d.createEditor(nullptr, QStyleOptionViewItem(), index));
        d.setEditorData(editor.get(), index);
        if (auto* edit = qobject_cast<QLineEdit*>(editor.get())) {
            edit->setText(text);
        } else {
            auto* spin = qobject_cast<QSpinBox*>(editor.get());
            ASSERT_NE(spin, nullptr);
            spin->selectAll();
            QTest::keyClicks(spin, text);
        }
        d.setModelData(editor.get(), &model(), index);
    };
    type(kItpIndex, "0xFA");  // INTEGER8: the pattern of its width
    EXPECT_EQ(cell(kItpIndex, 4), QVariant(-6));
    type(kLifeTime, "0x20");
    EXPECT_EQ(cell(kLifeTime, 4), QVariant(32u));
    MessageBoxCatcher boxes;
    boxes.setAnswers({QMessageBox::Yes});
    model().writeChanged();
    EXPECT_EQ(onDrive(kItpIndex), -6);
    EXPECT_EQ(onDrive(kLifeTime), 32);

    // A pattern wider than the row's type is kept as typed; the write refuses it with the type's range.
    type(kItpIndex, "0x1FF");
    EXPECT_EQ(cell(kItpIndex, 4), QVariant(0x1FF));
    boxes.clear();
    model().writeChanged();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_TRUE(boxes.at(0).text.startsWith("写入值无效，未写入任何参数!")) << boxes.at(0).text.toStdString();
    EXPECT_TRUE(boxes.at(0).text.contains("(int8: -128 .. 127) 数值\"511\"超出数据类型范围"))
        << boxes.at(0).text.toStdString();
    EXPECT_EQ(onDrive(kItpIndex), -6);
    ASSERT_TRUE(drive().writeValue(0x60C2, 2, -3));
    ASSERT_TRUE(drive().writeValue(0x100D, 0, 17));
    model().readAll();
}

TEST_F(Params, AWriteTheDriveRefusesIsListedAsFailed) {
    model().readAll();
    setCell(kHeartbeat, 4, QVariant(1234u));
    drive().injectAbort(0x1017, 0, 0x08000020);
    MessageBoxCatcher boxes;
    boxes.setAnswers({QMessageBox::Yes});
    model().writeChanged();
    drive().clearAbort(0x1017, 0);
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_EQ(boxes.at(1).text, "索引:0x1017 子索引:0x0 写入失败;\n");
    EXPECT_EQ(cell(kHeartbeat, 3).toString(), "--") << "the read-back failed too";
    EXPECT_EQ(cell(kHeartbeat, 4), QVariant(1234u)) << "the value to write stays";
    model().readAll();
}

TEST_F(Params, WritingWhileNotConnectedIsRefused) {
    model().readAll();
    setCell(kLifeTime, 4, QVariant(5u));
    IDevice* device = ControlManager::instance().device();
    device->setState(IDeviceState::Open);
    MessageBoxCatcher boxes;
    const int64_t before = onDrive(kLifeTime);
    model().writeChanged();
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.at(0).text, "写入失败，请确认联机状态!");
    EXPECT_EQ(onDrive(kLifeTime), before);
    device->setState(IDeviceState::Connected);
    model().readAll();
}

TEST_F(Params, NodeChangesFollowTheReadSetting) {
    IConfig* config = ControlManager::instance().config();
    model().readAll();
    const QVariant shown = cell(kLifeTime, 3);
    model().updateParas(-1);
    EXPECT_EQ(cell(kLifeTime, 3), shown) << "no node: the table stays";

    config->setValue(ConfigKey::SdoParasIsReadDict, false);
    model().updateParas(kNode);
    EXPECT_TRUE(allUnread());

    config->setValue(ConfigKey::SdoParasIsReadDict, true);
    model().updateParas(kNode);
    EXPECT_EQ(cell(kLifeTime, 3), shown);
}

TEST_F(Params, CancellingTheReadLeavesTheLaterRowsAsTheyWere) {
    ParamsModel& m = model();
    const QString old = QStringLiteral("old");
    for (int r = 0; r < m.rowCount(); ++r) m.item(r, 3)->setData(old, Qt::EditRole);

    // Cancel as the operator would while the third row is read.
    m.setReadStepHook([](QProgressDialog& dialog, int row) {
        if (row == 2) dialog.cancel();
    });
    m.readAll();
    m.setReadStepHook({});

    int firstOld = -1;
    for (int r = 0; r < m.rowCount(); ++r) {
        if (m.item(r, 3)->text() == old) {
            if (firstOld < 0) firstOld = r;
        } else {
            EXPECT_LT(firstOld, 0) << "row " << r << " was read after the cancel";
        }
    }
    EXPECT_EQ(firstOld, 3) << "rows 0 to 2 were read, the later ones were not";
    m.readAll();
    EXPECT_NE(m.item(m.rowCount() - 1, 3)->text(), old);
}

TEST_F(Params, CustomListAddsRemovesAndSavesAtOnce) {
    model().readAll();
    ParamsModel& m = model();
    QSignalSpy updates(&m, &ParamsModel::customParaUpdate);
    const QVariant heartbeat = cell(kHeartbeat, 3);
    m.addCustomPara(kHeartbeat);
    m.addCustomPara(kHeartbeat);
    m.addCustomPara(kAbsent);  // no row: nothing
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(m.customList.count(kHeartbeat), 1);
    EXPECT_TRUE(m.isCustomPara(kHeartbeat));
    EXPECT_EQ(cell(kHeartbeat, 6), heartbeat);
    EXPECT_EQ(m.entries[kHeartbeat].default1, heartbeat);
    {
        QSettings s(customFile(), QSettings::IniFormat);
        EXPECT_EQ(s.value("Info/ParasCount").toInt(), 4);
        EXPECT_EQ(s.value("Para3/Index").toUInt(), 0x1017u);
        EXPECT_EQ(s.value("Para3/Default1").toString(), heartbeat.toString());
    }

    // An edit of a listed row's default is saved at once; an unlisted row's stays in memory.
    setCell(kHeartbeat, 6, QVariant(77u));
    setCell(kQuickStop, 6, QVariant(5));
    {
        QSettings s(customFile(), QSettings::IniFormat);
        EXPECT_EQ(s.value("Para3/Default1").toString(), "77");
        EXPECT_EQ(s.value("Info/ParasCount").toInt(), 4);
    }
    EXPECT_EQ(m.entries[kQuickStop].default1, QVariant(5));

    // Defaults go into the values to write of listed, editable rows only.
    setCell(kLifeTime, 6, QVariant(33u));
    setCell(kQuickStop, 4, cell(kQuickStop, 3));
    m.applyDefault1();
    EXPECT_EQ(cell(kHeartbeat, 4).toUInt(), 77u);
    EXPECT_EQ(cell(kLifeTime, 4).toUInt(), 33u);
    EXPECT_EQ(cell(kQuickStop, 4), cell(kQuickStop, 3)) << "not listed";
    m.applyDefault2();
    EXPECT_EQ(cell(kHeartbeat, 4), cell(kHeartbeat, 7));

    // Export, then import a list with a key the EDS does not describe.
    const QString exported = appDir().filePath("exported.ini");
    m.exportCustomParasTo(exported);
    m.removeCustomPara(kHeartbeat);
    m.removeCustomPara(kHeartbeat);
    EXPECT_FALSE(m.isCustomPara(kHeartbeat));
    m.importCustomParasFrom(exported);
    EXPECT_EQ(m.customList, QList<DictIndex>({kLifeTime, kDeviceType, kAbsent, kHeartbeat}));
    {
        QSettings s(customFile(), QSettings::IniFormat);
        EXPECT_EQ(s.value("Info/ParasCount").toInt(), 4) << "an import is saved into the program's file";
        EXPECT_EQ(s.value("Para2/Index").toUInt(), kAbsent.index);
    }

    // Removing every key leaves ParasCount 0 and the old groups.
    for (const DictIndex& key : QList<DictIndex>(m.customList)) m.removeCustomPara(key);
    QSettings s(customFile(), QSettings::IniFormat);
    EXPECT_EQ(s.value("Info/ParasCount").toInt(), 0);
    EXPECT_TRUE(s.contains("Para0/Index"));
    model().readAll();
}

// Defaults the operator may type come back unchanged through export and import, and through the
// program's own file.
TEST_F(Params, CustomDefaultsRoundTripUnchanged) {
    ParamsModel& m = model();
    m.importCustomParasFrom(appDir().filePath("none.ini"));  // start from an empty list
    const QStringList texts = {"plain", "@home", "speed, rpm", "x,@@y", "home,@zero", "a, @b",
                               "100%",  "@1kHz", "note \"q\"", "@t",    "slow, @home"};
    m.addCustomPara(kHeartbeat);
    const QString exported = appDir().filePath("texts.ini");
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        m.entries[kHeartbeat].default1 = text;
        m.entries[kHeartbeat].default2 = text + text;
        QFile::remove(exported);
        m.exportCustomParasTo(exported);
        m.entries[kHeartbeat].default1 = QVariant();
        QString error;
        ASSERT_TRUE(m.importCustomParasFrom(exported, &error)) << error.toStdString();
        ASSERT_EQ(m.customList, QList<DictIndex>({kHeartbeat}));
        EXPECT_EQ(m.entries[kHeartbeat].default1.toString(), text);
        EXPECT_EQ(m.entries[kHeartbeat].default2.toString(), text + text);
        // The program's own file, as the next start reads it.
        ASSERT_TRUE(m.loadCustomParas(m.customFile, &error)) << error.toStdString();
        EXPECT_EQ(m.entries[kHeartbeat].default1.toString(), text);
    }
    m.removeCustomPara(kHeartbeat);
}

// A custom_paras.ini holding a typed value is refused, and adding a parameter afterwards does not write
// over it: the list it holds is kept for the operator to mend. Nothing decodes it, not even a value
// nesting lists 100,000 deep under the empty key, which crashes the settings store's decoder.
TEST_F(Params, ARefusedProgramFileIsNeverWrittenOver) {
    ParamsModel& m = model();
    for (const QByteArray& forged : forgedListFiles()) {
        SCOPED_TRACE(forged.left(60).toStdString());
        m.importCustomParasFrom(appDir().filePath("none.ini"));
        {
            QFile f(customFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(forged);
        }
        QString error;
        EXPECT_FALSE(m.loadCustomParas(m.customFile, &error));
        EXPECT_EQ(error, "参数列表文件中有无法读取的值，未导入！");
        m.addCustomPara(kHeartbeat);
        EXPECT_TRUE(m.isCustomPara(kHeartbeat));
        m.removeCustomPara(kHeartbeat);
        QFile f(customFile());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), forged);
        f.close();
        QFile::remove(customFile());
    }
}

// An export replaces the file chosen, whatever it holds, without reading it.
TEST_F(Params, AnExportReplacesTheFileUnread) {
    ParamsModel& m = model();
    m.importCustomParasFrom(appDir().filePath("none.ini"));
    m.addCustomPara(kHeartbeat);
    const QString target = appDir().filePath("target.ini");
    for (const QByteArray& forged : forgedListFiles()) {
        SCOPED_TRACE(forged.left(60).toStdString());
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(forged);
        }
        EXPECT_TRUE(m.exportCustomParasTo(target));
        QString error;
        ASSERT_TRUE(m.importCustomParasFrom(target, &error)) << error.toStdString();
        EXPECT_EQ(m.customList, QList<DictIndex>({kHeartbeat}));
        EXPECT_FALSE(PlainIniFile(target).contains("Para1/Index")) << "nothing of the old file stays";
    }
    m.removeCustomPara(kHeartbeat);
}

// A custom_paras.ini an editor saved as UTF-8 with a byte-order mark loads as the settings store reads
// it, Chinese defaults unchanged, and is saved back whole.
TEST_F(Params, AProgramFileWithAByteOrderMarkLoadsWhole) {
    ParamsModel& m = model();
    {
        QFile f(customFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(
            "\xEF\xBB\xBF[Info]\nParasCount=2\n[Para0]\nIndex=4109\nDefault1=中文\nDefault2=9\n"
            "[Para1]\nIndex=4119\nDefault1=1\nDefault2=默认\n");
    }
    QString error;
    ASSERT_TRUE(m.loadCustomParas(m.customFile, &error)) << error.toStdString();
    EXPECT_EQ(m.customList, QList<DictIndex>({kLifeTime, kHeartbeat}));
    EXPECT_EQ(m.entries[kLifeTime].default1.toString(), "中文");
    EXPECT_EQ(m.entries[kHeartbeat].default2.toString(), "默认");
    const PlainIniFile saved(customFile());
    EXPECT_EQ(saved.value("Info/ParasCount").toInt(), 2);
    EXPECT_EQ(saved.value("Para0/Default1").toString(), "中文");
    EXPECT_EQ(saved.value("Para1/Default2").toString(), "默认");
    for (const DictIndex& key : QList<DictIndex>(m.customList)) m.removeCustomPara(key);
}

// An imported list is read as far as the file holds entries; a count beyond what a list may hold is
// refused: the list stays, and custom_paras.ini is not written.
TEST_F(Params, ImportedListsAreBoundedAndRefusedOnesAreNotSaved) {
    ParamsModel& m = model();
    m.importCustomParasFrom(appDir().filePath("none.ini"));  // start from an empty list
    m.addCustomPara(kHeartbeat);
    auto savedFile = [] {
        QFile f(customFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = savedFile();
    ASSERT_FALSE(before.isEmpty());

    const QString big = appDir().filePath("big.ini");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Info]\nParasCount=1000000\n");
    }
    QSignalSpy updates(&m, &ParamsModel::customParaUpdate);
    QString error;
    EXPECT_FALSE(m.importCustomParasFrom(big, &error));
    EXPECT_TRUE(error.contains("10000")) << error.toStdString();
    EXPECT_EQ(m.customList, QList<DictIndex>({kHeartbeat}));
    EXPECT_EQ(savedFile(), before) << "nothing refused is written back";
    EXPECT_EQ(updates.count(), 0);

    // A value the settings store decodes ("@Variant(...)") that asks for more memory than there is.
    const QString forged = appDir().filePath("forged.ini");
    {
        QFile f(forged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Info]\nParasCount=1\n[Para0]\nIndex=4109\nDefault2=@Variant(\\0\\0\\0\\N10__cxxabivx20)\n");
    }
    error.clear();
    EXPECT_FALSE(m.importCustomParasFrom(forged, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(m.customList, QList<DictIndex>({kHeartbeat}));
    EXPECT_EQ(savedFile(), before);

    // A count larger than the groups present: only the groups there are read, in number order.
    const QString sparse = appDir().filePath("sparse.ini");
    {
        QSettings s(sparse, QSettings::IniFormat);
        s.setValue("Info/ParasCount", 5);
        s.setValue("Para3/Index", kQuickStop.index);
        s.setValue("Para0/Index", kLifeTime.index);
        s.setValue("Para0/Default1", "4");
        s.setValue("Para7/Index", kMode.index);  // beyond the count
    }
    EXPECT_TRUE(m.importCustomParasFrom(sparse));
    EXPECT_EQ(m.customList, QList<DictIndex>({kLifeTime, kQuickStop}));
    EXPECT_EQ(m.entries[kLifeTime].default1, QVariant("4"));
    QSettings s(customFile(), QSettings::IniFormat);
    EXPECT_EQ(s.value("Info/ParasCount").toInt(), 2);
    for (const DictIndex& key : QList<DictIndex>(m.customList)) m.removeCustomPara(key);
}

// Lists as the program has always written them (through the settings store), also with Windows line
// ends and with stray "[" lines after them, import as the settings store reads them, and the program's
// own file saved from them loads the same list at the next start.
TEST_F(Params, OldListFilesLoadAsTheSettingsStoreReadsThem) {
    ParamsModel& m = model();
    const QStringList texts = {"",    "0",        "-3",          "1.25", "a,b",  "\"quoted\"", "semi;colon",
                               "x=y", " padded ", "back\\slash", "@at",  "中文", "--",         "#hash"};
    QList<DictIndex> keys = {kLifeTime, kHeartbeat, kQuickStop, kDeviceType};
    for (uint32_t sub = 0; sub < 26; ++sub) keys.append(DictIndex(kAbsent.index, sub));
    QTemporaryDir dir;
    const QString written = dir.filePath("written.ini");
    {
        QSettings s(written, QSettings::IniFormat);
        s.setValue("Info/ParasCount", keys.size());
        for (int i = 0; i < keys.size() + 2; ++i) {  // two groups left over from a longer list
            s.beginGroup(QStringLiteral("Para%1").arg(i));
            s.setValue("Index", i < keys.size() ? keys.at(i).index : kMode.index);
            s.setValue("SubIndex", i < keys.size() ? keys.at(i).subIndex : 0u);
            s.setValue("Default1", texts.at(i % texts.size()));
            s.setValue("Default2", texts.at((i * 5) % texts.size()));
            s.endGroup();
        }
    }
    QFile f(written);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QByteArray crlf = text;
    crlf.replace("\n", "\r\n");
    const QByteArray brackets = QByteArray(2000, '\0').replace('\0', "[\n");

    int serial = 0;
    for (const QByteArray& variant : {text, crlf, text + brackets}) {
        const QString file = dir.filePath(QStringLiteral("old%1.ini").arg(++serial));
        {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(variant);
        }
        for (const QString& source : {file, customFile()}) {  // the import, then the next start
            SCOPED_TRACE(source.toStdString());
            QString error;
            ASSERT_TRUE(m.loadCustomParas(source, &error)) << error.toStdString();
            ASSERT_EQ(m.customList, keys);
            QSettings s(file, QSettings::IniFormat);
            for (int i = 0; i < keys.size(); ++i) {
                SCOPED_TRACE(i);
                s.beginGroup(QStringLiteral("Para%1").arg(i));
                EXPECT_EQ(DictIndex(s.value("Index").toUInt(), s.value("SubIndex").toUInt()), keys.at(i));
                const ParamsEntry& entry = m.entries[keys.at(i)];
                EXPECT_EQ(entry.default1.toString(), s.value("Default1").toString());
                EXPECT_EQ(entry.default2.toString(), s.value("Default2").toString());
                EXPECT_EQ(entry.default1.toString(), texts.at(i % texts.size()));
                s.endGroup();
            }
            EXPECT_EQ(cell(kQuickStop, 6).toString(), texts.at(2));
            EXPECT_EQ(cell(kDeviceType, 7).toString(), "--") << "a read-only row shows no default";
        }
    }
    for (const DictIndex& key : QList<DictIndex>(m.customList)) m.removeCustomPara(key);
}
