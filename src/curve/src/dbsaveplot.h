#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>
#include <atomic>

#include "curve/src/samplerecord.h"
#include "device/dictindex.h"

class ICurveRecord;
class QSqlDatabase;

// The recorder's writer thread: every 3 s it inserts the queued rows of the current recording into its
// SQLite file (table "plot", one DOUBLE column per recorded object and "time"), in one transaction.
//
// Threads: begin/end/setState run on the GUI thread, appendSample on the sampling thread, run on the
// writer thread. The recording flag is atomic; the mutex guards the queue and makes the flag's changes and
// the queueing of a row one step, so that a row is either queued before a recording ends (and written into
// its file) or refused.
class DBSavePlot : public QThread {
    Q_OBJECT
public:
    // The connection every recording reuses.
    static const QString ConnectionName;

    explicit DBSavePlot(ICurveRecord* owner);
    // Ends a recording still running and waits for the writer.
    ~DBSavePlot() override;

    // True once the process has begun to exit (std::exit or the return from main) after a recording began:
    // every recording has ended, its rows written, and the connection is gone; Qt SQL's own static objects
    // may go at any moment, so nothing of it may be used any more.
    static bool processEnding();

    // Queues one row while recording; refused (dropped) when no recording runs.
    void appendSample(const QMap<DictIndex, double>& values, double time);
    bool isRecording() const { return m_running.load(); }

    // GUI thread, writer stopped: a new recording of these columns into filePath; drops rows left queued.
    void begin(const QList<DictIndex>& columns, const QString& filePath);
    // GUI thread: clears the recording flag; true when it was set. Rows queued until now are still written.
    bool end();
    // GUI thread: sets the recording flag and, when it changed, emits the owner's stateChanged.
    void setState(bool isRun);

    QString filePath() const { return m_filePath; }
    // The columns of the current or latest recording (GUI thread).
    QList<DictIndex> columns() const { return m_columns; }
    // Rows waiting for the next write.
    int pendingCount() const;
    // Rows the current (or latest) recording has taken: each is written into its file.
    quint64 rowsTaken() const;

    // The column name of an object: 0x<index>_0x<subindex>, lower-case hexadecimal.
    static QString columnName(const DictIndex& key);

protected:
    void run() override;

private:
    // Ends the recording after a failure: clears the flag, drops the queue and reports text to the
    // operator; the owner announces the stop on the GUI thread unless a new recording began meanwhile.
    void fail(const QString& text);
    // Takes the whole queue.
    QVector<SampleRecord> takeBatch();
    // Writes one batch in one transaction.
    void writeBatch(QSqlDatabase& db, const QVector<SampleRecord>& batch);
    // Opens the connection on this recording's file and creates the table; false after a failure.
    bool openFile(QSqlDatabase& db);
    // At process exit: ends every writer's recording, waits for the writers and lets go of the connection.
    static void endAllAtExit();
    // Once, before the first recording: has endAllAtExit run at process exit before Qt SQL's static
    // objects go.
    static void prepareExit();

    ICurveRecord* m_owner;
    mutable QMutex m_mutex;  // guards m_pending and the transitions of m_running
    QVector<SampleRecord> m_pending;
    quint64 m_taken = 0;  // rows queued by this recording
    std::atomic<bool> m_running{false};
    std::atomic<quint64> m_session{0};  // counts recordings; a late failure notice names its own
    // Written on the GUI thread only while the writer is stopped; read by the writer.
    QList<DictIndex> m_columns;
    QString m_filePath;
    // Values naming an object outside the columns, dropped in this recording (writer thread only).
    int m_droppedValues = 0;
};
