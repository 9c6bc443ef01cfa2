#include "ui/window/runguard.h"

#include <QMessageBox>

#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "manager/controlmanager.h"

bool RunGuard::running() {
    IMotorControl* control = ControlManager::instance().motorControl();
    return control && control->ctlState() && control->ctlState()->state() != ICtlState::Stop;
}

bool RunGuard::refuse(QWidget* parent) {
    if (!running()) return false;
    QMessageBox::warning(parent, tr("提示"), tr("运行中不能操作电机，请先停止!"), QMessageBox::Yes,
                         QMessageBox::NoButton);
    return true;
}

bool RunGuard::touchesRun(uint16_t index) {
    switch (index) {
        case 0x6040:  // controlword
        case 0x6060:  // modes of operation
        case 0x607C:  // home offset
        case 0x2262:  // set the origin (VZ)
        case 0x210D:  // encoder offset, alignment command (QX)
            return true;
        default:
            return false;
    }
}
