#pragma once

#include <QObject>
#include <QVariantMap>

class ICtlMode;

// One control state of the motion-control front. The state decides which request reaches the mode:
// only Stop lets a start through; Run and Update let update and stop through.
class ICtlState : public QObject {
    Q_OBJECT
public:
    enum State { Run = 0, Update = 1, Stop = 2 };
    Q_ENUM(State)

    explicit ICtlState(State state, QObject* parent = nullptr);

    // A new StateRun, StateUpdate or StateStop for 0, 1, 2; none for any other id.
    static ICtlState* create(int id);

    State state() const { return m_state; }

public slots:
    virtual bool start(ICtlMode* mode, const QVariantMap& params) = 0;
    virtual bool update(ICtlMode* mode, const QVariantMap& params) = 0;
    virtual bool stop(ICtlMode* mode) = 0;
    virtual QString name() = 0;

private:
    const State m_state;
};

Q_DECLARE_METATYPE(ICtlState::State)
