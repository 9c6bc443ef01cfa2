#include "ui/ui_parasallwidget/paramsaccessors.h"

#include <QCoreApplication>
#include <cstring>

#include "device/idevice.h"
#include "device/type.h"
#include "manager/controlmanager.h"
#include "motor/src/imotormanager.h"
#include "veltrona/veltrona.h"

namespace ParamsAccessors {

namespace {

// Device index and current node of the core, read at the moment of the call; false before the core
// is initialised or while no node is chosen.
bool currentTarget(uint8_t& deviceIndex, uint8_t& nodeId) {
    ControlManager& core = ControlManager::instance();
    if (!core.device() || !core.motorManager()) return false;
    const int node = core.motorManager()->currentId();
    if (node < 0 || node > 127) return false;
    deviceIndex = static_cast<uint8_t>(core.device()->deviceParams().deviceIndex);
    nodeId = static_cast<uint8_t>(node);
    return true;
}

template <typename T>
bool readAs(uint8_t device, uint8_t node, uint32_t index, uint32_t subIndex, T& out) {
    T buffer{};
    if (veltrona_readDirectory(device, node, static_cast<uint16_t>(index), static_cast<uint8_t>(subIndex),
                               TypeCode<T>::value, &buffer, 100, sizeof(T)) != 0)
        return false;
    out = buffer;
    return true;
}

template <typename T>
bool writeAs(uint32_t index, uint32_t subIndex, const QVariant& value) {
    T buffer{};
    if (!convertVariant<T>(value, buffer)) return false;
    uint8_t device = 0;
    uint8_t node = 0;
    if (!currentTarget(device, node)) return false;
    return veltrona_writeDirectory(device, node, static_cast<uint16_t>(index), static_cast<uint8_t>(subIndex),
                                   TypeCode<T>::value, &buffer, 100) == 0;
}

template <typename T>
bool fits(const QVariant& value) {
    T buffer{};
    return convertVariant<T>(value, buffer);
}

QString rangeText(int dataType) {
    switch (dataType) {
        case VELTRONA_INTEGER8:
            return QStringLiteral("int8: -128 .. 127");
        case VELTRONA_INTEGER16:
            return QStringLiteral("int16: -32768 .. 32767");
        case VELTRONA_INTEGER32:
            return QStringLiteral("int32: -2147483648 .. 2147483647");
        case VELTRONA_UNSIGNED8:
            return QStringLiteral("uint8: 0 .. 255");
        case VELTRONA_UNSIGNED16:
            return QStringLiteral("uint16: 0 .. 65535");
        case VELTRONA_UNSIGNED32:
            return QStringLiteral("uint32: 0 .. 4294967295");
        case VELTRONA_REAL32:
            return QStringLiteral("real32");
        default:
            return QString();
    }
}

}  // namespace

QVariant zeroValueOf(int dataType) {
    switch (dataType) {
        case VELTRONA_INTEGER8:
        case VELTRONA_INTEGER16:
        case VELTRONA_INTEGER32:
            return QVariant(int(0));
        case VELTRONA_UNSIGNED8:
        case VELTRONA_UNSIGNED16:
        case VELTRONA_UNSIGNED32:
            return QVariant(uint(0));
        case VELTRONA_REAL32:
            return QVariant(double(0.0));
        case VELTRONA_VISIBLE_STRING:
            return QVariant(QString());
        default:
            return QVariant();
    }
}

std::function<bool(QVariant&)> makeRead(uint32_t index, uint32_t subIndex, int dataType) {
    return [index, subIndex, dataType](QVariant& value) -> bool {
        uint8_t device = 0;
        uint8_t node = 0;
        if (!currentTarget(device, node)) return false;
        switch (dataType) {
            case VELTRONA_INTEGER8: {
                int8_t v = 0;
                if (!readAs(device, node, index, subIndex, v)) return false;
                value = QVariant(int(v));
                return true;
            }
            case VELTRONA_INTEGER16: {
                int16_t v = 0;
                if (!readAs(device, node, index, subIndex, v)) return false;
                value = QVariant(int(v));
                return true;
            }
            case VELTRONA_INTEGER32: {
                int32_t v = 0;
                if (!readAs(device, node, index, subIndex, v)) return false;
                value = QVariant(int(v));
                return true;
            }
            case VELTRONA_UNSIGNED8: {
                uint8_t v = 0;
                if (!readAs(device, node, index, subIndex, v)) return false;
                value = QVariant(uint(v));
                return true;
            }
            case VELTRONA_UNSIGNED16: {
                uint16_t v = 0;
                if (!readAs(device, node, index, subIndex, v)) return false;
                value = QVariant(uint(v));
                return true;
            }
            case VELTRONA_UNSIGNED32: {
                uint32_t v = 0;
                if (!readAs(device, node, index, subIndex, v)) return false;
                value = QVariant(uint(v));
                return true;
            }
            case VELTRONA_REAL32: {
                float v = 0;
                if (!readAs(device, node, index, subIndex, v)) return false;
                value = QVariant(double(v));
                return true;
            }
            case VELTRONA_VISIBLE_STRING: {
                char buffer[StringBufferSize] = {};
                if (veltrona_readDirectory(device, node, static_cast<uint16_t>(index),
                                           static_cast<uint8_t>(subIndex), VELTRONA_VISIBLE_STRING, buffer,
                                           100, StringBufferSize) != 0)
                    return false;
                value =
                    QVariant(QString::fromUtf8(buffer, static_cast<int>(strnlen(buffer, StringBufferSize))));
                return true;
            }
            default:
                return false;
        }
    };
}

std::function<bool(const QVariant&)> makeWrite(uint32_t index, uint32_t subIndex, int dataType) {
    switch (dataType) {
        case VELTRONA_INTEGER8:
            return [index, subIndex](const QVariant& v) { return writeAs<int8_t>(index, subIndex, v); };
        case VELTRONA_INTEGER16:
            return [index, subIndex](const QVariant& v) { return writeAs<int16_t>(index, subIndex, v); };
        case VELTRONA_INTEGER32:
            return [index, subIndex](const QVariant& v) { return writeAs<int32_t>(index, subIndex, v); };
        case VELTRONA_UNSIGNED8:
            return [index, subIndex](const QVariant& v) { return writeAs<uint8_t>(index, subIndex, v); };
        case VELTRONA_UNSIGNED16:
            return [index, subIndex](const QVariant& v) { return writeAs<uint16_t>(index, subIndex, v); };
        case VELTRONA_UNSIGNED32:
            return [index, subIndex](const QVariant& v) { return writeAs<uint32_t>(index, subIndex, v); };
        case VELTRONA_REAL32:
            return [index, subIndex](const QVariant& v) { return writeAs<float>(index, subIndex, v); };
        default:
            return {};
    }
}

bool checkValue(int dataType, const QVariant& value, QString& error) {
    bool ok = false;
    switch (dataType) {
        case VELTRONA_INTEGER8:
            ok = fits<int8_t>(value);
            break;
        case VELTRONA_INTEGER16:
            ok = fits<int16_t>(value);
            break;
        case VELTRONA_INTEGER32:
            ok = fits<int32_t>(value);
            break;
        case VELTRONA_UNSIGNED8:
            ok = fits<uint8_t>(value);
            break;
        case VELTRONA_UNSIGNED16:
            ok = fits<uint16_t>(value);
            break;
        case VELTRONA_UNSIGNED32:
            ok = fits<uint32_t>(value);
            break;
        case VELTRONA_REAL32:
            ok = fits<float>(value);
            break;
        default:
            error = QCoreApplication::translate("ParamsAccessors", "不支持写入的数据类型");
            return false;
    }
    if (!ok)
        error = QCoreApplication::translate("ParamsAccessors", "\"%1\"不是有效的数值(%2)")
                    .arg(value.toString(), rangeText(dataType));
    return ok;
}

}  // namespace ParamsAccessors
