#pragma once

#include <QStyledItemDelegate>

// Shows a number as "0x" and at least four lower-case hexadecimal digits (0x6040, 0x0001, 0x12345).
// The name (and the files hexitemdelegrate.*) is kept on purpose: its callers use it.
class HexItemDelegrate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HexItemDelegrate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};
