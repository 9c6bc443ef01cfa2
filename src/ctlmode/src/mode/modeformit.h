#pragma once

#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/paramworker.h"
#include "product/src/mitranges.h"

class IMitProtocolMgr;

// MIT (force-position hybrid, operating mode 11): prepares the node, then a worker sends one MitCommand
// per period through the current MIT protocol: the target itself (strategy 2, single point) or the points
// of a trapezoidal profile from the position at the start (any other strategy).
class ModeForMIT : public CyclicMode {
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
    // Its start value is the position a trapezoid starts from.
    class MitThread : public ParamWorker<MitParams, float> {
    public:
        ~MitThread() override;

        // Written by the owner only while the thread is not running, like the parameters.
        MitRangeValues ranges;
        IMitProtocolMgr* protocolMgr = nullptr;
        // A trapezoid that goes on from the command before: its speed there, and that its start went out.
        float startVel = 0;
        bool startSent = false;

    protected:
        void run() override;
    };

    explicit ModeForMIT(IMotorControl* control, QObject* parent = nullptr);

    static MitParams readParams(const QVariantMap& params);
    // The checks every start and update passes before anything is sent ("执行失败(...)" on refusal).
    bool check(const MitParams& p) const;
    // Every packed set-point (position, velocity, torque, Kp, Kd) within the node's range for it; else
    // reports the first field outside, its name followed by `labelSuffix`, with the range, and gives false.
    bool checkRanges(const MitParams& p, const MitRangeValues& r, const QString& labelSuffix) const;
    // A parameter set later updates will bring (a loop's second end, named with `labelSuffix`): the next
    // start checks it against the node's ranges too, before anything is sent, so that no update is
    // refused once the drive moves. Set only while no start runs.
    void expectLaterParams(const MitParams& p, const QString& labelSuffix);

public slots:
    QString name() override;

protected:
    bool takeParams(const QVariantMap& params, Timing& timing) override;
    // The node's command ranges; refused when one is empty, when a set-point is outside its range or when
    // the joint stands at an end of the position range or beyond it.
    bool readNodeLimits(int d, int n) override;
    bool holdPresentValue(int d, int n) override;
    // Controlword 0x1F.
    bool afterEnabled(int d, int n) override;
    // The present position through the product; refused at an end of the position range or beyond it.
    bool readPresentValue(int d, int n) override;
    void startWorker(int d, int n) override;

private:
    // Strictly inside the node's position range by more than half a step of the answer's field; a
    // position at an end or beyond is logged and gives false.
    bool positionInRange(float position) const;

    MitParams m_params;    // of the running or starting command stream
    float m_startPos = 0;  // the position a trapezoid starts from
    float m_startVel = 0;  // and its speed there (an update of a running trapezoid)
    bool m_startSent = false;
    MitRangeValues m_ranges;  // as read by the last start
    bool m_hasLaterParams = false;
    MitParams m_laterParams;  // see expectLaterParams()
    QString m_laterSuffix;
    MitThread m_thread;
};
