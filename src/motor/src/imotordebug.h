#pragma once

#include <QObject>
#include <QString>

class IDevice;
class IProductManager;
class IMotorManager;

// Service actions on the current node, delegated to the current product.
class IMotorDebug : public QObject {
    Q_OBJECT
public:
    IMotorDebug(IDevice* device, IProductManager* productManager, IMotorManager* motorManager,
                QObject* parent = nullptr);

    bool saveParameters();
    bool setOrigin(QString& note);

private:
    IDevice* m_device;
    IProductManager* m_productManager;
    IMotorManager* m_motorManager;
};
