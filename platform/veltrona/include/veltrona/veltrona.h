#pragma once
// tk_veltrona: our CANopen master (CiA 301 / CiA 402) over a CAN adapter.
//
// Conventions shared by every call
// - Every function returns an int: VELTRONA_OK (0) on success, one of the veltrona_Result codes otherwise.
//   Every failure also writes a log record (tag "veltrona", level 4), except a read of a local dictionary
//   entry that does not exist, which is logged once per entry (level 3) because live views poll it.
// - D is the device index (the adapter channel, 0..VELTRONA_MAX_DEVICES-1), N a node id 1..127 (0 is only
//   accepted by veltrona_setNodeState, as the NMT broadcast), T a time-out in milliseconds for one answer of
//   the node (the program passes 100).
// - Results come back through out pointers. On any failure the out value is left untouched.
// - Every call is safe from any thread. SDO transfers to one node run one at a time (callers from other
//   threads wait their turn); transfers to different nodes run in parallel.
// - Calls before veltrona_initDLL or after veltrona_freeDLL return VELTRONA_ERR_NOT_INITIALISED.
//
// Bus selection (environment variable VELTRONA_BUS, read by veltrona_initDLL; the device type argument is
// accepted but does not choose the bus):
//   sim            a private simulated bus with one simulated drive, node 1
//   sim:1,2,5      a private simulated bus with simulated drives at these node ids (kept until freeDLL)
//   simbus:<name>  attach to the in-process simulated bus of that name; no drives are created
//   socketcan:<if> a Linux SocketCAN interface, e.g. socketcan:can0
//   slcan:<tty>    a serial-line (Lawicel ASCII) adapter, e.g. slcan:/dev/ttyACM0
//   unset          socketcan:can<D>
// There is never a fallback to the simulator: a missing interface, tty or an unusable node list makes
// veltrona_initDLL fail with a log line.
//
// Callbacks run on library threads (one event thread per open bus), never with a library lock held. A
// callback may call any function of this library except veltrona_freeDLL of its own device.

#include <cstdint>

#if defined(_WIN32)
#define VELTRONA_API __declspec(dllexport)
#else
#define VELTRONA_API __attribute__((visibility("default")))
#endif

#pragma pack(push, 1)
// One classic CAN frame.
struct CanMessage {
    uint32_t id;       // 11-bit or 29-bit identifier
    uint8_t rtr;       // 1: remote transmission request
    uint8_t extended;  // 1: 29-bit identifier
    uint8_t dlc;       // 0..8
    uint8_t data[8];
};
#pragma pack(pop)

// Result codes.
enum veltrona_Result {
    VELTRONA_OK = 0,
    VELTRONA_ERR_TIMEOUT = -1,          // the node did not answer in time
    VELTRONA_ERR_SDO_ABORT = -2,        // the node aborted the SDO transfer (see veltrona_getLastSdoAbort)
    VELTRONA_ERR_BAD_ARGUMENT = -3,     // id out of range, null pointer, unknown type code, short buffer...
    VELTRONA_ERR_NOT_INITIALISED = -4,  // the device is not open
    VELTRONA_ERR_BUS = -5,              // the adapter failed or vanished, or the frame could not be sent
    VELTRONA_ERR_PROTOCOL = -6,         // an answer that does not fit the request (size, toggle, command)
    VELTRONA_ERR_ALREADY_OPEN = -7,     // veltrona_initDLL on a device that is open
    VELTRONA_ERR_NO_OBJECT = -8,        // the local dictionary has no such entry
};

// CiA 301 data-type codes. Supported by the SDO and local-dictionary calls: BOOLEAN (1 byte), INTEGER8..32,
// UNSIGNED8..32, REAL32, VISIBLE_STRING (SDO only), REAL64, INTEGER64, UNSIGNED64. Other codes give
// VELTRONA_ERR_BAD_ARGUMENT.
enum veltrona_DataType {
    VELTRONA_BOOLEAN = 1,
    VELTRONA_INTEGER8 = 2,
    VELTRONA_INTEGER16 = 3,
    VELTRONA_INTEGER32 = 4,
    VELTRONA_UNSIGNED8 = 5,
    VELTRONA_UNSIGNED16 = 6,
    VELTRONA_UNSIGNED32 = 7,
    VELTRONA_REAL32 = 8,
    VELTRONA_VISIBLE_STRING = 9,
    VELTRONA_OCTET_STRING = 10,  // listed, not supported
    VELTRONA_REAL64 = 17,
    VELTRONA_INTEGER64 = 21,
    VELTRONA_UNSIGNED64 = 27,
};

