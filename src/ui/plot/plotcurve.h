#pragma once

#include <qcustomplot.h>

#include <QSharedPointer>

// One plotted object on the page: its graph's data, the points collected while the display is paused,
// and the data type it is sampled with.
struct PlotCurve {
    QSharedPointer<QCPGraphDataContainer> pending;
    QSharedPointer<QCPGraphDataContainer> data;
    int dataType = 0;  // veltrona_DataType code
};
