// Runs the program's real start-up and end against a simulated drive of its own, and leaves by closing
// the main window in the middle of something, for test_exit to check from outside the process.
//   exit_child moving      a profile-velocity motion runs
//   exit_child recording   a motion runs and a recording holds rows not yet written
//   exit_child silent      a motion runs and the drive has stopped answering
//   exit_child last-resort the core's own start-up without the window: a motion and a recording run when
//                          the application ends, and the program's end never comes, so the managers are
//                          left to the core's destructor at process exit
//   exit_child last-resort-written   the same once the recording has written rows, with more queued
//   exit_child last-resort-exit      the same, left by std::exit while the application still exists
// Prints what happened after the program's main function returned; the drive's state last of all, once
// every static object of the program has gone.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "curve/src/icurverecord.h"
#include "device/idevice.h"
#include "main/application.h"
#include "main/crashdump.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "messageboxcatcher.h"
#include "motor/src/imotormanager.h"
#include "privatesimbus.h"
#include "simdrive/SimDrive.h"

namespace {

constexpr uint8_t kNode = 5;
constexpr int kRows = 2500;

std::unique_ptr<MessageBoxCatcher> g_catcher;

// The scripted operator: cancels the connection dialog, opens the adapter, starts the motion (and the
// recording), then closes the main window once the drive turns.
void script(simdrive::SimDrive& drive, const QString& scenario) {
    auto* timer = new QTimer(qApp);
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, step, &drive, scenario] {
        ControlManager& core = ControlManager::instance();
        QMainWindow* window = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (dialog && dialog->isVisible() && !qobject_cast<QMessageBox*>(w)) {
                dialog->close();
                return;
            }
            if (auto* m = qobject_cast<QMainWindow*>(w); m && m->isVisible()) window = m;
        }
        if (!window) return;
        if (*step == 0) {
            *step = 1;
            if (!core.device()->open(DeviceParams())) std::printf("open failed\n");
            core.motorManager()->setCurrentId(kNode);
            IMotorControl* mc = core.motorControl();
            mc->setMode(ICtlMode::PV);
            const bool started = mc->start({{ConfigKey::PvTargetVel, 20000.0f},
                                            {ConfigKey::PvAcc, 1000000.0f},
                                            {ConfigKey::PvDec, 1000000.0f}});
            std::printf("started=%d\n", started ? 1 : 0);
            if (scenario == "recording") {
                ICurveRecord* rec = core.curveRecord();
                rec->startRecord({DictIndex(0x6064, 0)});
                // Far fewer than a write cycle takes: all of them are still queued at the close.
                for (int i = 0; i < kRows; ++i)
                    rec->appendSample({{DictIndex(0x6064, 0), double(i)}}, i * 0.001);
            }
            return;
        }
        if (drive.actualVelocity() < 1000) return;  // not turning yet
        if (scenario == "silent") drive.setSilent(true);
        timer->stop();
        window->close();  // the last window: the event loop ends
    });
    timer->start(10);
}

// Starts the motion and the recording through the managers alone, waits until the drive turns (and,
// when told, until the recording has written its rows, then queues as many again) and lets the
// application go without the program's end, or leaves at once by std::exit.
int leaveToTheLastResort(simdrive::SimDrive& drive, bool afterAWrite, bool exitAtOnce, int argc,
                         char** argv) {
    QApplication app(argc, argv);
    ControlManager& core = ControlManager::instance();
    if (!core.init()) return 3;
    if (!core.device()->open(DeviceParams())) std::printf("open failed\n");
    core.motorManager()->setCurrentId(kNode);
    IMotorControl* mc = core.motorControl();
    mc->setMode(ICtlMode::PV);
    const bool started = mc->start(
        {{ConfigKey::PvTargetVel, 20000.0f}, {ConfigKey::PvAcc, 1000000.0f}, {ConfigKey::PvDec, 1000000.0f}});
    std::printf("started=%d\n", started ? 1 : 0);
    ICurveRecord* rec = core.curveRecord();
    rec->startRecord({DictIndex(0x6064, 0)});
    for (int i = 0; i < kRows; ++i) rec->appendSample({{DictIndex(0x6064, 0), double(i)}}, i * 0.001);
    QElapsedTimer waited;
    waited.start();
    while (drive.actualVelocity() < 1000 && waited.elapsed() < 60000) QCoreApplication::processEvents();
    if (afterAWrite) {
        // The empty table takes two pages; the rows take many more.
        while (QFileInfo(rec->recordFile()).size() <= 16384 && waited.elapsed() < 60000)
            QCoreApplication::processEvents();
        for (int i = kRows; i < 2 * kRows; ++i)
            rec->appendSample({{DictIndex(0x6064, 0), double(i)}}, i * 0.001);
    }
    std::printf("rows=%llu\n", static_cast<unsigned long long>(rec->rowsTaken()));
    std::printf("file=%s\n", rec->recordFile().toUtf8().constData());
    std::fflush(stdout);
    if (exitAtOnce) std::exit(0);  // the application is never destroyed
    return 0;
}

// Prints the drive's state when the program's static objects are gone (it is made before the core).
struct DriveStateAtTheEnd {
    simdrive::SimDrive& drive;
    ~DriveStateAtTheEnd() {
        std::printf("end drive=%s\n", simdrive::stateName(drive.state()));
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    CrashDump::install();
    if (argc < 2) return 2;
    const QString scenario = QString::fromLatin1(argv[1]);
    // Made before the core, so they outlive it.
    static auto bus = usePrivateSimBus("exit-bus");
    static simdrive::SimDrive drive(bus, kNode);
    static DriveStateAtTheEnd report{drive};
    if (scenario.startsWith("last-resort"))
        return leaveToTheLastResort(drive, scenario != "last-resort", scenario == "last-resort-exit", argc,
                                    argv);

    ControlManager::instance().setInitHook([&](int position, IManager*) {
        if (position == 0) {
            g_catcher = std::make_unique<MessageBoxCatcher>();
            script(drive, scenario);
        }
        return true;
    });

    const int rc = runApplication(1, argv);

    ControlManager& core = ControlManager::instance();
    drive.setSilent(false);
    std::printf("drive=%s\n", simdrive::stateName(drive.state()));
    std::printf("rows=%llu\n", static_cast<unsigned long long>(core.curveRecord()->rowsTaken()));
    std::printf("file=%s\n", core.curveRecord()->recordFile().toUtf8().constData());
    std::printf("recording=%d\n", core.curveRecord()->isRecording() ? 1 : 0);
    std::printf("boxes=%d\n", g_catcher ? g_catcher->count() : -1);
    g_catcher.reset();
    std::fflush(stdout);
    return rc;  // the managers themselves are deleted after this, at exit
}
