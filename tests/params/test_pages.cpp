// The parameter pages without a drive: the editors and hexadecimal delegate, the basic and custom
// filters, the context-menu actions that fill and empty the custom list, the hexadecimal switch.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRegExpValidator>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>
#include <memory>

#include "paramscore.h"
#include "ui/ui_parasallwidget/allparaswidget.h"
#include "ui/ui_parasallwidget/basicparaswidget.h"
#include "ui/ui_parasallwidget/customparaswidget.h"
#include "ui/ui_parasallwidget/mysortfilterproxymodel.h"
#include "ui/ui_parasallwidget/optiontexts.h"
#include "ui/ui_parasallwidget/paramsitemdelegrate.h"
#include "ui/ui_parasallwidget/paramsmodel.h"
#include "ui/ui_parasallwidget/paramsview.h"
#include "ui/ui_parasallwidget/simplehexdelegate.h"

using namespace paramstest;

namespace {

class Editors : public ::testing::Test {
protected:
    QStandardItemModel model{1, 1};
    QModelIndex cell(const QVariant& v) {
        model.setData(model.index(0, 0), v, Qt::EditRole);
        return model.index(0, 0);
    }
    std::unique_ptr<QWidget> editorFor(QStyledItemDelegate& d, const QModelIndex& index) {
        return std::unique_ptr<QWidget>(d.createEditor(nullptr, QStyleOptionViewItem(), index));
    }
};

}  // namespace

TEST_F(Editors, UnsignedCellsTakeOnlyTenDigitsAndAreCapped) {
    ParamsItemDelegrate d;
    auto editor = editorFor(d, cell(QVariant(7u)));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(edit, nullptr);
    d.setEditorData(edit, model.index(0, 0));
    EXPECT_EQ(edit->text(), "7");
    const QValidator* v = edit->validator();
    ASSERT_NE(v, nullptr);
    for (const char* text : {"12a", "12345678901", "-1", "1.5"}) {
        QString s = text;
        int pos = 0;
        EXPECT_EQ(v->validate(s, pos), QValidator::Invalid) << text;
    }
    edit->setText("4294967296");
    d.setModelData(edit, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant(4294967295u));
    EXPECT_EQ(model.data(model.index(0, 0)).userType(), QMetaType::UInt);
}

TEST_F(Editors, WholeNumberCellsTakeHexadecimalAfter0x) {
    ParamsItemDelegrate d;
    // Unsigned cells: eight hexadecimal digits after 0x, read by the shared parser.
    auto editor = editorFor(d, cell(QVariant(7u)));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(edit, nullptr);
    const QValidator* v = edit->validator();
    for (const char* text : {"0x1f", "0XFFFFFFFF", "0x"}) {
        QString s = text;
        int pos = 0;
        EXPECT_NE(v->validate(s, pos), QValidator::Invalid) << text;
    }
    for (const char* text : {"0x123456789", "0xg", "1x"}) {
        QString s = text;
        int pos = 0;
        EXPECT_EQ(v->validate(s, pos), QValidator::Invalid) << text;
    }
    struct Case {
        const char* text;
        QVariant stored;
    } unsignedCases[] = {
        {"0x1f", QVariant(31u)},
        {"0x", QVariant(31u)},  // no number yet: the cell keeps its value
        {"", QVariant(31u)},
        {"0XFFFFFFFF", QVariant(4294967295u)},
        {"9999999999", QVariant(4294967295u)},
        {"42", QVariant(42u)},
    };
    for (const Case& c : unsignedCases) {
        edit->setText(c.text);
        d.setModelData(edit, &model, model.index(0, 0));
        EXPECT_EQ(model.data(model.index(0, 0)), c.stored) << c.text;
        EXPECT_EQ(model.data(model.index(0, 0)).userType(), QMetaType::UInt) << c.text;
    }

    // Signed cells: Qt's spin box, which reads decimal and 0x hexadecimal (a letter that makes no number
    // cannot be typed); outside a parameter table a pattern is an INTEGER32's.
    struct SignedCase {
        const char* text;
        int stored;
    } signedCases[] = {{"0x10", 16}, {"-0x10", -16}, {"0xFFFFFFFF", -1}, {"-42", -42}, {"12g", 12}};
    for (const SignedCase& c : signedCases) {
        auto spinEditor = editorFor(d, cell(QVariant(-5)));
        auto* spin = qobject_cast<QSpinBox*>(spinEditor.get());
        ASSERT_NE(spin, nullptr);
        d.setEditorData(spin, model.index(0, 0));
        EXPECT_EQ(spin->value(), -5);
        spin->selectAll();
        QTest::keyClicks(spin, c.text);
        d.setModelData(spin, &model, model.index(0, 0));
        EXPECT_EQ(model.data(model.index(0, 0)), QVariant(c.stored)) << c.text;
    }
}

