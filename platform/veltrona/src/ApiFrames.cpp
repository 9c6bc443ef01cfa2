// The C API: raw frames.

#include <cstring>

#include "ApiCall.h"
#include "Log.h"
#include "canbus/Frame.h"

using namespace veltrona;

namespace {

int sendFrame(const char* fn, uint8_t D, const canbus::Frame& frame) {
    return onDevice(fn, D, [&](Device& dev) {
        const int rc = dev.send(frame);
        if (rc != VELTRONA_OK)
            VLOG(4) << fn << ": frame " << canbus::toString(frame) << " not sent (" << rc << ")";
        return rc;
    });
}

}  // namespace

extern "C" int veltrona_writeCanData(uint8_t D, uint32_t cobId, const void* data, uint8_t length) {
    const char* fn = "veltrona_writeCanData";
    const int rc = checkUpTo(fn, "length", length, 8);
    if (rc != VELTRONA_OK) return rc;
    if (length > 0 && !data) return checkPointer(fn, data, "data");
    if (cobId > 0x1FFFFFFFu) return badArgument(fn, "identifier above 29 bits");
    return sendFrame(fn, D, canbus::Frame::make(cobId, data, length, cobId > 0x7FFu));
}

extern "C" int veltrona_writeCanMsg(uint8_t D, const CanMessage* message) {
    const char* fn = "veltrona_writeCanMsg";
    int rc = checkPointer(fn, message, "message");
    if (rc == VELTRONA_OK) rc = checkUpTo(fn, "dlc", message->dlc, 8);
    if (rc != VELTRONA_OK) return rc;
    if (message->extended ? message->id > 0x1FFFFFFFu : message->id > 0x7FFu)
        return badArgument(fn, "identifier out of range for its format");
    canbus::Frame f;
    f.id = message->id;
    f.extended = message->extended != 0;
    f.rtr = message->rtr != 0;
    f.dlc = message->dlc;
    std::memcpy(f.data, message->data, 8);
    return sendFrame(fn, D, f);
}
