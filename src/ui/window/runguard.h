#pragma once

#include <QCoreApplication>
#include <cstdint>

class QWidget;

// A running control mode owns the drive. The buttons outside the control page that move the drive's zero,
// switch its mode of operation, enable it or reset the node act only while no mode runs: under a run they
// would shift the position the mode's set-points refer to, or pull the drive from under its worker.
class RunGuard {
    Q_DECLARE_TR_FUNCTIONS(RunGuard)
public:
    // True while the control state is not Stop, whatever the mode.
    static bool running();
    // While a run is active: the warning "运行中不能操作电机，请先停止!" over `parent` and true; otherwise
    // false and nothing shown.
    static bool refuse(QWidget* parent);
    // Objects whose write moves the drive's zero, switches its mode of operation or drives its state
    // machine: the home offset, the modes of operation, the controlword, and the products' own commands
    // that set the origin (0x2262) or the encoder offset (0x210D).
    static bool touchesRun(uint16_t index);
};
