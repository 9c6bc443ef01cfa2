#pragma once
// Widths and kinds of the CiA 301 data types the master handles.

#include <cstdint>
#include <cstring>

namespace veltrona {

enum class TypeKind { Unsupported, Unsigned, Signed, Float, String };

struct TypeInfo {
    TypeKind kind = TypeKind::Unsupported;
    uint8_t size = 0;  // bytes; 0 for strings
};

TypeInfo typeInfo(int32_t code);

// A numeric value of `size` little-endian bytes of kind `kind`, widened.
int64_t toInteger(const uint8_t* bytes, const TypeInfo& t);
double toDouble(const uint8_t* bytes, const TypeInfo& t);
// Stores `v` (integer or float source, chosen by `fromFloat`) as type `t` into `out`.
void fromNumber(int64_t i, double d, bool fromFloat, const TypeInfo& t, uint8_t* out);

// Copies `n` received bytes into a value of type `t`, sign- or zero-extending a shorter integer.
// False when the bytes cannot be such a value (longer than the type, a short float).
bool widen(const uint8_t* bytes, size_t n, const TypeInfo& t, uint8_t* out);

}  // namespace veltrona