TEST_F(Editors, DoublesIntsAndOptions) {
    ParamsItemDelegrate d;
    QLocale c(QLocale::C);
    EXPECT_EQ(d.displayText(QVariant(0.1), c), "0.100");
    EXPECT_EQ(d.displayText(QVariant(1.5), c), "1.500");
    auto editor = editorFor(d, cell(QVariant(0.1)));
    auto* spin = qobject_cast<QDoubleSpinBox*>(editor.get());
    ASSERT_NE(spin, nullptr);
    d.setEditorData(spin, model.index(0, 0));
    EXPECT_EQ(spin->decimals(), 3);
    EXPECT_DOUBLE_EQ(spin->value(), 0.1);

    auto intEditor = editorFor(d, cell(QVariant(-5)));
    EXPECT_NE(qobject_cast<QSpinBox*>(intEditor.get()), nullptr) << "INTEGER cells use Qt's spin box";

    OptionTexts::registerTypes();
    EXPECT_EQ(d.displayText(QVariant::fromValue(VELTRONA_MODE_PROFILE_POSITION), c), "Profile Position");
    EXPECT_EQ(d.displayText(QVariant::fromValue(static_cast<veltrona_OperateMode>(5)), c), "");
    EXPECT_EQ(d.displayText(QVariant::fromValue(VELTRONA_HALT_VOLTAGE_LIMIT), c),
              "Slow Down On the Voltag Limit");
    auto optionEditor = editorFor(d, cell(QVariant::fromValue(VELTRONA_MODE_CYCLIC_SYNC_POSITION)));
    auto* box = qobject_cast<QComboBox*>(optionEditor.get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count(), 13);
    EXPECT_EQ(box->itemText(0), "Auto Tuning");
    d.setEditorData(box, model.index(0, 0));
    EXPECT_EQ(box->currentText(), "Cyclic Sync Position");
    box->setCurrentIndex(box->findText("Homing"));
    d.setModelData(box, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0)).value<veltrona_OperateMode>(), VELTRONA_MODE_HOMING);
}

TEST(OptionTexts, TheSixTypesAreRegisteredUnderTheirNamesAndKeepTheirOrder) {
    OptionTexts::registerTypes();
    EXPECT_EQ(QMetaType::type("veltrona_QuickStopOption"), qMetaTypeId<veltrona_QuickStopOption>());
    EXPECT_EQ(QMetaType::type("veltrona_ShutdownOption"), qMetaTypeId<veltrona_ShutdownOption>());
    EXPECT_EQ(QMetaType::type("veltrona_DisableOperationOption"),
              qMetaTypeId<veltrona_DisableOperationOption>());
    EXPECT_EQ(QMetaType::type("veltrona_HaltOption"), qMetaTypeId<veltrona_HaltOption>());
    EXPECT_EQ(QMetaType::type("veltrona_FaultReactionOption"), qMetaTypeId<veltrona_FaultReactionOption>());
    EXPECT_EQ(QMetaType::type("veltrona_OperateMode"), qMetaTypeId<veltrona_OperateMode>());
    QStringList first;
    OptionTexts::forEachOption([&](const auto& texts) { first << texts.first(); });
    EXPECT_EQ(first, QStringList({"Disable Drive", "Disable Drive Function(switch-of the drive power stage)",
                                  "Disable Drive Function(switch-of the drive power stage)", "Disable Drive",
                                  "Disable drive function", "Auto Tuning"}));
    EXPECT_EQ(OptionTexts::textOf(QVariant::fromValue(VELTRONA_FAULT_REACTION_VOLTAGE_LIMIT)),
              "Slow Down On Voltage Limit");
    EXPECT_EQ(OptionTexts::textOf(QVariant(4)), "") << "a plain number is no option";
}

