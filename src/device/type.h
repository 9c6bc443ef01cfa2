#pragma once

#include <QVariant>
#include <type_traits>

#include "device/itype.h"
#include "device/typecode.h"
#include "device/valuetext.h"
#include "veltrona/veltrona.h"

// Converts a QVariant to T: taken directly when it holds T; otherwise refused (false) unless it passes
// the value check every typed write shares (ValueText::convert).
template <typename T>
bool convertVariant(const QVariant& value, T& out) {
    if (value.userType() == qMetaTypeId<T>()) {
        out = value.value<T>();
        return true;
    }
    QVariant converted;
    if (ValueText::convert(TypeCode<T>::value, value, converted) != ValueText::Refusal::None) return false;
    if constexpr (std::is_floating_point_v<T>)
        out = converted.toFloat();
    else
        out = static_cast<T>(converted.toLongLong());  // in T's range: checked above
    return true;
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
