#include "product/src/mitposition.h"

#include "manager/applog.h"
#include "product/src/mitranges.h"
#include "product/src/mitscaling.h"
#include "veltrona/veltrona.h"

float mitPositionFromAnswerWord(uint32_t word) {
    const uint32_t raw = ((word >> 8) & 0xFF) << 8 | ((word >> 16) & 0xFF);
    const MitRangeValues r = mitRanges().values();
    return MitScaling::unpack(raw, r.pMin, r.pMax, MitScaling::K16);
}

bool readMitPosition(int deviceIndex, int nodeId, const char* failedCall, float& position) {
    uint32_t word = 0;
    if (veltrona_readDirectory(static_cast<uint8_t>(deviceIndex), static_cast<uint8_t>(nodeId), 0x2132, 0,
                               VELTRONA_UNSIGNED32, &word, 100) != 0) {
        APP_LOG(4) << "failed to " << failedCall;
        return false;
    }
    position = mitPositionFromAnswerWord(word);
    return true;
}
