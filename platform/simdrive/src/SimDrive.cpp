#include "simdrive/SimDrive.h"

#include <stdexcept>

#include "DriveCore.h"
#include "NodeRegistry.h"

namespace simdrive {

const char* stateName(State s) {
    switch (s) {
        case State::NotReadyToSwitchOn:
            return "not ready to switch on";
        case State::SwitchOnDisabled:
            return "switch on disabled";
        case State::ReadyToSwitchOn:
            return "ready to switch on";
        case State::SwitchedOn:
            return "switched on";
        case State::OperationEnabled:
            return "operation enabled";
        case State::QuickStopActive:
            return "quick stop active";
        case State::FaultReactionActive:
            return "fault reaction active";
        case State::Fault:
            return "fault";
    }
    return "?";
}

namespace {
uint8_t checkedNodeId(uint8_t nodeId) {
    if (nodeId < 1 || nodeId > 127) throw std::invalid_argument("simulated drive: node id must be 1..127");
    return nodeId;
}
}  // namespace

SimDrive::SimDrive(std::shared_ptr<canbus::SimBus> bus, uint8_t nodeId, const Options& options)
    : m_core(std::make_shared<DriveCore>(std::move(bus), checkedNodeId(nodeId), options)) {
    m_core->start();
}

SimDrive::~SimDrive() {
    m_core->shutdown();
}

uint8_t SimDrive::nodeId() const {
    return m_core->nodeId();
}
bool SimDrive::readObject(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) const {
    return m_core->readObject(index, sub, out);
}
bool SimDrive::writeObject(uint16_t index, uint8_t sub, const std::vector<uint8_t>& bytes) {
    return m_core->writeObject(index, sub, bytes);
}

bool SimDrive::readValue(uint16_t index, uint8_t sub, int64_t& value) const {
    std::vector<uint8_t> b;
    if (!m_core->readObject(index, sub, b) || b.empty() || b.size() > 4) return false;
    const uint8_t type = typeOf(index, sub);
    uint32_t u = 0;
    for (size_t i = 0; i < b.size(); ++i) u |= uint32_t(b[i]) << (8 * i);
    switch (type) {
        case kInteger8:
            value = int8_t(u);
            break;
        case kInteger16:
            value = int16_t(u);
            break;
        case kInteger32:
            value = int32_t(u);
            break;
        default:
            value = u;
            break;
    }
    return true;
}

bool SimDrive::writeValue(uint16_t index, uint8_t sub, int64_t value) {
    const size_t n = typeSize(typeOf(index, sub));
    if (n == 0 || n > 4) return false;
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(uint64_t(value) >> (8 * i));
    return m_core->writeObject(index, sub, b);
}

bool SimDrive::hasObject(uint16_t index, uint8_t sub) const {
    return m_core->hasObject(index, sub);
}
void SimDrive::injectAbort(uint16_t index, uint8_t sub, uint32_t abortCode) {
    m_core->injectAbort(index, sub, abortCode);
}
void SimDrive::clearAbort(uint16_t index, uint8_t sub) {
    m_core->clearAbort(index, sub);
}
void SimDrive::clearAllAborts() {
    m_core->clearAllAborts();
}
void SimDrive::setSilent(bool silent) {
    m_core->setSilent(silent);
}
bool SimDrive::silent() const {
    return m_core->silent();
}
void SimDrive::enterFault(uint16_t errorCode) {
    m_core->enterFault(errorCode);
}
std::vector<LoggedFrame> SimDrive::frameLog() const {
    return m_core->frameLog();
}
void SimDrive::clearFrameLog() {
    m_core->clearFrameLog();
}
NmtState SimDrive::nmtState() const {
    return m_core->nmtState();
}
State SimDrive::state() const {
    return m_core->state();
}
uint16_t SimDrive::statusword() const {
    return m_core->statusword();
}
int8_t SimDrive::modeDisplay() const {
    return m_core->modeDisplay();
}
int32_t SimDrive::actualPosition() const {
    return m_core->actualPosition();
}
int32_t SimDrive::actualVelocity() const {
    return m_core->actualVelocity();
}
int16_t SimDrive::actualTorque() const {
    return m_core->actualTorque();
}
uint64_t SimDrive::missedSteps() const {
    return m_core->missedSteps();
}
uint64_t SimDrive::steps() const {
    return m_core->steps();
}
void SimDrive::step(uint32_t periods) {
    m_core->step(periods);
}
void SimDrive::powerCycle() {
    m_core->powerCycle();
}

std::vector<uint8_t> nodesOnBus(const std::shared_ptr<canbus::SimBus>& bus) {
    return NodeRegistry::nodes(bus.get());
}

}  // namespace simdrive