// CiA 301 NMT states as node guarding, heartbeat and boot-up report them.
enum veltrona_NodeState : uint8_t {
    VELTRONA_NODE_INITIALISING = 0,  // boot-up
    VELTRONA_NODE_STOPPED = 4,
    VELTRONA_NODE_OPERATIONAL = 5,
    VELTRONA_NODE_PRE_OPERATIONAL = 127,
    VELTRONA_NODE_UNKNOWN = 15,  // no answer (yet)
};

// NMT commands for veltrona_setNodeState.
enum veltrona_NmtCommand {
    VELTRONA_NMT_START = 1,
    VELTRONA_NMT_STOP = 2,
    VELTRONA_NMT_ENTER_PRE_OPERATIONAL = 128,
    VELTRONA_NMT_RESET_NODE = 129,
    VELTRONA_NMT_RESET_COMMUNICATION = 130,
};

// CiA 402 modes of operation (0x6060 / 0x6061), with the maker's modes.
enum veltrona_OperateMode {
    VELTRONA_MODE_AUTO_TUNING = -4,
    VELTRONA_MODE_INL_CALIBRATION = -3,
    VELTRONA_MODE_ROTOR_ALIGNING = -2,
    VELTRONA_MODE_RESERVE = 0,
    VELTRONA_MODE_PROFILE_POSITION = 1,
    VELTRONA_MODE_VELOCITY = 2,
    VELTRONA_MODE_PROFILE_VELOCITY = 3,
    VELTRONA_MODE_PROFILE_TORQUE = 4,
    VELTRONA_MODE_HOMING = 6,
    VELTRONA_MODE_INTERPOLATED_POSITION = 7,
    VELTRONA_MODE_CYCLIC_SYNC_POSITION = 8,
    VELTRONA_MODE_CYCLIC_SYNC_VELOCITY = 9,
    VELTRONA_MODE_CYCLIC_SYNC_TORQUE = 10,
    VELTRONA_MODE_MIT = 11,
};

// CiA 402 quick-stop option code (0x605A).
enum veltrona_QuickStopOption {
    VELTRONA_QUICKSTOP_DISABLE_DRIVE = 0,
    VELTRONA_QUICKSTOP_SLOW_DOWN_RAMP = 1,
    VELTRONA_QUICKSTOP_QUICK_STOP_RAMP = 2,
    VELTRONA_QUICKSTOP_CURRENT_LIMIT = 3,
    VELTRONA_QUICKSTOP_VOLTAGE_LIMIT = 4,
    VELTRONA_QUICKSTOP_QUICK_STOP_RAMP_STAY = 5,
    VELTRONA_QUICKSTOP_SLOW_DOWN_RAMP_STAY = 6,
    VELTRONA_QUICKSTOP_CURRENT_LIMIT_STAY = 7,
    VELTRONA_QUICKSTOP_VOLTAGE_LIMIT_STAY = 8,
};

// CiA 402 shutdown option code (0x605B).
enum veltrona_ShutdownOption {
    VELTRONA_SHUTDOWN_DISABLE_DRIVE = 0,
    VELTRONA_SHUTDOWN_SLOW_DOWN_RAMP = 1,
};

// CiA 402 disable-operation option code (0x605C).
enum veltrona_DisableOperationOption {
    VELTRONA_DISABLE_OPERATION_DISABLE_DRIVE = 0,
    VELTRONA_DISABLE_OPERATION_SLOW_DOWN_RAMP = 1,
};

// CiA 402 halt option code (0x605D).
enum veltrona_HaltOption {
    VELTRONA_HALT_DISABLE_DRIVE = 0,
    VELTRONA_HALT_SLOW_DOWN_RAMP = 1,
    VELTRONA_HALT_QUICK_STOP_RAMP = 2,
    VELTRONA_HALT_CURRENT_LIMIT = 3,
    VELTRONA_HALT_VOLTAGE_LIMIT = 4,
};

