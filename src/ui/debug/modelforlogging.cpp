#include "ui/debug/modelforlogging.h"

#include "device/idevice.h"

ModelForLogging::ModelForLogging(QObject* parent, int capacity)
    : IModelForDebug(&IDevice::takeLogFrames, true, parent, capacity) {}
