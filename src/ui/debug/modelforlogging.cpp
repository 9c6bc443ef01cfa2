#include "ui/debug/modelforlogging.h"

#include "device/idevice.h"

ModelForLogging::ModelForLogging(QObject* parent, int capacity) : IModelForDebug(true, parent, capacity) {}

void ModelForLogging::poll() {
    QList<CanFrame> frames;
    IDevice::takeLogFrames(frames);
    appendFrames(frames);
}

void ModelForLogging::timerEvent(QTimerEvent* /*event*/) {
    poll();
}
