// The list imports' cost on the GUI thread: an SDO command list imported from a file (Import), the
// custom parameter list read from a file as the parameter model reads config/custom_paras.ini at start
// and on import (CustomList), and, for comparison, the two ways of reading such a file: the list
// reader's own (Reader, PlainIniFile, which the imports use) and the settings store's (SettingsStore,
// QSettings opened on the file, which splits it into sections at once). Cases: a list as the program
// writes it (1,000 commands, 166 KB), and files of "[" lines only (100, 200 and 400 KB), where a
// section scan that looks past the line's end for its ']' (as the settings store's does) takes time
// growing with the square of the size. Each run reads a file of a name not read before: the settings
// store keeps files it read by name and would not read an unchanged one again.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "manager/plaininifile.h"
#include "ui/debug/modelforsdodebug.h"
#include "ui/ui_parasallwidget/customparalistreader.h"

namespace {

enum Kind { Written = 0, Brackets = 1 };

// The file text of a case: `kind` and its size (commands written, or kilobytes of "[" lines).
QByteArray fileText(Kind kind, int size) {
    if (kind == Brackets) return QByteArray(size * 1024 / 2, '\0').replace('\0', "[\n");
    QByteArray text = "[Info]\nSDO_CmdCount=" + QByteArray::number(size) + "\n";
    for (int i = 0; i < size; ++i) {
        const QByteArray group = "CMD" + QByteArray::number(i) + "\\";
        text += group + "SDO_Index=24698\n" + group + "SDO_IsHex=false\n" + group + "SDO_Mode=1\n" + group +
                "SDO_Remark=target position " + QByteArray::number(i) + "\n" + group + "SDO_SubIndex=0\n" +
                group + "SDO_Type=4\n" + group + "SDO_WriteValue=" + QByteArray::number(i * 1000) + "\n";
    }
    return text;
}

// The case's file under a new name for each run (renamed outside the timing).
template <typename Read>
void readEachRun(benchmark::State& state, Read read) {
    QTemporaryDir dir;
    QString name = dir.filePath(QStringLiteral("list0.ini"));
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the list file");
            return;
        }
        f.write(fileText(Kind(state.range(0)), int(state.range(1))));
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

void cases(benchmark::internal::Benchmark* b) {
    b->Args({Written, 1000});
    for (int kb : {100, 200, 400}) b->Args({Brackets, kb});
    b->ArgNames({"brackets", "size"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ListImport)->Apply(cases);
BENCHMARK(BM_ListImportCustomList)->Apply(cases);
BENCHMARK(BM_ListImportReader)->Apply(cases);
BENCHMARK(BM_ListImportSettingsStore)->Apply(cases);
