#include "ui/debug/modelforerror.h"

#include "device/idevice.h"

ModelForError::ModelForError(QObject* parent, int capacity)
    : IModelForDebug(&IDevice::takeErrorFrames, false, parent, capacity) {}
