#pragma once

#include "manager/imanager.h"

class IProduct;

// Holds the current product variant (ProductVZ from init on).
class IProductManager : public IManager {
    Q_OBJECT
public:
    explicit IProductManager(QObject* parent = nullptr);
    ~IProductManager() override;

    // A new ProductQX, ProductQXW or ProductVZ (no parent) for 0, 1 or 2; none for other ids.
    static IProduct* create(int id);

    IProduct* product() const { return m_product; }
    // Replaces the current product (none for an unknown id); the previous one is deleted.
    void setProduct(int id);

public slots:
    bool init() override;

private:
    IProduct* m_product = nullptr;  // owned; GUI thread
};
