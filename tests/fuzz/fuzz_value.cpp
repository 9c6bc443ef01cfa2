// The operator's value text of an SDO write, as the console and command lists hand it over: a refused
// text says why; an accepted one gives a value of the data type's own kind and range (a REAL32 value is
// finite, and 0 only for a text of zeros).
#include <QString>
#include <QVariant>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "device/isdoreadwrite.h"
#include "device/sdodata.h"

namespace {

// The value's type and range for the command's data type.
bool fits(const SDOData& command, const QVariant& value) {
    bool ok = false;
    switch (command.type) {
        case VELTRONA_INTEGER8:
        case VELTRONA_INTEGER16:
        case VELTRONA_INTEGER32: {
            if (value.userType() != QMetaType::Int) return false;
            const int bits = command.type == VELTRONA_INTEGER8    ? 8
                             : command.type == VELTRONA_INTEGER16 ? 16
                                                                  : 32;
            const qlonglong v = value.toLongLong(&ok);
            return ok && v >= -(1LL << (bits - 1)) && v < (1LL << (bits - 1));
        }
        case VELTRONA_UNSIGNED8:
        case VELTRONA_UNSIGNED16:
        case VELTRONA_UNSIGNED32: {
            if (value.userType() != QMetaType::UInt) return false;
            const int bits = command.type == VELTRONA_UNSIGNED8    ? 8
                             : command.type == VELTRONA_UNSIGNED16 ? 16
                                                                   : 32;
            const qulonglong v = value.toULongLong(&ok);
            return ok && v < (1ULL << bits);
        }
        case VELTRONA_REAL32: {
            if (value.userType() != QMetaType::Float) return false;
            const float f = value.value<float>();
            if (!std::isfinite(f)) return false;
            // 0 comes only from a text without a non-zero digit before its exponent.
            if (f == 0)
                for (const QChar c : command.writeValue) {
                    if (c == QLatin1Char('e') || c == QLatin1Char('E')) break;
                    if (c >= QLatin1Char('1') && c <= QLatin1Char('9')) return false;
                }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    SDOData command;
    command.type = static_cast<veltrona_DataType>(data[0] % 12);  // the supported codes and a few others
    command.isHex = data[1] & 1;
    command.writeValue = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), int(size - 2));
    QVariant value;
    QString error;
    if (ISDOReadWrite::parseWriteValue(command, value, error)) {
        if (!fits(command, value)) __builtin_trap();
    } else if (error.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}
