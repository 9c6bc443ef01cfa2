#include "ui/plot/pdoconfigitemmodel.h"

#include "ui/debug/sdometatypes.h"

PDOConfigItemModel::PDOConfigItemModel(QObject* parent) : QStandardItemModel(0, 4, parent) {
    SdoMetaTypes::registerAll();
    setHorizontalHeaderLabels({tr("序号"), tr("主索引"), tr("子索引"), tr("数据类型")});
}

void PDOConfigItemModel::addRow() {
    const int r = rowCount();
    QList<QStandardItem*> cells;
    for (int c = 0; c < 4; ++c) cells << new QStandardItem;
    cells[ColNumber]->setData(QStringLiteral("Mapped%1").arg(r), Qt::EditRole);
    cells[ColNumber]->setData(r, Qt::UserRole);
    cells[ColNumber]->setEditable(false);
    cells[ColIndex]->setData(QVariant::fromValue<unsigned int>(0x6064), Qt::EditRole);
    cells[ColSubIndex]->setData(QVariant::fromValue<unsigned int>(0), Qt::EditRole);
    cells[ColType]->setData(QVariant::fromValue(VELTRONA_INTEGER32), Qt::EditRole);
    appendRow(cells);
}
