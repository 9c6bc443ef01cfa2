#pragma once

#include <QStyledItemDelegate>

// Shows and edits numbers in upper-case hexadecimal without prefix; other values show as their text.
class SimpleHexDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SimpleHexDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Stores the typed hexadecimal number as an unsigned 64-bit value; other text leaves the cell as it is.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};
