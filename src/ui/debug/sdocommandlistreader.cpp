#include "ui/debug/sdocommandlistreader.h"

#include <QSettings>
#include <new>

#include "manager/encodedinivalues.h"
#include "manager/numberedgroups.h"

bool SdoCommandListReader::read(QSettings& settings, QList<SDOData>& commands, QString& error) {
    commands.clear();
    if (holdsEncodedIniValues(settings.fileName())) {
        error = tr("命令列表文件中有无法读取的值，未导入！");
        return false;
    }
    try {
        return readList(settings, commands, error);
    } catch (const std::bad_alloc&) {
        // A value written as "@Variant(...)" is decoded by the settings store, and a forged one can
        // ask for more memory than there is.
        commands.clear();
        error = tr("命令列表文件中有无法读取的值，未导入！");
        return false;
    }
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