TEST_F(Editors, HexDelegateShowsAndParsesHexadecimal) {
    SimpleHexDelegate d;
    QLocale c(QLocale::C);
    EXPECT_EQ(d.displayText(QVariant(255u), c), "FF");
    EXPECT_EQ(d.displayText(QVariant(QStringLiteral("--")), c), "--");
    EXPECT_EQ(d.displayText(QVariant(), c), "");
    auto editor = editorFor(d, cell(QVariant(255u)));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(edit, nullptr);
    d.setEditorData(edit, model.index(0, 0));
    EXPECT_EQ(edit->text(), "FF");
    edit->setText(" 1f ");
    d.setModelData(edit, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant(qulonglong(31)));
    edit->setText("xyz");
    d.setModelData(edit, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant(qulonglong(31))) << "not hexadecimal: unchanged";
}

TEST_F(Editors, HexDelegateKeepsASignedNumberWithoutRowTypeAsTyped) {
    SimpleHexDelegate d;
    auto editor = editorFor(d, cell(QVariant(255u)));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(edit, nullptr);
    struct Case {
        const char* text;
        QVariant stored;
    } cases[] = {
        {"-1f", QVariant(qlonglong(-31))},
        {"0x20", QVariant(qulonglong(32))},
        {"- 1", QVariant(qulonglong(32))},  // no number: unchanged
        {"-10000000000000000", QVariant(qulonglong(32))},
    };
    for (const Case& c : cases) {
        edit->setText(c.text);
        d.setModelData(edit, &model, model.index(0, 0));
        EXPECT_EQ(model.data(model.index(0, 0)), c.stored) << c.text;
        EXPECT_EQ(model.data(model.index(0, 0)).userType(), c.stored.userType()) << c.text;
    }
}

TEST_F(Editors, HexDelegateLeavesDecimalNumbersAndUntouchedTextAlone) {
    SimpleHexDelegate d;
    QLocale c(QLocale::C);
    EXPECT_EQ(d.displayText(QVariant(1.7), c), "1.700") << "not rounded to 2";
    EXPECT_EQ(d.displayText(QVariant(-1), c), "-1") << "no 64-bit pattern without a type";
    for (const QVariant& value : {QVariant(1.7), QVariant(-0.0004), QVariant(255u), QVariant(-1)}) {
        SCOPED_TRACE(value.toString().toStdString());
        auto editor = editorFor(d, cell(value));
        d.setEditorData(editor.get(), model.index(0, 0));
        d.setModelData(editor.get(), &model, model.index(0, 0));
        EXPECT_EQ(model.data(model.index(0, 0)), value) << "an editor nobody typed into changes nothing";
        EXPECT_EQ(model.data(model.index(0, 0)).userType(), value.userType());
    }
    auto editor = editorFor(d, cell(QVariant(1.7)));
    auto* edit = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(edit, nullptr);
    d.setEditorData(edit, model.index(0, 0));
    edit->setText("2.5");
    d.setModelData(edit, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant(2.5)) << "a real number is typed in decimal";
    edit->setText("x");
    d.setModelData(edit, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0)), QVariant(2.5));
}

