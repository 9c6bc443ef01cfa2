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

// The value of object index sub 0 (0 when it cannot be read).
template <typename T>
T valueOf(const SimDrive& drive, uint16_t index) {
    int64_t v = 0;
    drive.readValue(index, 0, v);
    return static_cast<T>(v);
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
void SimDrive::sendEmcy(uint16_t errorCode) {
    m_core->sendEmcyNow(errorCode);
}
void SimDrive::setEmcyFlood(uint16_t errorCode, uint32_t perSecond) {
    m_core->setEmcyFlood(errorCode, perSecond);
}
void SimDrive::delaySdoAnswers(uint16_t index, uint8_t sub, int ms) {
    m_core->delaySdoAnswers(index, sub, ms);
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
    return valueOf<uint16_t>(*this, 0x6041);
}
int8_t SimDrive::modeDisplay() const {
    return valueOf<int8_t>(*this, 0x6061);
}
int32_t SimDrive::actualPosition() const {
    return valueOf<int32_t>(*this, 0x6064);
}
int32_t SimDrive::actualVelocity() const {
    return valueOf<int32_t>(*this, 0x606C);
}
int16_t SimDrive::actualTorque() const {
    return valueOf<int16_t>(*this, 0x6077);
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
