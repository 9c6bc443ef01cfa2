#pragma once

#include <QLabel>
#include <QString>

#include "device/dictindex.h"
#include "device/isdoreadwrite.h"
#include "device/ishowiteminterface.h"
#include "device/ishowitemmanager.h"
#include "device/valuetext.h"
#include "manager/controlmanager.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/pdoconfig.h"

// A status-bar label that shows the latest value of one PDO-mapped object, read from the drive
// library's local dictionary as T on every refresh of the show-item manager.
template <typename T>
class ShowItemForStatusBar : public IShowItemInterface, public QLabel {
public:
    explicit ShowItemForStatusBar(const PdoMapping& mapping, QWidget* parent = nullptr)
        : IShowItemInterface(mapping.index, mapping.subIndex, ControlManager::instance().productManager()),
          QLabel(parent) {
        const QString idx = QString::number(mapping.index, 16);
        const QString sub = QString::number(mapping.subIndex, 16);
        QMap<DictIndex, QString> names;
        if (IWorkingModeManager* wm = ControlManager::instance().workingModeManager())
            names = wm->monitoredObjects();
        const auto it = names.constFind(
            DictIndex(static_cast<uint32_t>(mapping.index), static_cast<uint32_t>(mapping.subIndex)));
        if (it != names.constEnd()) {
            m_head = QString("[%1]\n%2:%3").arg(it.value(), idx, sub);
        } else {
            m_head = QString("[%1:%2]").arg(idx, sub);
        }
    }

    // Never left registered with the show-item manager once gone.
    ~ShowItemForStatusBar() override {
        if (IShowItemManager* manager = ControlManager::instance().showItemManager())
            manager->removeItem(this);
    }

    void refresh() override {
        T value = 0;
        if (ISDOReadWrite* sdo = ControlManager::instance().sdoReadWrite())
            sdo->readLocalAs<T>(m_index, m_subIndex, value);
        setText(m_head + QString("\n%1").arg(valueText(value)));
    }

    void reset() override { setText("----"); }

    QWidget* widget() override { return this; }

    const QString& head() const { return m_head; }

    static QString valueText(T value) { return ValueText::format(value); }

private:
    QString m_head;
};
