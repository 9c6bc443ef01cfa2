#pragma once

#include <QStyledItemDelegate>

// Shows and edits numbers in upper-case hexadecimal without prefix; other values show as their text.
// In the parameter table the row's data type decides: a negative signed value shows as the two's
// complement of its type's width (FF for an INTEGER8 of -1), typed text is read by the shared value
// parser (ValueText) and REAL32 values stay decimal. Leaving an editor whose text was not changed never
// changes the cell.
class SimpleHexDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SimpleHexDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Stores the typed value: of the row's type when it parses and fits, else as a 64-bit value (unsigned
    // unless a minus sign is typed) when it is hexadecimal (the write then refuses it with its reason);
    // other text leaves the cell as it is.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

protected:
    // Shows the cell with its row's data type (see displayText for values without one).
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
