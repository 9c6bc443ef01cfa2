#include "ui/plot/iplotitem.h"

#include "device/itype.h"
#include "device/typecode.h"
#include "manager/controlmanager.h"
#include "ui/plot/plotitem.h"

IPlotItem::IPlotItem(const DictIndex& key, QWidget* parent)
    : QWidget(parent),
      IShowItemInterface(int(key.index), int(key.subIndex), ControlManager::instance().productManager()) {}

IPlotItem* createPlotItem(IType* type, const DictIndex& key) {
    if (!type) return nullptr;
    return withElementType<IPlotItem*>(type->code(), [&key](auto tag) -> IPlotItem* {
        return new PlotItem<typename decltype(tag)::type>(key);
    });
}
