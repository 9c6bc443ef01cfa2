#pragma once
// The simulated drive behind SimDrive: the CANopen slave (NMT, SDO server, PDOs, guarding, heartbeat,
// EMCY), the CiA 402 state machine, the maker objects and the motor model, all driven by frames from the
// bus and by the motor thread. One lock guards the whole drive state; frames are sent after it is released.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Cia402StateMachine.h"
#include "MitCodec.h"
#include "MotionController.h"
#include "MotorModel.h"
#include "ObjectDictionary.h"
#include "PdoEngine.h"
#include "SdoServer.h"
#include "StepThread.h"
#include "simdrive/SimDrive.h"

namespace simdrive {

class DriveCore : public SdoServer::Handler {
public:
    DriveCore(std::shared_ptr<canbus::SimBus> bus, uint8_t nodeId, const Options& options);
    ~DriveCore() override;

    // Attaches to the bus, sends the boot-up frame and starts the motor thread.
    void start();
    // Detaches from the bus and stops the motor thread; safe to call more than once.
    void shutdown();

    uint8_t nodeId() const { return m_nodeId; }

    // Test hooks (SimDrive reads the status and actual values as objects).
    bool readObject(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) const;
    bool writeObject(uint16_t index, uint8_t sub, const std::vector<uint8_t>& bytes);
    bool hasObject(uint16_t index, uint8_t sub) const;
    void injectAbort(uint16_t index, uint8_t sub, uint32_t code);
    void clearAbort(uint16_t index, uint8_t sub);
    void clearAllAborts();
    void setSilent(bool silent) { m_silent = silent; }
    bool silent() const { return m_silent; }
    void enterFault(uint16_t errorCode);
    void sendEmcyNow(uint16_t errorCode);
    void setEmcyFlood(uint16_t errorCode, uint32_t perSecond);
    void delaySdoAnswers(uint16_t index, uint8_t sub, int ms);
    std::vector<LoggedFrame> frameLog() const;
    void clearFrameLog();
    NmtState nmtState() const;
    State state() const;
    uint64_t missedSteps() const;
    uint64_t steps() const { return m_steps.load(); }
    void step(uint32_t periods);
    void powerCycle();

    // SdoServer::Handler (called with m_lock held).
    uint32_t sdoRead(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) override;
    uint32_t sdoCheckSize(uint16_t index, uint8_t sub, size_t total, bool forWrite) override;
    uint32_t sdoWrite(uint16_t index, uint8_t sub, const uint8_t* data, size_t len) override;

private:
    void onFrame(const canbus::Frame& f);

    // Everything below runs with m_lock held; frames to send go to m_out.
    // A received frame, handed to the service it belongs to.
    void dispatch(const canbus::Frame& f);
    // One motor period: the services below in their order.
    void stepOnce();

    // NMT: boot-up, state commands, node guarding and heartbeat.
    void bootUp();
    void handleNmt(uint8_t command);
    void handleGuardingRequest();
    void stepHeartbeat();
    void stepLifeGuarding();
    // SDO server: requests and the time-out of a segmented transfer.
    void handleSdo(const canbus::Frame& f);
    void stepSdoTimeout();
    // Test hooks on the motor period: the delayed SDO answers that are due, the EMCY flood.
    void stepDelayedAnswers();
    void stepEmcyFlood(double dt);
    // PDOs: SYNC, received RPDOs, remote requests and the event-driven TPDOs.
    void handleSync(const canbus::Frame& f);
    void handleRpdo(const canbus::Frame& f);
    void handleTpdoRequest(uint32_t id);
    void applyRpdoValues(const std::vector<PdoEngine::MappedValue>& values);
    void stepEventTpdos();
    // Motion: the controller's inputs from the objects, the control loops with the motor model, the
    // thermal model, supervision and the angle learning step.
    MotionController::Inputs motionInputs() const;
    void stepMotion(const MotionController::Inputs& in, double dt);
    void stepTemperature(double dt);
    void supervise(const MotionController::Inputs& in);
    void stepCalibration();
    double ratedTorqueNm() const;

