#pragma once

#include <QList>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/imsghandle.h"
#include "workingmode/src/pdoconfig.h"

class IWorkingModeManager;

// How the PC uses the bus towards the current node: the drive's TPDOs, the PC's local RPDOs and what
// happens to every CAN frame. Made by create() from the mode id, owned by the working-mode manager.
//
// Threads: the operations run on the GUI thread; handle() runs on the drive library's thread; pdoMap()
// is also read by the sampling thread. The PDO map is guarded by its mutex.
class IWorkingMode : public QObject, public IMsgHandle {
    Q_OBJECT
public:
    enum Mode { Master = 0, Custom = 1, Listen = 2, Mit = 3 };
    Q_ENUM(Mode)

    IWorkingMode(int type, IWorkingModeManager* manager, QObject* parent = nullptr);

    // A new mode of the id with no Qt parent; none for an unknown id.
    static IWorkingMode* create(int type, IWorkingModeManager* manager);

    virtual bool setPdoParams(int samplingPeriod, int trigerWay);
    virtual bool configurePdo(const QList<PdoConfig>& configs);
    virtual bool disableTpdo(const int& pdoNumber);
    virtual QString name() const = 0;
    void handle(const CanFrame& frame) override;

    bool configurePdo(const PdoConfig& config);
    PdoMap pdoMap() const;
    // Valid when the entries' byte sizes add up to 1..8 and every data type has an accessor.
    static bool checkMapping(const PdoConfig& config);

    int type() const { return m_type; }
    int trigerWay() const { return m_trigerWay.load(); }
    int samplingPeriod() const { return m_samplingPeriod.load(); }
    IWorkingModeManager* manager() const { return m_manager; }

    // Replaces the entries of these PDO numbers in the map (others keep theirs).
    void setPdoMapEntries(const QList<PdoConfig>& configs);
    void clearPdoMap();

    // The COB-ID of TPDO n of node N, and the same marked not valid.
    static uint32_t tpdoCobId(int pdoNumber, int nodeId) { return 0x180u + 0x100u * pdoNumber + nodeId; }
    static uint32_t tpdoCobIdOff(int pdoNumber, int nodeId) {
        return tpdoCobId(pdoNumber, nodeId) | 0x80000000u;
    }
    // index << 16 | subIndex << 8 | bit length of the entry's data type (0 bits for a type without accessor).
    static uint32_t mappingValue(const PdoMapping& mapping);
    // Writes the not-valid COB-ID of TPDO n to the node; a refusal is logged as
    // "failed to veltrona_setTPDOCobId" and gives false (nothing reported to the operator).
    static bool switchTpdoOff(uint8_t deviceIndex, int nodeId, int pdoNumber);

protected:
    // Logs "failed to <function>" and, when userText is not empty, reports it through the manager.
    void reportFailure(const char* function, const QString& userText);
    uint8_t deviceIndex() const;
    uint8_t nodeId() const;
    // TPDO n off on the drive, then (only when the drive took it) its mapping forgotten.
    bool disableDriveTpdo(int pdoNumber);

    IWorkingModeManager* m_manager;
    const int m_type;
    std::atomic<int> m_trigerWay;
    std::atomic<int> m_samplingPeriod;
    mutable std::mutex m_mapMutex;  // guards m_pdoMap
    PdoMap m_pdoMap;
};
