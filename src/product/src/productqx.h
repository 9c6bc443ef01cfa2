#pragma once

#include "product/src/iproduct.h"

class ProductQX : public IProduct {
    Q_OBJECT
public:
    explicit ProductQX(QObject* parent = nullptr) : IProduct(QX, parent) {}

    QString name() const override { return QStringLiteral("QX"); }
    QString edsFileName() const override { return QStringLiteral("tk_vz.eds"); }
    void temperatureObject(int& index, int& subIndex, int& dataType) const override;
    bool readPosition(int deviceIndex, int nodeId, float& position) override;
    bool saveParameters(int deviceIndex, int nodeId) override;
    bool setOrigin(int deviceIndex, int nodeId, QString& note) override;

    // The home offset that makes count p zero for a one-turn range r (not product 0x240802); sets
    // wrapped when p lay outside one turn.
    static int32_t originOffset(int32_t p, uint32_t r, bool& wrapped);
};
