#pragma once
// The CiA 301 SDO rules that the master's client and the simulated drive's server share: the abort codes
// they use and the layout of the eight data bytes of an SDO message (command byte, object, data or code).

#include <cstddef>
#include <cstdint>

namespace canbus {
namespace sdo {

// Abort codes.
constexpr uint32_t kAbortToggle = 0x05030000;          // toggle bit not alternated
constexpr uint32_t kAbortTimeout = 0x05040000;         // SDO protocol timed out
constexpr uint32_t kAbortCommand = 0x05040001;         // command specifier not valid or unknown
constexpr uint32_t kAbortMemory = 0x05040005;          // out of memory
constexpr uint32_t kAbortWriteOnly = 0x06010001;       // attempt to read a write-only object
constexpr uint32_t kAbortReadOnly = 0x06010002;        // attempt to write a read-only object
constexpr uint32_t kAbortNoObject = 0x06020000;        // object does not exist
constexpr uint32_t kAbortNotMappable = 0x06040041;     // object cannot be mapped to the PDO
constexpr uint32_t kAbortPdoLength = 0x06040042;       // mapped objects exceed the PDO length
constexpr uint32_t kAbortIncompatible = 0x06040043;    // general parameter incompatibility
constexpr uint32_t kAbortLengthMismatch = 0x06070010;  // data type does not match, length does not match
constexpr uint32_t kAbortTooLong = 0x06070012;         // length of the parameter too high
constexpr uint32_t kAbortTooShort = 0x06070013;        // length of the parameter too low
constexpr uint32_t kAbortNoSub = 0x06090011;           // subindex does not exist
constexpr uint32_t kAbortRange = 0x06090030;           // value range of the parameter exceeded
constexpr uint32_t kAbortAboveRange = 0x06090031;      // value of the parameter written too high
constexpr uint32_t kAbortBelowRange = 0x06090032;      // value of the parameter written too low
constexpr uint32_t kAbortGeneral = 0x08000000;         // general error
constexpr uint32_t kAbortCannotStore = 0x08000020;     // data cannot be transferred or stored
constexpr uint32_t kAbortDeviceState = 0x08000022;     // not possible in the present device state

// The command byte (byte 0): the command specifier in its upper three bits, flags below it.
constexpr uint8_t kCommandMask = 0xE0;
// Command specifiers of the client's requests.
constexpr uint8_t kDownloadSegmentRequest = 0x00;
constexpr uint8_t kInitiateDownloadRequest = 0x20;
constexpr uint8_t kInitiateUploadRequest = 0x40;
constexpr uint8_t kUploadSegmentRequest = 0x60;
// Command specifiers of the server's answers.
constexpr uint8_t kUploadSegmentAnswer = 0x00;
constexpr uint8_t kDownloadSegmentAnswer = 0x20;
constexpr uint8_t kInitiateUploadAnswer = 0x40;
constexpr uint8_t kInitiateDownloadAnswer = 0x60;
// The command byte of an abort message, either way.
constexpr uint8_t kAbortCommandByte = 0x80;

// Flags of an initiate message: data in the message itself (expedited), size given (bytes 4..7 hold the
// size, or bits 3..2 the count of expedited bytes that hold no data).
constexpr uint8_t kExpedited = 0x02;
constexpr uint8_t kSizeIndicated = 0x01;
// Flags of a segment message: the toggle bit, alternating from 0 with each segment, and the last segment
// (bits 3..1 hold the count of its seven data bytes that hold no data).
constexpr uint8_t kToggleBit = 0x10;
constexpr uint8_t kLastSegment = 0x01;

inline uint8_t commandOf(uint8_t commandByte) {
    return commandByte & kCommandMask;
}

// The data bytes an expedited initiate message holds (bytes 4..7).
inline size_t expeditedBytes(uint8_t commandByte) {
    return (commandByte & kSizeIndicated) ? 4u - ((commandByte >> 2) & 3u) : 4u;
}

// The command byte of an expedited initiate message carrying `bytes` (1..4) data bytes.
inline uint8_t expeditedCommand(uint8_t command, size_t bytes) {
    return static_cast<uint8_t>(command | (4u - bytes) << 2 | kExpedited | kSizeIndicated);
}

// The data bytes a segment message holds (bytes 1..7).
inline size_t segmentBytes(uint8_t commandByte) {
    return 7u - ((commandByte >> 1) & 7u);
}

// The command byte of a segment message carrying `bytes` (0..7) data bytes.
inline uint8_t segmentCommand(uint8_t command, uint8_t toggle, size_t bytes, bool last) {
    return static_cast<uint8_t>(command | (toggle ? kToggleBit : 0) | (7u - bytes) << 1 |
                                (last ? kLastSegment : 0));
}

inline uint8_t toggleOf(uint8_t commandByte) {
    return (commandByte & kToggleBit) ? 1 : 0;
}

// Four little-endian bytes (sizes and abort codes in bytes 4..7).
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void putLe32(uint32_t v, uint8_t* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The object an initiate or abort message names (bytes 1..3).
inline uint16_t objectIndex(const uint8_t* msg) {
    return static_cast<uint16_t>(msg[1] | msg[2] << 8);
}

inline void putObject(uint16_t index, uint8_t sub, uint8_t* msg) {
    msg[1] = static_cast<uint8_t>(index);
    msg[2] = static_cast<uint8_t>(index >> 8);
    msg[3] = sub;
}

// The eight bytes of an abort of the transfer of index/sub with `code`.
inline void abortMessage(uint16_t index, uint8_t sub, uint32_t code, uint8_t msg[8]) {
    msg[0] = kAbortCommandByte;
    putObject(index, sub, msg);
    putLe32(code, msg + 4);
}

}  // namespace sdo
}  // namespace canbus
