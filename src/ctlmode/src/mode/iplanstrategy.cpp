#include "ctlmode/src/mode/iplanstrategy.h"

IPlanStrategy::IPlanStrategy(int type, Executor* executor, QObject* parent)
    : QThread(parent), m_executor(executor), m_type(type) {}

IPlanStrategy::~IPlanStrategy() {
    stop();
}

void IPlanStrategy::start(int deviceIndex, int nodeId) {
    m_deviceIndex = deviceIndex;
    m_nodeId = nodeId;
    QThread::start(QThread::InheritPriority);
}

bool IPlanStrategy::stop() {
    quit();
    return wait();
}
