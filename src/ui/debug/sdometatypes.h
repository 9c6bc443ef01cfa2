#pragma once
// The enumerations that travel in QVariants of the SDO command list and its delegates, and the
// conversion that takes them back from a QVariant holding the enumeration or a plain number.

#include <QMetaType>
#include <QVariant>
#include <type_traits>

#include "device/sdodata.h"
#include "veltrona/veltrona.h"

Q_DECLARE_METATYPE(SDOData::SDOMode)
Q_DECLARE_METATYPE(veltrona_DataType)

namespace SdoMetaTypes {

// Registers SDOData::SDOMode and veltrona_DataType under their own names (idempotent).
void registerAll();

// The value as T: taken directly when the QVariant holds T, else converted through int for
// enumerations (0 when it does not convert).
template <typename T>
T fromVariant(const QVariant& value) {
    if (value.userType() == qMetaTypeId<T>()) return value.value<T>();
    if constexpr (std::is_enum_v<T>) {
        bool ok = false;
        const int number = value.toInt(&ok);
        return ok ? static_cast<T>(number) : static_cast<T>(0);
    } else {
        return value.canConvert<T>() ? value.value<T>() : T{};
    }
}

}  // namespace SdoMetaTypes
