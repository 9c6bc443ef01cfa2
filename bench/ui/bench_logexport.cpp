// The CAN log export's cost on the GUI thread. When 导出 is pressed the frames the view shows are copied
// before the save dialog opens (Snapshot); once a file was chosen their cell texts are made (Texts) and
// written (Write). Cases: the rows held (1,000 and the full 20,000) and the PDO filter off or on (every
// other row a PDO).
#include <benchmark/benchmark.h>

#include <QRegExp>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include "device/idevice.h"
#include "ui/debug/debugwidget.h"
#include "ui/debug/modelforlogging.h"
#include "ui/export/csvtable.h"

namespace {

// A log holding `rows` frames, half of them SDO requests (shown by the PDO filter), half TPDOs.
void fill(ModelForLogging& log, int rows) {
    for (int i = 0; i < rows; ++i) {
        CanMessage m{};
        m.id = i % 2 ? 0x181 : 0x601;
        m.dlc = 8;
        for (int b = 0; b < 8; ++b) m.data[b] = uint8_t(0x40 + b);  // no SDO abort (0x80)
        IDevice::handleCanMessage(&m, i % 2 == 0);
    }
    log.poll();
}

void BM_LogExportSnapshot(benchmark::State& state) {
    ModelForLogging log;
    fill(log, int(state.range(0)));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&log);
    proxy.setFilterKeyColumn(4);
    if (state.range(1))
        proxy.setFilterRegExp(QRegExp(DebugWidget::PdoHiddenFilter, Qt::CaseSensitive, QRegExp::RegExp));
    QVector<LoggedFrame> frames;
    for (auto _ : state) {
        IModelForDebug::shownFrames(&proxy, frames);
        benchmark::DoNotOptimize(frames.size());
    }
    state.counters["rows_shown"] = proxy.rowCount();
}

void BM_LogExportTexts(benchmark::State& state) {
    ModelForLogging log;
    fill(log, int(state.range(0)));
    QVector<LoggedFrame> frames;
    IModelForDebug::shownFrames(&log, frames);
    for (auto _ : state) benchmark::DoNotOptimize(IModelForDebug::tableOf(frames).rows().size());
}

void BM_LogExportWrite(benchmark::State& state) {
    ModelForLogging log;
    fill(log, int(state.range(0)));
    QVector<LoggedFrame> frames;
    IModelForDebug::shownFrames(&log, frames);
    const CsvTable shown = IModelForDebug::tableOf(frames);
    QTemporaryDir dir;
    const QString file = dir.filePath("log.csv");
    for (auto _ : state) benchmark::DoNotOptimize(shown.write(file));
}

}  // namespace

BENCHMARK(BM_LogExportSnapshot)
    ->Args({1000, 0})
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogExportTexts)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogExportWrite)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
