#pragma once

#include <cstdint>

// The frames the cyclic modes stream: the RPDO 0 set-point frame (identifier 0x200 + node id, the value
// little-endian) and the SYNC frame (identifier 0x80, one byte 0x00). Results are returned, not checked
// by the streaming workers.
int sendSetpoint32(int deviceIndex, int nodeId, int32_t value);
int sendSetpoint16(int deviceIndex, int nodeId, int16_t value);
int sendSync(int deviceIndex);
