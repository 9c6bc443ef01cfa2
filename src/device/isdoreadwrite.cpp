/*
 * Typed object-dictionary access, both for the node the motor manager marks current and for the
 * drive library's local dictionary. Each call first gets a type accessor through accessorFor,
 * which also rejects targets wider than 16 and 8 bits. sendSdo validates one console command,
 * reports any refusal through error(), and then hands the command to read or write.
 */
#include "device/isdoreadwrite.h"

#include "device/idevice.h"
#include "device/type.h"
#include "device/valuetext.h"
#include "motor/src/imotormanager.h"

ISDOReadWrite::ISDOReadWrite(IDevice* device, IMotorManager* motorManager, QObject* parent)
    : IManager(parent), m_device(device), m_motorManager(motorManager) {
    qRegisterMetaType<SDOData>("SDOData");
}

bool ISDOReadWrite::init() {
    return true;
}

bool ISDOReadWrite::checkTarget(qint64 index, qint64 subIndex, QString& error) {
    // The range is checked on the wide values a console command may hold, so an index of 0x10000
    // is refused rather than cut to 0x0000.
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

namespace {

// The accessor of the data type when the target fits the protocol's widths; none otherwise.
IType* accessorFor(int index, int subIndex, int dataType) {
    // The message is dropped here: callers only see false, or a value left unchanged.
    QString unused;
    return ISDOReadWrite::checkTarget(index, subIndex, unused) ? IType::fromDataType(dataType) : nullptr;
}

}  // namespace

bool ISDOReadWrite::read(int index, int subIndex, int dataType, QVariant& value) {
    IType* type = accessorFor(index, subIndex, dataType);
    // Short-circuits, so without an accessor nothing is sent. The device index comes from the
    // locked copy of the parameters, and the node from the motor manager.
    return type && type->read(m_device->deviceParams().deviceIndex, m_motorManager->currentId(), index,
                              subIndex, value);
}

bool ISDOReadWrite::write(int index, int subIndex, int dataType, const QVariant& value) {
    IType* type = accessorFor(index, subIndex, dataType);
    return type && type->write(m_device->deviceParams().deviceIndex, m_motorManager->currentId(), index,
                               subIndex, value);
}

void ISDOReadWrite::readLocal(int index, int subIndex, int dataType, QVariant& value) {
    if (IType* type = accessorFor(index, subIndex, dataType)) type->readLocal(index, subIndex, value);
}

bool ISDOReadWrite::writeLocal(int index, int subIndex, int dataType, const QVariant& value) {
    IType* type = accessorFor(index, subIndex, dataType);
    // The accessor's local write reports 0 on success.
    return type && type->writeLocal(index, subIndex, value) == 0;
}

template <typename T>
void ISDOReadWrite::readLocalAs(int index, int subIndex, T& value) {
    QVariant v;
    readLocal(index, subIndex, TypeCode<T>::value, v);
    // Tries the exact type first, then any QVariant conversion, else T{}, which is 0 for every
    // listed T.
    if (v.userType() == qMetaTypeId<T>()) {
        value = v.value<T>();
    } else if (v.canConvert<T>()) {
        value = v.value<T>();
    } else {
        value = T{};
    }
}

// Explicit instantiations matching the extern declarations in the header; any other T fails to
// link.
template void ISDOReadWrite::readLocalAs<int8_t>(int, int, int8_t&);
template void ISDOReadWrite::readLocalAs<int16_t>(int, int, int16_t&);
template void ISDOReadWrite::readLocalAs<int32_t>(int, int, int32_t&);
template void ISDOReadWrite::readLocalAs<uint8_t>(int, int, uint8_t&);
template void ISDOReadWrite::readLocalAs<uint16_t>(int, int, uint16_t&);
template void ISDOReadWrite::readLocalAs<uint32_t>(int, int, uint32_t&);
template void ISDOReadWrite::readLocalAs<float>(int, int, float&);

bool ISDOReadWrite::parseWriteValue(const SDOData& command, QVariant& value, QString& error) {
    return ValueText::parse(command.type, command.writeValue,
                            command.isHex ? ValueText::Base::Hexadecimal : ValueText::Base::Decimal, value,
                            error);
}

bool ISDOReadWrite::sendSdo(const SDOData& command, const QString& origin) {
    // Codes without an accessor (VISIBLE_STRING and others) are not handled by the console.
    if (!IType::fromDataType(command.type)) return false;
    // Prefixes the origin: origin "row 3" with reason R gives "row 3: R".
    auto refuse = [this, &origin](const QString& reason) {
        emit error(origin.isEmpty() ? reason : origin + QStringLiteral(": ") + reason);
        return false;
    };
    QString reason;
    if (!checkTarget(command.index, command.subIndex, reason)) return refuse(reason);
    if (command.mode == SDOData::Write) {
        QVariant value;
        // A write whose text fails to parse or fit is refused before anything is sent.
        if (!parseWriteValue(command, value, reason)) return refuse(reason);
        return write(static_cast<int>(command.index), static_cast<int>(command.subIndex), command.type,
                     value);
    }
    // Every mode other than Write is sent as a read.
    QVariant discarded;
    return read(static_cast<int>(command.index), static_cast<int>(command.subIndex), command.type, discarded);
}
