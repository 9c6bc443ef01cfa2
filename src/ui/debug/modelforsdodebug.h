#pragma once

#include <QStandardItemModel>

#include "device/sdodata.h"
#include "manager/singleton.h"

// The process-wide SDO command list: one row per command (kind, data type, index, subindex, value,
// remark), loaded from <program dir>/DefaultSDOConfig.ini when first used, saved to and loaded from
// INI files the operator chooses. GUI thread only.
class ModelForSDODebug : public QStandardItemModel, public Singleton<ModelForSDODebug> {
    Q_OBJECT
    friend class Singleton<ModelForSDODebug>;

public:
    enum Column { ColMode = 0, ColType = 1, ColIndex = 2, ColSubIndex = 3, ColValue = 4, ColRemark = 5 };

    void addCommand(const SDOData& command);
    void insertCommand(int row, const SDOData& command);
    // Rewrites an existing row; rows outside the list are ignored.
    void updateCommand(int row, const SDOData& command);
    void removeCommand(int row);
    bool moveUp(int row);
    bool moveDown(int row);
    SDOData commandAt(int row) const;

    // Executes one command or every command in order on the current node; a command whose index,
    // subindex or value does not fit is refused (reported with its row name through the SDO manager's
    // error signal) and the run goes on with the next one.
    void sendCommand(int row);
    void sendAll();
    // The operator's name of a row in messages ("第1行" for row 0).
    static QString rowName(int row);

    // The command-list file: [Info] SDO_CmdCount and CMD<n>\SDO_* keys. The file names are only ever
    // opened as INI files. An export writes the file anew, never reading what it held before (false,
    // logged, and the file as it was when it cannot be written). An import replaces the list with the
    // commands the file holds; a file that declares more commands than a list may hold or holds a value
    // that cannot be read is refused (false, logged, the reason in `error`) and the list stays as it was.
    bool exportCommands(const QString& fileName);
    bool importCommands(const QString& fileName, QString* error = nullptr);

    // The value cell's text: "" for an empty value, else "(16)" or "(10)" and the value.
    static QString valueText(const SDOData& command);

private:
    ModelForSDODebug();
};
