#pragma once

#include <QVariant>
#include <cstdint>

#include "device/sdodata.h"
#include "manager/imanager.h"

class IDevice;
class IMotorManager;

// Typed object-dictionary access on the current node (SDO) and on the drive library's local dictionary,
// and the execution of one SDO console command.
class ISDOReadWrite : public IManager {
    Q_OBJECT
public:
    ISDOReadWrite(IDevice* device, IMotorManager* motorManager, QObject* parent = nullptr);

    // The current node; false when the type code has no accessor, the target does not fit (see
    // checkTarget; nothing is sent then) or the drive library failed.
    bool read(int index, int subIndex, int dataType, QVariant& value);
    bool write(int index, int subIndex, int dataType, const QVariant& value);
    // The local dictionary; readLocal leaves value unchanged for a type code without accessor.
    void readLocal(int index, int subIndex, int dataType, QVariant& value);
    bool writeLocal(int index, int subIndex, int dataType, const QVariant& value);

    // Typed local read (T: int8_t, int16_t, int32_t, uint8_t, uint16_t, uint32_t, float); 0 when the
    // value cannot be converted.
    template <typename T>
    void readLocalAs(int index, int subIndex, T& value);

    // Executes one console command. A command whose index is above 0xFFFF or subindex above 0xFF, and a
    // write whose text does not parse or does not fit the data type, are refused: nothing is sent,
    // error() carries the reason (after origin and a colon when origin names where the command came
    // from, such as a list row) and false is returned. Reads discard the answer (it shows in the frame
    // log).
    bool sendSdo(const SDOData& command, const QString& origin = QString());

    // False with a message when the index does not fit 16 bits or the subindex 8 bits: such a command
    // would address another object once cut to the protocol's widths.
    static bool checkTarget(qint64 index, qint64 subIndex, QString& error);

    // Parses the value text of a write command into the QVariant that is written (int for codes 2..4,
    // unsigned int for 5..7, float for 8); false with a message when it does not parse or fit. The
    // command's hex flag is the base its text is stored in: hexadecimal (with or without 0x) or decimal
    // digits only. ValueText::parse holds the rules (two's-complement patterns, REAL32 always decimal).
    static bool parseWriteValue(const SDOData& command, QVariant& value, QString& error);

public slots:
    bool init() override;

protected:
    IDevice* m_device;
    IMotorManager* m_motorManager;
};

extern template void ISDOReadWrite::readLocalAs<int8_t>(int, int, int8_t&);
extern template void ISDOReadWrite::readLocalAs<int16_t>(int, int, int16_t&);
extern template void ISDOReadWrite::readLocalAs<int32_t>(int, int, int32_t&);
extern template void ISDOReadWrite::readLocalAs<uint8_t>(int, int, uint8_t&);
extern template void ISDOReadWrite::readLocalAs<uint16_t>(int, int, uint16_t&);
extern template void ISDOReadWrite::readLocalAs<uint32_t>(int, int, uint32_t&);
extern template void ISDOReadWrite::readLocalAs<float>(int, int, float&);
