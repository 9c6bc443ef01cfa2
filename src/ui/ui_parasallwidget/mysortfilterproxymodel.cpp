#include "ui/ui_parasallwidget/mysortfilterproxymodel.h"

bool MySortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QAbstractItemModel* model = sourceModel();
    if (!model) return false;
    const QString key = model->data(model->index(sourceRow, 0, sourceParent), Qt::DisplayRole).toString() +
                        model->data(model->index(sourceRow, 1, sourceParent), Qt::DisplayRole).toString();
    return filterRegExp().indexIn(key) >= 0;
}
