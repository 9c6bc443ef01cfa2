#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>

// One object mapped into a PDO.
struct PdoMapping {
    int index = 0;
    int subIndex = 0;
    int dataType = 0;  // veltrona_DataType code

    PdoMapping() = default;
    PdoMapping(int idx, int sub, int type) : index(idx), subIndex(sub), dataType(type) {}
    bool operator==(const PdoMapping& o) const {
        return index == o.index && subIndex == o.subIndex && dataType == o.dataType;
    }
};

// A PDO number (0..3: the drive's TPDO 1..4; the Master mode also records 4, its target objects) and its
// entries in mapping order.
struct PdoConfig {
    int pdoNumber = 0;
    QList<PdoMapping> entries;

    PdoConfig() = default;
    PdoConfig(int number, const QList<PdoMapping>& list) : pdoNumber(number), entries(list) {}
};

// PDO number -> the objects it carries.
using PdoMap = QMap<int, QList<PdoMapping>>;

Q_DECLARE_METATYPE(PdoMapping)
Q_DECLARE_METATYPE(PdoConfig)
