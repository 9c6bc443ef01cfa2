#pragma once
// Reads a recording file back through a connection of the test's own.

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <atomic>

struct RecordedTable {
    bool opened = false;
    QStringList columns;         // in table order
    QVector<QVariantList> rows;  // in insertion order; a NULL cell is an invalid QVariant
};

inline RecordedTable readRecording(const QString& file) {
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("test-reader-%1").arg(serial.fetch_add(1));
    RecordedTable table;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            table.opened = true;
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT * FROM plot ORDER BY rowid"))) {
                const QSqlRecord rec = q.record();
                for (int i = 0; i < rec.count(); ++i) table.columns << rec.fieldName(i);
                while (q.next()) {
                    QVariantList row;
                    for (int i = 0; i < rec.count(); ++i) row << (q.isNull(i) ? QVariant() : q.value(i));
                    table.rows.append(row);
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return table;
}

inline QStringList recordingFiles(const QString& appDir) {
    return QDir(appDir + QStringLiteral("/db")).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
}
