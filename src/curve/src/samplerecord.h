#pragma once

#include <QMap>

#include "device/dictindex.h"

// One sampling pass as it is recorded: the objects a PDO refreshed in that pass (may be none) and the
// pass's time in seconds of the sampling time base.
struct SampleRecord {
    QMap<DictIndex, double> values;
    double time = 0.0;
};
