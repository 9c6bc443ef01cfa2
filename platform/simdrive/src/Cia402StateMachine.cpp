/*
 * Decodes each controlword by masking only the bits that a command examines, and moves the CiA 402
 * power state machine by one transition per controlword. onControlword handles the commanded
 * transitions; in Fault it only reports a fault-reset edge, and the owner then calls faultReset.
 * fault() and the periodic step() handle the transitions the drive takes by itself: a fault
 * reaction ends in Fault, and a quick stop ends in Switch On Disabled once the motor stands still.
 * statusBits maps each state to its statusword bits.
 */
#include "Cia402StateMachine.h"

namespace simdrive {

namespace {
// Bit 7 (fault reset) is in the mask of every command except disable voltage, so these commands do
// not match while a reset is requested. For shutdown, bits 1 and 2 must be set and bit 0 clear:
// 0x06 and 0x0E both match, because bit 3 is outside the mask.
bool isShutdown(uint16_t cw) {
    return (cw & 0x87) == 0x06;
}
bool isSwitchOn(uint16_t cw) {
    return (cw & 0x8F) == 0x07;
}
bool isEnable(uint16_t cw) {
    return (cw & 0x8F) == 0x0F;
}
bool isDisableVoltage(uint16_t cw) {
    // Disable voltage needs only bit 1 clear, so 0x00, 0x0D and 0x80 all match; quick stop needs
    // bit 1 set, so the two never match the same word.
    return (cw & 0x82) == 0x00;
}
bool isQuickStop(uint16_t cw) {
    return (cw & 0x86) == 0x02;
}
}  // namespace

bool Cia402StateMachine::onControlword(uint16_t cw, int16_t quickStopOption) {
    // Fault reset acts only on the rising edge of bit 7. m_lastCw is updated for every controlword
    // in every state, so holding 0x80 does not repeat the reset.
    const bool resetEdge = (cw & 0x80) && !(m_lastCw & 0x80);
    m_lastCw = cw;
    switch (m_state) {
        case State::NotReadyToSwitchOn:
            break;
        case State::SwitchOnDisabled:
            if (isShutdown(cw)) m_state = State::ReadyToSwitchOn;
            break;
        case State::ReadyToSwitchOn:
            // Switch on (0x07) and enable (0x0F) differ only in bit 3, so from Ready To Switch On
            // an enable command goes straight to Operation Enabled.
            if (isSwitchOn(cw))
                m_state = State::SwitchedOn;
            else if (isEnable(cw))
                m_state = State::OperationEnabled;
            else if (isDisableVoltage(cw) || isQuickStop(cw))
                m_state = State::SwitchOnDisabled;
            break;
        case State::SwitchedOn:
            if (isEnable(cw))
                m_state = State::OperationEnabled;
            else if (isShutdown(cw))
                m_state = State::ReadyToSwitchOn;
            else if (isDisableVoltage(cw) || isQuickStop(cw))
                m_state = State::SwitchOnDisabled;
            break;
        case State::OperationEnabled:
            if (isSwitchOn(cw))
                m_state = State::SwitchedOn;
            else if (isShutdown(cw))
                m_state = State::ReadyToSwitchOn;
            else if (isDisableVoltage(cw))
                m_state = State::SwitchOnDisabled;
            else if (isQuickStop(cw))
                m_state = quickStopOption == 0 ? State::SwitchOnDisabled : State::QuickStopActive;
            break;
        case State::QuickStopActive:
            if (isDisableVoltage(cw))
                m_state = State::SwitchOnDisabled;
            else if (isEnable(cw) && quickStopOption >= 5)
                m_state = State::OperationEnabled;
            break;
        case State::FaultReactionActive:
            break;
        case State::Fault:
            // Fault is left only through faultReset(), which the owner calls after it has cleared
            // the error objects; the reset edge is the only thing returned.
            return resetEdge;
    }
    return false;
}

void Cia402StateMachine::fault() {
    if (m_state == State::Fault || m_state == State::FaultReactionActive) return;
    // With the power stage on, the drive first reacts in FaultReactionActive and step() ends the
    // reaction; with the power stage off there is nothing to stop, so the state goes to Fault at
    // once.
    m_state = powerStageOn() ? State::FaultReactionActive : State::Fault;
}

void Cia402StateMachine::step(bool standstill, int16_t quickStopOption) {
    // Both automatic transitions wait for the standstill flag; the caller decides what counts as
    // standstill.
    if (m_state == State::FaultReactionActive && standstill) m_state = State::Fault;
    if (m_state == State::QuickStopActive && standstill && quickStopOption < 5)
        m_state = State::SwitchOnDisabled;
}

uint16_t Cia402StateMachine::statusBits() const {
    // Bit 9 is set in every state except Not Ready To Switch On. Bit 4 is set from Ready To Switch
    // On onwards, except in Fault. Quick Stop Active shows bit 5 clear, which is how the
    // statusword marks an active quick stop.
    constexpr uint16_t kRemote = 0x0200;
    constexpr uint16_t kVoltage = 0x0010;
    switch (m_state) {
        case State::NotReadyToSwitchOn:
            return 0x0000;
        case State::SwitchOnDisabled:
            return 0x0040 | kRemote;
        case State::ReadyToSwitchOn:
            return 0x0021 | kVoltage | kRemote;
        case State::SwitchedOn:
            return 0x0023 | kVoltage | kRemote;
        case State::OperationEnabled:
            return 0x0027 | kVoltage | kRemote;
        case State::QuickStopActive:
            return 0x0007 | kVoltage | kRemote;
        case State::FaultReactionActive:
            return 0x000F | kVoltage | kRemote;
        case State::Fault:
            return 0x0008 | kRemote;
    }
    return 0;
}

}  // namespace simdrive
