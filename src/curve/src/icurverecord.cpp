#include "curve/src/icurverecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStringList>

#include "manager/apppaths.h"

ICurveRecord::ICurveRecord(QObject* parent) : IManager(parent), m_writer(this) {
    qRegisterMetaType<DictIndex>("DictIndex");
}

ICurveRecord::~ICurveRecord() = default;

bool ICurveRecord::init() {
    return true;
}

void ICurveRecord::deinit() {
    // At program end: the writer puts the last rows into the file and ends; the connection goes too, so
    // nothing of the database outlives the application object.
    stopRecord();
    // Without an application object, or once the process exits, the connection registry may be gone
    // already; the writer let go of the connection at the exit.
    if (QCoreApplication::instance() && !DBSavePlot::processEnding() &&
        QSqlDatabase::contains(DBSavePlot::ConnectionName))
        QSqlDatabase::removeDatabase(DBSavePlot::ConnectionName);
}

QString ICurveRecord::recordDir() {
    return AppPaths::programDir() + QStringLiteral("/db");
}

void ICurveRecord::startRecord(const QList<DictIndex>& keys) {
    if (m_writer.isRecording()) return;  // the running recording keeps its columns and file
    // A writer that ended after a failure may still be returning; it must be gone before the next start.
    m_writer.wait();
    const QString file = fileFor(QDateTime::currentDateTime(), keys);
    m_unrecorded.clear();
    m_writer.begin(keys, file);
    emit stateChanged(true);
    m_writer.start(QThread::InheritPriority);
}

QString ICurveRecord::fileFor(const QDateTime& start, const QList<DictIndex>& keys) const {
    const QString base =
        recordDir() + QLatin1Char('/') + start.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
    // A recording of the same objects started in the same second goes on in that second's file; any
    // other takes the first free name with a suffix, so that its rows never meet a table of other columns.
    for (int suffix = 0;; ++suffix) {
        const QString candidate =
            base + (suffix == 0 ? QString() : QStringLiteral("_%1").arg(suffix)) + QStringLiteral(".db");
        if (candidate == m_writer.filePath() && keys == m_writer.columns()) return candidate;
        // Only a file there holds another recording; anything else in the way fails the opening as before.
        if (!QFileInfo(candidate).isFile()) return candidate;
    }
}

void ICurveRecord::reportUnrecorded(const QList<DictIndex>& keys) {
    if (!isRecording()) return;
    const QList<DictIndex> columns = m_writer.columns();
    QStringList names;
    for (const DictIndex& key : keys) {
        if (columns.contains(key) || m_unrecorded.contains(key)) continue;
        m_unrecorded.insert(key);
        names << DBSavePlot::columnName(key);
    }
    if (names.isEmpty()) return;
    emit error(tr("正在采集的记录不包含新加入的对象%1，这些对象不会被记录；请停止采集后重新开始。")
                   .arg(names.join(QStringLiteral(", "))));
}

void ICurveRecord::stopRecord() {
    if (m_writer.end()) emit stateChanged(false);
    m_writer.quit();
    m_writer.wait();
}

void ICurveRecord::appendSample(const QMap<DictIndex, double>& values, double time) {
    m_writer.appendSample(values, time);
}
