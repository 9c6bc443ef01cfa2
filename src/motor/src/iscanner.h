#pragma once

#include <QList>
#include <QThread>
#include <atomic>
#include <mutex>

class IDevice;

// Finds the nodes 1 to 127 on the bus, once per startScan, on its own thread. A Close of the device ends
// a running scan early and drops its result: the scan finishes with no node and no failure message.
class IScanner : public QThread {
    Q_OBJECT
public:
    explicit IScanner(IDevice* device, QObject* parent = nullptr);
    ~IScanner() override;

    // The ids found by the last scan, ascending (a copy; safe from any thread).
    QList<uint> nodes() const;
    void startScan();

signals:
    void scanningStarted();
    void scanningProgress(int node);
    // Emitted on the GUI thread (the scanner's own); empty for a scan a Close overtook.
    void scanningFinished(QList<uint> nodes);
    // A node request failed: the scan ended early with this text for the operator.
    void scanningFailed(QString error);

    // Scan thread to the scanner's thread: the run's outcome and the Close count it started under.
    void runEnded(QList<uint> nodes, QString error, quint64 closes);

protected:
    void run() override;

private:
    // GUI thread: announces a run's outcome unless the device closed since the run started.
    void finishRun(const QList<uint>& nodes, const QString& error, quint64 closes);
    bool closedSince(quint64 closes) const { return m_closes.load() != closes; }

    IDevice* m_device;
    mutable std::mutex m_mutex;  // guards m_nodes
    QList<uint> m_nodes;
    // Closes of the device seen so far (GUI thread writes, the scan thread reads).
    std::atomic<quint64> m_closes{0};
    // The Close count when the running scan was started; set before the thread starts.
    quint64 m_runCloses = 0;
};
