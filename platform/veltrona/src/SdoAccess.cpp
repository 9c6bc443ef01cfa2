#include "SdoAccess.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ApiCall.h"
#include "DataTypes.h"
#include "Log.h"

namespace veltrona {

namespace {

// The received bytes of a numeric object as a value of type t, or VELTRONA_ERR_PROTOCOL (logged).
int fitValue(const char* fn, uint8_t N, uint16_t index, uint8_t sub, const TypeInfo& t,
             std::vector<uint8_t>& data, void* out) {
    // A value that states a size wider than the type (an expedited answer with size 4) is the type's low
    // bytes when the extra bytes are zero padding or only repeat the sign (FD 00 00 00 and FD FF FF FF
    // are both INTEGER8 -3); anything else does not fit the caller's variable.
    if (data.size() > t.size) {
        const bool negative = t.kind == TypeKind::Signed && (data[t.size - 1] & 0x80);
        const bool zeroPadded =
            std::all_of(data.begin() + t.size, data.end(), [](uint8_t b) { return b == 0x00; });
        const bool signRepeated =
            negative && std::all_of(data.begin() + t.size, data.end(), [](uint8_t b) { return b == 0xFF; });
        if (!zeroPadded && !signRepeated) {
            VLOG(4) << fn << ": " << hexObject(index, sub) << " of node " << int(N) << " sent " << data.size()
                    << " bytes, more than its " << int(t.size) << "-byte type";
            return VELTRONA_ERR_PROTOCOL;
        }
        data.resize(t.size);
    }
    uint8_t value[8];
    if (!widen(data.data(), data.size(), t, value)) {
        VLOG(4) << fn << ": " << hexObject(index, sub) << " of node " << int(N) << " sent " << data.size()
                << " bytes for a " << int(t.size) << "-byte type";
        return VELTRONA_ERR_PROTOCOL;
    }
    std::memcpy(out, value, t.size);
    return VELTRONA_OK;
}

// A received text into the caller's buffer of `capacity` bytes: cut to capacity - 1 and NUL-terminated.
void copyText(const std::vector<uint8_t>& data, uint32_t capacity, void* out) {
    const size_t n = std::min<size_t>(data.size(), capacity - 1);
    char* s = static_cast<char*>(out);
    if (n) std::memcpy(s, data.data(), n);
    s[n] = '\0';
}

}  // namespace

int readObject(const char* fn, uint8_t D, uint8_t N, uint16_t index, uint8_t sub, int32_t type, void* out,
               uint32_t T, uint32_t capacity) {
    const TypeInfo t = typeInfo(type);
    if (t.kind == TypeKind::Unsupported)
        return badArgument(fn, "unknown data type code " + std::to_string(type));
    int rc = checkPointer(fn, out, "value");
    if (rc != VELTRONA_OK) return rc;
    if (t.kind == TypeKind::String ? capacity == 0 : capacity < t.size)
        return badArgument(fn, "buffer of " + std::to_string(capacity) + " bytes too short");
    return onNode(fn, D, N, T, [&](Device& dev) {
        // A text is read only as far as the buffer takes it (the rest would be cut anyway); a number
        // longer than the widest type is refused, and of an expedited answer without size it takes its
        // type's width.
        const UploadLimit limit = t.kind == TypeKind::String
                                      ? UploadLimit{std::min<size_t>(capacity - 1, kMaxStringBytes), true}
                                      : UploadLimit{8, false, t.size};
        std::vector<uint8_t> data;
        const int rc = dev.upload(N, index, sub, data, T, limit);
        if (rc != VELTRONA_OK) {
            VLOG(4) << fn << ": reading " << hexObject(index, sub) << " of node " << int(N) << " failed ("
                    << rc << ")";
            return rc;
        }
        if (t.kind != TypeKind::String) return fitValue(fn, N, index, sub, t, data, out);
        copyText(data, capacity, out);
        return int(VELTRONA_OK);
    });
}

int writeObject(const char* fn, uint8_t D, uint8_t N, uint16_t index, uint8_t sub, int32_t type,
                const void* value, uint32_t T) {
    const TypeInfo t = typeInfo(type);
    if (t.kind == TypeKind::Unsupported)
        return badArgument(fn, "unknown data type code " + std::to_string(type));
    const int rc = checkPointer(fn, value, "value");
    if (rc != VELTRONA_OK) return rc;
    size_t size = t.size;
    if (t.kind == TypeKind::String) {
        size = strnlen(static_cast<const char*>(value), kMaxStringBytes + 1);
        if (size > kMaxStringBytes) return badArgument(fn, "text longer than 65536 bytes");
    }
    return onNode(fn, D, N, T, [&](Device& dev) {
        const int rc = dev.download(N, index, sub, static_cast<const uint8_t*>(value), size, T);
        if (rc != VELTRONA_OK)
            VLOG(4) << fn << ": writing " << hexObject(index, sub) << " of node " << int(N) << " failed ("
                    << rc << ")";
        return rc;
    });
}

}  // namespace veltrona
