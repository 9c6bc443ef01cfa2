#include "ui/debug/modelforerror.h"

#include "device/idevice.h"

ModelForError::ModelForError(QObject* parent, int capacity) : IModelForDebug(false, parent, capacity) {}

void ModelForError::poll() {
    QList<CanFrame> frames;
    IDevice::takeErrorFrames(frames);
    appendFrames(frames);
}

void ModelForError::timerEvent(QTimerEvent* /*event*/) {
    poll();
}
