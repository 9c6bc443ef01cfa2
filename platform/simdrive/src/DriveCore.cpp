/*
 * Runs one simulated drive. Bus frames and motor periods both enter under m_lock; they change the
 * object dictionary, the NMT and CiA 402 state and the motor model, and they queue outgoing frames
 * in m_out. Each entry point swaps m_out out while locked and hands it to flush() after unlocking,
 * so the bus is never called while m_lock is held. An SDO write passes the generic check, then
 * validateWrite, then either runCommand or setBytes with afterWrite, and finishWrites decodes any
 * MIT command once. stepOnce advances the model, supervision, status and timed services in a fixed
 * order.
 */
#include "DriveCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "NodeRegistry.h"
#include "ObjectIndex.h"
#include "canbus/Sdo.h"

namespace simdrive {

using namespace canbus::sdo;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Each motor period is integrated in four substeps: at the default 1000 µs period, the controller
// and motor step 250 µs at a time.
constexpr int kSubsteps = 4;

// raiseFault derives error register bits from the upper byte or nibble of these codes, so their
// values decide which register bits a fault shows.
constexpr uint16_t kErrFollowing = 0x8611;
constexpr uint16_t kErrOverTemp = 0x4210;
constexpr uint16_t kErrOverSpeed = 0x7310;
constexpr uint16_t kErrLifeGuard = 0x8130;
constexpr uint16_t kErrStall = 0x7121;
constexpr uint16_t kErrPdoLength = 0x8210;

constexpr uint32_t kCobIdInvalid = 0x80000000u;  // bit 31 of a COB-ID: the object does not exist

// The CAN identifiers CiA 301 restricts (NMT, the default SDO and NMT error control identifiers, LSS and
// reserved ranges): no configurable object (PDO, EMCY) may use them.
bool isRestrictedCanId(uint32_t id) {
    // For example, 0x181 passes, while 0x180, 0x000 and every identifier from 0x701 to 0x7FF are
    // refused.
    return id <= 0x07F || (id >= 0x101 && id <= 0x180) || (id >= 0x581 && id <= 0x5FF) ||
           (id >= 0x601 && id <= 0x67F) || (id >= 0x6E0 && id <= 0x6FF) || id >= 0x701;
}

// A new COB-ID of a PDO or the EMCY object: an 11-bit identifier that is not restricted, changed only
// while the object does not exist (or in the same write that takes it out of existence).
uint32_t validateCobId(uint32_t current, uint32_t value) {
    // A set bit 29 is refused before the identifier is looked at, whatever the low bits hold.
    if (value & 0x20000000) return kAbortRange;  // 29-bit identifiers are not supported
    const uint32_t id = value & 0x7FF;
    if (isRestrictedCanId(id)) return kAbortRange;
    // Changing the identifier of an existing object takes two writes: first set bit 31, then write
    // the new identifier. A write that keeps the identifier, or that sets bit 31 in the same
    // write, passes.
    if (!(current & kCobIdInvalid) && !(value & kCobIdInvalid) && (current & 0x7FF) != id) return kAbortRange;
    return 0;
}

uint32_t abortKey(uint16_t index, uint8_t sub) {
    // The index goes in bits 8-23 and the subindex in bits 0-7, so 0x6040 sub 0 gives 0x604000.
    // Sub 0xFF serves as the every-subindex key of the abort and delay maps.
    return (uint32_t(index) << 8) | sub;
}

// Rounds to the nearest count and wraps into 32 bits like a hardware counter. For example,
// 4294967296.4 rounds to 4294967296, which fmod turns into 0. For -1.0, fmod gives -1, which
// becomes 0xFFFFFFFF as uint32 and -1 as int32.
int32_t wrap32(double counts) {
    const double r = std::floor(counts + 0.5);
    return int32_t(uint32_t(int64_t(std::fmod(r, 4294967296.0))));
}

// Each PDO kind occupies kPdoCount consecutive indices starting at its base.
bool isPdoComm(uint16_t index) {
    return (index >= obj::kRpdoComm && index < obj::kRpdoComm + obj::kPdoCount) ||
           (index >= obj::kTpdoComm && index < obj::kTpdoComm + obj::kPdoCount);
}
bool isPdoMap(uint16_t index) {
    return (index >= obj::kRpdoMapping && index < obj::kRpdoMapping + obj::kPdoCount) ||
           (index >= obj::kTpdoMapping && index < obj::kTpdoMapping + obj::kPdoCount);
}

}  // namespace

DriveCore::DriveCore(std::shared_ptr<canbus::SimBus> bus, uint8_t nodeId, const Options& options)
    : m_nodeId(nodeId),
      m_options(options),
      m_bus(std::move(bus)),
      m_od(nodeId),
      m_pdo(m_od),
      m_motor(MotorParams{options.inertia, options.viscousFriction, options.coulombFriction, 3e-4}),
      m_ctrl(m_motor.params(), options.countsPerTurn) {
    // The gear ratio's shaft revolutions carry the counts of one output turn.
    if (OdEntry* e = m_od.find(obj::kGearRatio, 2)) {
        // Sub 2 of the gear ratio gets countsPerTurn as its present, default and stored value, so
        // neither a restore nor a power cycle brings back the dictionary's built-in value.
        ObjectDictionary::setInt(*e, options.countsPerTurn);
        std::memcpy(e->def, e->data, 4);
        std::memcpy(e->stored, e->data, 4);
    }
    // The actual values, the statusword and the MIT answer are filled in before start(), so a read
    // before the first step already sees consistent values.
    updateActuals();
    updateStatusword();
    updateMitAnswer();  // answers where the joint is from the start, not from its first step
}

DriveCore::~DriveCore() {
    shutdown();
}

void DriveCore::start() {
    // Without a bus, start() attaches nothing, sends no boot-up frame and starts no thread.
    if (!m_bus) return;
    m_port =
        m_bus->attach("simdrive-" + std::to_string(m_nodeId), [this](const canbus::Frame& f) { onFrame(f); });
    NodeRegistry::add(m_bus.get(), m_nodeId);
    std::vector<canbus::Frame> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The port is attached first so that flush() has somewhere to send the boot-up frame,
        // which is queued under m_lock and sent after unlocking.
        bootUp();
        out.swap(m_out);
    }
    flush(out);
    // With realTime off, no thread exists and drive time advances only through step().
    if (m_options.realTime)
        m_thread = std::make_unique<StepThread>(m_options.stepPeriodUs, [this](uint32_t n) { step(n); });
}

void DriveCore::shutdown() {
    // The motor thread first, so that nothing sends once the port is gone.
    if (m_thread) {
        m_thread->stop();
        m_thread.reset();
    }
    // exchange makes shutdown idempotent: the destructor after an explicit shutdown finds port 0
    // and detaches nothing, and a concurrent flush() sees port 0 and sends nothing.
    const canbus::SimBus::PortId port = m_port.exchange(0);
    if (m_bus && port) {
        m_bus->detach(port);
        NodeRegistry::remove(m_bus.get(), m_nodeId);
    }
}

// ---------------------------------------------------------------- frames

void DriveCore::logFrame(bool sent, const canbus::Frame& f) {
    // Capacity 0 turns logging off; otherwise the oldest entries are dropped so that at most
    // frameLogCapacity remain. The time stamp comes from steady_clock since m_started, not from
    // the drive time m_nowUs.
    if (!m_options.frameLogCapacity) return;
    LoggedFrame l;
    l.sent = sent;
    l.timeUs = uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_started)
            .count());
    l.frame = f;
    std::lock_guard<std::mutex> g(m_logLock);
    m_log.push_back(l);
    while (m_log.size() > m_options.frameLogCapacity) m_log.pop_front();
}

void DriveCore::flush(std::vector<canbus::Frame>& frames) {
    const canbus::SimBus::PortId port = m_port.load();
    // Frames queued while the drive is silent are dropped here, not sent later.
    if (m_silent || !m_bus || !port) return;
    for (const auto& f : frames) {
        logFrame(true, f);
        m_bus->send(port, f);
    }
}

