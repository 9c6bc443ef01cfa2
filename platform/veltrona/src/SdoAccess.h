#pragma once
// Typed SDO access of the C API: the type code and the caller's buffer checked, the transfer with the node,
// and the answer fitted to the caller's variable.

#include <cstdint>
#include <type_traits>

#include "veltrona/veltrona.h"

namespace veltrona {

// Reads object index/sub of node N into `out`, a variable of `type` (a text: a buffer of `capacity` bytes).
int readObject(const char* fn, uint8_t D, uint8_t N, uint16_t index, uint8_t sub, int32_t type, void* out,
               uint32_t T, uint32_t capacity = VELTRONA_STRING_CAPACITY);
// Writes `value`, a variable of `type` (a text: NUL-terminated), to object index/sub of node N.
int writeObject(const char* fn, uint8_t D, uint8_t N, uint16_t index, uint8_t sub, int32_t type,
                const void* value, uint32_t T);

// The data type code of a C++ value type.
template <typename V>
constexpr int32_t typeCodeOf() {
    static_assert(std::is_arithmetic<V>::value && sizeof(V) <= 4, "no data type code for this type");
    if (std::is_floating_point<V>::value) return VELTRONA_REAL32;
    if (std::is_signed<V>::value)
        return sizeof(V) == 1 ? VELTRONA_INTEGER8 : sizeof(V) == 2 ? VELTRONA_INTEGER16 : VELTRONA_INTEGER32;
    return sizeof(V) == 1 ? VELTRONA_UNSIGNED8 : sizeof(V) == 2 ? VELTRONA_UNSIGNED16 : VELTRONA_UNSIGNED32;
}

template <typename V>
int readValue(const char* fn, uint8_t D, uint8_t N, uint16_t index, uint8_t sub, V* out, uint32_t T) {
    return readObject(fn, D, N, index, sub, typeCodeOf<V>(), out, T);
}

template <typename V>
int writeValue(const char* fn, uint8_t D, uint8_t N, uint16_t index, uint8_t sub, V value, uint32_t T) {
    return writeObject(fn, D, N, index, sub, typeCodeOf<V>(), &value, T);
}

}  // namespace veltrona
