#include "DataTypes.h"

#include <cmath>
#include <cstdint>

#include "veltrona/veltrona.h"

namespace veltrona {

namespace {

// A real number as a 64-bit integer, toward zero; beyond the range, its end (the conversion itself would
// be undefined there). NaN and the infinities are 0.
int64_t integerOf(double d) {
    if (!std::isfinite(d)) return 0;
    if (d >= 0x1p63) return INT64_MAX;
    if (d < -0x1p63) return INT64_MIN;
    return static_cast<int64_t>(d);
}

}  // namespace

TypeInfo typeInfo(int32_t code) {
    switch (code) {
        case VELTRONA_BOOLEAN:
        case VELTRONA_UNSIGNED8:
            return {TypeKind::Unsigned, 1};
        case VELTRONA_UNSIGNED16:
            return {TypeKind::Unsigned, 2};
        case VELTRONA_UNSIGNED32:
            return {TypeKind::Unsigned, 4};
        case VELTRONA_UNSIGNED64:
            return {TypeKind::Unsigned, 8};
        case VELTRONA_INTEGER8:
            return {TypeKind::Signed, 1};
        case VELTRONA_INTEGER16:
            return {TypeKind::Signed, 2};
        case VELTRONA_INTEGER32:
            return {TypeKind::Signed, 4};
        case VELTRONA_INTEGER64:
            return {TypeKind::Signed, 8};
        case VELTRONA_REAL32:
            return {TypeKind::Float, 4};
        case VELTRONA_REAL64:
            return {TypeKind::Float, 8};
        case VELTRONA_VISIBLE_STRING:
            return {TypeKind::String, 0};
        default:
            return {};
    }
}

int64_t toInteger(const uint8_t* bytes, const TypeInfo& t) {
    if (t.kind == TypeKind::Float) return integerOf(toDouble(bytes, t));
    uint64_t u = 0;
    for (int i = t.size - 1; i >= 0; --i) u = (u << 8) | bytes[i];
    if (t.kind == TypeKind::Signed && t.size < 8) {
        const uint64_t sign = uint64_t(1) << (t.size * 8 - 1);
        if (u & sign) u |= ~((sign << 1) - 1);
    }
    return static_cast<int64_t>(u);
}

double toDouble(const uint8_t* bytes, const TypeInfo& t) {
    if (t.kind == TypeKind::Float) {
        if (t.size == 4) {
            float f;
            std::memcpy(&f, bytes, 4);
            return f;
        }
        double d;
        std::memcpy(&d, bytes, 8);
        return d;
    }
    if (t.kind == TypeKind::Unsigned && t.size == 8) {
        uint64_t u;
        std::memcpy(&u, bytes, 8);
        return static_cast<double>(u);
    }
    return static_cast<double>(toInteger(bytes, t));
}

void fromNumber(int64_t i, double d, bool fromFloat, const TypeInfo& t, uint8_t* out) {
    if (t.kind == TypeKind::Float) {
        const double v = fromFloat ? d : static_cast<double>(i);
        if (t.size == 4) {
            float f = static_cast<float>(v);
            std::memcpy(out, &f, 4);
        } else {
            std::memcpy(out, &v, 8);
        }
        return;
    }
    int64_t v = i;
    if (fromFloat) v = integerOf(d);
    const uint64_t u = static_cast<uint64_t>(v);
    for (uint8_t k = 0; k < t.size; ++k) out[k] = static_cast<uint8_t>(u >> (8 * k));
}

bool widen(const uint8_t* bytes, size_t n, const TypeInfo& t, uint8_t* out) {
    if (n > t.size || n == 0) return false;
    if (n < t.size && t.kind == TypeKind::Float) return false;
    uint8_t fill = 0;
    if (t.kind == TypeKind::Signed && (bytes[n - 1] & 0x80)) fill = 0xFF;
    for (size_t k = 0; k < t.size; ++k) out[k] = k < n ? bytes[k] : fill;
    return true;
}

}  // namespace veltrona