void DriveCore::onFrame(const canbus::Frame& f) {
    // A silent drive neither logs nor processes received frames, so its state does not change
    // while it is unplugged.
    if (m_silent) return;
    logFrame(false, f);
    std::vector<canbus::Frame> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        dispatch(f);
        out.swap(m_out);
    }
    flush(out);
}

void DriveCore::dispatch(const canbus::Frame& f) {
    const uint32_t id = f.id;
    // Extended frames go only to the MIT protocol. NMT and guarding requests are handled in every
    // NMT state, SDO in pre-operational and operational, and SYNC and PDOs only in operational.
    if (f.extended) {
        handleExtendedMit(f);
    } else if (id == 0 && !f.rtr) {
        // Byte 0 is the command and byte 1 the node; node 0 addresses every node. A frame shorter
        // than 2 bytes is ignored.
        if (f.dlc >= 2 && (f.data[1] == 0 || f.data[1] == m_nodeId)) handleNmt(f.data[0]);
    } else if (id == 0x700u + m_nodeId && f.rtr) {
        handleGuardingRequest();
    } else if (m_nmt == NmtState::PreOperational || m_nmt == NmtState::Operational) {
        if (id == 0x600u + m_nodeId && !f.rtr) {
            handleSdo(f);
        } else if (m_nmt == NmtState::Operational) {
            // The SYNC identifier is read on every frame, so a new SYNC COB-ID takes effect at
            // once. Any other remote frame is treated as a TPDO request and any other data frame
            // as a possible RPDO.
            const uint32_t syncId = uint32_t(m_od.get(obj::kSyncCobId, 0)) & 0x7FF;
            if (id == syncId && !f.rtr)
                handleSync(f);
            else if (f.rtr)
                handleTpdoRequest(id);
            else
                handleRpdo(f);
        }
    }
}

void DriveCore::sendAll(const std::vector<canbus::Frame>& frames) {
    // Only queues the frames; they leave when the calling entry point flushes m_out.
    m_out.insert(m_out.end(), frames.begin(), frames.end());
}

// ---------------------------------------------------------------- SDO and PDO services

void DriveCore::handleSdo(const canbus::Frame& f) {
    uint8_t resp[8];
    if (m_sdo.onRequest(f.data, f.dlc, m_nowUs, *this, resp)) {
        const canbus::Frame answer = canbus::Frame::make(0x580u + m_nodeId, resp, 8);
        // A test may hold back the answers to the initiating requests (download 1, upload 2) of an object.
        const uint8_t ccs = f.data[0] >> 5;
        int delayMs = 0;
        // Only initiating requests carry index and subindex, so segment answers are never held
        // back. An entry for the exact subindex wins over the 0xFF entry.
        if (!m_sdoDelays.empty() && f.dlc >= 4 && (ccs == 1 || ccs == 2)) {
            const uint16_t index = uint16_t(f.data[1] | f.data[2] << 8);
            auto it = m_sdoDelays.find(abortKey(index, f.data[3]));
            if (it == m_sdoDelays.end()) it = m_sdoDelays.find(abortKey(index, 0xFF));
            if (it != m_sdoDelays.end()) delayMs = it->second;
        }
        // Delay 0 sends at once, a positive delay queues the answer with its due time in drive
        // time, and a negative delay drops the answer. In every case the request has already taken
        // effect inside onRequest.
        if (delayMs == 0)
            send(answer);
        else if (delayMs > 0)
            m_delayed.emplace_back(m_nowUs + uint64_t(delayMs) * 1000, answer);
    }
    // Runs whether or not an answer went out, so an MIT command word written by SDO is decoded
    // after each request.
    finishWrites();
}

void DriveCore::stepDelayedAnswers() {
    // Sends the answers due by now, from the front of the queue. Because this runs once per motor
    // period, an answer leaves up to one period after its due time.
    while (!m_delayed.empty() && m_delayed.front().first <= m_nowUs) {
        send(m_delayed.front().second);
        m_delayed.pop_front();
    }
}

void DriveCore::stepEmcyFlood(double dt) {
    // Fractions of a frame accumulate. At 300 per second and 1 ms periods, m_floodDue gains 0.3
    // per period, so a frame goes out in about three of every ten periods. sendEmcy drops the
    // frames while the EMCY COB-ID is invalid or NMT is stopped.
    if (!m_floodPerSecond) return;
    m_floodDue += m_floodPerSecond * dt;
    for (; m_floodDue >= 1.0; m_floodDue -= 1.0) sendEmcy(m_floodCode);
}

void DriveCore::applyRpdoValues(const std::vector<PdoEngine::MappedValue>& values) {
    // A mapped value that fails its entry's check is skipped alone. The others are written and
    // take effect through afterWrite; validateWrite and runCommand are not called for them.
    for (const auto& w : values)
        if (!ObjectDictionary::check(*w.entry, w.bytes, w.len)) {
            ObjectDictionary::setBytes(*w.entry, w.bytes, w.len);
            afterWrite(*w.entry);
        }
    finishWrites();
}

void DriveCore::handleSync(const canbus::Frame& f) {
    std::vector<PdoEngine::MappedValue> writes;
    // Synchronous RPDO data held since the last SYNC is applied first and the statusword
    // refreshed, so the TPDOs sent on this SYNC show the resulting state. A SYNC with a data byte
    // also passes its counter on.
    m_pdo.takeSyncRpdos(writes);
    applyRpdoValues(writes);
    updateStatusword();
    std::vector<canbus::Frame> tx;
    m_pdo.syncTpdos(f.dlc ? f.data[0] : 0, f.dlc > 0, tx);
    sendAll(tx);
}

void DriveCore::handleRpdo(const canbus::Frame& f) {
    const int n = m_pdo.rpdoFor(f.id);
    // A frame on an identifier that no RPDO uses is ignored. A length error sends an EMCY but does
    // not fault the drive.
    if (n < 0) return;
    std::vector<PdoEngine::MappedValue> writes;
    bool lengthError = false;
    if (m_pdo.onRpdo(n, f, writes, lengthError)) applyRpdoValues(writes);
    if (lengthError) sendEmcy(kErrPdoLength);
}

void DriveCore::handleTpdoRequest(uint32_t id) {
    const int n = m_pdo.tpdoFor(id);
    if (n < 0) return;
    std::vector<canbus::Frame> tx;
    m_pdo.onRemoteRequest(n, tx);
    sendAll(tx);
}

void DriveCore::stepSdoTimeout() {
    uint8_t resp[8];
    // A transfer that the SDO server times out is answered with an abort frame, sent like any
    // other SDO response.
    if (m_sdo.onTick(m_nowUs, resp)) send(canbus::Frame::make(0x580u + m_nodeId, resp, 8));
}

void DriveCore::stepEventTpdos() {
    // Periodic TPDO processing runs only in operational.
    if (m_nmt != NmtState::Operational) return;
    std::vector<canbus::Frame> tx;
    m_pdo.onTick(m_nowUs, tx);
    sendAll(tx);
}

// ---------------------------------------------------------------- NMT

void DriveCore::bootUp() {
    // Boot-up clears the SDO, delayed-answer and PDO runtime state but not the dictionary. The
    // first heartbeat is due one heartbeat period after the boot-up frame, which carries state
    // byte 0.
    m_sdo.reset();
    m_delayed.clear();
    m_pdo.reset();
    m_nmt = NmtState::PreOperational;
    m_guardToggle = 0;
    m_guarding = false;
    m_nextHeartbeatUs = m_nowUs + uint64_t(m_od.get(obj::kHeartbeatTime, 0)) * 1000;
    const uint8_t zero = 0;
    send(canbus::Frame::make(0x700u + m_nodeId, &zero, 1));
}

