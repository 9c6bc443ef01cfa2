#include "ui/ui_parasallwidget/paramsview.h"

#include <QHeaderView>

#include "ui/ui_parasallwidget/paramsitemdelegrate.h"

void ParamsView::setupModel(QAbstractItemModel* model) {
    setModel(model);
    setColumnWidth(0, 80);
    setColumnWidth(1, 100);
    setColumnWidth(2, 280);
    setColumnWidth(5, 100);
    horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    setItemDelegate(new ParamsItemDelegrate(this));
    setEditTriggers(QAbstractItemView::AllEditTriggers);
}
