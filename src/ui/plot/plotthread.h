#pragma once

#include <QMap>
#include <QMutex>
#include <QThread>
#include <QVector>
#include <atomic>

#include "device/dictindex.h"
#include "ui/plot/samplebuffer.h"

class IConfig;
class IDevice;
class ISDOReadWrite;
class IWorkingModeManager;
class ICurveRecord;

// The plot page's sampling thread. Every sampling period it sends a SYNC frame when the working mode
// triggers its PDOs by SYNC, appends one point for each plotted object a PDO refreshed since the previous
// pass (value from the drive library's local dictionary) and hands the pass's values to the recorder
// while it records. Points carry the program's sampling time base (SampleClock).
//
// Threads: the loop runs on this thread; markReceived on the drive library's callback thread (with the
// device's handler lock held: lock order handler lock, then this thread's lock); everything else on the
// GUI thread. The buffers are replaced only while the thread is not running.
class PlotThread : public QThread {
    Q_OBJECT
public:
    // The managers the loop uses; any of them may be missing (that step is then skipped).
    struct Sources {
        IConfig* config = nullptr;
        IDevice* device = nullptr;
        ISDOReadWrite* sdo = nullptr;
        IWorkingModeManager* workingModes = nullptr;
        ICurveRecord* recorder = nullptr;
        // The managers of the application core.
        static Sources fromCore();
    };

    explicit PlotThread(QObject* parent = nullptr);
    ~PlotThread() override;

    // GUI thread, thread stopped. Without a call the core's managers are used.
    void setSources(const Sources& sources);

    // Reads "PDO/SamplingPeriod" (missing: 0) and starts the loop.
    void startSampling();
    // Sets the stop flag and waits for the loop to end.
    void stopSampling();
    // Sets the stop flag only: the loop ends after its current pass.
    void requestStop() { m_stop.store(true); }
    bool stopRequested() const { return m_stop.load(); }

    // GUI thread, thread not running: one empty buffer per object, with the data type it is read with.
    void resetBuffers(const QMap<DictIndex, int>& dataTypes);
    QList<DictIndex> bufferKeys() const;

    // Whether the sources' device has its adapter open (false without a device). While it is closed, and
    // from the moment a close begins, no SYNC frame is attempted, so a missing bus does not fill the log
    // with failed sends.
    bool adapterOpen() const;

    // Any thread: a PDO carried this object.
    void markReceived(const DictIndex& key);
    // Moves the points buffered for key into out (emptied first); both keep their capacity.
    void takePoints(const DictIndex& key, QVector<QCPGraphData>& out);
    // The time base at the end of the latest pass.
    double currentTime() const;
    // The period the running loop was started with, in ms.
    int samplingPeriod() const { return m_periodMs.load(); }
    // The sleep after each pass: the period less 2 ms for the pass's own work, never below 0.
    static int pauseMs(int periodMs);

    // Test seam: one pass on the calling thread over the current buffers (thread not running).
    void sampleOnce();

protected:
    void run() override;

private:
    // One pass over the objects of plan (key -> data type).
    void samplePass(const QMap<DictIndex, int>& plan, const Sources& sources);

    QMap<DictIndex, SampleBuffer> m_buffers;  // guarded by m_mutex
    QMap<DictIndex, bool> m_receivedFlags;    // guarded by m_mutex
    mutable QMutex m_mutex;                   // guards m_buffers, m_receivedFlags, m_currentTime
    double m_currentTime = 0.0;
    std::atomic<bool> m_stop{true};
    std::atomic<int> m_periodMs{0};
    // Set on the GUI thread while the loop is stopped, read by the loop.
    Sources m_sources;
    bool m_sourcesSet = false;
};