void DriveCore::resetApplication() {
    // A pending restore loads the stored values, which the restore command replaced with the
    // defaults; otherwise every object keeps its present value.
    if (m_restorePending) {
        m_od.loadStored();
        m_restorePending = false;
    }
    m_sm.reset();
    // The controlword object and m_lastCw are zeroed together, so the edges of bits 4 and 7 start
    // again from zero.
    m_od.set(obj::kControlword, 0, 0);
    m_lastCw = 0;
    m_od.set(obj::kErrorCode, 0, 0);
    m_od.set(obj::kErrorRegister, 0, 0);
    m_ppAck = false;
    m_writeEnabled = false;
    m_calibrationDoneUs = 0;
    // The controller starts at the motor's present position and speed, so the next enable does not
    // jump.
    m_ctrl.resetTo(modelCounts(), m_motor.velocity() * m_options.countsPerTurn / (2 * kPi));
    m_mit = MitSetpoint{};
    updateActuals();
    updateStatusword();
    updateMitAnswer();
}

void DriveCore::handleGuardingRequest() {
    if (m_nmt == NmtState::Initialising) return;
    // The answer carries the NMT state in bits 0-6 and a toggle in bit 7 that alternates with each
    // answer, starting at 0 after boot-up: in pre-operational the answers are 0x7F, then 0xFF.
    const uint8_t answer = uint8_t(uint8_t(m_nmt) | (m_guardToggle << 7));
    send(canbus::Frame::make(0x700u + m_nodeId, &answer, 1));
    m_guardToggle ^= 1;
    // The first request arms life guarding, and every later request restarts its timer.
    m_guarding = true;
    m_lastGuardUs = m_nowUs;
}

void DriveCore::stepHeartbeat() {
    const uint16_t hb = uint16_t(m_od.get(obj::kHeartbeatTime, 0));
    // Heartbeat time 0 turns the producer off. The next beat is scheduled from now rather than
    // from the previous due time, so a late period shifts every later beat.
    if (hb && m_nmt != NmtState::Initialising && m_nowUs >= m_nextHeartbeatUs) {
        const uint8_t state = uint8_t(m_nmt);
        send(canbus::Frame::make(0x700u + m_nodeId, &state, 1));
        m_nextHeartbeatUs = m_nowUs + uint64_t(hb) * 1000;
    }
}

void DriveCore::stepLifeGuarding() {
    // The life time is the guard time (ms) times the life time factor: 100 ms × 3 gives 300000 µs.
    // If either is 0, life guarding is off.
    const uint64_t lifeUs =
        uint64_t(m_od.get(obj::kGuardTime, 0)) * uint64_t(m_od.get(obj::kLifeTimeFactor, 0)) * 1000;
    if (m_guarding && lifeUs && m_nowUs - m_lastGuardUs > lifeUs) {
        // Clearing m_guarding raises the fault only once, until the next guarding request arms it
        // again.
        m_guarding = false;
        raiseFault(kErrLifeGuard);
    }
}

