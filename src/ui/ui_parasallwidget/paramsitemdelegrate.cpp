#include "ui/ui_parasallwidget/paramsitemdelegrate.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QRegExpValidator>
#include <limits>

#include "device/valuetext.h"
#include "ui/debug/comboxitemeditorcreator.h"
#include "ui/ui_parasallwidget/iparamsmodel.h"
#include "ui/ui_parasallwidget/optiontexts.h"
#include "ui/ui_parasallwidget/wholenumberspinbox.h"

namespace {

template <typename T>
void registerOption(QItemEditorFactory& factory, QSet<int>& types, const QMap<T, QString>& texts) {
    const int id = qMetaTypeId<T>();
    types.insert(id);
    factory.registerEditor(id, new ComboxItemEditorCreator<T>(texts));
}

}  // namespace

ParamsItemDelegrate::ParamsItemDelegrate(QObject* parent) : QStyledItemDelegate(parent) {
    OptionTexts::registerTypes();
    OptionTexts::forEachOption([this](const auto& texts) { registerOption(m_factory, optionTypes, texts); });
    setItemEditorFactory(&m_factory);
}

QWidget* ParamsItemDelegrate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    const QVariant value = index.data(Qt::DisplayRole);
    if (value.userType() == QMetaType::UInt) {
        // Ten decimal digits, or eight hexadecimal ones after 0x.
        auto* edit = new QLineEdit(parent);
        edit->setValidator(
            new QRegExpValidator(QRegExp(QStringLiteral("^(?:[0-9]{1,10}|0[xX][0-9a-fA-F]{1,8})$"),
                                         Qt::CaseSensitive, QRegExp::RegExp),
                                 edit));
        return edit;
    }
    if (value.userType() == QMetaType::Int)
        return new WholeNumberSpinBox(IParamsModel::dataTypeAt(index), parent);
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void ParamsItemDelegrate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant value = index.data(Qt::DisplayRole);
    const int type = value.userType();
    if (optionTypes.contains(type)) {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            box->setCurrentIndex(box->findData(value));
            return;
        }
    } else if (type == QMetaType::Double) {
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
            spin->setDecimals(3);
            spin->setValue(value.toDouble());
            return;
        }
    } else if (type == QMetaType::UInt) {
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            edit->setText(QString::number(value.toUInt()));
            return;
        }
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ParamsItemDelegrate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                       const QModelIndex& index) const {
    const int type = index.data(Qt::DisplayRole).userType();
    if (optionTypes.contains(type)) {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            if (box->currentIndex() >= 0) model->setData(index, box->currentData(), Qt::EditRole);
            return;
        }
    } else if (type == QMetaType::UInt) {
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            // Text that is no number (nothing typed, a bare 0x) leaves the cell as it was; ten decimal
            // digits beyond 32 bits are capped. The write checks the row's own range.
            ValueText::WholeNumber number;
            const ValueText::Refusal refusal =
                ValueText::parseWhole(edit->text(), ValueText::Base::DecimalOrHex, number);
            if (refusal == ValueText::Refusal::Unparsable || number.negative) return;
            const uint32_t capped =
                refusal == ValueText::Refusal::OutOfRange
                    ? std::numeric_limits<uint32_t>::max()
                    : uint32_t(qMin<quint64>(number.magnitude, std::numeric_limits<uint32_t>::max()));
            const QVariant stored = QVariant(static_cast<uint>(capped));
            model->setData(index, stored, Qt::EditRole);
            model->setData(index, stored, Qt::DisplayRole);
            return;
        }
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

QString ParamsItemDelegrate::displayText(const QVariant& value, const QLocale& locale) const {
    if (value.userType() == QMetaType::Double) return locale.toString(value.toDouble(), 'f', 3);
    if (optionTypes.contains(value.userType())) return OptionTexts::textOf(value);
    return QStyledItemDelegate::displayText(value, locale);
}
