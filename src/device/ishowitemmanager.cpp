/*
 * Drives the registered live-value items from a 300 ms coarse timer. Each tick refreshes the items
 * while the device is Connected and resets them otherwise.
 */
#include "device/ishowitemmanager.h"

#include <QTimerEvent>

#include "device/idevice.h"
#include "device/ishowiteminterface.h"

IShowItemManager::IShowItemManager(IDevice* device, QObject* parent) : IManager(parent), m_device(device) {}

bool IShowItemManager::init() {
    // The timer starts once; a repeated init keeps the same timer.
    if (m_timerId == 0) m_timerId = startTimer(300, Qt::CoarseTimer);
    return true;
}

void IShowItemManager::addItem(IShowItemInterface* item) {
    if (item && !m_items.contains(item)) m_items.append(item);
}

void IShowItemManager::removeItem(IShowItemInterface* item) {
    m_items.removeOne(item);
}

void IShowItemManager::refreshItems() {
    // A copy: an item may remove itself (or another) while being refreshed.
    const QList<IShowItemInterface*> items = m_items;
    for (IShowItemInterface* item : items) {
        // Skips any item that an earlier item removed during this pass.
        if (!m_items.contains(item)) continue;
        if (m_device->stateId() == IDeviceState::Connected)
            item->refresh();
        else
            item->reset();
    }
}

void IShowItemManager::timerEvent(QTimerEvent* event) {
    // Other timers go to the base class.
    if (event->timerId() == m_timerId)
        refreshItems();
    else
        IManager::timerEvent(event);
}
