#pragma once

#include <QThread>

#include "ctlmode/src/mode/cyclicnodeprogram.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/tickstats.h"
#include "workingmode/src/mit/mitranges.h"

class IMitProtocolMgr;

// MIT (force-position hybrid, operating mode 11): prepares the node, then a worker sends one MitCommand
// per period through the current MIT protocol: the target itself (strategy 2, single point) or the points
// of a trapezoidal profile from the position at the start (any other strategy).
class ModeForMIT : public ICtlMode {
    Q_OBJECT
public:
    enum Strategy { Trapezoidal = 0, SinglePoint = 2 };

    struct MitParams {
        int strategy = 0;
        float targetPos = 0;
        float vel = 0;
        float acc = 0;
        float dec = 0;
        int itpv = 0;
        float tor = 0;
        float kp = 0;
        float kd = 0;
    };

    // The command worker: one command per period on absolute deadlines, at the time-critical priority.
    class MitThread : public QThread {
    public:
        MitThread() = default;
        ~MitThread() override;
        void stop();

        // Written by the owner only while the thread is not running (before start, after wait).
        int strategy = 0;
        float targetPos = 0;
        float startPos = 0;
        float vel = 0;
        float tor = 0;
        float acc = 0;
        float dec = 0;
        int itpv = 1;
        float kp = 0;
        float kd = 0;
        MitRangeValues ranges;
        IMitProtocolMgr* protocolMgr = nullptr;
        TickStats* stats = nullptr;

    protected:
        void run() override;
    };

    explicit ModeForMIT(IMotorControl* control, QObject* parent = nullptr);
    ~ModeForMIT() override;

    static MitParams readParams(const QVariantMap& params);
    // The checks every start and update passes before anything is sent ("执行失败(...)" on refusal).
    bool check(const MitParams& p) const;

    TickStats& tickStats() { return m_stats; }
    const MitThread& worker() const { return m_thread; }
    bool isStarted() const { return m_node.isStarted(); }

public slots:
    bool start(const QVariantMap& params) override;
    bool update(const QVariantMap& params) override;
    bool stop() override;
    QString name() override;

private:
    bool readStartPosition(int d, int n, float& pos);
    void startWorker(const MitParams& p, float startPos);

    MitThread m_thread;
    TickStats m_stats;
    MitRangeValues m_ranges;  // as read by the last start
    CyclicNodeProgram m_node;
};