void DriveCore::handleNmt(uint8_t command) {
    switch (command) {
        case 0x01:
            m_nmt = NmtState::Operational;
            // Entering operational resets the PDO runtime state.
            m_pdo.reset();
            break;
        case 0x02:
            m_nmt = NmtState::Stopped;
            // Stopping resets the SDO server; in stopped, dispatch ignores SDO and PDO frames.
            m_sdo.reset();
            break;
        case 0x80:
            m_nmt = NmtState::PreOperational;
            break;
        case 0x81:
            // Reset node: the application restarts with its power stage off. The object values, the PDO
            // set-up included, stay as they are (RAM is not cleared); only a pending "restore default
            // parameters" takes effect here, and a power cycle loads what "store parameters" kept.
            resetApplication();
            bootUp();
            break;
        case 0x82:
            // Reset communication copies the stored values into every entry with an index below
            // obj::kProductionDate, and only while a restore is pending; otherwise no value
            // changes.
            if (m_restorePending) {
                for (auto& e : m_od.entries())
                    if (e.index < obj::kProductionDate)
                        std::memcpy(e.data, e.stored, sizeof e.data), e.len = e.storedLen;
            }
            bootUp();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- MIT, extended frames

void DriveCore::handleExtendedMit(const canbus::Frame& f) {
    // Accepted only with type 1 from bit 24 up, this node in bits 0-7, exactly 8 data bytes and no
    // RTR. In stopped or initialising the frame is dropped without an answer.
    if ((f.id >> 24) != 1 || (f.id & 0xFF) != m_nodeId || f.dlc != 8 || f.rtr) return;
    if (m_nmt == NmtState::Stopped || m_nmt == NmtState::Initialising) return;
    const MitRanges r = mitRanges();
    // The command is decoded only in MIT mode with operation enabled. In every other state the
    // frame is still answered with the actual values, so a host can read the joint without moving
    // it.
    if (int8_t(m_od.get(obj::kModesOfOperationDisplay, 0)) == kModeMIT &&
        m_sm.state() == State::OperationEnabled)
        m_mit = mitDecodeExtended(f.id, f.data, r);
    // The answer: type 2, the drive state in bits 16-23, the node in bits 8-15, the host (1) in bits 0-7.
    const double rad = 2 * kPi / m_options.countsPerTurn;
    // The position comes from the actual position object, so it includes the home offset. Velocity
    // and torque come straight from the model, in rad/s and N m.
    const float pos = float(double(int32_t(m_od.get(obj::kPositionActual, 0))) * rad);
    const float vel = float(m_motor.velocity());
    const float tor = float(m_motor.torque());
    uint8_t state = 0;
    // In this answer, 0x80 marks operation enabled and 0x01 marks fault or fault reaction; the
    // CANopen answer words in updateMitAnswer use 0x01 and 0x02 for the same states.
    if (m_sm.state() == State::OperationEnabled) state |= 0x80;
    if (m_sm.state() == State::Fault || m_sm.state() == State::FaultReactionActive) state |= 0x01;
    canbus::Frame a;
    a.extended = true;
    a.id = (2u << 24) | (uint32_t(state) << 16) | (uint32_t(m_nodeId) << 8) | 1u;
    a.dlc = 8;
    mitEncodeExtendedAnswer(pos, vel, tor, int(m_temperature), r, a.data);
    send(a);
}

MitRanges DriveCore::mitRanges() const {
    MitRanges r;
    // The ranges are read from the dictionary on every call, so a changed range applies to the
    // next command and the next answer.
    r.p = {m_od.getF(obj::kMitPositionMin, 0), m_od.getF(obj::kMitPositionMax, 0)};
    r.v = {m_od.getF(obj::kMitVelocityMin, 0), m_od.getF(obj::kMitVelocityMax, 0)};
    r.kp = {m_od.getF(obj::kMitKpMin, 0), m_od.getF(obj::kMitKpMax, 0)};
    r.kd = {m_od.getF(obj::kMitKdMin, 0), m_od.getF(obj::kMitKdMax, 0)};
    r.t = {m_od.getF(obj::kMitTorqueMin, 0), m_od.getF(obj::kMitTorqueMax, 0)};
    return r;
}

// ---------------------------------------------------------------- SDO

uint32_t DriveCore::accessAbort(uint16_t index, uint8_t sub) const {
    // An injected abort for the exact subindex wins over one for 0xFF, and both win over the
    // dictionary. A test can therefore make an existing object fail, or make an unknown one answer
    // with a chosen code.
    auto it = m_aborts.find(abortKey(index, sub));
    if (it != m_aborts.end()) return it->second;
    it = m_aborts.find(abortKey(index, 0xFF));
    if (it != m_aborts.end()) return it->second;
    if (!m_od.hasIndex(index)) return kAbortNoObject;
    if (!m_od.find(index, sub)) return kAbortNoSub;
    return 0;
}

uint32_t DriveCore::sdoRead(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) {
    if (uint32_t code = accessAbort(index, sub)) return code;
    const OdEntry* e = m_od.find(index, sub);
    // Write-only entries refuse uploads. The upload returns the entry's present length, which for
    // a string can be less than its size.
    if (!e->readable()) return kAbortWriteOnly;
    out.assign(e->data, e->data + e->len);
    return 0;
}

uint32_t DriveCore::sdoCheckSize(uint16_t index, uint8_t sub, size_t total, bool forWrite) {
    if (uint32_t code = accessAbort(index, sub)) return code;
    const OdEntry* e = m_od.find(index, sub);
    if (forWrite && !e->writable()) return kAbortReadOnly;
    // A total of 0 (no size given) is accepted. A string may be shorter than its size; any other
    // entry must match its size exactly, so 2 bytes for a 4-byte entry aborts as too short.
    if (total == 0) return 0;
    if (e->isString()) return total > e->size ? kAbortTooLong : 0;
    if (total > e->size) return kAbortTooLong;
    if (total < e->size) return kAbortTooShort;
    return 0;
}

uint32_t DriveCore::sdoWrite(uint16_t index, uint8_t sub, const uint8_t* data, size_t len) {
    if (uint32_t code = accessAbort(index, sub)) return code;
    OdEntry* e = m_od.find(index, sub);
    if (!e->writable()) return kAbortReadOnly;
    return writeEntry(*e, data, len);
}

uint32_t DriveCore::writeEntry(OdEntry& e, const uint8_t* bytes, size_t len) {
    // The generic check runs before the per-object rules. For a command object, setBytes is never
    // called, so the written value is not stored unless runCommand writes the entry itself.
    if (uint32_t code = ObjectDictionary::check(e, bytes, len)) return code;
    bool command = false;
    if (uint32_t code = validateWrite(e, bytes, command)) return code;
    if (command) {
        runCommand(e, ObjectDictionary::intOf(e, bytes));
        return 0;
    }
    ObjectDictionary::setBytes(e, bytes, len);
    afterWrite(e);
    return 0;
}

uint32_t DriveCore::validatePdoWrite(OdEntry& e, uint32_t value) {
    // RPDO objects are told apart from TPDO objects by lying below obj::kTpdoComm.
    const bool rx = e.index < obj::kTpdoComm;
    if (isPdoComm(e.index)) {
        const uint32_t cob = uint32_t(m_od.get(e.index, obj::kPdoCobId));
        const bool pdoValid = !(cob & kCobIdInvalid);
        switch (e.sub) {
            case obj::kPdoCobId:
                // Bit 30 set is refused for an RPDO COB-ID but accepted for a TPDO COB-ID.
                if (rx && (value & 0x40000000)) return kAbortRange;
                return validateCobId(cob, value);
            case obj::kPdoTransmissionType:
                // Values 0..240, 254 and 255 pass for both kinds; 252 and 253 pass only for TPDOs.
                // For example, 241 aborts for both kinds, and 252 aborts for an RPDO.
                if (value <= 240 || value >= 254) return 0;
                if (!rx && (value == 252 || value == 253)) return 0;
                return kAbortRange;
            case obj::kPdoInhibitTime:
                return pdoValid ? kAbortRange : 0;  // fixed while the PDO exists
            case obj::kPdoSyncStart:
                // Fixed while the PDO exists; the SYNC counter runs 1..240, above is reserved.
                return pdoValid || value > 240 ? kAbortRange : 0;
            default:
                return 0;
        }
    }
    // Mapping objects.
    const uint16_t comm = uint16_t(e.index - (obj::kRpdoMapping - obj::kRpdoComm));
    const bool pdoValid = !(uint32_t(m_od.get(comm, obj::kPdoCobId)) & kCobIdInvalid);
    const int count = int(m_od.get(e.index, 0));
    // Sub 0 changes only while the PDO is invalid. The entries 1..value already written must name
    // objects, and their lengths must add up to at most 64 bits: 32 + 16 + 32 = 80 bits aborts.
    if (e.sub == 0) {
        if (pdoValid) return kAbortDeviceState;
        if (value > 8) return kAbortPdoLength;
        size_t bits = 0;
        for (uint32_t i = 1; i <= value; ++i) {
            const uint32_t m = uint32_t(m_od.get(e.index, uint8_t(i)));
            bits += m & 0xFF;
            // An empty entry names object 0000h, which does not exist.
            if (!m) return kAbortNoObject;
        }
        if (bits > 64) return kAbortPdoLength;
        return 0;
    }
    // While the PDO exists, a mapping entry may change only if sub 0 is 0.
    if (pdoValid && count != 0) return kAbortDeviceState;
    if (value == 0) return 0;
    // A mapping entry holds the index in bits 16-31, the subindex in bits 8-15 and the length in
    // bits 0-7: 0x20000220 names index 0x2000, sub 2, 32 bits. Value 0 empties the entry.
    const OdEntry* target = m_od.find(uint16_t(value >> 16), uint8_t(value >> 8));
    if (!target) return m_od.hasIndex(uint16_t(value >> 16)) ? kAbortNoSub : kAbortNoObject;
    if (!target->pdoMappable || target->isString()) return kAbortNotMappable;
    if (rx && !target->writable()) return kAbortNotMappable;
    if (!rx && !target->readable()) return kAbortNotMappable;
    // The length must equal the target's full size in bits; partial mapping is refused.
    if ((value & 0xFF) != uint32_t(target->size) * 8) return kAbortIncompatible;
    return 0;
}

uint32_t DriveCore::validateWrite(OdEntry& e, const uint8_t* bytes, bool& command) {
    // Strings are validated with the value 0.
    const int64_t v = e.isString() ? 0 : ObjectDictionary::intOf(e, bytes);
    if (isPdoComm(e.index) || isPdoMap(e.index)) return validatePdoWrite(e, uint32_t(v));
    switch (e.index) {
        case obj::kSyncCobId:
            // The SYNC COB-ID refuses bit 30, bit 29 and an 11-bit identifier of 0.
            return (v & 0x40000000) || (v & 0x20000000) || (v & 0x7FF) == 0 ? kAbortRange : 0;
        case obj::kEmcyCobId:
            return validateCobId(uint32_t(m_od.get(obj::kEmcyCobId, 0)), uint32_t(v));
        case obj::kSyncCounterOverflow:
            // Only the value 1 is refused.
            return v == 1 ? kAbortRange : 0;
        case obj::kStoreParameters:
            command = true;
            // Only the signature, in either byte order, runs the store; any other value aborts and
            // nothing is stored.
            return (uint32_t(v) == kStoreSignature || uint32_t(v) == kStoreSignatureReversed)
                       ? 0
                       : kAbortCannotStore;
        case obj::kRestoreDefaults:
            command = true;
            return uint32_t(v) == kRestoreSignature ? 0 : kAbortCannotStore;
        case obj::kModesOfOperation:
            return isSupportedMode(int8_t(v)) ? 0 : kAbortRange;
        case obj::kProductionDate:
            // Each enable command allows one production-data write, and afterWrite uses the enable
            // up.
            return m_writeEnabled ? 0 : kAbortDeviceState;
        case obj::kCalibration:
            command = true;
            if (uint32_t(v) != kCalibrationCommand) return kAbortRange;
            // Calibration needs the exact command value and is refused while operation is enabled
            // or in fault.
            return m_sm.state() == State::OperationEnabled || m_sm.state() == State::Fault ? kAbortDeviceState
                                                                                           : 0;
        case obj::kProductionWriteEnable:
            command = true;
            return uint32_t(v) == kWriteEnableValue ? 0 : kAbortRange;
        case obj::kEncoderOffset:
            // Two values act as commands; any other value is stored as the offset itself.
            command = uint32_t(v) == kAlignCommand || uint32_t(v) == kAlignClearCommand;
            return 0;
        case obj::kSetOrigin:
            command = true;
            return v == kSetOriginCommand ? 0 : kAbortRange;
        default:
            return 0;
    }
}

void DriveCore::runCommand(OdEntry& e, int64_t value) {
    switch (e.index) {
        case obj::kStoreParameters:
            m_od.store();
            break;
        case obj::kRestoreDefaults:
            // Restore only replaces the stored copy with the defaults. The present values change
            // when a reset node, a reset communication (for its range) or a power cycle loads the
            // stored copy.
            m_od.restoreDefaultsToStored();
            m_restorePending = true;
            break;
        case obj::kCalibration:
            // The learning step pulls the rotor to an electrical zero and takes a moment.
            m_calibrationDoneUs = m_nowUs + 200000;
            break;
        case obj::kProductionWriteEnable:
            m_writeEnabled = true;
            break;
        case obj::kEncoderOffset: {
            OdEntry* off = m_od.find(obj::kEncoderOffset, 0);
            if (uint32_t(value) == kAlignCommand) {
                // Align stores kAlignedMarker ORed with the low 16 bits of the output encoder:
                // encoder 0x1F234 gives marker | 0xF234. The other command value clears the
                // offset.
                const uint32_t enc = uint32_t(m_od.get(obj::kOutputEncoder, 0)) & 0xFFFF;
                ObjectDictionary::setInt(*off, int64_t(int32_t(kAlignedMarker | enc)));
            } else {
                ObjectDictionary::setInt(*off, 0);
            }
            break;
        }
        case obj::kSetOrigin: {
            // Set origin: the present position becomes zero and is kept across power cycles.
            OdEntry* h = m_od.find(obj::kHomeOffset, 0);
            // The home offset becomes minus the wrapped raw position, so user position = raw +
            // home offset ≈ 0. The offset is copied to the stored value but not to the default.
            ObjectDictionary::setInt(*h, -int64_t(wrap32(rawCounts())));
            std::memcpy(h->stored, h->data, 4);
            updateActuals();
            break;
        }
        default:
            break;
    }
}

void DriveCore::afterWrite(OdEntry& e) {
    switch (e.index) {
        case obj::kControlword:
            applyControlword(uint16_t(ObjectDictionary::getInt(e)));
            break;
        case obj::kModesOfOperation: {
            const int8_t mode = int8_t(ObjectDictionary::getInt(e));
            // Only a real change of mode resets the controller and set-points, so writing the same
            // mode again while enabled does not disturb motion. The display follows the new mode
            // at once.
            if (int8_t(m_od.get(obj::kModesOfOperationDisplay, 0)) != mode) {
                m_od.set(obj::kModesOfOperationDisplay, 0, mode);
                if (m_sm.state() == State::OperationEnabled) onEnabled();
            }
            break;
        }
        case obj::kTargetPosition:
            // In CSP, a new target drives the controller only while operation is enabled;
            // otherwise it is just stored.
            if (int8_t(m_od.get(obj::kModesOfOperationDisplay, 0)) == kModeCSP &&
                m_sm.state() == State::OperationEnabled)
                m_ctrl.cyclicPosition(cyclicTarget(ObjectDictionary::getInt(e)), interpolationPeriod());
            break;
        case obj::kInterpolationData:
            // IP data is taken only while bit 4 of the last controlword (enable interpolation) is
            // set.
            if (int8_t(m_od.get(obj::kModesOfOperationDisplay, 0)) == kModeIP &&
                m_sm.state() == State::OperationEnabled && (m_lastCw & 0x10))
                m_ctrl.cyclicPosition(cyclicTarget(ObjectDictionary::getInt(e)), interpolationPeriod());
            break;
        case obj::kMitCommandWord1:
        case obj::kMitCommandWord2:
            // Both MIT words are decoded together in finishWrites, so an RPDO that maps both words
            // gives one command built from the pair.
            m_mitDirty = true;
            break;
        case obj::kProductionDate: {
            // Production data go to the non-volatile memory at once; the write permission is used up.
            std::memcpy(e.stored, e.data, sizeof e.data);
            e.storedLen = e.len;
            m_writeEnabled = false;
            break;
        }
        case obj::kHomeOffset:
            updateActuals();
            break;
        case obj::kHeartbeatTime:
            // A new heartbeat time restarts the producer from now; the value 0 stops it in
            // stepHeartbeat.
            m_nextHeartbeatUs = m_nowUs + uint64_t(ObjectDictionary::getInt(e)) * 1000;
            break;
        default:
            // Any write to a PDO communication or mapping object resets the PDO engine's runtime
            // state.
            if (isPdoComm(e.index) || isPdoMap(e.index)) m_pdo.reset();
            break;
    }
}

void DriveCore::finishWrites() {
    if (!m_mitDirty) return;
    m_mitDirty = false;
    // The words are reassembled little-endian into the 8-byte command: word 1 into bytes 0-3 and
    // word 2 into bytes 4-7, so 0x44332211 gives 11 22 33 44.
    const uint32_t w1 = uint32_t(m_od.get(obj::kMitCommandWord1, 0));
    const uint32_t w2 = uint32_t(m_od.get(obj::kMitCommandWord2, 0));
    uint8_t d[8];
    for (int i = 0; i < 4; ++i) {
        d[i] = uint8_t(w1 >> (8 * i));
        d[4 + i] = uint8_t(w2 >> (8 * i));
    }
    if (int8_t(m_od.get(obj::kModesOfOperationDisplay, 0)) == kModeMIT &&
        m_sm.state() == State::OperationEnabled)
        m_mit = mitDecodeCanopen(d, mitRanges());
    // Each command is answered: the TPDOs carrying the answer words are due now.
    updateMitAnswer();
    m_pdo.applicationEvent(obj::kMitAnswerWord1);
    m_pdo.applicationEvent(obj::kMitAnswerWord2);
}

// ---------------------------------------------------------------- CiA 402

void DriveCore::onEnabled() {
    // Runs on every entry into operation enabled, and on a change of mode while enabled.
    const double model = modelCounts();
    m_ctrl.resetTo(model, m_motor.velocity() * m_options.countsPerTurn / (2 * kPi));
    m_ppAck = false;
    // MIT starts without stiffness, damping or torque until the first command.
    m_mit = MitSetpoint{};
    // Stale set-points of the cyclic modes must not move the motor: they start at the present position.
    const int64_t user = int64_t(wrap32(model + userOffset()));
    // The first cyclic set-point after enabling is measured from this value, so it is the step
    // from where the drive stands.
    m_od.set(obj::kInterpolationData, 1, user);
    if (int8_t(m_od.get(obj::kModesOfOperationDisplay, 0)) == kModeCSP)
        m_od.set(obj::kTargetPosition, 0, user);
}

void DriveCore::applyControlword(uint16_t cw) {
    // prev is the previous controlword, used for the bit-4 edges below; m_lastCw is updated only
    // after the state machine has run.
    const uint16_t prev = m_lastCw;
    const State before = m_sm.state();
    // On a fault reset, the error code and register are cleared before faultReset, and an EMCY
    // with code 0 follows if the EMCY object is valid.
    if (m_sm.onControlword(cw, int16_t(m_od.get(obj::kQuickStopOption, 0)))) {
        // Fault reset.
        m_od.set(obj::kErrorCode, 0, 0);
        m_od.set(obj::kErrorRegister, 0, 0);
        m_sm.faultReset();
        sendEmcy(0);
    }
    m_lastCw = cw;
    const State now = m_sm.state();
    if (now == State::OperationEnabled && before != State::OperationEnabled) onEnabled();
    const int8_t mode = int8_t(m_od.get(obj::kModesOfOperationDisplay, 0));
    if (now == State::OperationEnabled && mode == kModePP) {
        // On a rising edge of bit 4, the target position is taken. Bit 6 makes it relative to the
        // last PP target, and bit 5 is passed on as the immediate flag. An absolute target is
        // converted to raw counts: home offset 1000, base 0 and target 5000 give raw 4000.
        if ((cw & 0x10) && !(prev & 0x10)) {
            const double target = double(int32_t(m_od.get(obj::kTargetPosition, 0)));
            const bool relative = cw & 0x40;
            const bool immediate = cw & 0x20;
            const double raw = relative ? m_ctrl.ppTarget() + target : target - userOffset();
            m_ctrl.newPositionSetpoint(raw, immediate);
            m_ppAck = true;
        }
    }
    // The set-point acknowledge (statusword bit 12) clears as soon as bit 4 drops.
    if (!(cw & 0x10)) m_ppAck = false;
    if (now == State::OperationEnabled && mode == kModeIP && (cw & 0x10) && !(prev & 0x10)) {
        // Interpolation starts from where the drive stands.
        m_ctrl.holdDemand();
    }
    updateStatusword();
}

void DriveCore::sendEmcy(uint16_t code) {
    const uint32_t cob = uint32_t(m_od.get(obj::kEmcyCobId, 0));
    // No EMCY is sent while the EMCY COB-ID is invalid or NMT is stopped or initialising. The
    // frame always has 8 bytes: the code little-endian, the error register, then five zero bytes.
    if (cob & kCobIdInvalid) return;
    if (m_nmt == NmtState::Stopped || m_nmt == NmtState::Initialising) return;
    uint8_t d[8] = {
        uint8_t(code), uint8_t(code >> 8), uint8_t(m_od.get(obj::kErrorRegister, 0)), 0, 0, 0, 0, 0};
    send(canbus::Frame::make(cob & 0x7FF, d, 8));
}

void DriveCore::raiseFault(uint16_t code) {
    // A second fault during a fault or its reaction keeps the first code and sends nothing.
    if (m_sm.state() == State::Fault || m_sm.state() == State::FaultReactionActive) return;
    m_od.set(obj::kErrorCode, 0, code);
    uint8_t reg = 0x01;                          // generic error
    // Bit 0 is always set. For example, 0x4210 gives 0x09, 0x8130 gives 0x11, 0x8611 gives 0x81
    // and 0x7121 gives 0x81.
    if ((code & 0xF000) == 0x4000) reg |= 0x08;  // temperature
    // Communication: CAN errors and guarding (0x81xx) and protocol errors such as a PDO length (0x82xx).
    // The drive-profile monitoring codes of the same class (0x83xx..0x88xx, a following error) are not.
    if ((code & 0xFF00) == 0x8100 || (code & 0xFF00) == 0x8200) reg |= 0x10;
    if ((code & 0xFF00) == 0x8600 || (code & 0xFF00) == 0x7100) reg |= 0x80;  // maker: motion
    m_od.set(obj::kErrorRegister, 0, reg);
    m_sm.fault();
    // supervise uses this start time to end the reaction after one second, even if the motor is
    // still turning.
    m_faultReactionSinceUs = m_nowUs;
    sendEmcy(code);
    updateStatusword();
}

double DriveCore::modelCounts() const {
    // Converts model radians to counts: π rad at 131072 counts per turn gives 65536.
    return m_motor.position() * m_options.countsPerTurn / (2 * kPi);
}

double DriveCore::rawCounts() const {
    // m_rawBase holds the whole turns dropped at the last power cycle, so raw counts start within
    // one turn.
    return modelCounts() - m_rawBase;
}

double DriveCore::userOffset() const {
    // Adding this to the model counts gives user counts: user = model - base + home offset.
    return double(int32_t(m_od.get(obj::kHomeOffset, 0))) - m_rawBase;
}

double DriveCore::cyclicTarget(int64_t value) const {
    // Positions wrap around at 32 bits, as 0x6064 reports them: a set-point is the step from where the
    // stream ends in wrap-around arithmetic.
    const double end = std::floor(m_ctrl.streamEnd() + userOffset() + 0.5);
    const int32_t step = int32_t(uint32_t(int32_t(value)) - uint32_t(wrap32(end)));
    return end + double(step) - userOffset();
}

double DriveCore::interpolationPeriod() const {
    // The period is value × 10^exponent, with a signed exponent: 1 and -3 give 0.001.
    const double value = double(m_od.get(obj::kInterpolationPeriod, 1));
    const int exponent = int(int8_t(m_od.get(obj::kInterpolationPeriod, 2)));
    return value * std::pow(10.0, exponent);
}

// ---------------------------------------------------------------- motor period

void DriveCore::step(uint32_t periods) {
    std::vector<canbus::Frame> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Every period of one call runs under a single hold of the lock, and their frames leave
        // together afterwards.
        for (uint32_t i = 0; i < periods; ++i) stepOnce();
        out.swap(m_out);
    }
    m_steps += periods;
    flush(out);
}

void DriveCore::stepOnce() {
    // The drive time advances first, and the inputs are sampled once for the whole period. Actual
    // values are updated before supervision and the statusword, so both see this period's motion;
    // the timed communication services run last, on the new state.
    const double dt = m_options.stepPeriodUs * 1e-6;
    m_nowUs += m_options.stepPeriodUs;
    const MotionController::Inputs in = motionInputs();
    stepMotion(in, dt);
    stepTemperature(dt);
    updateActuals();
    supervise(in);
    stepCalibration();
    updateStatusword();
    updateMitAnswer();
    stepHeartbeat();
    stepLifeGuarding();
    stepSdoTimeout();
    stepEventTpdos();
    stepDelayedAnswers();
    stepEmcyFlood(dt);
}

double DriveCore::ratedTorqueNm() const {
    return double(m_od.get(obj::kRatedTorque, 0)) * 1e-3;
}

MotionController::Inputs DriveCore::motionInputs() const {
    const double cpt = m_options.countsPerTurn;
    const State st = m_sm.state();
    const double ratedNm = ratedTorqueNm();
    MotionController::Inputs in;
    in.mode = int8_t(m_od.get(obj::kModesOfOperationDisplay, 0));
    // A fault reaction brakes on the quick-stop ramp, unless the fault reaction option says coast (0).
    const bool braking = st == State::QuickStopActive ||
                         (st == State::FaultReactionActive && m_od.get(obj::kFaultReactionOption, 0) != 0);
    // A quick stop or a braking fault reaction keeps the controller enabled with quickStop set; a
    // coasting reaction (option 0) turns it off.
    in.enabled = st == State::OperationEnabled || braking;
    in.quickStop = braking;
    in.halt = (m_lastCw & 0x0100) != 0;
    in.interpolate = (m_lastCw & 0x10) != 0;
    in.targetVelocity = double(int32_t(m_od.get(obj::kTargetVelocity, 0)));
    // Torque objects are per mille of the rated torque, which is given in mN m: 500 at a rated
    // torque of 2000 gives 1.0 N m.
    in.targetTorque = double(int16_t(m_od.get(obj::kTargetTorque, 0))) * ratedNm * 1e-3;
    in.profileVelocity = std::min(double(uint32_t(m_od.get(obj::kProfileVelocity, 0))),
                                  double(uint32_t(m_od.get(obj::kMaxProfileVelocity, 0))));
    in.profileAcc = double(uint32_t(m_od.get(obj::kProfileAcceleration, 0)));
    in.profileDec = double(uint32_t(m_od.get(obj::kProfileDeceleration, 0)));
    in.quickStopDec = double(uint32_t(m_od.get(obj::kQuickStopDeceleration, 0)));
    in.torqueSlope = double(uint32_t(m_od.get(obj::kTorqueSlope, 0))) * ratedNm * 1e-3;
    in.maxTorque = double(m_od.get(obj::kMaxTorque, 0)) * ratedNm * 1e-3;
    // The maximum motor speed is taken in rpm: 3000 rpm at 131072 counts per turn gives 6553600
    // counts/s.
    in.maxSpeed = double(m_od.get(obj::kMaxMotorSpeed, 0)) / 60.0 * cpt;
    in.homeOffset = userOffset();
    in.mit = m_mit;
    return in;
}

void DriveCore::stepMotion(const MotionController::Inputs& in, double dt) {
    // The holding brake holds the rotor while the power stage is off, unless it was opened by hand.
    const bool brakeOpen = m_od.get(obj::kBrake, 1) != 0 || m_sm.powerStageOn();
    const bool brakeLocked = !brakeOpen;
    const double sub = dt / kSubsteps;
    double torque = 0.0;
    for (int i = 0; i < kSubsteps; ++i) {
        torque = m_ctrl.step(in, m_motor, sub);
        m_motor.step(torque, sub, brakeLocked);
    }
    // Uses the torque of the final substep; within 0.1 % of the limit sets statusword bit 11 and
    // feeds the stall check.
    m_torqueLimited = in.enabled && std::fabs(torque) >= in.maxTorque * 0.999;
}

void DriveCore::stepTemperature(double dt) {
    // Heating with the square of the torque, cooling towards 25 degrees C.
    const double ratedNm = ratedTorqueNm();
    const double load = ratedNm > 0 ? m_motor.torque() / ratedNm : 0.0;
    // First order: the temperature moves toward 25 + 40·load² with a 30 s time constant. At rated
    // torque it heads for 65 °C, and at 1.5 times rated torque for 115 °C, which passes the 100 °C
    // limit.
    m_temperature += (25.0 + 40.0 * load * load - m_temperature) * dt / 30.0;
}

void DriveCore::supervise(const MotionController::Inputs& in) {
    const double cpt = m_options.countsPerTurn;
    const int8_t mode = in.mode;
    if (in.enabled && (mode == kModePP || mode == kModeIP || mode == kModeCSP)) {
        // The following error is checked only in the position modes; a window of 0xFFFFFFFF turns
        // the check off.
        const double err = std::fabs(m_ctrl.demandPosition() - modelCounts());
        const uint32_t window = uint32_t(m_od.get(obj::kFollowingErrorWindow, 0));
        if (window != 0xFFFFFFFFu && err > double(window)) raiseFault(kErrFollowing);
    }
    // A motor that pushes at its torque limit without turning is blocked.
    if (m_torqueLimited && std::fabs(m_motor.velocity()) < 0.05) {
        if (!m_stallSinceUs) m_stallSinceUs = m_nowUs;
        // Faults after more than 2 s at the torque limit below 0.05 rad/s; any period outside that
        // condition restarts the count.
        if (m_nowUs - m_stallSinceUs > 2000000) raiseFault(kErrStall);
    } else {
        m_stallSinceUs = 0;
    }
    if (m_temperature > 100.0) raiseFault(kErrOverTemp);
    // Faults above 1.5 times the maximum motor speed; a maximum of 0 turns the check off.
    if (std::fabs(m_motor.velocity()) * cpt / (2 * kPi) > 1.5 * in.maxSpeed && in.maxSpeed > 0)
        raiseFault(kErrOverSpeed);
    // Quick stop and fault reaction end at standstill; a fault reaction gives up braking after a second.
    const bool standstill = std::fabs(m_motor.velocity()) * cpt / (2 * kPi) < 100.0;
    const bool reactionOver =
        m_sm.state() == State::FaultReactionActive && m_nowUs - m_faultReactionSinceUs > 1000000;
    m_sm.step(standstill || reactionOver, int16_t(m_od.get(obj::kQuickStopOption, 0)));
}

void DriveCore::stepCalibration() {
    // The learning step of the angle calibration.
    if (!m_calibrationDoneUs || m_nowUs < m_calibrationDoneUs) return;
    m_calibrationDoneUs = 0;
    // Pole pairs divide the 16-bit turn into sectors: 7 pairs give 9362. The result snaps the
    // motor encoder to the nearest sector start, shifted by an offset that depends on the node id,
    // plus noise of -2..+2 counts taken from the drive time.
    const int pairs = std::max<int>(1, int(m_od.get(obj::kPolePairs, 0)));
    const int64_t sector = 65536 / pairs;
    const int64_t offset = (1234 + 37 * int64_t(m_nodeId)) % sector;
    const int64_t enc = int64_t(uint32_t(m_od.get(obj::kMotorEncoder, 0)) & 0xFFFF);
    int64_t aligned = offset + ((enc - offset + sector / 2) / sector) * sector;
    aligned += int64_t(m_nowUs / 1000 % 5) - 2;  // a little measurement noise
    // Folds the result into 0..65535, even when the noise pushes it below zero.
    m_od.set(obj::kElectricalAngle, 0, ((aligned % 65536) + 65536) % 65536);
}

void DriveCore::updateActuals() {
    const double cpt = m_options.countsPerTurn;
    const double raw = rawCounts();
    const double user = modelCounts() + userOffset();
    // The internal position is raw, without the home offset; the actual and demand positions are
    // in user counts. All three are wrapped to 32 bits.
    m_od.set(obj::kPositionInternal, 0, wrap32(raw));
    m_od.set(obj::kPositionActual, 0, wrap32(user));
    m_od.set(obj::kPositionDemand, 0, wrap32(m_ctrl.demandPosition() + userOffset()));
    m_od.set(obj::kFollowingErrorActual, 0, wrap32(m_ctrl.demandPosition() - modelCounts()));
    m_od.set(obj::kVelocityActual, 0, wrap32(m_motor.velocity() * cpt / (2 * kPi)));
    const double ratedNm = ratedTorqueNm();
    const double pm = ratedNm > 0 ? m_motor.torque() / ratedNm * 1000.0 : 0.0;
    // Per mille of rated torque, clamped to the int16 range; it reads 0 when the rated torque is
    // 0.
    m_od.set(obj::kTorqueActual, 0, int64_t(std::max(-32768.0, std::min(32767.0, std::round(pm)))));
    // Encoders: the motor-side one turns with the gear ratio (16 bit), the output-side one is the
    // single-turn position (17 bit).
    const double ratio = double(uint32_t(m_od.get(obj::kGearRatio, 1))) / 65536.0;
    // Gear ratio sub 1 counts motor turns per output turn in units of 1/65536: 0x00090000 gives 9
    // motor turns per output turn, and 0 is treated as 1:1.
    const double motorTurns = m_motor.position() / (2 * kPi) * (ratio > 0 ? ratio : 1.0);
    const int64_t enc1 = int64_t(std::floor((motorTurns - std::floor(motorTurns)) * 65536.0)) & 0xFFFF;
    m_od.set(obj::kMotorEncoder, 0, enc1);
    const double turns = m_motor.position() / (2 * kPi);
    // The model's position within its turn, independent of m_rawBase and the home offset; floor
    // keeps negative positions in 0..cpt-1.
    m_od.set(obj::kOutputEncoder, 0, int64_t(std::floor((turns - std::floor(turns)) * cpt)));
    const int temp = int(std::lround(m_temperature));
    m_od.set(obj::kMotorTemperature, 0, temp);
    // Both readings are clipped at 127; the second lies 60 % of the way from 25 °C to the motor
    // temperature.
    m_od.set(obj::kTemperatures, 1, std::min(127, temp));
    m_od.set(obj::kTemperatures, 2, std::min(127, int(std::lround(25.0 + (m_temperature - 25.0) * 0.6))));
    // Brake feedback follows the same rule as stepMotion: the brake is open when released by hand
    // or when the power stage is on.
    m_od.set(obj::kBrake, 2, (m_od.get(obj::kBrake, 1) != 0 || m_sm.powerStageOn()) ? 1 : 0);
}

void DriveCore::updateMitAnswer() {
    const double rad = 2 * kPi / m_options.countsPerTurn;
    const float pos = float(double(int32_t(m_od.get(obj::kPositionActual, 0))) * rad);
    uint8_t state = 0;
    if (m_sm.state() == State::OperationEnabled) state |= 0x01;
    if (m_sm.state() == State::Fault || m_sm.state() == State::FaultReactionActive) state |= 0x02;
    uint8_t d[8];
    mitEncodeCanopenAnswer(m_nodeId, pos, float(m_motor.velocity()), float(m_motor.torque()),
                           int(m_temperature), state, mitRanges(), d);
    // The eight encoded bytes are split little-endian into the two answer words, the reverse of
    // finishWrites.
    m_od.set(obj::kMitAnswerWord1, 0,
             int64_t(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24));
    m_od.set(obj::kMitAnswerWord2, 0,
             int64_t(uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16 | uint32_t(d[7]) << 24));
}

void DriveCore::updateStatusword() {
    // Starts from the state bits and adds bit 11 (torque limit) and the mode-specific bits 10 and
    // 12.
    uint16_t sw = m_sm.statusBits();
    const State st = m_sm.state();
    const int8_t mode = int8_t(m_od.get(obj::kModesOfOperationDisplay, 0));
    if (m_torqueLimited) sw |= 0x0800;
    if (st == State::OperationEnabled) {
        const double actual = modelCounts();
        switch (mode) {
            case kModePP: {
                // Bit 10 in PP: the profile is done and the position is within the window of the
                // PP target, or halt is set and the demand speed is under 1 count/s. Bit 12 is the
                // set-point acknowledge.
                const bool halted = (m_lastCw & 0x0100) && std::fabs(m_ctrl.demandVelocity()) < 1.0;
                const bool there =
                    m_ctrl.profileDone() && std::fabs(actual - m_ctrl.ppTarget()) <=
                                                double(uint32_t(m_od.get(obj::kPositionWindow, 0)));
                if (there || halted) sw |= 0x0400;
                if (m_ppAck) sw |= 0x1000;
                break;
            }
            case kModePV: {
                const double v = double(int32_t(m_od.get(obj::kVelocityActual, 0)));
                const double win = double(m_od.get(obj::kVelocityWindow, 0));
                // Bit 10 in PV: the actual velocity is within the window of the target. Bit 12: it
                // is within the window of zero.
                if (std::fabs(v - double(int32_t(m_od.get(obj::kTargetVelocity, 0)))) <= win) sw |= 0x0400;
                if (std::fabs(v) <= win) sw |= 0x1000;
                break;
            }
            case kModePT: {
                const double t = double(int16_t(m_od.get(obj::kTorqueActual, 0)));
                // Bit 10 in PT: the torque ramp is done and the actual torque is within 20 per
                // mille of the target.
                if (m_ctrl.torqueRampDone() &&
                    std::fabs(t - double(int16_t(m_od.get(obj::kTargetTorque, 0)))) <= 20.0)
                    sw |= 0x0400;
                break;
            }
            case kModeIP:
                if (m_lastCw & 0x10) sw |= 0x1000;
                if (std::fabs(actual - m_ctrl.demandPosition()) <=
                    double(uint32_t(m_od.get(obj::kPositionWindow, 0))))
                    sw |= 0x0400;
                break;
            case kModeCSP:
            case kModeCSV:
            case kModeCST:
            case kModeMIT:
                sw |= 0x1000;  // the drive follows the command value
                break;
            default:
                break;
        }
    } else if (st == State::QuickStopActive && std::fabs(m_motor.velocity()) < 1e-3) {
        sw |= 0x0400;
    }
    m_od.set(obj::kStatusword, 0, sw);
}

// ---------------------------------------------------------------- hooks

bool DriveCore::readObject(uint16_t index, uint8_t sub, std::vector<uint8_t>& out) const {
    // The hooks read the dictionary directly under m_lock, bypassing access rights and injected
    // aborts.
    std::lock_guard<std::mutex> g(m_lock);
    const OdEntry* e = m_od.find(index, sub);
    if (!e) return false;
    out.assign(e->data, e->data + e->len);
    return true;
}

bool DriveCore::writeObject(uint16_t index, uint8_t sub, const std::vector<uint8_t>& bytes) {
    std::vector<canbus::Frame> out;
    bool ok = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        OdEntry* e = m_od.find(index, sub);
        // Strings may be up to their size; other entries must match it exactly. The write then
        // runs afterWrite and finishWrites like a bus write, but skips validateWrite and
        // runCommand.
        if (e && (e->isString() ? bytes.size() <= e->size : bytes.size() == e->size)) {
            ObjectDictionary::setBytes(*e, bytes.data(), bytes.size());
            afterWrite(*e);
            finishWrites();
            updateStatusword();
            ok = true;
        }
        out.swap(m_out);
    }
    flush(out);
    return ok;
}

