#pragma once

#include <QObject>
#include <QString>

// One hardware variant of the drive: display name, EDS file, temperature object and the drive-side
// procedures that differ between variants. Ids: 0 ProductQX, 1 ProductQXW, 2 ProductVZ.
class IProduct : public QObject {
    Q_OBJECT
public:
    enum Id { QX = 0, QXW = 1, VZ = 2 };

    explicit IProduct(int id, QObject* parent = nullptr) : QObject(parent), m_id(id) {}
    int id() const { return m_id; }

    virtual QString name() const = 0;
    virtual QString edsFileName() const = 0;
    virtual void temperatureObject(int& index, int& subIndex, int& dataType) const = 0;
    // 0x277A sub 0 INTEGER32: where the QXW and VZ boards keep the motor temperature.
    static void boardTemperatureObject(int& index, int& subIndex, int& dataType);
    // The output position in radians, for the MIT mode.
    virtual bool readPosition(int deviceIndex, int nodeId, float& position) = 0;
    virtual bool saveParameters(int deviceIndex, int nodeId) = 0;
    // Makes the current position the zero position; note may receive a text for the operator.
    virtual bool setOrigin(int deviceIndex, int nodeId, QString& note) = 0;

protected:
    const int m_id;
};