// CiA 402 fault-reaction option code (0x605E).
enum veltrona_FaultReactionOption {
    VELTRONA_FAULT_REACTION_DISABLE_DRIVE = 0,
    VELTRONA_FAULT_REACTION_SLOW_DOWN_RAMP = 1,
    VELTRONA_FAULT_REACTION_QUICK_STOP_RAMP = 2,
    VELTRONA_FAULT_REACTION_CURRENT_LIMIT = 3,
    VELTRONA_FAULT_REACTION_VOLTAGE_LIMIT = 4,
};

// Limits.
#define VELTRONA_MAX_DEVICES 8
#define VELTRONA_LOCAL_RPDO_COUNT 8  // local RPDOs 0..7
#define VELTRONA_PDO_MAX_ENTRIES 8   // mapping entries 0..7 of one PDO
#define VELTRONA_MIT_MOTORS 8        // motors 0..7 of the local MIT values
// Capacity assumed for a VISIBLE_STRING buffer when the caller does not pass one: the read stores at most
// capacity - 1 characters and always a terminating NUL.
#define VELTRONA_STRING_CAPACITY 64u

// CiA 301 signatures for 0x1010 / 0x1011 ("save" and "load" in transmission order, as UNSIGNED32).
#define VELTRONA_SIGNATURE_SAVE 0x65766173u
#define VELTRONA_SIGNATURE_LOAD 0x64616F6Cu

typedef void (*veltrona_CanCallback)(int reserved, const CanMessage* message);
typedef void (*veltrona_PdoCallback)(uint16_t index, uint8_t subIndex, veltrona_DataType type, void* value);

