/*
 * Dispatches requests to a mode only when the state allows it, with the state tested first so a
 * refused request never reaches the mode.
 */
#include "ctlmode/src/mode/ictlstate.h"

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/staterun.h"
#include "ctlmode/src/mode/statestop.h"
#include "ctlmode/src/mode/stateupdate.h"

ICtlState::ICtlState(State state, QObject* parent) : QObject(parent), m_state(state) {}

ICtlState* ICtlState::create(int id) {
    switch (id) {
        case Run:
            return new StateRun();
        case Update:
            return new StateUpdate();
        case Stop:
            return new StateStop();
        default:
            return nullptr;
    }
}

bool ICtlState::start(ICtlMode* mode, const QVariantMap& params) {
    // The start reaches the mode only from Stop and with a mode present.
    return !modeStarted() && mode && mode->start(params);
}

bool ICtlState::update(ICtlMode* mode, const QVariantMap& params) {
    // Update and stop each check the state, then the mode, then call it.
    return modeStarted() && mode && mode->update(params);
}

bool ICtlState::stop(ICtlMode* mode) {
    return modeStarted() && mode && mode->stop();
}
