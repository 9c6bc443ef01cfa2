/*
 * Stores the planner's type and its executor, which it does not own.
 */
#include "ctlmode/src/mode/iplanstrategy.h"

IPlanStrategy::IPlanStrategy(int type, Executor* executor, QObject* parent)
    : CyclicWorker(parent), m_executor(executor), m_type(type) {}
