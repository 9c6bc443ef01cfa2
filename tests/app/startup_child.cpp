// Runs the program's real start-up with one manager's init made to fail (or none), answers the boxes
// it shows and prints what happened, for test_startup to check from outside the process.
//   startup_child fail <position>   the manager at that position reports failure
//   startup_child ok                start-up succeeds; the event loop is left at once
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "main/application.h"
#include "main/crashdump.h"
#include "manager/controlmanager.h"
#include "messageboxcatcher.h"

static std::unique_ptr<MessageBoxCatcher> g_catcher;

int main(int argc, char** argv) {
    CrashDump::install();
    if (argc < 2) return 2;
    const bool ok = std::strcmp(argv[1], "ok") == 0;
    const int failAt = (!ok && argc > 2) ? std::atoi(argv[2]) : -1;

    ControlManager::instance().setInitHook([&](int position, IManager*) {
        if (position == 0) {
            g_catcher = std::make_unique<MessageBoxCatcher>();
            if (ok) {
                // Start-up runs the connection dialog modally first: cancel it as an operator would,
                // then leave once the main window's event loop runs.
                auto* timer = new QTimer(qApp);
                QObject::connect(timer, &QTimer::timeout, qApp, [timer] {
                    for (QWidget* w : QApplication::topLevelWidgets()) {
                        auto* dialog = qobject_cast<QDialog*>(w);
                        if (dialog && dialog->isVisible() && !qobject_cast<QMessageBox*>(w)) {
                            dialog->close();
                            return;
                        }
                    }
                    timer->stop();
                    std::printf("windows=%d\n", static_cast<int>(QApplication::topLevelWidgets().size()));
                    qApp->quit();
                });
                timer->start(10);
            }
        }
        return position != failAt;
    });

    int rc = runApplication(1, argv);

    ControlManager& core = ControlManager::instance();
    std::printf("initialised=%d\n", static_cast<int>(core.initialised().size()));
    const bool allCreated = core.config() && core.productManager() && core.curveRecord() && core.device() &&
                            core.motorManager() && core.sdoReadWrite() && core.workingModeManager() &&
                            core.motorControl() && core.showItemManager();
    std::printf("created=%s\n", allCreated ? "all" : "some");
    if (g_catcher) {
        for (const auto& box : g_catcher->boxes()) {
            std::printf("box title=%s text=%s buttons=%d default=%d\n", box.title.toUtf8().constData(),
                        box.text.toUtf8().constData(), static_cast<int>(box.buttons),
                        static_cast<int>(box.defaultButton));
        }
    }
    g_catcher.reset();
    std::fflush(stdout);
    return rc;  // the ControlManager is torn down after this, at exit
}
