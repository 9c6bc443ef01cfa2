#pragma once
// The CiA 402 power state machine driven by the controlword, with the state bits of the statusword.

#include <cstdint>

#include "simdrive/SimDrive.h"

namespace simdrive {

class Cia402StateMachine {
public:
    State state() const { return m_state; }

    // Applies a controlword. quickStopOption is 0x605A. Returns true when a fault reset was requested
    // (rising edge of bit 7 in the fault state); the caller clears the fault and calls faultReset().
    bool onControlword(uint16_t cw, int16_t quickStopOption);
    void faultReset() { m_state = State::SwitchOnDisabled; }

    // A fault was detected: fault reaction, then fault.
    void fault();
    // Called each period: finishes the fault reaction and the quick stop once the motor stands still.
    void step(bool standstill, int16_t quickStopOption);
    // After a reset node: power stage off.
    void reset() {
        m_state = State::SwitchOnDisabled;
        m_lastCw = 0;
    }

    // Bits 0-6 and 9 of the statusword for the present state (bit 4 voltage enabled, bit 9 remote).
    uint16_t statusBits() const;
    bool powerStageOn() const {
        return m_state == State::OperationEnabled || m_state == State::QuickStopActive ||
               m_state == State::FaultReactionActive;
    }

private:
    State m_state = State::SwitchOnDisabled;
    uint16_t m_lastCw = 0;
};

}  // namespace simdrive
