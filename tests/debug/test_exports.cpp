// The export files: every export dialog adds its filter's suffix to a name typed without one, and the
// comma-separated exports quote the cells that hold a comma, a quote or a line break, so they read back
// as the same cells.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <functional>

#include "../params/paramscore.h"
#include "filedialoganswer.h"
#include "ui/debug/debugwidget.h"
#include "ui/debug/imodelfordebug.h"
#include "ui/export/csvtable.h"
#include "ui/export/exportdialog.h"
#include "ui/ui_parasallwidget/customparaswidget.h"

using namespace paramstest;

namespace {

// The cells of comma-separated text as RFC 4180 reads them. The exports end every cell with a comma: the
// empty field after a line's last comma is dropped, and endsWithComma turns false for a line without it.
QList<QStringList> readCsv(const QString& text, bool& endsWithComma) {
    endsWithComma = true;
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text.at(i + 1) == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << cell;
            cell.clear();
        } else if (c == '\n') {
            if (!cell.isEmpty() || i == 0 || text.at(i - 1) != ',') {
                endsWithComma = false;
                row << cell;
            }
            rows << row;
            row.clear();
            cell.clear();
        } else {
            cell += c;
        }
    }
    return rows;
}

QString readFile(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(CsvCells, CellsWithSeparatorsAreQuotedAsRfc4180Does) {
    const struct {
        QString text;
        QString written;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {" spaced ", " spaced "},
        {"0x581", "0x581"},
        {"43 00 10 00", "43 00 10 00"},
        {"see manual, p3", "\"see manual, p3\""},
        {"note \"q\"", "\"note \"\"q\"\"\""},
        {"\"", "\"\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {",", "\",\""},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvTable::cell(c.text), c.written) << c.text.toStdString();
    EXPECT_EQ(CsvTable::line({"a", "b,c", ""}), "a,\"b,c\",,");
}

TEST(CsvCells, AnExportReadsBackAsTheSameCells) {
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({"No.", "text, quoted", "data"});
    const QList<QStringList> rows = {{"1", "plain", "43 00 10 00"},
                                     {"2", "speed, rpm", "x,@@y"},
                                     {"3", "note \"q\"", "two\nlines"},
                                     {"4", "", "\""}};
    for (const QStringList& r : rows) {
        QList<QStandardItem*> items;
        for (const QString& t : r) items << new QStandardItem(t);
        model.appendRow(items);
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("cells.csv");
    ASSERT_TRUE(IModelForDebug::writeCsv(&model, file));
    const QString text = readFile(file);
    QList<QStringList> expected = {{"No.", "text, quoted", "data"}};
    expected << rows;
    bool endsWithComma = false;
    const QList<QStringList> read = readCsv(text, endsWithComma);
    EXPECT_TRUE(endsWithComma) << text.toStdString();
    ASSERT_EQ(read.size(), expected.size()) << text.toStdString();
    for (int r = 0; r < read.size(); ++r) EXPECT_EQ(read.at(r), expected.at(r)) << r;
}

TEST(ExportSuffix, ANameWithoutSuffixGetsTheFiltersOne) {
    const struct {
        QString name;
        QString filter;
        QString result;
    } cases[] = {
        {"/d/custom_export", "*.ini", "/d/custom_export.ini"},
        {"/d/custom_export.ini", "*.ini", "/d/custom_export.ini"},
        {"/d/log", "csv File(*.csv)", "/d/log.csv"},
        {"/d/log.CSV", "csv File(*.csv)", "/d/log.CSV"},
        {"/d/SDOConfig", "ini File(*.ini)", "/d/SDOConfig.ini"},
        {"/d/list.txt", "ini File(*.ini)", "/d/list.txt"},  // a suffix of its own is kept
        {"/d.old/name", "*.ini", "/d.old/name.ini"},        // a dot in a folder is no suffix
        {"", "*.ini", ""},                                  // a cancelled dialog stays cancelled
        {"/d/name", "*", "/d/name"},                        // a filter without a suffix adds none
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportDialog::withSuffix(c.name, c.filter), c.result) << c.name.toStdString();
    EXPECT_EQ(ExportDialog::filterSuffix("csv File(*.csv)"), "csv");
    EXPECT_EQ(ExportDialog::filterSuffix("*.ini"), "ini");
}

TEST(ExportSuffix, EveryExportDialogWritesTheSuffixedFile) {
    startCore();
    DebugWidget debug;
    CustomParasWidget custom;
    const struct {
        const char* what;
        std::function<void()> open;
        QString title;
        QString suffix;
    } exports[] = {
        {"CAN log", [&] { debug.on_btnExport_clicked(); }, "保存表格", "csv"},
        {"SDO command list", [&] { debug.on_btnExportSDO_clicked(); }, "导出", "ini"},
        {"custom list", [&] { custom.on_btnExport_clicked(); }, "导出", "ini"},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.what);
        QTemporaryDir dir;
        // Typed without a suffix: the filter's is added.
        EXPECT_EQ(answerFileDialog(e.open, dir.filePath("custom_export")), e.title);
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("custom_export." + e.suffix)));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("custom_export")));
        // Typed with its own suffix: written as typed.
        answerFileDialog(e.open, dir.filePath("named.dat"));
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("named.dat")));
        // Cancelled: nothing written.
        answerFileDialog(e.open, QString());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }
}
