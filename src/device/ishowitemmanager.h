#pragma once

#include <QList>

#include "manager/imanager.h"

class IDevice;
class IShowItemInterface;

// Keeps the registered live-value items and, every 300 ms, makes each show its value while the device
// is Connected and its placeholder otherwise. GUI thread only.
class IShowItemManager : public IManager {
    Q_OBJECT
public:
    explicit IShowItemManager(IDevice* device, QObject* parent = nullptr);

    void addItem(IShowItemInterface* item);
    void removeItem(IShowItemInterface* item);
    const QList<IShowItemInterface*>& items() const { return m_items; }

    // One pass of the timer: refresh or reset every item, in registration order.
    void refreshItems();

public slots:
    bool init() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    IDevice* m_device;
    QList<IShowItemInterface*> m_items;  // not owned
    int m_timerId = 0;
};
