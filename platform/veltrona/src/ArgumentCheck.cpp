#include "ArgumentCheck.h"

#include "Log.h"
#include "veltrona/veltrona.h"

namespace veltrona {

int badArgument(const char* fn, const std::string& why) {
    VLOG(4) << fn << ": " << why;
    return VELTRONA_ERR_BAD_ARGUMENT;
}

int checkPointer(const char* fn, const void* p, const char* what) {
    if (!p) return badArgument(fn, std::string("null ") + what + " pointer");
    return VELTRONA_OK;
}

int checkUpTo(const char* fn, const char* what, unsigned value, unsigned last) {
    if (value > last)
        return badArgument(
            fn, std::string(what) + " " + std::to_string(value) + " out of range 0.." + std::to_string(last));
    return VELTRONA_OK;
}

int checkNode(const char* fn, uint8_t N) {
    if (N < 1 || N > 127) return badArgument(fn, "node id " + std::to_string(N) + " out of range 1..127");
    return VELTRONA_OK;
}

int checkTimeout(const char* fn, uint32_t T) {
    if (T == 0 || T > kMaxTimeoutMs)
        return badArgument(
            fn, "time-out " + std::to_string(T) + " ms out of range 1.." + std::to_string(kMaxTimeoutMs));
    return VELTRONA_OK;
}

}  // namespace veltrona
