#pragma once

#include "product/src/iproduct.h"

class ProductVZ : public IProduct {
    Q_OBJECT
public:
    explicit ProductVZ(QObject* parent = nullptr) : IProduct(VZ, parent) {}

    QString name() const override { return QStringLiteral("VZ"); }
    QString edsFileName() const override { return QStringLiteral("tk_vz.eds"); }
    void temperatureObject(int& index, int& subIndex, int& dataType) const override;
    bool readPosition(int deviceIndex, int nodeId, float& position) override;
    bool saveParameters(int deviceIndex, int nodeId) override;
    bool setOrigin(int deviceIndex, int nodeId, QString& note) override;
};
