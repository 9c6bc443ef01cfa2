#pragma once
// Indexes of the objects the drive's own logic reads and writes (the object table lists every object with
// its sub-entries, types and limits).

#include <cstdint>

namespace simdrive {
namespace obj {

// CiA 301 communication objects.
constexpr uint16_t kErrorRegister = 0x1001;
constexpr uint16_t kSyncCobId = 0x1005;
constexpr uint16_t kGuardTime = 0x100C;
constexpr uint16_t kLifeTimeFactor = 0x100D;
constexpr uint16_t kStoreParameters = 0x1010;
constexpr uint16_t kRestoreDefaults = 0x1011;
constexpr uint16_t kEmcyCobId = 0x1014;
constexpr uint16_t kHeartbeatTime = 0x1017;
constexpr uint16_t kSyncCounterOverflow = 0x1019;

// PDOs: the first object of each kind; PDO n (0..kPdoCount-1) is that index + n.
constexpr int kPdoCount = 4;
constexpr uint16_t kRpdoComm = 0x1400;
constexpr uint16_t kRpdoMapping = 0x1600;
constexpr uint16_t kTpdoComm = 0x1800;
constexpr uint16_t kTpdoMapping = 0x1A00;
// Sub-entries of a PDO communication object.
constexpr uint8_t kPdoCobId = 1;
constexpr uint8_t kPdoTransmissionType = 2;
constexpr uint8_t kPdoInhibitTime = 3;
constexpr uint8_t kPdoEventTimer = 5;
constexpr uint8_t kPdoSyncStart = 6;

// Maker objects.
constexpr uint16_t kProductionDate = 0x2000;
constexpr uint16_t kBrake = 0x2014;         // sub 1 command, sub 2 state
constexpr uint16_t kTemperatures = 0x2016;  // sub 1 motor, sub 2 power stage
constexpr uint16_t kMotorEncoder = 0x202A;
constexpr uint16_t kOutputEncoder = 0x202B;
constexpr uint16_t kElectricalAngle = 0x202C;
constexpr uint16_t kPolePairs = 0x2103;
constexpr uint16_t kCalibration = 0x2104;
constexpr uint16_t kProductionWriteEnable = 0x210C;
constexpr uint16_t kEncoderOffset = 0x210D;
constexpr uint16_t kMitCommandWord1 = 0x2130;
constexpr uint16_t kMitCommandWord2 = 0x2131;
constexpr uint16_t kMitAnswerWord1 = 0x2132;
constexpr uint16_t kMitAnswerWord2 = 0x2133;
// MIT ranges, lower and upper limit of each: position, velocity, kp, kd, torque.
constexpr uint16_t kMitPositionMin = 0x2140;
constexpr uint16_t kMitPositionMax = 0x2141;
constexpr uint16_t kMitVelocityMin = 0x2142;
constexpr uint16_t kMitVelocityMax = 0x2143;
constexpr uint16_t kMitKpMin = 0x2144;
constexpr uint16_t kMitKpMax = 0x2145;
constexpr uint16_t kMitKdMin = 0x2146;
constexpr uint16_t kMitKdMax = 0x2147;
constexpr uint16_t kMitTorqueMin = 0x2148;
constexpr uint16_t kMitTorqueMax = 0x2149;
constexpr uint16_t kSetOrigin = 0x2262;
constexpr uint16_t kMotorTemperature = 0x277A;

// CiA 402 drive objects.
constexpr uint16_t kErrorCode = 0x603F;
constexpr uint16_t kControlword = 0x6040;
constexpr uint16_t kStatusword = 0x6041;
constexpr uint16_t kQuickStopOption = 0x605A;
constexpr uint16_t kFaultReactionOption = 0x605E;
constexpr uint16_t kModesOfOperation = 0x6060;
constexpr uint16_t kModesOfOperationDisplay = 0x6061;
constexpr uint16_t kPositionDemand = 0x6062;
constexpr uint16_t kPositionInternal = 0x6063;
constexpr uint16_t kPositionActual = 0x6064;
constexpr uint16_t kFollowingErrorWindow = 0x6065;
constexpr uint16_t kPositionWindow = 0x6067;
constexpr uint16_t kVelocityActual = 0x606C;
constexpr uint16_t kVelocityWindow = 0x606D;
constexpr uint16_t kTargetTorque = 0x6071;
constexpr uint16_t kMaxTorque = 0x6072;
constexpr uint16_t kRatedTorque = 0x6076;
constexpr uint16_t kTorqueActual = 0x6077;
constexpr uint16_t kTargetPosition = 0x607A;
constexpr uint16_t kHomeOffset = 0x607C;
constexpr uint16_t kMaxProfileVelocity = 0x607F;
constexpr uint16_t kMaxMotorSpeed = 0x6080;
constexpr uint16_t kProfileVelocity = 0x6081;
constexpr uint16_t kProfileAcceleration = 0x6083;
constexpr uint16_t kProfileDeceleration = 0x6084;
constexpr uint16_t kQuickStopDeceleration = 0x6085;
constexpr uint16_t kTorqueSlope = 0x6087;
constexpr uint16_t kGearRatio = 0x6091;  // sub 1 ratio × 65536, sub 2 counts of one output turn
constexpr uint16_t kInterpolationData = 0x60C1;
constexpr uint16_t kInterpolationPeriod = 0x60C2;  // sub 1 value, sub 2 exponent of ten (seconds)
constexpr uint16_t kFollowingErrorActual = 0x60F4;
constexpr uint16_t kTargetVelocity = 0x60FF;

}  // namespace obj
}  // namespace simdrive
