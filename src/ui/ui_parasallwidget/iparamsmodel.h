#pragma once

#include <QMap>
#include <QStandardItemModel>
#include <cstdint>

#include "device/dictindex.h"
#include "ui/ui_parasallwidget/paramsentry.h"

// The parameter table: one row per described sub-entry, in key order, 8 columns.
class IParamsModel : public QStandardItemModel {
    Q_OBJECT
public:
    enum Column {
        ColIndex = 0,
        ColSubIndex = 1,
        ColName = 2,
        ColValue = 3,
        ColNewValue = 4,
        ColDescription = 5,
        ColDefault1 = 6,
        ColDefault2 = 7,
        ColumnCount = 8
    };

    IParamsModel();

    // The row's key from column 0's user data; {0, 0} when it does not convert.
    DictIndex keyAt(int row) const;
    // The first row whose key equals key, or -1.
    int rowOf(const DictIndex& key) const;

    // Fills entries from EDS text through tk_eds: one entry per described sub-entry of a supported data
    // type (2..9). Returns the result of eds_initDLLFromBuffer (0 when the text was loaded). Objects that
    // cannot be fetched and unsupported types are reported in warning boxes and skipped.
    int loadEntries(const char* buffer, int32_t length);
    // Appends one row per entry, in key order (columns 0..2 filled, the others empty).
    void buildRows();

    // The data-type code of a cell's row, reached through any proxies; 0 when the cell is not in a
    // parameter table.
    static int dataTypeAt(const QModelIndex& index);

    static QString hexText(uint32_t value) { return QStringLiteral("0x") + QString::number(value, 16); }

    QMap<DictIndex, ParamsEntry> entries;
};
