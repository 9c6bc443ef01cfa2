/*
 * Keeps one shown object's index, subindex and product manager, and fixes its colour at
 * construction through colorFor.
 */
#include "device/ishowiteminterface.h"

#include <cmath>

#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"

IShowItemInterface::IShowItemInterface(int index, int subIndex, IProductManager* productManager)
    : m_index(index),
      m_subIndex(subIndex),
      m_productManager(productManager),
      m_color(colorFor(index, subIndex, productManager)) {}

QColor IShowItemInterface::colorFor(int index, int subIndex, IProductManager* productManager) {
    if (productManager && productManager->product()) {
        int tIndex = 0, tSub = 0, tType = 0;
        productManager->product()->temperatureObject(tIndex, tSub, tType);
        // The product's temperature object takes precedence over the fixed table, whatever its
        // index.
        if (index == tIndex && subIndex == tSub) return QColor(173, 216, 230);
    }
    struct Fixed {
        int index;
        int r, g, b;
    };
    static const Fixed fixed[] = {
        {0x6064, 255, 0, 0},   {0x606C, 255, 0, 255}, {0x6077, 0, 255, 255},   {0x6062, 255, 255, 255},
        {0x607A, 255, 255, 0}, {0x60FF, 0, 255, 0},   {0x6071, 155, 160, 240}, {0x6079, 255, 165, 0},
    };
    // Fixed colours apply only to subindex 0; any other subindex of a listed index gets a derived
    // hue.
    if (subIndex == 0) {
        for (const Fixed& f : fixed) {
            if (f.index == index) return QColor(f.r, f.g, f.b);
        }
    }
    // The hue is the fractional part of index × 0.918034: 0x2000 gives 7520.53…, so a hue of about
    // 0.53, at full saturation and value.
    const float product = static_cast<float>(index) * 0.918034f;
    const float hue = static_cast<float>(std::fmod(static_cast<double>(product), 1.0));
    return QColor::fromHsvF(hue, 1, 1, 1);
}
