#include "ui/export/csvtable.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QTextStream>

CsvTable CsvTable::of(const QAbstractItemModel& model) {
    CsvTable table;
    const int columns = model.columnCount();
    const int rows = model.rowCount();
    table.m_header.reserve(columns);
    for (int c = 0; c < columns; ++c)
        table.m_header << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    table.m_rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QStringList cells;
        cells.reserve(columns);
        for (int c = 0; c < columns; ++c) cells << model.data(model.index(r, c), Qt::DisplayRole).toString();
        table.m_rows.append(std::move(cells));
    }
    return table;
}

QString CsvTable::cell(const QString& text) {
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote) return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvTable::line(const QStringList& cells) {
    QString text;
    for (const QString& c : cells) {
        text += cell(c);
        text += QLatin1Char(',');
    }
    return text;
}

bool CsvTable::write(const QString& fileName) const {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << line(m_header) << '\n';
    for (const QStringList& row : m_rows) out << line(row) << '\n';
    out.flush();
    file.close();
    return file.error() == QFile::NoError;
}
