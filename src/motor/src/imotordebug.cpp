#include "motor/src/imotordebug.h"

#include "device/idevice.h"
#include "motor/src/imotormanager.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"

IMotorDebug::IMotorDebug(IDevice* device, IProductManager* productManager, IMotorManager* motorManager,
                         QObject* parent)
    : QObject(parent), m_device(device), m_productManager(productManager), m_motorManager(motorManager) {}

bool IMotorDebug::saveParameters() {
    IProduct* product = m_productManager->product();
    if (!product) return false;
    return product->saveParameters(m_device->deviceParams().deviceIndex, m_motorManager->currentId());
}

bool IMotorDebug::setOrigin(QString& note) {
    IProduct* product = m_productManager->product();
    if (!product) return false;
    return product->setOrigin(m_device->deviceParams().deviceIndex, m_motorManager->currentId(), note);
}
