#pragma once

#include <QStandardItemModel>

// The identity table of the current node: row names in column 0, values in column 1. Values are shown
// only when they were read from the node that is current and connected; otherwise "--".
class ModelForMotorInfo : public QStandardItemModel {
    Q_OBJECT
public:
    explicit ModelForMotorInfo(QObject* parent = nullptr);

public slots:
    void updateParas();

private:
    void showPlaceholders();
};
