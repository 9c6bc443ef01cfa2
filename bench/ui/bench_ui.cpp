// The main window offscreen on three simulated drives in the Master working mode, node 1 moving (profile
// velocity), a recording running, for a minute per case (VELTRONA_BENCH_SECONDS shortens it):
//   DebugPageDefaults    the connection dialog's defaults (5 ms sampling, 10 ms flush, 15 s kept), the
//                        debug page shown with live refresh on;
//   PlotPageHeaviest     3 ms sampling, 10 ms flush, 300 s kept, the plot page shown with its eleven graphs
//                        filled to 100,000 points each;
//   CanLogFullBus        the debug page shown and the CAN log fed 9,000 frames a second on top of the
//                        drives' own traffic (a full 1 Mbit/s bus).
// Reported per case: the GUI thread's share of one core, the lateness of a 10 ms probe timer on the GUI
// thread (p50, p99, max), canvas replots per second, frames lost before reaching the tables, the rows the
// log holds at the end and the time to close and destroy the window.

#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "canbus/SimBus.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "curve/src/icurverecord.h"
#include "device/idevice.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "motor/src/imotormanager.h"
#include "simdrive/SimDrive.h"
#include "ui/debug/debugwidget.h"
#include "ui/debug/modelforlogging.h"
#include "ui/plot/icustomplot.h"
#include "ui/plot/plotwidget.h"
#include "ui/window/controlwidget.h"
#include "ui/window/mainwindow.h"
#include "ui/window/menubar.h"
#include "ui/window/rightwidget.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace {

const char* kBus = "bench_ui_bus";
constexpr int PlotPage = 0;
constexpr int DebugPage = 4;

struct Case {
    int page;
    int samplingMs;
    int flushMs;
    int retentionS;
    bool prefill;         // every graph filled to 100,000 points first
    int extraFramesPerS;  // frames fed into the CAN log besides the drives' traffic
};

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs the event loop for ms milliseconds.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& cond, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs) return false;
        spin(5);
    }
    return true;
}

int caseSeconds() {
    const int s = qEnvironmentVariableIntValue("VELTRONA_BENCH_SECONDS");
    return s > 0 ? s : 60;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(std::ceil(p * double(v.size()))) - 1);
    return v[i];
}

// Answers every message box (a failed drive call must not block the run) and counts them.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                ++count;
                box->done(QMessageBox::Yes);
            }
        });
        m_timer.start();
    }
    int count = 0;

private:
    QTimer m_timer;
};