bool DriveCore::hasObject(uint16_t index, uint8_t sub) const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_od.find(index, sub) != nullptr;
}

void DriveCore::injectAbort(uint16_t index, uint8_t sub, uint32_t code) {
    std::lock_guard<std::mutex> g(m_lock);
    // With sub 0xFF, accessAbort answers with this code for every subindex of the index.
    m_aborts[abortKey(index, sub)] = code;
}

void DriveCore::clearAbort(uint16_t index, uint8_t sub) {
    std::lock_guard<std::mutex> g(m_lock);
    m_aborts.erase(abortKey(index, sub));
}

void DriveCore::clearAllAborts() {
    std::lock_guard<std::mutex> g(m_lock);
    m_aborts.clear();
}

void DriveCore::enterFault(uint16_t errorCode) {
    std::vector<canbus::Frame> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        raiseFault(errorCode);
        out.swap(m_out);
    }
    flush(out);
}

void DriveCore::sendEmcyNow(uint16_t errorCode) {
    std::vector<canbus::Frame> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        sendEmcy(errorCode);
        out.swap(m_out);
    }
    flush(out);
}

void DriveCore::setEmcyFlood(uint16_t errorCode, uint32_t perSecond) {
    std::lock_guard<std::mutex> g(m_lock);
    m_floodCode = errorCode;
    m_floodPerSecond = perSecond;
    m_floodDue = 0.0;
}

