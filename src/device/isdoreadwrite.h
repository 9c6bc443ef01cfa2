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

    // The current node; false when the type code has no accessor or the drive library failed.
    bool read(int index, int subIndex, int dataType, QVariant& value);
    bool write(int index, int subIndex, int dataType, const QVariant& value);
    // The local dictionary; readLocal leaves value unchanged for a type code without accessor.
    void readLocal(int index, int subIndex, int dataType, QVariant& value);
    bool writeLocal(int index, int subIndex, int dataType, const QVariant& value);

    // Typed local read (T: int8_t, int16_t, int32_t, uint8_t, uint16_t, uint32_t, float); 0 when the
    // value cannot be converted.
    template <typename T>
    void readLocalAs(int index, int subIndex, T& value);

    // Executes one console command. A write whose text does not parse or does not fit the data type is
    // refused: nothing is sent, error() carries the reason and false is returned. Reads discard the
    // answer (it shows in the frame log).
    bool sendSdo(const SDOData& command);

    // Parses the value text of a write command into the QVariant that is written (int for codes 2..4,
    // unsigned int for 5..7, float for 8); false with a message when it does not parse or fit.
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
