#pragma once

#include <QSortFilterProxyModel>

// Passes the rows whose index text followed by the subindex text (e.g. "0x60400x0") contains a match
// of the filter expression.
class MySortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit MySortFilterProxyModel(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};
