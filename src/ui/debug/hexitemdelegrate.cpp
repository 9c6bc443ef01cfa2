#include "ui/debug/hexitemdelegrate.h"

QString HexItemDelegrate::displayText(const QVariant& value, const QLocale& /*locale*/) const {
    return QStringLiteral("0x%1").arg(value.toUInt(), 4, 16, QLatin1Char('0'));
}
