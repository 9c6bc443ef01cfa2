#include "curve/src/dbsaveplot.h"

#include <QDir>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <cstdlib>
#include <mutex>

#include "curve/src/icurverecord.h"
#include "manager/applog.h"

namespace {

// One write cycle: ten checks of the recording flag, 300 ms apart.
constexpr int ChecksPerCycle = 10;
constexpr unsigned long CheckIntervalMs = 300;

// The writers in existence, for the end of the process. Only constant-initialised data without a
// destructor (the set is made once and never freed): these outlast every static object, whatever order
// those go in.
QBasicMutex g_writersLock;
QSet<DBSavePlot*>* g_writers = nullptr;  // guarded by g_writersLock
std::atomic<bool> g_processEnding{false};
std::once_flag g_exitPrepared;

}  // namespace

const QString DBSavePlot::ConnectionName = QStringLiteral("MyConnection");

DBSavePlot::DBSavePlot(ICurveRecord* owner) : QThread(nullptr), m_owner(owner) {
    QMutexLocker lock(&g_writersLock);
    if (!g_writers) g_writers = new QSet<DBSavePlot*>;
    g_writers->insert(this);
}

DBSavePlot::~DBSavePlot() {
    end();
    wait();
    QMutexLocker lock(&g_writersLock);
    g_writers->remove(this);
}

bool DBSavePlot::processEnding() {
    return g_processEnding.load();
}

void DBSavePlot::endAllAtExit() {
    // Runs before the destructors of Qt SQL's static objects (prepareExit), so a recording still running
    // here, when the managers were not ended while the application existed, still gets its queued rows
    // written. Nothing here emits or calls back.
    QMutexLocker lock(&g_writersLock);
    g_processEnding.store(true);
    for (DBSavePlot* writer : qAsConst(*g_writers)) {
        writer->end();
        writer->quit();
        writer->wait();
    }
    if (QSqlDatabase::contains(ConnectionName)) QSqlDatabase::removeDatabase(ConnectionName);
}

QString DBSavePlot::columnName(const DictIndex& key) {
    return QStringLiteral("0x%1_0x%2").arg(key.index, 0, 16).arg(key.subIndex, 0, 16);
}

void DBSavePlot::appendSample(const QMap<DictIndex, double>& values, double time) {
    QMutexLocker lock(&m_mutex);
    if (!m_running.load()) return;  // no recording takes this row
    SampleRecord record;
    record.values = values;
    record.time = time;
    m_pending.append(std::move(record));
    ++m_taken;
}

quint64 DBSavePlot::rowsTaken() const {
    QMutexLocker lock(&m_mutex);
    return m_taken;
}

int DBSavePlot::pendingCount() const {
    QMutexLocker lock(&m_mutex);
    return m_pending.size();
}

void DBSavePlot::begin(const QList<DictIndex>& columns, const QString& filePath) {
    std::call_once(g_exitPrepared, &DBSavePlot::prepareExit);
    m_columns = columns;
    m_filePath = filePath;
    m_droppedValues = 0;
    ++m_session;
    QMutexLocker lock(&m_mutex);
    m_pending.clear();
    m_taken = 0;
    m_running.store(true);
}

bool DBSavePlot::end() {
    QMutexLocker lock(&m_mutex);
    return m_running.exchange(false);
}

void DBSavePlot::setState(bool isRun) {
    bool changed;
    {
        QMutexLocker lock(&m_mutex);
        changed = m_running.exchange(isRun) != isRun;
    }
    if (changed) emit m_owner->stateChanged(isRun);
}

QVector<SampleRecord> DBSavePlot::takeBatch() {
    QVector<SampleRecord> batch;
    QMutexLocker lock(&m_mutex);
    batch.swap(m_pending);
    return batch;
}

void DBSavePlot::fail(const QString& text) {
    {
        QMutexLocker lock(&m_mutex);
        m_running.store(false);
        m_pending.clear();
    }
    ICurveRecord* owner = m_owner;
    const quint64 session = m_session.load();
    // Queued to the GUI thread: the warning first, then the stop the plot page follows.
    QMetaObject::invokeMethod(
        owner,
        [owner, text, session]() {
            emit owner->error(text);
            DBSavePlot& writer = owner->m_writer;
            if (writer.m_session.load() == session && !writer.isRecording()) emit owner->stateChanged(false);
        },
        Qt::QueuedConnection);
}