extern "C" {

// ---- Lifecycle ----
// Opens device D on the bus chosen by VELTRONA_BUS (see above). bitRateKbps: 10, 20, 50, 100, 125, 250,
// 500, 800 or 1000 (slcan sets it; socketcan checks it when the interface reports one and logs a mismatch,
// which _veltrona_getBusBitRate then tells).
// timeoutMs bounds the wait for each answer of the adapter's opening handshake (slcan), at most 500 ms: an
// adapter that answers nothing is used anyway (logged, level 3), one that answers BEL to the bit rate or
// the open command fails the opening. Fails with VELTRONA_ERR_ALREADY_OPEN when D is open.
VELTRONA_API int veltrona_initDLL(int32_t deviceType, uint8_t D, uint32_t bitRateKbps, uint32_t reserved,
                                  uint32_t timeoutMs);
// Closes device D: stops its threads, drops its simulated drives. Pending transfers end with an error.
VELTRONA_API int veltrona_freeDLL(uint8_t D);

// ---- Callbacks (process-wide; null removes) ----
// Every frame sent (send callback) or received (receive callback) on any open device, in bus order, on
// the device's event thread. The int argument is the device index.
VELTRONA_API int veltrona_setSendDataCallBack(veltrona_CanCallback callback);
VELTRONA_API int veltrona_setReceiveDataCallBack(veltrona_CanCallback callback);

// ---- NMT ----
// Sends NMT command (1 start, 2 stop, 128 pre-operational, 129 reset node, 130 reset communication) to node
// N, or to all nodes when N is 0. No answer is awaited.
VELTRONA_API int veltrona_setNodeState(uint8_t D, uint8_t N, uint8_t command);
// Node guarding (RTR on 0x700+N): waits up to T for the answer; out receives the NMT state.
VELTRONA_API int veltrona_getNodeState(uint8_t D, uint8_t N, veltrona_NodeState* out, uint32_t T);

// ---- SDO (expedited and segmented) ----
// typeCode: a veltrona_DataType. value points to a variable of the type's exact width (BOOLEAN: 1 byte).
// VISIBLE_STRING: readDirectory stores at most capacity - 1 characters plus NUL (longer strings are cut,
// the call still succeeds); writeDirectory sends the NUL-terminated text without its NUL. capacity is
// also checked against the width of numeric types. The last abort code is kept per node.
VELTRONA_API int veltrona_readDirectory(uint8_t D, uint8_t N, uint16_t index, uint8_t subIndex,
                                        int32_t typeCode, void* value, uint32_t T,
                                        uint32_t capacity = VELTRONA_STRING_CAPACITY);
VELTRONA_API int veltrona_writeDirectory(uint8_t D, uint8_t N, uint16_t index, uint8_t subIndex,
                                         int32_t typeCode, const void* value, uint32_t T);
// The abort code of the last aborted SDO transfer to node N (0 when none); sent by the node or by us
// (0x05040000 on a time-out).
VELTRONA_API int veltrona_getLastSdoAbort(uint8_t D, uint8_t N, uint32_t* out);

// ---- Local object dictionary (the PC-side image that local RPDOs fill; process-wide) ----
// Entries that exist from the start: 0x603F UNSIGNED16, 0x6041 UNSIGNED16, 0x6062 INTEGER32,
// 0x6064 INTEGER32, 0x606C INTEGER32, 0x6071 INTEGER16, 0x6077 INTEGER16, 0x6079 UNSIGNED32,
// 0x607A INTEGER32, 0x60FF INTEGER32, 0x5008..0x500D sub 1..8 REAL32 (MIT values). Local RPDO mappings
// create entries for the objects they map: with the object's type when the mapping names it
// (_veltrona_setLocalRPDOMapped), otherwise UNSIGNED8/16/32/64 by bit length unless an entry of that width
// exists; writeLocalDirectory creates entries too. A read with another type of the same width copies the
// bytes (a REAL32 read of an UNSIGNED32 entry gives the float of its bits); of another width the value is
// converted (integer or float). Unknown entry: VELTRONA_ERR_NO_OBJECT.
VELTRONA_API int veltrona_readLocalDirectory(uint16_t index, uint8_t subIndex, int32_t typeCode, void* value);
VELTRONA_API int veltrona_writeLocalDirectory(uint16_t index, uint8_t subIndex, int32_t typeCode,
                                              const void* value);

// ---- CiA 402 on the node (SDO) ----
VELTRONA_API int veltrona_setControlword(uint8_t D, uint8_t N, uint16_t value, uint32_t T);          // 0x6040
VELTRONA_API int veltrona_getStatusWord(uint8_t D, uint8_t N, uint16_t* out, uint32_t T);            // 0x6041
VELTRONA_API int veltrona_setOperateMode(uint8_t D, uint8_t N, int8_t mode, uint32_t T);             // 0x6060
VELTRONA_API int veltrona_getOperateMode(uint8_t D, uint8_t N, int8_t* out, uint32_t T);             // 0x6061
VELTRONA_API int veltrona_setProfileVelocity(uint8_t D, uint8_t N, uint32_t value, uint32_t T);      // 0x6081
VELTRONA_API int veltrona_setProfileAcceleration(uint8_t D, uint8_t N, uint32_t value, uint32_t T);  // 0x6083
VELTRONA_API int veltrona_setProfileDeceleration(uint8_t D, uint8_t N, uint32_t value, uint32_t T);  // 0x6084
VELTRONA_API int veltrona_setTorqueSlope(uint8_t D, uint8_t N, uint32_t value, uint32_t T);          // 0x6087
VELTRONA_API int veltrona_setTargetPos(uint8_t D, uint8_t N, int32_t value, uint32_t T);             // 0x607A
VELTRONA_API int veltrona_setTargetVelocity(uint8_t D, uint8_t N, int32_t value, uint32_t T);        // 0x60FF
VELTRONA_API int veltrona_setTargetTorque(uint8_t D, uint8_t N, int16_t value, uint32_t T);          // 0x6071
VELTRONA_API int veltrona_setHomeOffset(uint8_t D, uint8_t N, int32_t value, uint32_t T);            // 0x607C
VELTRONA_API int veltrona_getHomeOffset(uint8_t D, uint8_t N, int32_t* out, uint32_t T);             // 0x607C
// 0x1019 synchronous counter overflow value.
VELTRONA_API int veltrona_setSyncCounter(uint8_t D, uint8_t N, uint8_t value, uint32_t T);
// 0x60C2 sub 1, interpolation time period value (units of 10^(0x60C2 sub 2) s; the drive default is ms).
VELTRONA_API int veltrona_setInterpolationTimePeriodValue(uint8_t D, uint8_t N, uint8_t value, uint32_t T);
VELTRONA_API int veltrona_getActualPos(uint8_t D, uint8_t N, int32_t* out, uint32_t T);       // 0x6064
VELTRONA_API int veltrona_getActualVelocity(uint8_t D, uint8_t N, int32_t* out, uint32_t T);  // 0x606C
VELTRONA_API int veltrona_getActualTorque(uint8_t D, uint8_t N, int16_t* out, uint32_t T);    // 0x6077
// Profile position move: 0x6060 := 1, 0x6081 := velocity, 0x6083 := acceleration, 0x6084 := deceleration,
// 0x607A := target, then controlword 0x000F | relative << 6 | immediately << 5 | halt << 8 followed by the
// same with bit 4 (new set-point) set. Flags are 0 or 1. The drive must be in operation enabled (or be
// switched there by the caller). Each SDO waits up to T (default 100 ms).
VELTRONA_API int veltrona_profilePositionControl(uint8_t D, uint8_t N, int32_t target, uint32_t velocity,
                                                 uint32_t acceleration, uint32_t deceleration,
                                                 uint8_t relative, uint8_t immediately, uint8_t halt,
                                                 uint32_t T = 100);

// ---- PDO configuration on the node (SDO); pdo 0..3 ----
// TPDO n: communication 0x1800+n (sub 1 COB-ID, 2 transmission type, 3 inhibit time in 100 µs, 5 event
// timer in ms, 6 SYNC start value), mapping 0x1A00+n (sub 0 count, sub entry+1 mapping).
// RPDO n: communication 0x1400+n, mapping 0x1600+n, same subindexes.
// mapping = index << 16 | subIndex << 8 | bit length; entry 0..7.
VELTRONA_API int veltrona_setTPDOCobId(uint8_t D, uint8_t N, uint8_t pdo, uint32_t cobId, uint32_t T);
VELTRONA_API int veltrona_setTPDOTransmitType(uint8_t D, uint8_t N, uint8_t pdo, uint8_t type, uint32_t T);
VELTRONA_API int veltrona_setTPDOInhibitTime(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T);
VELTRONA_API int veltrona_setTPDOEventTimer(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T);
VELTRONA_API int veltrona_setTPDOSYNCStartValue(uint8_t D, uint8_t N, uint8_t pdo, uint8_t value, uint32_t T);
VELTRONA_API int veltrona_setTPDOMaxMappedCount(uint8_t D, uint8_t N, uint8_t pdo, uint8_t count, uint32_t T);
VELTRONA_API int veltrona_setTPDOMapped(uint8_t D, uint8_t N, uint8_t pdo, uint8_t entry, uint32_t mapping,
                                        uint32_t T);
VELTRONA_API int veltrona_setRPDOCobId(uint8_t D, uint8_t N, uint8_t pdo, uint32_t cobId, uint32_t T);
VELTRONA_API int veltrona_setRPDOTransmitType(uint8_t D, uint8_t N, uint8_t pdo, uint8_t type, uint32_t T);
VELTRONA_API int veltrona_setRPDOInhibitTime(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T);
VELTRONA_API int veltrona_setRPDOEventTimer(uint8_t D, uint8_t N, uint8_t pdo, uint16_t value, uint32_t T);
VELTRONA_API int veltrona_setRPDOSYNCStartValue(uint8_t D, uint8_t N, uint8_t pdo, uint8_t value, uint32_t T);
VELTRONA_API int veltrona_setRPDOMaxMappedCount(uint8_t D, uint8_t N, uint8_t pdo, uint8_t count, uint32_t T);
VELTRONA_API int veltrona_setRPDOMapped(uint8_t D, uint8_t N, uint8_t pdo, uint8_t entry, uint32_t mapping,
                                        uint32_t T);

// ---- Local RPDOs (process-wide; pdo 0..VELTRONA_LOCAL_RPDO_COUNT-1) ----
// A local RPDO decodes every received frame whose identifier equals its COB-ID (bit 31 clear = valid,
// bit 29 = 29-bit identifier) into the local dictionary, then calls the PDO callback once per mapped object
// (in mapping order). A frame shorter than the mapping, an RTR frame or a disabled PDO changes nothing and
// calls nothing. Transmission types 0..240 apply the last received frame at the next SYNC (0x080) seen or
// sent; 241..255 apply at once. Mapping entries must have bit lengths of whole bytes (8..64).
VELTRONA_API int veltrona_setLocalRPDOCobId(uint8_t pdo, uint32_t cobId);
VELTRONA_API int veltrona_setLocalRPDOTransmitType(uint8_t pdo, uint8_t type);
VELTRONA_API int veltrona_setLocalRPDOInhibitTime(uint8_t pdo, uint16_t value);  // kept, not used
VELTRONA_API int veltrona_setLocalRPDOEventTimer(uint8_t pdo, uint16_t value);   // kept, not used
VELTRONA_API int veltrona_setLocalRPDOSYNCStartValue(uint8_t pdo, uint8_t value);
VELTRONA_API int veltrona_setLocalRPDOMaxMappedCount(uint8_t pdo, uint8_t count);
VELTRONA_API int veltrona_setLocalRPDOMapped(uint8_t pdo, uint8_t entry, uint32_t mapping);

// ---- Raw frames ----
// Sends one frame (standard identifier when cobId <= 0x7FF, else extended); length 0..8.
VELTRONA_API int veltrona_writeCanData(uint8_t D, uint32_t cobId, const void* data, uint8_t length);
VELTRONA_API int veltrona_writeCanMsg(uint8_t D, const CanMessage* message);

// ---- Local values ----
// A value set here is stored, then told to the PDO callback (on the event thread of the open device of the
// lowest index) like a value a received PDO stored; with no device open it is only stored.
VELTRONA_API int veltrona_setLocalTargetPos(int32_t value);       // local 0x607A
VELTRONA_API int veltrona_setLocalTargetVelocity(int32_t value);  // local 0x60FF
VELTRONA_API int veltrona_setLocalTargetTorque(int16_t value);    // local 0x6071
VELTRONA_API int veltrona_getLocalStatusWord(uint16_t* out);      // local 0x6041
VELTRONA_API int veltrona_getLocalServoErrorCode(uint16_t* out);  // local 0x603F
// MIT values of motor m (0..7), local objects sub m+1, REAL32.
// "Muti" is kept on purpose: the library's callers use these names.
VELTRONA_API int veltrona_setLocalMitMutiMotorGetPos(uint8_t motor, float value);  // 0x5008 actual position
VELTRONA_API int veltrona_setLocalMitMutiMotorGetVel(uint8_t motor, float value);  // 0x5009 actual velocity
VELTRONA_API int veltrona_setLocalMitMutiMotorGetTor(uint8_t motor, float value);  // 0x500A actual torque
VELTRONA_API int veltrona_setLocalMitMutiMotorSetPos(uint8_t motor, float value);  // 0x500B target position
VELTRONA_API int veltrona_setLocalMitMutiMotorSetVel(uint8_t motor, float value);  // 0x500C target velocity
VELTRONA_API int veltrona_setLocalMitMutiMotorSetTor(uint8_t motor, float value);  // 0x500D target torque

// ---- Identity and maker objects of the node (SDO) ----
VELTRONA_API int veltrona_getVendorID(uint8_t D, uint8_t N, uint32_t* out, uint32_t T);      // 0x1018 sub 1
VELTRONA_API int veltrona_getProductCode(uint8_t D, uint8_t N, uint32_t* out, uint32_t T);   // 0x1018 sub 2
VELTRONA_API int veltrona_getSerialNumber(uint8_t D, uint8_t N, uint32_t* out, uint32_t T);  // 0x1018 sub 4
// Texts: at most capacity - 1 characters and a NUL (capacity defaults to 64; pass sizeof for larger).
VELTRONA_API int veltrona_getDeviceName(uint8_t D, uint8_t N, char* out, uint32_t T,
                                        uint32_t capacity = VELTRONA_STRING_CAPACITY);  // 0x1008
VELTRONA_API int veltrona_getHardwareVersion(uint8_t D, uint8_t N, char* out, uint32_t T,
                                             uint32_t capacity = VELTRONA_STRING_CAPACITY);  // 0x1009
VELTRONA_API int veltrona_getSoftwareVersion(uint8_t D, uint8_t N, char* out, uint32_t T,
                                             uint32_t capacity = VELTRONA_STRING_CAPACITY);  // 0x100A
// Gear ratio 0x6091: sub 1 motor revolutions, sub 2 shaft revolutions (UNSIGNED32).
VELTRONA_API int veltrona_getGearRatioMotorRevolutions(uint8_t D, uint8_t N, uint32_t* out, uint32_t T);
VELTRONA_API int veltrona_getGearRatioShaftRevolutions(uint8_t D, uint8_t N, uint32_t* out, uint32_t T);
// MIT ranges, REAL32, sub 0.
VELTRONA_API int veltrona_getMitPMin(uint8_t D, uint8_t N, float* out, uint32_t T);   // 0x2140
VELTRONA_API int veltrona_getMitPMax(uint8_t D, uint8_t N, float* out, uint32_t T);   // 0x2141
VELTRONA_API int veltrona_getMitVMin(uint8_t D, uint8_t N, float* out, uint32_t T);   // 0x2142
VELTRONA_API int veltrona_getMitVMax(uint8_t D, uint8_t N, float* out, uint32_t T);   // 0x2143
VELTRONA_API int veltrona_getMitKPMin(uint8_t D, uint8_t N, float* out, uint32_t T);  // 0x2144
VELTRONA_API int veltrona_getMitKPMax(uint8_t D, uint8_t N, float* out, uint32_t T);  // 0x2145
VELTRONA_API int veltrona_getMitKDMin(uint8_t D, uint8_t N, float* out, uint32_t T);  // 0x2146
VELTRONA_API int veltrona_getMitKDMax(uint8_t D, uint8_t N, float* out, uint32_t T);  // 0x2147
VELTRONA_API int veltrona_getMitTMin(uint8_t D, uint8_t N, float* out, uint32_t T);   // 0x2148
VELTRONA_API int veltrona_getMitTMax(uint8_t D, uint8_t N, float* out, uint32_t T);   // 0x2149
// The MIT answer word 0x2132 sub 0 (UNSIGNED32): the packed actual values of the last MIT exchange.
VELTRONA_API int veltrona_getCobdat(uint8_t D, uint8_t N, uint32_t* out, uint32_t T);

// ---- Store and restore (CiA 301) ----
// 0x1010 sub 1 := signature (VELTRONA_SIGNATURE_SAVE); 0x1011 sub 1 := signature (VELTRONA_SIGNATURE_LOAD).
// The signature is written as given, UNSIGNED32, so 0x65766173 goes out as the characters s, a, v, e.
VELTRONA_API int veltrona_setStoreParameters(uint8_t D, uint8_t N, uint32_t signature, uint32_t T);
VELTRONA_API int veltrona_setRestoreDefaultParameters(uint8_t D, uint8_t N, uint32_t signature, uint32_t T);

}  // extern "C"

