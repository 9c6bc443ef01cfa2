#pragma once

#include <cstdint>

// The output position carried by the MIT answer word 0x2132: bits 8-15 high byte, bits 16-23 low byte,
// scaled with the position range of mitRanges.
float mitPositionFromAnswerWord(uint32_t word);

// Reads the answer word 0x2132 sub 0 (UNSIGNED32) of the node and gives its position; a failed read logs
// "failed to " followed by failedCall and gives false.
bool readMitPosition(int deviceIndex, int nodeId, const char* failedCall, float& position);
