#include "ui/ui_parasallwidget/paramsaccessors.h"

#include <QLocale>
#include <cstring>
#include <type_traits>

#include "device/idevice.h"
#include "device/itype.h"
#include "device/typecode.h"
#include "device/valuetext.h"
#include "manager/controlmanager.h"
#include "motor/src/imotormanager.h"
#include "motor/src/nodeid.h"
#include "veltrona/veltrona.h"

namespace ParamsAccessors {

namespace {

// Device index and current node of the core, read at the moment of the call; false before the core
// is initialised or while no node is chosen.
bool currentTarget(uint8_t& deviceIndex, uint8_t& nodeId) {
    ControlManager& core = ControlManager::instance();
    if (!core.device() || !core.motorManager()) return false;
    const int node = core.motorManager()->currentId();
    if (!NodeId::isValid(node)) return false;
    deviceIndex = static_cast<uint8_t>(core.device()->deviceParams().deviceIndex);
    nodeId = static_cast<uint8_t>(node);
    return true;
}

// The kind the table keeps a value of element type T in.
template <typename T>
QVariant tableValue(T value) {
    if constexpr (std::is_floating_point_v<T>)
        return QVariant(double(value));
    else if constexpr (std::is_signed_v<T>)
        return QVariant(int(value));
    else
        return QVariant(uint(value));
}

bool readText(uint32_t index, uint32_t subIndex, QVariant& value) {
    uint8_t device = 0;
    uint8_t node = 0;
    if (!currentTarget(device, node)) return false;
    char buffer[StringBufferSize] = {};
    if (veltrona_readDirectory(device, node, static_cast<uint16_t>(index), static_cast<uint8_t>(subIndex),
                               VELTRONA_VISIBLE_STRING, buffer, 100, StringBufferSize) != 0)
        return false;
    value = QVariant(QString::fromUtf8(buffer, static_cast<int>(strnlen(buffer, StringBufferSize))));
    return true;
}

}  // namespace

QVariant zeroValueOf(int dataType) {
    if (dataType == VELTRONA_VISIBLE_STRING) return QVariant(QString());
    return withElementType<QVariant>(dataType,
                                     [](auto tag) { return tableValue(typename decltype(tag)::type{}); });
}

std::function<bool(QVariant&)> makeRead(uint32_t index, uint32_t subIndex, int dataType) {
    if (dataType == VELTRONA_VISIBLE_STRING)
        return [index, subIndex](QVariant& value) { return readText(index, subIndex, value); };
    const IType* type = IType::fromDataType(dataType);
    return [index, subIndex, type](QVariant& value) -> bool {
        uint8_t device = 0;
        uint8_t node = 0;
        QVariant read;
        if (!type || !currentTarget(device, node) || !type->read(device, node, index, subIndex, read))
            return false;
        value = withElementType<QVariant>(type->code(), [&read](auto tag) {
            using T = typename decltype(tag)::type;
            return tableValue(read.value<T>());
        });
        return true;
    };
}

std::function<bool(const QVariant&)> makeWrite(uint32_t index, uint32_t subIndex, int dataType) {
    const IType* type = IType::fromDataType(dataType);
    if (!type) return {};
    // IType::write refuses a value that does not convert or fit, and then sends nothing.
    return [index, subIndex, type](const QVariant& value) {
        uint8_t device = 0;
        uint8_t node = 0;
        return currentTarget(device, node) && type->write(device, node, index, subIndex, value);
    };
}

bool checkValue(int dataType, const QVariant& value, QString& error) {
    QVariant converted;
    if (ValueText::convert(dataType, value, converted, error)) return true;
    const QString range = ValueText::rangeText(dataType);
    if (!range.isEmpty()) error = QStringLiteral("(%1) %2").arg(range, error);
    return false;
}

QString valueText(int dataType, const QVariant& value) {
    QVariant converted;
    if (ValueText::convert(dataType, value, converted) != ValueText::Refusal::None)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    switch (converted.userType()) {
        case QMetaType::Float:
            return ValueText::realText(converted.toFloat());
        case QMetaType::Int:
            return QString::number(converted.toInt());
        case QMetaType::UInt:
            return QString::number(converted.toUInt());
        default:
            return converted.toString();
    }
}

}  // namespace ParamsAccessors
