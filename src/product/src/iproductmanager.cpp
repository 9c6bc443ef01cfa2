#include "product/src/iproductmanager.h"

#include "product/src/productqx.h"
#include "product/src/productqxw.h"
#include "product/src/productvz.h"

IProductManager::IProductManager(QObject* parent) : IManager(parent) {}

IProductManager::~IProductManager() {
    delete m_product;
}

IProduct* IProductManager::create(int id) {
    switch (id) {
        case IProduct::QX:
            return new ProductQX;
        case IProduct::QXW:
            return new ProductQXW;
        case IProduct::VZ:
            return new ProductVZ;
        default:
            return nullptr;
    }
}

bool IProductManager::init() {
    setProduct(IProduct::VZ);
    return true;
}

void IProductManager::setProduct(int id) {
    IProduct* next = create(id);
    delete m_product;
    m_product = next;
}