void DriveCore::delaySdoAnswers(uint16_t index, uint8_t sub, int ms) {
    std::lock_guard<std::mutex> g(m_lock);
    // Delay 0 removes the entry, so handleSdo falls back to the 0xFF entry, if one exists, or to
    // no delay.
    if (ms == 0)
        m_sdoDelays.erase(abortKey(index, sub));
    else
        m_sdoDelays[abortKey(index, sub)] = ms;
}

std::vector<LoggedFrame> DriveCore::frameLog() const {
    std::lock_guard<std::mutex> g(m_logLock);
    // The log is copied out under its own lock, so a caller can read it while frames are being
    // logged.
    return std::vector<LoggedFrame>(m_log.begin(), m_log.end());
}

void DriveCore::clearFrameLog() {
    std::lock_guard<std::mutex> g(m_logLock);
    m_log.clear();
}

NmtState DriveCore::nmtState() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nmt;
}

State DriveCore::state() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sm.state();
}

uint64_t DriveCore::missedSteps() const {
    // Only the real-time thread counts late steps; without it the count is 0.
    return m_thread ? m_thread->missed() : 0;
}

void DriveCore::powerCycle() {
    std::vector<canbus::Frame> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // While the state is initialising, sendEmcy sends nothing; bootUp below returns the drive
        // to pre-operational.
        m_nmt = NmtState::Initialising;
        m_od.loadStored();
        m_restorePending = false;
        // A single-turn encoder knows only where it is within one turn.
        const double cpt = m_options.countsPerTurn;
        // Keeps only the position within one turn: model 300000 at 131072 counts per turn gives a
        // base of 262144 and raw 37856.
        m_rawBase = std::floor(modelCounts() / cpt) * cpt;
        m_motor.stop();
        m_temperature = 25.0;
        resetApplication();
        bootUp();
        out.swap(m_out);
    }
    flush(out);
}

}  // namespace simdrive
