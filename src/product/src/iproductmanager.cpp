#include "product/src/iproductmanager.h"

#include "manager/configkeys.h"
#include "manager/iconfig.h"
#include "product/src/productqx.h"
#include "product/src/productqxw.h"
#include "product/src/productvz.h"

IProductManager::IProductManager(QObject* parent) : IManager(parent) {}

IProductManager::IProductManager(IConfig* config, QObject* parent) : IManager(parent), m_config(config) {}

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

int IProductManager::startupProductId(IConfig* config) {
    if (!config) return IProduct::VZ;
    // Only the exact texts 0, 1 and 2 choose a product; anything else (missing, blank, 1.5, "QX") is VZ.
    const QString text = config->value(ConfigKey::ProductId).toString().trimmed();
    if (text == QLatin1String("0")) return IProduct::QX;
    if (text == QLatin1String("1")) return IProduct::QXW;
    return IProduct::VZ;
}

bool IProductManager::init() {
    setProduct(startupProductId(m_config));
    return true;
}

void IProductManager::setProduct(int id) {
    IProduct* next = create(id);
    delete m_product;
    m_product = next;
}
