#include "ui/debug/sdocommandlistreader.h"

#include <QSettings>

#include "manager/encodedinivalues.h"
#include "manager/numberedgroups.h"

bool SdoCommandListReader::read(QSettings& settings, QList<SDOData>& commands, QString& error) {
    return readListGuarded(settings, commands, tr("命令列表文件中有无法读取的值，未导入！"), error,
                           [&] { return readList(settings, commands, error); });
}

bool SdoCommandListReader::readList(QSettings& settings, QList<SDOData>& commands, QString& error) {
    settings.beginGroup(QStringLiteral("Info"));
    const qlonglong count = settings.value(QStringLiteral("SDO_CmdCount"), 0).toLongLong();
    if (count > kMaxCommands) {
        settings.endGroup();
        error = tr("命令列表声明了%1条命令，超过上限%2条，未导入！").arg(count).arg(kMaxCommands);
        return false;
    }
    for (int n : numberedGroups(settings, QStringLiteral("CMD"), count)) {
        settings.beginGroup(QStringLiteral("CMD%1").arg(n));
        SDOData command;
        command.subIndex = settings.value(QStringLiteral("SDO_SubIndex"), 0).toUInt();
        command.index = settings.value(QStringLiteral("SDO_Index"), 0).toUInt();
        command.mode = static_cast<SDOData::SDOMode>(settings.value(QStringLiteral("SDO_Mode"), 1).toInt());
        command.type = static_cast<veltrona_DataType>(settings.value(QStringLiteral("SDO_Type"), 5).toInt());
        command.isHex = settings.value(QStringLiteral("SDO_IsHex"), false).toBool();
        command.writeValue = settings.value(QStringLiteral("SDO_WriteValue"), QString()).toString();
        command.remark = settings.value(QStringLiteral("SDO_Remark"), QString()).toString();
        settings.endGroup();
        commands.append(command);
    }
    settings.endGroup();
    return true;
}
