#include "manager/numberedgroups.h"

#include <algorithm>

#include "manager/plaininifile.h"

QList<int> numberedGroups(const PlainIniFile& file, const QString& group, const QString& prefix,
                          qlonglong count) {
    QList<int> numbers;
    for (const QString& child : file.childGroups(group)) {
        if (!child.startsWith(prefix)) continue;
        const QString digits = child.mid(prefix.size());
        if (digits.isEmpty() || digits.size() > 9 || (digits.size() > 1 && digits.startsWith('0'))) continue;
        bool ok = false;
        const int n = digits.toInt(&ok);
        if (ok && n >= 0 && n < count && digits == QString::number(n)) numbers.append(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
