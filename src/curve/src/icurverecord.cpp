#include "curve/src/icurverecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>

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
    // Without an application object (a static destructor) the connection registry may be gone already.
    if (QCoreApplication::instance() && QSqlDatabase::contains(DBSavePlot::ConnectionName))
        QSqlDatabase::removeDatabase(DBSavePlot::ConnectionName);
}

QString ICurveRecord::recordDir() {
    return AppPaths::programDir() + QStringLiteral("/db");
}

void ICurveRecord::startRecord(const QList<DictIndex>& keys) {
    if (m_writer.isRecording()) return;  // the running recording keeps its columns and file
    // A writer that ended after a failure may still be returning; it must be gone before the next start.
    m_writer.wait();
    const QString file = recordDir() + QLatin1Char('/') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")) +
                         QStringLiteral(".db");
    m_writer.begin(keys, file);
    emit stateChanged(true);
    m_writer.start(QThread::InheritPriority);
}

void ICurveRecord::stopRecord() {
    if (m_writer.end()) emit stateChanged(false);
    m_writer.quit();
    m_writer.wait();
}

void ICurveRecord::appendSample(const QMap<DictIndex, double>& values, double time) {
    m_writer.appendSample(values, time);
}
