#pragma once

#include "manager/imanager.h"

class IConfig;
class IProduct;

// Holds the current product variant. init makes the one the setting "Product/Id" names current (0, 1 or
// 2); without settings, or for a missing or other value, ProductVZ.
class IProductManager : public IManager {
    Q_OBJECT
public:
    explicit IProductManager(QObject* parent = nullptr);
    IProductManager(IConfig* config, QObject* parent);
    ~IProductManager() override;

    // A new ProductQX, ProductQXW or ProductVZ (no parent) for 0, 1 or 2; none for other ids.
    static IProduct* create(int id);

    IProduct* product() const { return m_product; }
    // The product id the settings choose at start-up: 0, 1 or 2; 2 for a missing or any other value.
    static int startupProductId(IConfig* config);

    // Replaces the current product (none for an unknown id); the previous one is deleted.
    void setProduct(int id);

public slots:
    bool init() override;

private:
    IConfig* m_config = nullptr;
    IProduct* m_product = nullptr;  // owned; GUI thread
};
