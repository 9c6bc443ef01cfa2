#pragma once

#include <QObject>
#include <QSharedPointer>
#include <mutex>

#include "workingmode/src/mit/imitprotocol.h"

class IWorkingModeManager;

// Owns the current MIT protocol (the one stored under "Mit/Protocol" at start).
class IMitProtocolMgr : public QObject {
    Q_OBJECT
public:
    IMitProtocolMgr(IWorkingModeManager* manager, QObject* parent = nullptr);

    // The current protocol, fetched afresh for every command; the caller's copy keeps it alive across a
    // switch. Safe from any thread.
    QSharedPointer<IMitProtocol> protocol() const;
    // Replaces the protocol (also for the current id), stores the id, switches to the MIT working mode
    // and applies its PDO set-up; the result is that of the set-up. An unknown id is refused (false) and
    // the current protocol stays.
    bool setProtocol(int id);

    IWorkingModeManager* manager() const { return m_manager; }

private:
    IWorkingModeManager* m_manager;
    mutable std::mutex m_mutex;  // guards m_protocol
    QSharedPointer<IMitProtocol> m_protocol;
};