TEST(CustomFilter, ListedKeysAndTheirSubindexPrefixes) {
    QStandardItemModel source;
    for (const auto& key : {std::make_pair("0x6040", "0x0"), std::make_pair("0x6040", "0x1"),
                            std::make_pair("0x6040", "0x10"), std::make_pair("0x1018", "0x1")})
        source.appendRow({new QStandardItem(key.first), new QStandardItem(key.second)});
    MySortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.setFilterRegExp(QRegExp("0x0000000|0x60400x1", Qt::CaseSensitive, QRegExp::RegExp));
    ASSERT_EQ(proxy.rowCount(), 2);
    EXPECT_EQ(proxy.data(proxy.index(0, 1)).toString(), "0x1");
    EXPECT_EQ(proxy.data(proxy.index(1, 1)).toString(), "0x10");
    proxy.setFilterRegExp(QRegExp("0x0000000", Qt::CaseSensitive, QRegExp::RegExp));
    EXPECT_EQ(proxy.rowCount(), 0);
}

TEST(ParamsPages, FiltersMenusAndTheHexSwitch) {
    startCore();
    MessageBoxCatcher boxes;
    ParamsModel& model = ParamsModel::instance();
    BasicParasWidget basic;
    AllParasWidget all;
    CustomParasWidget custom;

    // Basic page: indices 0x2000..0x2FFF and 0x6000..0x6FFF only.
    int expected = 0;
    for (const DictIndex& key : model.entries.keys())
        if ((key.index >= 0x2000 && key.index <= 0x2FFF) || (key.index >= 0x6000 && key.index <= 0x6FFF))
            ++expected;
    EXPECT_EQ(basic.proxy()->rowCount(), expected);
    EXPECT_EQ(all.view()->model()->rowCount(), model.rowCount());
    EXPECT_TRUE(all.view()->isColumnHidden(6));
    EXPECT_TRUE(custom.view()->isColumnHidden(5));
    EXPECT_EQ(custom.proxy()->rowCount(), 0) << "an empty list shows nothing";

    // The all page's action adds the current row's key; the custom page's action removes it.
    const int row = model.rowOf(DictIndex(0x6060, 0));
    ASSERT_GE(row, 0);
    all.view()->setCurrentIndex(model.index(row, 2));
    all.action()->trigger();
    EXPECT_TRUE(model.isCustomPara(DictIndex(0x6060, 0)));
    ASSERT_EQ(custom.proxy()->rowCount(), 1);
    EXPECT_EQ(custom.proxy()->data(custom.proxy()->index(0, 0)).toString(), "0x6060");

    const QModelIndex basicIndex =
        basic.proxy()->mapFromSource(model.index(model.rowOf(DictIndex(0x6040, 0)), 2));
    basic.view()->setCurrentIndex(basicIndex);
    basic.action()->trigger();
    EXPECT_TRUE(model.isCustomPara(DictIndex(0x6040, 0)));
    EXPECT_EQ(custom.proxy()->rowCount(), 2);

    custom.view()->setCurrentIndex(custom.proxy()->index(0, 2));
    custom.action()->trigger();
    EXPECT_FALSE(model.isCustomPara(DictIndex(0x6040, 0)));
    EXPECT_EQ(custom.proxy()->rowCount(), 1);

    // The hexadecimal switch puts its delegates on columns 3 and 4 and takes them away again.
    auto* hex = all.findChild<QCheckBox*>("cbxHex");
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(all.view()->itemDelegateForColumn(3), nullptr);
    hex->setChecked(true);
    EXPECT_NE(qobject_cast<SimpleHexDelegate*>(all.view()->itemDelegateForColumn(3)), nullptr);
    EXPECT_NE(qobject_cast<SimpleHexDelegate*>(all.view()->itemDelegateForColumn(4)), nullptr);
    hex->setChecked(false);
    EXPECT_EQ(all.view()->itemDelegateForColumn(4), nullptr);
    EXPECT_NE(qobject_cast<ParamsItemDelegrate*>(all.view()->itemDelegate()), nullptr);
    EXPECT_EQ(boxes.count(), 0);
}
