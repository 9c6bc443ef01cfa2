#include "ui/debug/sdocommandlistreader.h"

#include <QSettings>

#include "manager/numberedgroups.h"
#include "manager/plaininifile.h"

bool SdoCommandListReader::read(QSettings& settings, QList<SDOData>& commands, QString& error) {
    return readPlainList(settings.fileName(), commands, tr("命令列表文件中有无法读取的值，未导入！"), error,
                         [&](const PlainIniFile& file) { return readList(file, commands, error); });
}

bool SdoCommandListReader::readList(const PlainIniFile& file, QList<SDOData>& commands, QString& error) {
    const qlonglong count = file.value(QStringLiteral("Info/SDO_CmdCount"), 0).toLongLong();
    if (count > kMaxCommands) {
        error = tr("命令列表声明了%1条命令，超过上限%2条，未导入！").arg(count).arg(kMaxCommands);
        return false;
    }
    for (int n : numberedGroups(file, QStringLiteral("Info"), QStringLiteral("CMD"), count)) {
        const QString group = QStringLiteral("Info/CMD%1/").arg(n);
        auto value = [&](const char* key, const QVariant& fallback) {
            return file.value(group + QLatin1String(key), fallback);
        };
        SDOData command;
        command.subIndex = value("SDO_SubIndex", 0).toUInt();
        command.index = value("SDO_Index", 0).toUInt();
        command.mode = static_cast<SDOData::SDOMode>(value("SDO_Mode", 1).toInt());
        command.type = static_cast<veltrona_DataType>(value("SDO_Type", 5).toInt());
        command.isHex = value("SDO_IsHex", false).toBool();
        command.writeValue = value("SDO_WriteValue", QString()).toString();
        command.remark = value("SDO_Remark", QString()).toString();
        commands.append(command);
    }
    return true;
}
