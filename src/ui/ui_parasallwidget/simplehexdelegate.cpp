#include "ui/ui_parasallwidget/simplehexdelegate.h"

#include <QLineEdit>
#include <limits>

#include "device/itype.h"
#include "device/valuetext.h"
#include "ui/ui_parasallwidget/iparamsmodel.h"
#include "veltrona/veltrona.h"

namespace {

// The editor's property holding the text it was opened with.
const char* const ShownTextProperty = "shownText";

// The data-type code of the cell's row in the parameter table; a double without a known row type counts
// as REAL32.
int dataTypeAt(const QModelIndex& index) {
    const int type = IParamsModel::dataTypeAt(index);
    if (type == 0 && index.data(Qt::EditRole).userType() == QMetaType::Double) return VELTRONA_REAL32;
    return type;
}

bool isReal(const QVariant& value, int dataType) {
    const int userType = value.userType();
    return userType == QMetaType::Double || userType == QMetaType::Float ||
           (dataType == VELTRONA_REAL32 && value.canConvert<double>() && userType != QMetaType::QString);
}

// The cell's text in the hexadecimal view. REAL32 values are shown as decimal numbers with three
// decimals, as the decimal view shows them.
QString shownText(const QVariant& value, int dataType) {
    if (!value.isValid()) return QString();
    if (isReal(value, dataType)) return QString::number(value.toDouble(), 'f', 3);
    const int userType = value.userType();
    const bool isSigned = userType == QMetaType::Int || userType == QMetaType::LongLong ||
                          userType == QMetaType::Short || userType == QMetaType::SChar;
    if (isSigned) {
        const qlonglong number = value.toLongLong();
        if (number < 0) {
            const IType* type = IType::fromDataType(dataType);
            const int bytes = type ? type->byteSize() : 0;
            if (bytes > 0 && bytes < 8) {
                const qulonglong mask = (qulonglong(1) << (8 * bytes)) - 1;
                return QString::number(qulonglong(number) & mask, 16).toUpper();
            }
            return QStringLiteral("-") + QString::number(qulonglong(-number), 16).toUpper();
        }
    }
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok);
    return ok ? QString::number(number, 16).toUpper() : value.toString();
}

}  // namespace

QWidget* SimpleHexDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                         const QModelIndex& /*index*/) const {
    auto* edit = new QLineEdit(parent);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

void SimpleHexDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    const QVariant value = index.data(Qt::EditRole);
    if (!edit || !value.isValid()) return;
    const QString text = shownText(value, dataTypeAt(index));
    edit->setText(text);
    edit->setProperty(ShownTextProperty, text);
}

void SimpleHexDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) return;
    const QString text = edit->text().trimmed();
    // Moving through the cells opens and closes editors: text nobody changed never changes the value.
    if (text.isEmpty() || text == edit->property(ShownTextProperty).toString().trimmed()) return;

    const int dataType = dataTypeAt(index);
    if (IType::fromDataType(dataType)) {
        QVariant parsed;
        if (ValueText::parse(dataType, text, ValueText::Base::Hexadecimal, parsed) ==
            ValueText::Refusal::None) {
            // The table keeps REAL32 values as doubles.
            model->setData(index, dataType == VELTRONA_REAL32 ? QVariant(double(parsed.toFloat())) : parsed,
                           Qt::EditRole);
            return;
        }
        if (dataType == VELTRONA_REAL32) return;
    }
    // A hexadecimal number the row's type does not hold is kept as typed, for the write to refuse with
    // its reason.
    ValueText::WholeNumber number;
    if (ValueText::parseWhole(text, ValueText::Base::Hexadecimal, number) != ValueText::Refusal::None) return;
    if (!number.negative) {
        model->setData(index, QVariant(qulonglong(number.magnitude)), Qt::EditRole);
    } else if (number.magnitude <= quint64(std::numeric_limits<qlonglong>::max())) {
        model->setData(index, QVariant(-qlonglong(number.magnitude)), Qt::EditRole);
    }
}

QString SimpleHexDelegate::displayText(const QVariant& value, const QLocale& /*locale*/) const {
    return shownText(value, 0);
}

void SimpleHexDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->features & QStyleOptionViewItem::HasDisplay)
        option->text = shownText(index.data(Qt::DisplayRole), dataTypeAt(index));
}
