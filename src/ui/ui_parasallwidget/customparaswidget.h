#pragma once

#include "ui/ui_parasallwidget/iparaswidget.h"

class MySortFilterProxyModel;

// The page with the operator's custom list, its two default values and the list's import and export.
class CustomParasWidget : public IParasWidget {
    Q_OBJECT
public:
    // parent: the main window.
    explicit CustomParasWidget(QWidget* parent = nullptr);

    MySortFilterProxyModel* proxy() const { return m_proxy; }

public slots:
    void on_btnParas1_clicked();
    void on_btnParas2_clicked();
    void on_btnImport_clicked();
    void on_btnExport_clicked();
    // Rebuilds the filter from the custom list.
    void updateCustomParas();

protected:
    int modelRow(const QModelIndex& viewIndex) const override;
    void actOn(const DictIndex& key) override;

private:
    MySortFilterProxyModel* m_proxy = nullptr;
};
