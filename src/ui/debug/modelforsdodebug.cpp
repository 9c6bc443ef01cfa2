#include "ui/debug/modelforsdodebug.h"

#include <QSettings>

#include "device/isdoreadwrite.h"
#include "manager/apppaths.h"
#include "manager/controlmanager.h"
#include "tk_log/LOG_Helper.h"
#include "ui/debug/sdocommandlistreader.h"
#include "ui/debug/sdometatypes.h"
#include "ui/export/freshinifile.h"

ModelForSDODebug::ModelForSDODebug() : QStandardItemModel(nullptr) {
    SdoMetaTypes::registerAll();
    setColumnCount(6);
    setHorizontalHeaderLabels(
        {tr("读/写"), tr("数据类型"), tr("索引"), tr("子索引"), tr("写入值"), tr("备注")});
    importCommands(AppPaths::programDir() + QStringLiteral("/DefaultSDOConfig.ini"));
}

QString ModelForSDODebug::valueText(const SDOData& command) {
    if (command.writeValue.isEmpty()) return QString();
    return (command.isHex ? QStringLiteral("(16)") : QStringLiteral("(10)")) + command.writeValue;
}

void ModelForSDODebug::addCommand(const SDOData& command) {
    insertCommand(rowCount(), command);
}

void ModelForSDODebug::insertCommand(int row, const SDOData& command) {
    if (row < 0 || row > rowCount()) return;
    QList<QStandardItem*> items;
    for (int c = 0; c < 6; ++c) items.append(new QStandardItem());
    insertRow(row, items);
    updateCommand(row, command);
}

void ModelForSDODebug::updateCommand(int row, const SDOData& command) {
    if (row < 0 || row >= rowCount()) return;
    auto cell = [this, row](int column) {
        QStandardItem* it = item(row, column);
        if (!it) {
            it = new QStandardItem();
            setItem(row, column, it);
        }
        return it;
    };
    cell(ColMode)->setData(QVariant::fromValue<SDOData::SDOMode>(command.mode), Qt::EditRole);
    cell(ColType)->setData(QVariant::fromValue<veltrona_DataType>(command.type), Qt::EditRole);
    cell(ColIndex)->setData(uint(command.index), Qt::EditRole);
    cell(ColSubIndex)->setData(uint(command.subIndex), Qt::EditRole);
    QStandardItem* value = cell(ColValue);
    value->setData(valueText(command), Qt::DisplayRole);
    value->setData(command.isHex, Qt::UserRole);
    value->setData(command.writeValue, Qt::UserRole + 1);
    cell(ColRemark)->setData(command.remark, Qt::EditRole);
}

void ModelForSDODebug::removeCommand(int row) {
    if (row < 0 || row >= rowCount()) return;
    removeRow(row);
}

bool ModelForSDODebug::moveUp(int row) {
    if (row <= 0 || row >= rowCount()) return false;
    insertRow(row - 1, takeRow(row));
    return true;
}

bool ModelForSDODebug::moveDown(int row) {
    if (row < 0 || row >= rowCount() - 1) return false;
    insertRow(row + 1, takeRow(row));
    return true;
}

SDOData ModelForSDODebug::commandAt(int row) const {
    SDOData command;
    if (row < 0 || row >= rowCount()) return command;
    auto data = [this, row](int column, int role) {
        const QStandardItem* it = item(row, column);
        return it ? it->data(role) : QVariant();
    };
    command.index = data(ColIndex, Qt::EditRole).toUInt();
    command.subIndex = data(ColSubIndex, Qt::EditRole).toUInt();
    command.mode = SdoMetaTypes::fromVariant<SDOData::SDOMode>(data(ColMode, Qt::EditRole));
    command.type = SdoMetaTypes::fromVariant<veltrona_DataType>(data(ColType, Qt::EditRole));
    command.isHex = data(ColValue, Qt::UserRole).toBool();
    command.writeValue = data(ColValue, Qt::UserRole + 1).toString();
    command.remark = data(ColRemark, Qt::EditRole).toString();
    return command;
}

QString ModelForSDODebug::rowName(int row) {
    return tr("第%1行").arg(row + 1);
}

void ModelForSDODebug::sendCommand(int row) {
    if (row < 0 || row >= rowCount()) return;
    if (ISDOReadWrite* sdo = ControlManager::instance().sdoReadWrite())
        sdo->sendSdo(commandAt(row), rowName(row));
}

void ModelForSDODebug::sendAll() {
    ISDOReadWrite* sdo = ControlManager::instance().sdoReadWrite();
    if (!sdo) return;
    for (int row = 0; row < rowCount(); ++row) sdo->sendSdo(commandAt(row), rowName(row));
}

bool ModelForSDODebug::exportCommands(const QString& fileName) {
    const bool written = FreshIniFile::write(fileName, [this](QSettings& settings) {
        settings.beginGroup(QStringLiteral("Info"));
        settings.setValue(QStringLiteral("SDO_CmdCount"), rowCount());
        for (int row = 0; row < rowCount(); ++row) {
            const SDOData command = commandAt(row);
            settings.beginGroup(QStringLiteral("CMD%1").arg(row));
            settings.setValue(QStringLiteral("SDO_Mode"), int(command.mode));
            settings.setValue(QStringLiteral("SDO_Type"), int(command.type));
            settings.setValue(QStringLiteral("SDO_Index"), uint(command.index));
            settings.setValue(QStringLiteral("SDO_SubIndex"), uint(command.subIndex));
            settings.setValue(QStringLiteral("SDO_IsHex"), command.isHex);
            settings.setValue(QStringLiteral("SDO_WriteValue"), command.writeValue);
            settings.setValue(QStringLiteral("SDO_Remark"), command.remark);
            settings.endGroup();
        }
    });
    if (!written)
        LOG_Helper("veltrona", 3, __FILE__, __LINE__).getSS()
            << "SDO command list not exported: " << fileName.toStdString() << " cannot be written";
    return written;
}

bool ModelForSDODebug::importCommands(const QString& fileName, QString* error) {
    QList<SDOData> commands;
    QString refusal;
    if (!SdoCommandListReader::read(fileName, commands, refusal)) {
        LOG_Helper("veltrona", 3, __FILE__, __LINE__).getSS()
            << "SDO command list " << fileName.toStdString() << " not imported: " << refusal.toStdString();
        if (error) *error = refusal;
        return false;
    }
    setRowCount(0);
    for (int i = 0; i < commands.size(); ++i) insertCommand(i, commands.at(i));
    return true;
}
