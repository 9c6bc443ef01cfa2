// The walk from EDS text to table rows: supported types, writability, gaps, unsupported types, and the
// rows' texts and flags.
#include <gtest/gtest.h>

#include <QMessageBox>

#include "messageboxcatcher.h"
#include "ui/ui_parasallwidget/iparamsmodel.h"

namespace {

const char* kEds = R"([FileInfo]
FileName=test.eds

[2000]
ParameterName=Serial text
ObjectType=0x7
DataType=0x0009
AccessType=rw

[2001]
SubNumber=5
ParameterName=Mixed record
ObjectType=0x9

[2001sub0]
ParameterName=Highest sub-index supported
ObjectType=0x7
DataType=0x0005
AccessType=ro

[2001sub1]
ParameterName=Flag
ObjectType=0x7
DataType=0x0001
AccessType=rw

[2001sub2]
ParameterName=Offset
ObjectType=0x7
DataType=0x0003
AccessType=rw

[2001sub3]
ParameterName=Octets
ObjectType=0x7
DataType=0x000A
AccessType=rw

[2001sub5]
ParameterName=Gain
ObjectType=0x7
DataType=0x0008
AccessType=rw

[2002]
ParameterName=Only written
ObjectType=0x7
DataType=0x0007
AccessType=wo

[6060]
ParameterName=Modes of operation
ObjectType=0x7
DataType=0x0002
AccessType=rw

[6061]
ParameterName=Modes of operation display
ObjectType=0x7
DataType=0x0002
AccessType=ro
)";

}  // namespace

TEST(ParamsDictionary, RowsForEverySupportedSubEntry) {
    MessageBoxCatcher boxes;
    IParamsModel model;
    ASSERT_EQ(model.loadEntries(kEds, int32_t(strlen(kEds))), 0);

    // One warning, answered with OK, per unsupported sub-entry; the other sub-entries still load.
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_EQ(boxes.at(0).title, "提示");
    EXPECT_EQ(boxes.at(0).text, "不支持的类型,0x2001-0x1");
    EXPECT_EQ(boxes.at(1).text, "不支持的类型,0x2001-0x3");
    EXPECT_EQ(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    const QList<DictIndex> keys = model.entries.keys();
    const QList<DictIndex> expected = {{0x2000, 0}, {0x2001, 0}, {0x2001, 2}, {0x2001, 5},
                                       {0x2002, 0}, {0x6060, 0}, {0x6061, 0}};
    ASSERT_EQ(keys, expected);

    struct Case {
        DictIndex key;
        bool readable;
        bool writable;
        int zeroType;
        const char* name;
    } cases[] = {
        {{0x2000, 0}, true, false, QMetaType::QString, "Serial text"},  // VISIBLE_STRING is never written
        {{0x2001, 0}, true, false, QMetaType::UInt, "Highest sub-index supported"},
        {{0x2001, 2}, true, true, QMetaType::Int, "Offset"},
        {{0x2001, 5}, true, true, QMetaType::Double, "Gain"},
        {{0x2002, 0}, false, true, QMetaType::UInt, "Only written"},  // never read: the node would abort
        {{0x6060, 0}, true, true, QMetaType::Int, "Modes of operation"},
        {{0x6061, 0}, true, false, QMetaType::Int, "Modes of operation display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("0x%1/%2").arg(c.key.index, 0, 16).arg(c.key.subIndex).toStdString());
        const ParamsEntry& e = model.entries[c.key];
        EXPECT_EQ(e.index, c.key.index);
        EXPECT_EQ(e.subIndex, c.key.subIndex);
        EXPECT_EQ(bool(e.read), c.readable);
        EXPECT_EQ(bool(e.write), c.writable);
        EXPECT_EQ(e.zeroValue.userType(), c.zeroType);
        EXPECT_EQ(e.default1, e.zeroValue);
        EXPECT_EQ(e.default2, e.zeroValue);
        EXPECT_FALSE(e.value.isValid());
        EXPECT_EQ(e.name, QString::fromUtf8(c.name));
        EXPECT_TRUE(e.description.isEmpty());
    }

    // Without a node the accessors fail and leave the value alone.
    QVariant v(5);
    EXPECT_FALSE(model.entries[DictIndex(0x2001, 2)].read(v));
    EXPECT_EQ(v, QVariant(5));
}

TEST(ParamsDictionary, RowTextsFlagsAndKeys) {
    MessageBoxCatcher boxes;
    IParamsModel model;
    ASSERT_EQ(model.loadEntries(kEds, int32_t(strlen(kEds))), 0);
    model.buildRows();
    ASSERT_EQ(model.columnCount(), 8);
    const QStringList headers = {"参数索引", "参数子索引", "参数名称",  "当前值",
                                 "修改值",   "参数描述",   "默认参数1", "默认参数2"};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers.at(c));
    ASSERT_EQ(model.rowCount(), 7);

    const int row = model.rowOf(DictIndex(0x2001, 5));
    ASSERT_EQ(row, 3);
    EXPECT_EQ(model.item(row, 0)->text(), "0x2001");
    EXPECT_EQ(model.item(row, 1)->text(), "0x5");
    EXPECT_EQ(model.item(row, 2)->text(), "Gain");
    EXPECT_EQ(model.keyAt(row), DictIndex(0x2001, 5));
    EXPECT_EQ(model.rowOf(DictIndex(0x2001, 4)), -1);
    EXPECT_EQ(model.keyAt(99), DictIndex(0, 0));

    for (int r = 0; r < model.rowCount(); ++r) {
        for (int c : {0, 1, 2, 3, 5}) EXPECT_FALSE(model.item(r, c)->isEditable()) << r << "," << c;
        for (int c : {6, 7}) EXPECT_TRUE(model.item(r, c)->isEditable()) << r << "," << c;
        EXPECT_EQ(model.item(r, 4)->isEditable(), bool(model.entries[model.keyAt(r)].write)) << r;
    }
    EXPECT_FALSE(model.item(model.rowOf(DictIndex(0x2000, 0)), 4)->isEditable())
        << "a string is never edited";
}

TEST(ParamsDictionary, TextTheLibraryRefusesLoadsNothing) {
    MessageBoxCatcher boxes;
    IParamsModel model;
    const char* broken = "[1000\nParameterName=x\n";
    EXPECT_NE(model.loadEntries(broken, int32_t(strlen(broken))), 0);
    EXPECT_TRUE(model.entries.isEmpty());
    // The library is free again: good text loads afterwards.
    EXPECT_EQ(model.loadEntries(kEds, int32_t(strlen(kEds))), 0);
    EXPECT_EQ(model.entries.size(), 7);
}
