#include "ui/debug/modelforlogging.h"

#include "device/idevice.h"

ModelForLogging::ModelForLogging(QObject* parent) : IModelForDebug(parent) {
    setColumnCount(7);
}

void ModelForLogging::clearData() {
    setRowCount(0);
    m_rowNumber = 0;
}

void ModelForLogging::poll() {
    QList<CanFrame> frames;
    IDevice::takeLogFrames(frames);
    if (frames.isEmpty()) return;
    appendFrames(frames, Qt::DisplayRole, true);
    if (rowCount() > MaxRows) removeRows(0, rowCount() - MaxRows);
    emit updateShowData();
}

void ModelForLogging::timerEvent(QTimerEvent* /*event*/) {
    poll();
}
