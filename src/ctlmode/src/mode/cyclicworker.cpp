#include "ctlmode/src/mode/cyclicworker.h"

CyclicWorker::~CyclicWorker() {
    stop();
}

void CyclicWorker::start(int deviceIndex, int nodeId, QThread::Priority priority) {
    m_deviceIndex = deviceIndex;
    m_nodeId = nodeId;
    QThread::start(priority);
}

bool CyclicWorker::stop() {
    quit();
    return wait();
}
