#pragma once

#include <QObject>
#include <QVariantMap>

class ICtlMode;

// One control state of the motion-control front. The state decides which request reaches the mode:
// only Stop lets a start through; Run and Update let update and stop through. A request the state does
// not let through gives false and reaches nothing.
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
    // The mode's operation when the state lets it through; false otherwise or without a mode.
    virtual bool start(ICtlMode* mode, const QVariantMap& params);
    virtual bool update(ICtlMode* mode, const QVariantMap& params);
    virtual bool stop(ICtlMode* mode);
    virtual QString name() = 0;

private:
    // Run and Update: the mode has started, so update and stop reach it; Stop lets only a start through.
    bool modeStarted() const { return m_state != Stop; }

    const State m_state;
};

Q_DECLARE_METATYPE(ICtlState::State)
