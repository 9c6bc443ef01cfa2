#pragma once

#include "manager/imanager.h"

// Holds the current product variant.
class IProductManager : public IManager {
    Q_OBJECT
public:
    explicit IProductManager(QObject* parent = nullptr);
    bool init() override;
};
