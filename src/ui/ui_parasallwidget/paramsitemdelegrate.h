#pragma once

#include <QItemEditorFactory>
#include <QSet>
#include <QStyledItemDelegate>

// The editor of the parameter table's cells, chosen by the type of the value in the cell: unsigned
// values get a line edit for decimal digits or 0x hexadecimal, signed ones a spin box that takes both
// (WholeNumberSpinBox), doubles show and edit with three decimals, the CiA 402 option types show their
// text and are chosen from a combo box.
// The name (and the files paramsitemdelegrate.*) is kept on purpose: its callers use it.
class ParamsItemDelegrate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ParamsItemDelegrate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

    QSet<int> optionTypes;

private:
    QItemEditorFactory m_factory;
};
