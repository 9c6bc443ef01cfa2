#include "ctlmode/src/mode/cyclicworker.h"

CyclicWorker::~CyclicWorker() {
    stop();
}

void CyclicWorker::start(int deviceIndex, int nodeId) {
    m_deviceIndex = deviceIndex;
    m_nodeId = nodeId;
    QThread::start(QThread::InheritPriority);
}

void CyclicWorker::stop() {
    quit();
    wait();
}