// ---- C++ calls (decorated, overloadable) ----
// The PDO callback: index, subindex and type of the local dictionary entry, and a pointer to a copy of its
// value (valid during the call). Fired once per mapped object after the values of the frame are stored.
VELTRONA_API int _veltrona_setReceivePDOCallback(veltrona_PdoCallback callback);
// veltrona_setLocalRPDOMapped naming the mapped object's data type (a numeric veltrona_DataType whose width
// is the mapping's bit length, else VELTRONA_ERR_BAD_ARGUMENT): the object's local entry takes this type
// (an entry of the same width keeps its bytes), reads see the value as what it is, and the PDO callback
// reports this type for it, also after a local write of another type in between.
VELTRONA_API int _veltrona_setLocalRPDOMapped(uint8_t pdo, uint8_t entry, uint32_t mapping, int32_t typeCode);
// Scanner pair. requestNodeState does not wait: it clears the recorded state of node N (or of every node
// when N is 0) and queues a node guarding RTR; the receive thread records the answer (and any heartbeat or
// boot-up). queryNodeState reads the recorded state: VELTRONA_NODE_UNKNOWN (15) when none. Without a device
// index it looks at the device the node was last requested on (or the first open device).
VELTRONA_API int _veltrona_requestNodeState(uint8_t D, uint8_t N);
VELTRONA_API int _veltrona_queryNodeState(uint8_t N, veltrona_NodeState* out);
VELTRONA_API int _veltrona_queryNodeState(uint8_t D, uint8_t N, veltrona_NodeState* out);
// The bit rate the bus of open device D runs at as its adapter reported it at veltrona_initDLL, in kbit/s:
// a SocketCAN interface's configured rate, a simulated bus's set rate; 0 when the adapter reports none
// (slcan, vcan, an interface that gives no bit timing). A rate other than 0 and other than the one passed
// to veltrona_initDLL is a mismatch: frames will not reach the nodes.
VELTRONA_API int _veltrona_getBusBitRate(uint8_t D, uint32_t* out);
