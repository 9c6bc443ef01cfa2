#pragma once

#include <QWidget>

#include "device/dictindex.h"
#include "device/ishowiteminterface.h"

class QCheckBox;
class QLabel;
class IType;

// One row of the plot page: a check box in the object's colour that shows or hides its graph, and a label
// with the object's live value (refreshed by IShowItemManager every 300 ms). The grid of the page holds the
// two widgets; the item widget itself is never shown.
class IPlotItem : public QWidget, public IShowItemInterface {
    Q_OBJECT
public:
    explicit IPlotItem(const DictIndex& key, QWidget* parent = nullptr);
    ~IPlotItem() override = default;

    QWidget* widget() override { return this; }
    virtual QCheckBox* checkBox() = 0;
    virtual QLabel* label() = 0;

    DictIndex key() const { return DictIndex(uint32_t(index()), uint32_t(subIndex())); }
};

// A new row for an object of the accessor's type (INTEGER8 .. REAL32), none for any other type.
IPlotItem* createPlotItem(IType* type, const DictIndex& key);
