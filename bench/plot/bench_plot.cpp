// Recorder throughput (rows per second written at a stop), the cost of one sampling pass over the
// eleven objects of the Master mode, and of moving 100 points into a graph that keeps 30 s at 200 Hz.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "curve/src/icurverecord.h"
#include "ui/plot/plotthread.h"

namespace {

QList<DictIndex> masterObjects() {
    return {{0x277A, 0}, {0x603F, 0}, {0x6041, 0}, {0x6062, 0}, {0x6064, 0}, {0x606C, 0},
            {0x6071, 0}, {0x6077, 0}, {0x6079, 0}, {0x607A, 0}, {0x60FF, 0}};
}

void BM_RecorderRows(benchmark::State& state) {
    QTemporaryDir dir;
    qputenv("TK_APP_DIR", dir.path().toUtf8());
    const QList<DictIndex> keys = masterObjects();
    QMap<DictIndex, double> row;
    for (const DictIndex& k : keys) row.insert(k, 12345.5);
    ICurveRecord recorder;
    const int rows = int(state.range(0));
    for (auto _ : state) {
        recorder.startRecord(keys);
        for (int i = 0; i < rows; ++i) recorder.appendSample(row, i * 0.005);
        recorder.stopRecord();  // writes the queued rows in one transaction
    }
    state.SetItemsProcessed(state.iterations() * rows);
    qunsetenv("TK_APP_DIR");
}
BENCHMARK(BM_RecorderRows)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SamplePass(benchmark::State& state) {
    PlotThread thread;
    PlotThread::Sources none;
    thread.setSources(none);  // no adapter: measures the thread's own bookkeeping
    QMap<DictIndex, int> types;
    for (const DictIndex& k : masterObjects()) types.insert(k, 4);
    thread.resetBuffers(types);
    QVector<QCPGraphData> out;
    for (auto _ : state) {
        for (const DictIndex& k : masterObjects()) thread.markReceived(k);
        thread.sampleOnce();
        if (state.iterations() % 100 == 0)
            for (const DictIndex& k : masterObjects()) thread.takePoints(k, out);
    }
}
BENCHMARK(BM_SamplePass);

void BM_FlushIntoGraph(benchmark::State& state) {
    QCPGraphDataContainer data;
    QVector<QCPGraphData> batch(100);
    double t = 0;
    for (auto _ : state) {
        for (QCPGraphData& p : batch) {
            t += 0.005;
            p = QCPGraphData(t, t);
        }
        data.add(batch, false);
        data.removeBefore(t - 30.0);
    }
    state.counters["points"] = data.size();
}
BENCHMARK(BM_FlushIntoGraph);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
