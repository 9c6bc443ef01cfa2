#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "device/itype.h"
#include "veltrona/veltrona.h"

// Data-type code of each element type.
template <typename T>
struct TypeCode;
template <>
struct TypeCode<int8_t> : std::integral_constant<int, VELTRONA_INTEGER8> {};
template <>
struct TypeCode<int16_t> : std::integral_constant<int, VELTRONA_INTEGER16> {};
template <>
struct TypeCode<int32_t> : std::integral_constant<int, VELTRONA_INTEGER32> {};
template <>
struct TypeCode<uint8_t> : std::integral_constant<int, VELTRONA_UNSIGNED8> {};
template <>
struct TypeCode<uint16_t> : std::integral_constant<int, VELTRONA_UNSIGNED16> {};
template <>
struct TypeCode<uint32_t> : std::integral_constant<int, VELTRONA_UNSIGNED32> {};
template <>
struct TypeCode<float> : std::integral_constant<int, VELTRONA_REAL32> {};

// Converts a QVariant to T: taken directly when it holds T; otherwise converted, and refused (false)
// when it does not convert, is not a whole number for an integer type, or does not fit T.
template <typename T>
bool convertVariant(const QVariant& value, T& out) {
    if (value.userType() == qMetaTypeId<T>()) {
        out = value.value<T>();
        return true;
    }
    if (!value.isValid()) return false;
    bool ok = false;
    if constexpr (std::is_floating_point_v<T>) {
        const double d = value.toDouble(&ok);
        if (!ok || !std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(d);
        return true;
    } else {
        const int type = value.userType();
        if (type == QMetaType::Double || type == QMetaType::Float) {
            const double d = value.toDouble(&ok);
            if (!ok || !std::isfinite(d) || d != std::trunc(d)) return false;
            if (d < double(std::numeric_limits<T>::min()) || d > double(std::numeric_limits<T>::max()))
                return false;
            out = static_cast<T>(d);
            return true;
        }
        if constexpr (std::is_signed_v<T>) {
            const qlonglong v = value.toLongLong(&ok);
            if (!ok || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
            out = static_cast<T>(v);
        } else {
            // Negative numbers must not wrap into large unsigned values.
            const qlonglong s = value.toLongLong(&ok);
            if (ok && s < 0) return false;
            const qulonglong v = value.toULongLong(&ok);
            if (!ok || v > std::numeric_limits<T>::max()) return false;
            out = static_cast<T>(v);
        }
        return true;
    }
}

// The accessor of one element type T (int8_t, int16_t, int32_t, uint8_t, uint16_t, uint32_t, float).
template <typename T>
class Type : public IType {
public:
    Type() : IType(TypeCode<T>::value) {}

    int byteSize() const override { return sizeof(T); }

    void readLocal(int index, int subIndex, QVariant& value) const override {
        T buffer{};
        veltrona_readLocalDirectory(static_cast<uint16_t>(index), static_cast<uint8_t>(subIndex), code(),
                                    &buffer);
        value = QVariant::fromValue<T>(buffer);
    }

    int writeLocal(int index, int subIndex, const QVariant& value) const override {
        T buffer{};
        if (!convertVariant<T>(value, buffer)) return VELTRONA_ERR_BAD_ARGUMENT;
        return veltrona_writeLocalDirectory(static_cast<uint16_t>(index), static_cast<uint8_t>(subIndex),
                                            code(), &buffer);
    }

    bool read(int deviceIndex, int nodeId, int index, int subIndex, QVariant& value) const override {
        T buffer{};
        if (veltrona_readDirectory(static_cast<uint8_t>(deviceIndex), static_cast<uint8_t>(nodeId),
                                   static_cast<uint16_t>(index), static_cast<uint8_t>(subIndex), code(),
                                   &buffer, 100, sizeof(T)) != 0)
            return false;
        value = QVariant::fromValue<T>(buffer);
        return true;
    }

    bool write(int deviceIndex, int nodeId, int index, int subIndex, const QVariant& value) const override {
        T buffer{};
        if (!convertVariant<T>(value, buffer)) return false;
        return veltrona_writeDirectory(static_cast<uint8_t>(deviceIndex), static_cast<uint8_t>(nodeId),
                                       static_cast<uint16_t>(index), static_cast<uint8_t>(subIndex), code(),
                                       &buffer, 100) == 0;
    }
};
