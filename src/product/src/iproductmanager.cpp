#include "product/src/iproductmanager.h"

IProductManager::IProductManager(QObject* parent) : IManager(parent) {}

bool IProductManager::init() {
    return true;
}
