#pragma once
// A simulated CiA 402 servo drive: a CANopen slave attached to an in-process SimBus.
//
// The drive sees only frames: an SDO server, NMT with boot-up, node guarding and heartbeat, four RPDOs
// and four TPDOs, the CiA 402 state machine with the modes PP, PV, PT, IP, CSP, CSV, CST and the maker's
// MIT mode (11), and a motor model stepped on its own thread on absolute 1 ms deadlines.
//
// Constructing a drive starts it fully: it attaches to the bus, sends its boot-up frame and starts the
// motor thread. The destructor detaches from the bus and stops the thread; it is safe at any time.
//
// Settings: every object keeps its value across NMT reset node and reset communication (like a drive
// whose parameters live in RAM that a reset does not clear), so a PDO mapping made before a reset node is
// still in place after it. Reset node switches the power stage off (switch on disabled) and clears a
// fault. 0x1010 sub 1 ("save", also the byte-reversed "evas" of the VZ firmware) keeps the present values
// for the next power cycle; 0x1011 sub 1 ("load") brings back the defaults at the next reset or power
// cycle. powerCycle() loads the kept values.
//
// The test hooks below read and change the drive's state directly; everything else goes over the bus.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "canbus/Frame.h"
#include "canbus/SimBus.h"
#include "simdrive/ObjectTable.h"

namespace simdrive {

class DriveCore;

struct Options {
    // Motor model, at the output shaft of the joint. Torque, speed and profile limits are the drive's
    // objects (0x6072, 0x6076, 0x6080, 0x607F), not options.
    uint32_t countsPerTurn = 131072;  // encoder counts per output turn (17 bit)
    double inertia = 0.005;           // kg m^2
    double viscousFriction = 0.02;    // N m per rad/s
    double coulombFriction = 0.1;     // N m
    // Period of the motor thread, microseconds (1000 = 1 kHz).
    uint32_t stepPeriodUs = 1000;
    // false: no motor thread; the caller steps the drive with step() (deterministic tests, benchmarks).
    bool realTime = true;
    // Keep this many frames in the frame log (0: no log).
    size_t frameLogCapacity = 4096;
};

// The CiA 402 states as the statusword shows them.
enum class State : uint8_t {
    NotReadyToSwitchOn,
    SwitchOnDisabled,
    ReadyToSwitchOn,
    SwitchedOn,
    OperationEnabled,
    QuickStopActive,
    FaultReactionActive,
    Fault,
};
const char* stateName(State s);

// NMT states; the values are those of the heartbeat / guarding answer.
enum class NmtState : uint8_t {
    Initialising = 0x00,
    Stopped = 0x04,
    Operational = 0x05,
    PreOperational = 0x7F
};

struct LoggedFrame {
    bool sent = false;    // true: sent by the drive, false: received from the bus
    uint64_t timeUs = 0;  // microseconds since the drive started
    canbus::Frame frame;
};

class SimDrive {
public:
    // Throws std::invalid_argument for a node id outside 1..127.
    SimDrive(std::shared_ptr<canbus::SimBus> bus, uint8_t nodeId, const Options& options = {});
    ~SimDrive();
    SimDrive(const SimDrive&) = delete;
    SimDrive& operator=(const SimDrive&) = delete;

    uint8_t nodeId() const;

    // ---- test hooks ----
    // Object values in little-endian bytes, as on the bus. Reads/writes bypass access rights and ranges
    // but keep the entry's size; false for an unknown entry or a wrong size.
    bool readObject(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) const;
    bool writeObject(uint16_t index, uint8_t sub, const std::vector<uint8_t>& bytes);
    // Typed shortcuts (the value is truncated/extended to the entry's size; false for an unknown entry).
    bool readValue(uint16_t index, uint8_t sub, int64_t& value) const;
    bool writeValue(uint16_t index, uint8_t sub, int64_t value);
    // True when the entry exists in the dictionary.
    bool hasObject(uint16_t index, uint8_t sub) const;

    // Every SDO access to this object (any subindex when sub is 0xFF) is answered with this abort code.
    void injectAbort(uint16_t index, uint8_t sub, uint32_t abortCode);
    void clearAbort(uint16_t index, uint8_t sub);
    void clearAllAborts();

    // A silent drive neither answers nor sends anything (as if unplugged); speaking again resumes
    // without a boot-up.
    void setSilent(bool silent);
    bool silent() const;

    // Enters the fault state with this error code (0x603F), as a drive detecting a fault would.
    void enterFault(uint16_t errorCode);
    // Sends one emergency frame with this error code and the present error register, as a drive telling
    // a warning (or a follow-on of a fault) would; the state and 0x603F stay as they are.
    void sendEmcy(uint16_t errorCode);
    // Sends such frames at `perSecond` (spread over the motor periods) until called with 0.
    void setEmcyFlood(uint16_t errorCode, uint32_t perSecond);
    // The answer to an SDO request that names this object (any subindex when sub is 0xFF) goes out `ms`
    // milliseconds of drive time late; ms < 0: never; 0: at once again. The request itself takes effect at
    // once (an upload answers the value of that moment).
    void delaySdoAnswers(uint16_t index, uint8_t sub, int ms);

    // The last frames received and sent (oldest first); clearFrameLog() empties it.
    std::vector<LoggedFrame> frameLog() const;
    void clearFrameLog();

    NmtState nmtState() const;
    State state() const;
    uint16_t statusword() const;
    int8_t modeDisplay() const;

    // Actual values in drive units: counts, counts/s, per mille of rated torque.
    int32_t actualPosition() const;
    int32_t actualVelocity() const;
    int16_t actualTorque() const;

    // Steps of the motor thread that started late by more than one period.
    uint64_t missedSteps() const;
    uint64_t steps() const;

    // Advances the drive by `periods` motor periods (for Options::realTime = false; harmless otherwise).
    void step(uint32_t periods = 1);

    // Switches the drive off and on: every object takes its stored value (0x1010) or default, the
    // single-turn encoder starts within one turn, and the boot-up frame is sent.
    void powerCycle();

private:
    std::shared_ptr<DriveCore> m_core;
};

// The node ids of the simulated drives attached to this bus (ascending).
std::vector<uint8_t> nodesOnBus(const std::shared_ptr<canbus::SimBus>& bus);

}  // namespace simdrive
