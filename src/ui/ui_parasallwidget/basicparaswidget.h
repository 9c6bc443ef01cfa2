#pragma once

#include "ui/ui_parasallwidget/iparaswidget.h"

class QSortFilterProxyModel;

// The page with the maker's and the drive profile's parameters (indices 0x2... and 0x6...).
class BasicParasWidget : public IParasWidget {
    Q_OBJECT
public:
    // parent: the main window.
    explicit BasicParasWidget(QWidget* parent = nullptr);

    QSortFilterProxyModel* proxy() const { return m_proxy; }

protected:
    int modelRow(const QModelIndex& viewIndex) const override;
    void actOn(const DictIndex& key) override;

private:
    QSortFilterProxyModel* m_proxy = nullptr;
};
