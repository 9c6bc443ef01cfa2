#include "ui/ui_parasallwidget/simplehexdelegate.h"

#include <QLineEdit>

namespace {

// The value in upper-case hexadecimal when it converts to an unsigned 64-bit number, else its text.
QString hexOrText(const QVariant& value) {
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
    edit->setText(hexOrText(value));
}

void SimpleHexDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit) return;
    const QString text = edit->text().trimmed();
    bool ok = false;
    const qulonglong number = text.toULongLong(&ok, 16);
    if (text.isEmpty() || !ok) return;
    model->setData(index, QVariant(number), Qt::EditRole);
}

QString SimpleHexDelegate::displayText(const QVariant& value, const QLocale& /*locale*/) const {
    if (!value.isValid()) return QString();
    return hexOrText(value);
}
