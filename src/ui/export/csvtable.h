#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <utility>

class QAbstractItemModel;

// The texts of a table as its comma-separated export writes them: a header line, then one line per row,
// every cell followed by "," (so each line ends with one). A cell holding a comma, a double quote or a
// line break is enclosed in double quotes with its quotes doubled, as RFC 4180 does, so a spreadsheet
// reads the same cells back.
class CsvTable {
public:
    CsvTable() = default;
    CsvTable(QStringList header, QVector<QStringList> rows)
        : m_header(std::move(header)), m_rows(std::move(rows)) {}

    // The horizontal header texts and the display texts of every row the model holds at this moment (a
    // filter proxy gives the rows it shows). The copy stays as it is while the model changes.
    static CsvTable of(const QAbstractItemModel& model);

    const QStringList& header() const { return m_header; }
    const QVector<QStringList>& rows() const { return m_rows; }

    // Writes the table as UTF-8 text (an existing file is truncated); false when the file cannot be
    // opened or written.
    bool write(const QString& fileName) const;

    // One line of cells, without its line end.
    static QString line(const QStringList& cells);
    // One cell as the file holds it.
    static QString cell(const QString& text);

private:
    QStringList m_header;
    QVector<QStringList> m_rows;
};
