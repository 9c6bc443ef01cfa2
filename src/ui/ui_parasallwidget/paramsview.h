#pragma once

#include <QTableView>

// The table of a parameter page.
class ParamsView : public QTableView {
    Q_OBJECT
public:
    explicit ParamsView(QWidget* parent = nullptr) : QTableView(parent) {}

    // Shows model with the parameter columns' widths, the parameter editors and every edit trigger.
    void setupModel(QAbstractItemModel* model);
};