bool DBSavePlot::openFile(QSqlDatabase& db) {
    // A Qt SQL connection can be used only by the thread that made it, and every run of the writer is a
    // new thread: the name "MyConnection" is kept, the connection itself is made anew by each run (which
    // also closes the previous recording's file).
    if (QSqlDatabase::contains(ConnectionName)) QSqlDatabase::removeDatabase(ConnectionName);
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), ConnectionName);
    db.setDatabaseName(m_filePath);
    if (!db.open()) {
        APP_LOG(4) << "Failed to open database:" << db.lastError().text().toStdString();
        fail(ICurveRecord::tr("打开数据库文件失败!,已停止采集"));
        return false;
    }

    QStringList definitions;
    for (const DictIndex& key : m_columns)
        definitions << QStringLiteral("\"%1\" DOUBLE").arg(columnName(key));
    definitions << QStringLiteral("\"time\" DOUBLE");
    QSqlQuery create(db);
    if (!create.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS plot (%1)").arg(definitions.join(", ")))) {
        APP_LOG(4) << "Failed to create table:" << db.lastError().text().toStdString();
        db.close();
        fail(ICurveRecord::tr("创建数据库表格失败!,已停止采集"));
        return false;
    }
    return true;
}

void DBSavePlot::prepareExit() {
    // A handler registered after a static object was made runs before that object goes at exit. Qt SQL
    // makes its static objects as they are first needed, so the writer's whole path runs once here, on
    // a connection in memory, before the handler is registered.
    const QString probe = QStringLiteral("DBSavePlot-exit-probe");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("CREATE TABLE plot (\"time\" DOUBLE)"));
            db.transaction();
            query.prepare(QStringLiteral("INSERT INTO plot (\"time\") VALUES (?)"));
            query.addBindValue(0.0);
            query.exec();
            db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(probe);
    std::atexit(&DBSavePlot::endAllAtExit);
}

void DBSavePlot::writeBatch(QSqlDatabase& db, const QVector<SampleRecord>& batch) {
    if (batch.isEmpty()) return;
    if (!db.transaction()) {
        APP_LOG(4) << "Start transaction failed:" << db.lastError().text().toStdString();
        return;
    }
    // Column names come only from the recording's own objects; every value is bound.
    QSet<DictIndex> known;
    for (const DictIndex& key : m_columns) known.insert(key);

    QSqlQuery insert(db);
    for (const SampleRecord& record : batch) {
        QStringList names;
        QStringList marks;
        QVariantList values;
        for (auto it = record.values.cbegin(); it != record.values.cend(); ++it) {
            if (!known.contains(it.key())) {
                if (m_droppedValues++ == 0)
                    APP_LOG(4) << "Value outside the recording's columns dropped: "
                               << columnName(it.key()).toStdString();
                continue;
            }
            names << QLatin1Char('"') + columnName(it.key()) + QLatin1Char('"');
            marks << QStringLiteral("?");
            values << it.value();
        }
        names << QStringLiteral("\"time\"");
        marks << QStringLiteral("?");
        values << record.time;

        insert.prepare(
            QStringLiteral("INSERT INTO plot (%1) VALUES (%2)").arg(names.join(", "), marks.join(", ")));
        for (const QVariant& v : values) insert.addBindValue(v);
        if (!insert.exec()) {
            APP_LOG(4) << "Insert failed:" << insert.lastError().text().toStdString();
            db.rollback();
            return;
        }
    }
    if (!db.commit()) {
        APP_LOG(4) << "Commit failed:" << db.lastError().text().toStdString();
        db.rollback();
    }
}

void DBSavePlot::run() {
    const QString dir = ICurveRecord::recordDir();
    if (!QDir().mkpath(dir)) {
        APP_LOG(4) << "Failed to create directory:" << dir.toStdString();
        fail(ICurveRecord::tr("创建数据库目录失败!,已停止采集"));
        return;
    }
    {
        QSqlDatabase db;
        if (!openFile(db)) return;
        for (;;) {
            for (int i = 0; i < ChecksPerCycle && m_running.load(); ++i) msleep(CheckIntervalMs);
            const bool stopped = !m_running.load();
            // After the stop this takes the rows queued before it: they belong to this recording, and
            // end() refuses any later row.
            writeBatch(db, takeBatch());
            if (stopped) break;
        }
        db.close();  // releases the file; the connection stays registered for the next recording
    }
}