    void resetApplication();
    void handleExtendedMit(const canbus::Frame& f);
    uint32_t accessAbort(uint16_t index, uint8_t sub) const;
    // 0 when the drive accepts this value (its length already checked); `command` is set for the
    // objects that run a command instead of keeping the value.
    uint32_t validateWrite(OdEntry& e, const uint8_t* bytes, bool& command);
    uint32_t validatePdoWrite(OdEntry& e, uint32_t value);
    uint32_t writeEntry(OdEntry& e, const uint8_t* bytes, size_t len);
    void afterWrite(OdEntry& e);
    void runCommand(OdEntry& e, int64_t value);
    void finishWrites();
    void applyControlword(uint16_t cw);
    void onEnabled();
    void raiseFault(uint16_t code);
    void sendEmcy(uint16_t code);
    void updateActuals();
    void updateStatusword();
    void updateMitAnswer();
    MitRanges mitRanges() const;
    // Positions: the motor model counts from its own zero; the encoder (0x6063) counts from where it
    // started at power-on; the actual position (0x6064) adds the home offset.
    double modelCounts() const;
    double rawCounts() const;
    double userOffset() const;  // actual position = model counts + userOffset()
    // The raw position an IP or CSP set-point (user counts, 32 bit) names: the one nearest to where the
    // stream ends (its newest set-point, or the position held), so that a stream goes on across the wrap
    // of the 32-bit positions and a master that sends back the 0x6064 it read holds the drive where it is.
    double cyclicTarget(int64_t value) const;
    double interpolationPeriod() const;
    void send(const canbus::Frame& f) { m_out.push_back(f); }
    void sendAll(const std::vector<canbus::Frame>& frames);
    // Sends what the locked section queued (after the lock is released).
    void flush(std::vector<canbus::Frame>& frames);
    void logFrame(bool sent, const canbus::Frame& f);

    const uint8_t m_nodeId;
    const Options m_options;
    std::shared_ptr<canbus::SimBus> m_bus;
    std::atomic<canbus::SimBus::PortId> m_port{0};
    std::unique_ptr<StepThread> m_thread;
    std::atomic<bool> m_silent{false};
    std::atomic<uint64_t> m_steps{0};
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();

    mutable std::mutex m_lock;  // guards every member below up to m_logLock
    ObjectDictionary m_od;
    SdoServer m_sdo;
    PdoEngine m_pdo;
    Cia402StateMachine m_sm;
    MotorModel m_motor;
    MotionController m_ctrl;
    std::vector<canbus::Frame> m_out;
    std::map<uint32_t, uint32_t> m_aborts;  // (index << 8 | sub, or sub 0xFF for all) -> code
    NmtState m_nmt = NmtState::Initialising;
    uint64_t m_nowUs = 0;  // simulated time
    uint64_t m_nextHeartbeatUs = 0;
    uint8_t m_guardToggle = 0;
    bool m_guarding = false;
    uint64_t m_lastGuardUs = 0;
    uint16_t m_lastCw = 0;
    bool m_ppAck = false;
    bool m_mitDirty = false;
    MitSetpoint m_mit;
    double m_rawBase = 0.0;  // counts subtracted from the motor position (single-turn encoder at power-on)
    double m_temperature = 25.0;
    bool m_restorePending = false;
    bool m_writeEnabled = false;
    uint64_t m_calibrationDoneUs = 0;  // 0: no learning step running
    uint64_t m_faultReactionSinceUs = 0;
    bool m_torqueLimited = false;
    uint64_t m_stallSinceUs = 0;
    // Test hooks.
    std::map<uint32_t, int> m_sdoDelays;                       // (index << 8 | sub, or sub 0xFF) -> ms
    std::deque<std::pair<uint64_t, canbus::Frame>> m_delayed;  // SDO answers by due time (m_nowUs)
    uint16_t m_floodCode = 0;
    uint32_t m_floodPerSecond = 0;
    double m_floodDue = 0.0;  // frames of the flood owed so far

    mutable std::mutex m_logLock;  // guards m_log
    std::deque<LoggedFrame> m_log;
};

}  // namespace simdrive
