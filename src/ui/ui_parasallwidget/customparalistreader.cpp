#include "ui/ui_parasallwidget/customparalistreader.h"

#include "manager/numberedgroups.h"
#include "manager/plaininifile.h"

bool CustomParaListReader::read(const QString& fileName, QList<CustomParaRecord>& paras, QString& error) {
    return readPlainList(fileName, paras, tr("参数列表文件中有无法读取的值，未导入！"), error,
                         [&](const PlainIniFile& file) { return readList(file, paras, error); });
}

bool CustomParaListReader::readList(const PlainIniFile& file, QList<CustomParaRecord>& paras,
                                    QString& error) {
    const qlonglong count = file.value(QStringLiteral("Info/ParasCount"), 0).toLongLong();
    if (count > kMaxParas) {
        error = tr("参数列表声明了%1个参数，超过上限%2个，未导入！").arg(count).arg(kMaxParas);
        return false;
    }
    for (int n : numberedGroups(file, QString(), QStringLiteral("Para"), count)) {
        const QString group = QStringLiteral("Para%1/").arg(n);
        CustomParaRecord para;
        para.key =
            DictIndex(static_cast<uint32_t>(file.value(group + QStringLiteral("Index"), 0).toInt()),
                      static_cast<uint32_t>(file.value(group + QStringLiteral("SubIndex"), 0).toInt()));
        para.default1 = file.value(group + QStringLiteral("Default1"), QString()).toString();
        para.default2 = file.value(group + QStringLiteral("Default2"), QString()).toString();
        paras.append(para);
    }
    return true;
}
