#include "ui/debug/sdocommandlistreader.h"

#include "manager/numberedgroups.h"
#include "manager/plaininifile.h"

namespace {

// Whether `code` is one of the data-type codes of veltrona_DataType.
bool isDataTypeCode(int code) {
    switch (code) {
        case VELTRONA_BOOLEAN:
        case VELTRONA_INTEGER8:
        case VELTRONA_INTEGER16:
        case VELTRONA_INTEGER32:
        case VELTRONA_UNSIGNED8:
        case VELTRONA_UNSIGNED16:
        case VELTRONA_UNSIGNED32:
        case VELTRONA_REAL32:
        case VELTRONA_VISIBLE_STRING:
        case VELTRONA_OCTET_STRING:
        case VELTRONA_REAL64:
        case VELTRONA_INTEGER64:
        case VELTRONA_UNSIGNED64:
            return true;
        default:
            return false;
    }
}

}  // namespace

QString SdoCommandListReader::unreadableText() {
    return tr("命令列表文件中有无法读取的值，未导入！");
}

bool SdoCommandListReader::read(const QString& fileName, QList<SDOData>& commands, QString& error) {
    return readPlainList(fileName, commands, unreadableText(), error,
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
        const int mode = value("SDO_Mode", 1).toInt();
        const int type = value("SDO_Type", 5).toInt();
        if ((mode != SDOData::Read && mode != SDOData::Write) || !isDataTypeCode(type)) {
            commands.clear();
            error = unreadableText();
            return false;
        }
        SDOData command;
        command.subIndex = value("SDO_SubIndex", 0).toUInt();
        command.index = value("SDO_Index", 0).toUInt();
        command.mode = static_cast<SDOData::SDOMode>(mode);
        command.type = static_cast<veltrona_DataType>(type);
        command.isHex = value("SDO_IsHex", false).toBool();
        command.writeValue = value("SDO_WriteValue", QString()).toString();
        command.remark = value("SDO_Remark", QString()).toString();
        commands.append(command);
    }
    return true;
}
