#include "ui/plot/iplotitem.h"

#include <cstdint>

#include "device/itype.h"
#include "manager/controlmanager.h"
#include "ui/plot/plotitem.h"

IPlotItem::IPlotItem(const DictIndex& key, QWidget* parent)
    : QWidget(parent),
      IShowItemInterface(int(key.index), int(key.subIndex), ControlManager::instance().productManager()) {}

IPlotItem* createPlotItem(IType* type, const DictIndex& key) {
    if (!type) return nullptr;
    switch (type->code()) {
        case 2:
            return new PlotItem<int8_t>(key);
        case 3:
            return new PlotItem<int16_t>(key);
        case 4:
            return new PlotItem<int32_t>(key);
        case 5:
            return new PlotItem<uint8_t>(key);
        case 6:
            return new PlotItem<uint16_t>(key);
        case 7:
            return new PlotItem<uint32_t>(key);
        case 8:
            return new PlotItem<float>(key);
        default:
            return nullptr;
    }
}
