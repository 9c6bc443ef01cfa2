// Temporary placeholder until the drive core lands.
#include "simdrive/SimDrive.h"

namespace simdrive {

class DriveCore {};

const char* stateName(State) {
    return "";
}
SimDrive::SimDrive(std::shared_ptr<canbus::SimBus>, uint8_t, const Options&) {}
SimDrive::~SimDrive() = default;
uint8_t SimDrive::nodeId() const {
    return 0;
}
bool SimDrive::readObject(uint16_t, uint8_t, std::vector<uint8_t>&) const {
    return false;
}
bool SimDrive::writeObject(uint16_t, uint8_t, const std::vector<uint8_t>&) {
    return false;
}
bool SimDrive::readValue(uint16_t, uint8_t, int64_t&) const {
    return false;
}
bool SimDrive::writeValue(uint16_t, uint8_t, int64_t) {
    return false;
}
bool SimDrive::hasObject(uint16_t, uint8_t) const {
    return false;
}
void SimDrive::injectAbort(uint16_t, uint8_t, uint32_t) {}
void SimDrive::clearAbort(uint16_t, uint8_t) {}
void SimDrive::clearAllAborts() {}
void SimDrive::setSilent(bool) {}
bool SimDrive::silent() const {
    return false;
}
void SimDrive::enterFault(uint16_t) {}
std::vector<LoggedFrame> SimDrive::frameLog() const {
    return {};
}
void SimDrive::clearFrameLog() {}
NmtState SimDrive::nmtState() const {
    return NmtState::Initialising;
}
State SimDrive::state() const {
    return State::NotReadyToSwitchOn;
}
uint16_t SimDrive::statusword() const {
    return 0;
}
int8_t SimDrive::modeDisplay() const {
    return 0;
}
int32_t SimDrive::actualPosition() const {
    return 0;
}
int32_t SimDrive::actualVelocity() const {
    return 0;
}
int16_t SimDrive::actualTorque() const {
    return 0;
}
uint64_t SimDrive::missedSteps() const {
    return 0;
}
uint64_t SimDrive::steps() const {
    return 0;
}
void SimDrive::step() {}
void SimDrive::powerCycle() {}
std::vector<uint8_t> nodesOnBus(const std::shared_ptr<canbus::SimBus>&) {
    return {};
}

}  // namespace simdrive
