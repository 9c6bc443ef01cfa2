#include "manager/numberedgroups.h"

#include <QSettings>
#include <algorithm>

QList<int> numberedGroups(const QSettings& settings, const QString& prefix, qlonglong count) {
    QList<int> numbers;
    for (const QString& group : settings.childGroups()) {
        if (!group.startsWith(prefix)) continue;
        const QString digits = group.mid(prefix.size());
        if (digits.isEmpty() || digits.size() > 9 || (digits.size() > 1 && digits.startsWith('0'))) continue;
        bool ok = false;
        const int n = digits.toInt(&ok);
        if (ok && n >= 0 && n < count && digits == QString::number(n)) numbers.append(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
