#include "ui/ui_parasallwidget/customparalistreader.h"

#include <QSettings>

#include "manager/encodedinivalues.h"
#include "manager/numberedgroups.h"

bool CustomParaListReader::read(QSettings& settings, QList<CustomParaRecord>& paras, QString& error) {
    return readListGuarded(settings, paras, tr("参数列表文件中有无法读取的值，未导入！"), error,
                           [&] { return readList(settings, paras, error); });
}

bool CustomParaListReader::readList(QSettings& settings, QList<CustomParaRecord>& paras, QString& error) {
    const qlonglong count = settings.value(QStringLiteral("Info/ParasCount"), 0).toLongLong();
    if (count > kMaxParas) {
        error = tr("参数列表声明了%1个参数，超过上限%2个，未导入！").arg(count).arg(kMaxParas);
        return false;
    }
    for (int n : numberedGroups(settings, QStringLiteral("Para"), count)) {
        settings.beginGroup(QStringLiteral("Para%1").arg(n));
        CustomParaRecord para;
        para.key = DictIndex(static_cast<uint32_t>(settings.value(QStringLiteral("Index"), 0).toInt()),
                             static_cast<uint32_t>(settings.value(QStringLiteral("SubIndex"), 0).toInt()));
        para.default1 = settings.value(QStringLiteral("Default1"), QString()).toString();
        para.default2 = settings.value(QStringLiteral("Default2"), QString()).toString();
        settings.endGroup();
        paras.append(para);
    }
    return true;
}
