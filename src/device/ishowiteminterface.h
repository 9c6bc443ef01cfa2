#pragma once

#include <QColor>

class QWidget;
class IProductManager;

// A widget part that shows the latest value of one object (status-bar label, plot row, error label,
// controlword panel). Registered with IShowItemManager, which calls refresh or reset every 300 ms.
class IShowItemInterface {
public:
    IShowItemInterface(int index, int subIndex, IProductManager* productManager);
    virtual ~IShowItemInterface() = default;

    // Shows the current value (a node is connected).
    virtual void refresh() = 0;
    // Shows the offline placeholder.
    virtual void reset() = 0;
    virtual QColor color() const { return m_color; }
    virtual QWidget* widget() { return nullptr; }

    int index() const { return m_index; }
    int subIndex() const { return m_subIndex; }

    // The display colour of an object: fixed colours for the well-known objects and the current
    // product's temperature object, else a hue derived from the index.
    static QColor colorFor(int index, int subIndex, IProductManager* productManager);

protected:
    int m_index;
    int m_subIndex;
    IProductManager* m_productManager;
    QColor m_color;
};
