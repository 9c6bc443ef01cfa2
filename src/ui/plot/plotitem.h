#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QMap>

#include "device/isdoreadwrite.h"
#include "device/valuetext.h"
#include "manager/controlmanager.h"
#include "ui/plot/iplotitem.h"
#include "workingmode/src/iworkingmodemanager.h"

// The row of an object of element type T (int8_t .. uint32_t, float).
template <typename T>
class PlotItem : public IPlotItem {
public:
    explicit PlotItem(const DictIndex& key, QWidget* parent = nullptr) : IPlotItem(key, parent) {
        m_checkBox = new QCheckBox(this);
        m_label = new QLabel(this);
        const QColor c = color();
        m_checkBox->setStyleSheet(QStringLiteral("QCheckBox{color:rgb(%1,%2,%3);font-size:15px}")
                                      .arg(c.red())
                                      .arg(c.green())
                                      .arg(c.blue()));
        m_label->setStyleSheet(QStringLiteral("QLabel{color:rgb(%1,%2,%3);font-size:17px}")
                                   .arg(c.red())
                                   .arg(c.green())
                                   .arg(c.blue()));
        QMap<DictIndex, QString> names;
        if (IWorkingModeManager* wm = ControlManager::instance().workingModeManager())
            names = wm->monitoredObjects();
        const QString idx = QString::number(key.index, 16);
        const QString sub = QString::number(key.subIndex, 16);
        if (names.contains(key))
            m_checkBox->setText(QStringLiteral("%1\n%2:%3").arg(names.value(key), idx, sub));
        else
            m_checkBox->setText(QStringLiteral("0x%1-0x%2").arg(idx, sub));
    }

    void refresh() override {
        ISDOReadWrite* sdo = ControlManager::instance().sdoReadWrite();
        if (!sdo) return;
        T value{};
        sdo->readLocalAs<T>(index(), subIndex(), value);
        m_label->setText(QStringLiteral("%1").arg(text(value)));
    }
    void reset() override { m_label->setText(QStringLiteral("----")); }
    QCheckBox* checkBox() override { return m_checkBox; }
    QLabel* label() override { return m_label; }

    static QString text(T value) { return ValueText::format(value); }

private:
    QCheckBox* m_checkBox;
    QLabel* m_label;
};
