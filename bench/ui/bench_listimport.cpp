// The list imports' cost on the GUI thread: an SDO command list imported from a file (Import), the
// custom parameter list read from a file as the parameter model reads config/custom_paras.ini at start
// and on import (CustomList), and, for comparison, the two ways of reading such a file: the list
// reader's own (Reader, PlainIniFile, which the imports use) and the settings store's (SettingsStore,
// QSettings opened on the file, which splits it into sections at once). Cases every reader reads: lists
// as the program writes them (1,000 commands, 166 KB; 10,000, the most a list may hold, 1.7 MB) and
// files of "[" lines only (100, 200 and 400 KB), where a section scan that looks past the line's end for
// its ']' (as the settings store's does) takes time growing with the square of the size. Each run reads
// a file of a name not read before: the settings store keeps files it read by name and would not read
// an unchanged one again.
//
// The list readers only, at their bounds (PlainIniFile::kMaxFileBytes, 4 MB, and kMaxEntries, 100,000
// lines and list items): files just under both, which are parsed whole (a written list of 14,000
// commands, 98,002 lines, and 100,000 lines of one short key each, 0.7 MB), files of 4 MB that are
// over the entries' bound (520,000 one-key lines, "[" lines, one value of comma-separated items) and
// are given up at the bound, and files refused unread: written lists of 24,000 commands (4.3 MB), 52,000 (9
// MB) and 280,000 (49 MB), a FIFO, /dev/zero and /dev/urandom. Each reports the peak resident memory of the
// process after its runs (peak_rss_mb); run a case alone (--benchmark_filter) for its own peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "manager/plaininifile.h"
#include "ui/debug/modelforsdodebug.h"
#include "ui/ui_parasallwidget/customparalistreader.h"

namespace {

enum Kind { Written = 0, Brackets = 1, Keys = 2, Fifo = 3, Zero = 4, Urandom = 5, Items = 6 };

// Writes the file text of a case: `kind` and its size (commands written, lines of one key each, or
// kilobytes of "[" lines or of comma-separated items), piece by piece, so that the text is never whole
// in memory (the peak memory is the reader's).
bool writeText(QFile& f, Kind kind, int size) {
    QByteArray piece;
    auto flush = [&](bool last) {
        if (!last && piece.size() < (1 << 20)) return true;
        const bool ok = f.write(piece) == piece.size();
        piece.clear();
        return ok;
    };
    if (kind == Brackets || kind == Items) {
        piece = kind == Items ? "[Info]\nx=" : "";
        for (int i = 0; i < size * 1024 / 2; ++i) {
            piece += kind == Items ? "1," : "[\n";
            if (!flush(false)) return false;
        }
        return flush(true);
    }
    if (kind == Keys) {
        piece = "[Info]\n";
        for (int i = 1; i < size; ++i) {
            piece += "k" + QByteArray::number(i, 36) + "=1\n";
            if (!flush(false)) return false;
        }
        return flush(true);
    }
    piece = "[Info]\nSDO_CmdCount=" + QByteArray::number(size) + "\n";
    for (int i = 0; i < size; ++i) {
        const QByteArray group = "CMD" + QByteArray::number(i) + "\\";
        piece += group + "SDO_Index=24698\n" + group + "SDO_IsHex=false\n" + group + "SDO_Mode=1\n" + group +
                 "SDO_Remark=target position " + QByteArray::number(i) + "\n" + group + "SDO_SubIndex=0\n" +
                 group + "SDO_Type=4\n" + group + "SDO_WriteValue=" + QByteArray::number(i * 1000) + "\n";
        if (!flush(false)) return false;
    }
    return flush(true);
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// The case's file under a new name for each run (renamed outside the timing); a device is read by its
// own name.
template <typename Read>
void readEachRun(benchmark::State& state, Read read) {
    const Kind kind = Kind(state.range(0));
    if (kind == Zero || kind == Urandom) {
        const QString device = kind == Zero ? QStringLiteral("/dev/zero") : QStringLiteral("/dev/urandom");
        for (auto _ : state) read(device);
        state.counters["peak_rss_mb"] = peakRssMb();
        return;
    }
    QTemporaryDir dir;
    QString name = dir.filePath(QStringLiteral("list0.ini"));
    if (kind == Fifo) {
        if (::mkfifo(QFile::encodeName(name).constData(), 0600) != 0) {
            state.SkipWithError("cannot make the FIFO");
            return;
        }
    } else {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || !writeText(f, kind, int(state.range(1)))) {
            state.SkipWithError("cannot write the list file");
            return;
        }
        state.counters["file_kb"] = double(f.size()) / 1024;
    }
    int serial = 0;
    for (auto _ : state) {
        read(name);
        state.PauseTiming();
        const QString next = dir.filePath(QStringLiteral("list%1.ini").arg(++serial));
        QFile::rename(name, next);
        name = next;
        state.ResumeTiming();
    }
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_ListImport(benchmark::State& state) {
    ModelForSDODebug& model = ModelForSDODebug::instance();
    readEachRun(state, [&](const QString& name) { benchmark::DoNotOptimize(model.importCommands(name)); });
    state.counters["commands"] = model.rowCount();
}

void BM_ListImportCustomList(benchmark::State& state) {
    int paras = 0;
    readEachRun(state, [&](const QString& name) {
        QList<CustomParaRecord> list;
        QString error;
        benchmark::DoNotOptimize(CustomParaListReader::read(name, list, error));
        paras = list.size();
    });
    state.counters["paras"] = paras;
}

void BM_ListImportReader(benchmark::State& state) {
    readEachRun(state,
                [](const QString& name) { benchmark::DoNotOptimize(PlainIniFile(name).keys().size()); });
}

void BM_ListImportSettingsStore(benchmark::State& state) {
    readEachRun(state, [](const QString& name) {
        QSettings settings(name, QSettings::IniFormat);
        benchmark::DoNotOptimize(settings.status());
    });
}

// Files every reader reads.
void cases(benchmark::internal::Benchmark* b) {
    b->Args({Written, 1000});
    b->Args({Written, 10000});
    for (int kb : {100, 200, 400}) b->Args({Brackets, kb});
    b->ArgNames({"kind", "size"})->Unit(benchmark::kMillisecond);
}

// Files at the list readers' bounds, and files they refuse unread.
void boundCases(benchmark::internal::Benchmark* b) {
    cases(b);
    b->Args({Written, 24000});
    b->Args({Keys, 520000});
    b->Args({Brackets, 4000});
    b->Args({Items, 4000});
    // Just under the bound of entries.
    b->Args({Written, 14000});
    b->Args({Keys, 100000});
    for (int commands : {52000, 280000}) b->Args({Written, commands});
    for (Kind kind : {Fifo, Zero, Urandom}) b->Args({kind, 0});
}

}  // namespace

BENCHMARK(BM_ListImport)->Apply(boundCases);
BENCHMARK(BM_ListImportCustomList)->Apply(boundCases);
BENCHMARK(BM_ListImportReader)->Apply(boundCases);
BENCHMARK(BM_ListImportSettingsStore)->Apply(cases);
