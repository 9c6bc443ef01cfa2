#pragma once

#include <QList>
#include <QThread>
#include <mutex>

class IDevice;

// Finds the nodes 1 to 127 on the bus, once per startScan, on its own thread.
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
    void scanningFinished(QList<uint> nodes);
    // A node request failed: the scan ended early with this text for the operator.
    void scanningFailed(QString error);

protected:
    void run() override;

private:
    IDevice* m_device;
    mutable std::mutex m_mutex;  // guards m_nodes
    QList<uint> m_nodes;
};
