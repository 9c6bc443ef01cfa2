#include "device/isdoreadwrite.h"

#include <cmath>
#include <limits>

#include "device/idevice.h"
#include "device/type.h"
#include "motor/src/imotormanager.h"

ISDOReadWrite::ISDOReadWrite(IDevice* device, IMotorManager* motorManager, QObject* parent)
    : IManager(parent), m_device(device), m_motorManager(motorManager) {
    qRegisterMetaType<SDOData>("SDOData");
}

bool ISDOReadWrite::init() {
    return true;
}

bool ISDOReadWrite::checkTarget(qint64 index, qint64 subIndex, QString& error) {
    if (index < 0 || index > 0xFFFF) {
        error = tr("索引0x%1超出范围(0x0 ~ 0xffff)，未发送！").arg(QString::number(index, 16));
        return false;
    }
    if (subIndex < 0 || subIndex > 0xFF) {
        error = tr("子索引0x%1超出范围(0x0 ~ 0xff)，未发送！").arg(QString::number(subIndex, 16));
        return false;
    }
    return true;
}

bool ISDOReadWrite::read(int index, int subIndex, int dataType, QVariant& value) {
    IType* type = IType::fromDataType(dataType);
    QString unused;
    if (!type || !checkTarget(index, subIndex, unused)) return false;
    return type->read(m_device->deviceParams().deviceIndex, m_motorManager->currentId(), index, subIndex,
                      value);
}

bool ISDOReadWrite::write(int index, int subIndex, int dataType, const QVariant& value) {
    IType* type = IType::fromDataType(dataType);
    QString unused;
    if (!type || !checkTarget(index, subIndex, unused)) return false;
    return type->write(m_device->deviceParams().deviceIndex, m_motorManager->currentId(), index, subIndex,
                       value);
}

void ISDOReadWrite::readLocal(int index, int subIndex, int dataType, QVariant& value) {
    IType* type = IType::fromDataType(dataType);
    QString unused;
    if (type && checkTarget(index, subIndex, unused)) type->readLocal(index, subIndex, value);
}

bool ISDOReadWrite::writeLocal(int index, int subIndex, int dataType, const QVariant& value) {
    IType* type = IType::fromDataType(dataType);
    QString unused;
    if (!type || !checkTarget(index, subIndex, unused)) return false;
    return type->writeLocal(index, subIndex, value) == 0;
}

template <typename T>
void ISDOReadWrite::readLocalAs(int index, int subIndex, T& value) {
    QVariant v;
    readLocal(index, subIndex, TypeCode<T>::value, v);
    if (v.userType() == qMetaTypeId<T>()) {
        value = v.value<T>();
    } else if (v.canConvert<T>()) {
        value = v.value<T>();
    } else {
        value = T{};
    }
}

template void ISDOReadWrite::readLocalAs<int8_t>(int, int, int8_t&);
template void ISDOReadWrite::readLocalAs<int16_t>(int, int, int16_t&);
template void ISDOReadWrite::readLocalAs<int32_t>(int, int, int32_t&);
template void ISDOReadWrite::readLocalAs<uint8_t>(int, int, uint8_t&);
template void ISDOReadWrite::readLocalAs<uint16_t>(int, int, uint16_t&);
template void ISDOReadWrite::readLocalAs<uint32_t>(int, int, uint32_t&);
template void ISDOReadWrite::readLocalAs<float>(int, int, float&);

bool ISDOReadWrite::parseWriteValue(const SDOData& command, QVariant& value, QString& error) {
    const int base = command.isHex ? 16 : 10;
    const QString text = command.writeValue.trimmed();
    bool ok = false;
    qlonglong minimum = 0;
    qulonglong maximum = 0;
    switch (command.type) {
        case VELTRONA_INTEGER8:
            minimum = std::numeric_limits<int8_t>::min();
            maximum = std::numeric_limits<int8_t>::max();
            break;
        case VELTRONA_INTEGER16:
            minimum = std::numeric_limits<int16_t>::min();
            maximum = std::numeric_limits<int16_t>::max();
            break;
        case VELTRONA_INTEGER32:
            minimum = std::numeric_limits<int32_t>::min();
            maximum = std::numeric_limits<int32_t>::max();
            break;
        case VELTRONA_UNSIGNED8:
            maximum = std::numeric_limits<uint8_t>::max();
            break;
        case VELTRONA_UNSIGNED16:
            maximum = std::numeric_limits<uint16_t>::max();
            break;
        case VELTRONA_UNSIGNED32:
            maximum = std::numeric_limits<uint32_t>::max();
            break;
        case VELTRONA_REAL32: {
            const double d = text.toDouble(&ok);
            if (!ok) {
                error = tr("数值\"%1\"无法解析，未发送！").arg(command.writeValue);
                return false;
            }
            const float f = static_cast<float>(d);
            if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) {
                error = tr("数值\"%1\"超出数据类型范围，未发送！").arg(command.writeValue);
                return false;
            }
            value = QVariant::fromValue<float>(f);
            return true;
        }
        default:
            error = tr("不支持的数据类型，未发送！");
            return false;
    }
    const bool isSigned = command.type <= VELTRONA_INTEGER32;
    if (isSigned) {
        qlonglong v = text.toLongLong(&ok, base);
        if (!ok) {
            error = tr("数值\"%1\"无法解析，未发送！").arg(command.writeValue);
            return false;
        }
        // In hexadecimal a pattern of the type's width without sign is its two's complement (FF as
        // INTEGER8 is -1); anything wider does not fit.
        const qlonglong patterns = (static_cast<qlonglong>(maximum) + 1) * 2;
        if (command.isHex && !text.startsWith('-') && !text.startsWith('+') &&
            v > static_cast<qlonglong>(maximum) && v < patterns)
            v -= patterns;
        if (v < minimum || v > static_cast<qlonglong>(maximum)) {
            error = tr("数值\"%1\"超出数据类型范围，未发送！").arg(command.writeValue);
            return false;
        }
        value = QVariant(static_cast<int>(v));
    } else {
        if (text.startsWith('-')) {
            const bool parses = (text.toLongLong(&ok, base), ok);
            error = parses ? tr("数值\"%1\"超出数据类型范围，未发送！").arg(command.writeValue)
                           : tr("数值\"%1\"无法解析，未发送！").arg(command.writeValue);
            return false;
        }
        const qulonglong v = text.toULongLong(&ok, base);
        if (!ok) {
            error = tr("数值\"%1\"无法解析，未发送！").arg(command.writeValue);
            return false;
        }
        if (v > maximum) {
            error = tr("数值\"%1\"超出数据类型范围，未发送！").arg(command.writeValue);
            return false;
        }
        value = QVariant(static_cast<unsigned int>(v));
    }
    return true;
}

bool ISDOReadWrite::sendSdo(const SDOData& command, const QString& origin) {
    // Codes without an accessor (VISIBLE_STRING and others) are not handled by the console.
    if (!IType::fromDataType(command.type)) return false;
    auto refuse = [this, &origin](const QString& reason) {
        emit error(origin.isEmpty() ? reason : origin + QStringLiteral(": ") + reason);
        return false;
    };
    QString reason;
    if (!checkTarget(command.index, command.subIndex, reason)) return refuse(reason);
    if (command.mode == SDOData::Write) {
        QVariant value;
        if (!parseWriteValue(command, value, reason)) return refuse(reason);
        return write(static_cast<int>(command.index), static_cast<int>(command.subIndex), command.type,
                     value);
    }
    QVariant discarded;
    return read(static_cast<int>(command.index), static_cast<int>(command.subIndex), command.type, discarded);
}