// Feeds frames into the CAN log from a thread of its own, paced per millisecond.
class FrameFeeder {
public:
    explicit FrameFeeder(int perSecond) {
        if (perSecond <= 0) return;
        m_thread = std::thread([this, perSecond] {
            using clock = std::chrono::steady_clock;
            const auto start = clock::now();
            long sent = 0;
            const uint32_t ids[] = {0x181, 0x281, 0x381, 0x481, 0x182, 0x282, 0x80, 0x701, 0x583, 0x603};
            while (m_run.load()) {
                const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
                const long due = long(elapsed * perSecond);
                for (; sent < due; ++sent) {
                    CanMessage m{};
                    m.id = ids[sent % 10];
                    m.dlc = 8;
                    m.data[0] = 0x4B;  // never an SDO abort
                    m.data[1] = uint8_t(sent);
                    m.data[2] = uint8_t(sent >> 8);
                    IDevice::handleCanMessage(&m, sent % 4 == 0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            m_sent = sent;
        });
    }
    ~FrameFeeder() { stop(); }
    long stop() {
        m_run.store(false);
        if (m_thread.joinable()) m_thread.join();
        return m_sent;
    }

private:
    std::atomic<bool> m_run{true};
    std::thread m_thread;
    long m_sent = 0;
};

void runCase(benchmark::State& state, const Case& c) {
    ControlManager& core = ControlManager::instance();
    IConfig* config = core.config();
    config->setValue(ConfigKey::PdoSamplingPeriod, c.samplingMs);
    config->setValue(ConfigKey::PdoTrigerWay, 1);
    config->setValue(ConfigKey::PlotFlushInterval, c.flushMs);
    config->setValue(ConfigKey::PlotRetentionTime, c.retentionS);
    config->setValue(ConfigKey::PlotCursor, true);
    core.workingModeManager()->setWorkingMode(IWorkingMode::Master);
    BoxAnswerer boxes;

    for (auto _ : state) {
        auto* window = new MainWindow;
        window->resize(1366, 738);
        window->show();
        window->pageButtons()->button(c.page)->click();

        // Connect from the menu bar as an operator would; the scan makes node 1 current.
        auto* scan = window->menuBarWidget()->findChild<QToolButton*>("btnScan");
        scan->click();
        const bool connected = spinUntil(
            [&] {
                return scan->isEnabled() && core.motorManager()->currentId() == 1 &&
                       core.device()->stateId() == IDeviceState::Connected;
            },
            30000);
        if (!connected) {
            state.SkipWithError("node 1 did not connect");
            delete window;
            return;
        }
        auto* plot = window->findChild<PlotWidget*>();
        spinUntil([&] { return plot->curves().size() == 11; }, 10000);

        // Node 1 moves at a constant speed.
        ControlWidget* control = window->rightWidget()->controlWidget();
        control->findChild<QComboBox*>("cbxMode")->setCurrentIndex(1);
        control->findChild<QLineEdit*>("txtPV_vel")->setText("30000");
        auto* run = control->findChild<QPushButton*>("btnSend");
        run->click();

        if (c.prefill) {
            const double now = plot->sampler().currentTime();
            const int points = 100000;
            const double step = double(c.retentionS) / points;
            for (const PlotCurve& curve : plot->curves()) {
                QVector<QCPGraphData> fill;
                fill.reserve(points);
                for (int i = 0; i < points; ++i) {
                    const double t = now - c.retentionS + i * step;
                    fill.append(QCPGraphData(t, 30000.0 * std::sin(t)));
                }
                curve.data->add(fill, true);
            }
        }
        plot->findChild<QToolButton*>("btnPick")->click();
        spin(500);

        // Measure.
        int replots = 0;
        QObject::connect(plot->plot(), &QCustomPlot::afterReplot, [&] { ++replots; });
        std::vector<double> lateness;
        lateness.reserve(size_t(caseSeconds()) * 110);
        QElapsedTimer sinceProbe;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (sinceProbe.isValid())
                lateness.push_back(std::max(0.0, sinceProbe.nsecsElapsed() / 1e6 - 10.0));
            sinceProbe.restart();
        });
        const quint64 logLostBefore = IDevice::droppedLogFrames();
        const quint64 errLostBefore = IDevice::droppedErrorFrames();
        FrameFeeder feeder(c.extraFramesPerS);
        const double cpuBefore = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        probe.start();
        spin(caseSeconds() * 1000);
        probe.stop();
        const double seconds = wall.nsecsElapsed() / 1e9;
        const double cpu = threadCpuSeconds() - cpuBefore;
        const long fed = feeder.stop();

        state.counters["gui_cpu_pct"] = 100.0 * cpu / seconds;
        state.counters["probe_p50_ms"] = percentile(lateness, 0.50);
        state.counters["probe_p99_ms"] = percentile(lateness, 0.99);
        state.counters["probe_max_ms"] =
            lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end());
        state.counters["replots_per_s"] = replots / seconds;
        state.counters["frames_lost"] = double(IDevice::droppedLogFrames() - logLostBefore +
                                               IDevice::droppedErrorFrames() - errLostBefore);
        state.counters["frames_fed"] = double(fed);
        state.counters["log_rows"] = window->findChild<DebugWidget*>()->logModel()->rowCount();
        state.counters["points_per_graph"] =
            plot->curves().isEmpty() ? 0 : plot->curves().first().data->size();
        state.counters["message_boxes"] = boxes.count;

        // Close with the log full, the plot running and the recording on.
        QElapsedTimer closing;
        closing.start();
        window->close();
        delete window;
        state.counters["close_ms"] = closing.nsecsElapsed() / 1e6;

        core.motorControl()->stop();
        QElapsedTimer recStop;
        recStop.start();
        core.curveRecord()->stopRecord();
        state.counters["rec_stop_ms"] = recStop.nsecsElapsed() / 1e6;
        spin(200);
    }
}

void BM_DebugPageDefaults(benchmark::State& state) {
    runCase(state, Case{DebugPage, 5, 10, 15, false, 0});
}
void BM_PlotPageHeaviest(benchmark::State& state) {
    runCase(state, Case{PlotPage, 3, 10, 300, true, 0});
}
void BM_CanLogFullBus(benchmark::State& state) {
    runCase(state, Case{DebugPage, 5, 10, 15, false, 9000});
}

}  // namespace

BENCHMARK(BM_DebugPageDefaults)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PlotPageHeaviest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CanLogFullBus)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("TK_APP_DIR", dir.path().toUtf8());
    qputenv("VELTRONA_BUS", QByteArray("simbus:") + kBus);
    QApplication app(argc, argv);
    QFile style(":/style.qss");
    if (style.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(style.readAll()));

    std::vector<std::unique_ptr<simdrive::SimDrive>> drives;
    for (uint8_t id : {1, 2, 3})
        drives.push_back(std::make_unique<simdrive::SimDrive>(canbus::SimBus::get(kBus), id));
    ControlManager& core = ControlManager::instance();
    if (!core.init()) return 1;
    if (!core.device()->open(DeviceParams{0, 11, 1000})) return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    core.motorControl()->stop();
    core.device()->close();
    drives.clear();
    return 0;
}
