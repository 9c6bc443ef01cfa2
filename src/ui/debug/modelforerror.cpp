#include "ui/debug/modelforerror.h"

#include "device/idevice.h"

ModelForError::ModelForError(QObject* parent) : IModelForDebug(parent) {
    setColumnCount(7);
}

void ModelForError::clearData() {
    setRowCount(0);
    m_rowNumber = 0;
}

void ModelForError::poll() {
    QList<CanFrame> frames;
    IDevice::takeErrorFrames(frames);
    if (frames.isEmpty()) return;
    appendFrames(frames, Qt::EditRole, false);
    emit updateShowData();
}

void ModelForError::timerEvent(QTimerEvent* /*event*/) {
    poll();
}
