#pragma once

#include <qcustomplot.h>

#include <QVector>

// The points sampled for one plotted object since the plot page last took them.
struct SampleBuffer {
    QVector<QCPGraphData> points;  // key: seconds of the sampling time base, value: the object's value
    int dataType = 0;              // veltrona_DataType code used for the local read
};
