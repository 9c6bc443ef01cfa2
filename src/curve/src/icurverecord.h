#pragma once

#include <QList>
#include <QMap>
#include <QSet>

#include "curve/src/dbsaveplot.h"
#include "device/dictindex.h"
#include "manager/imanager.h"

// Records sampled values into SQLite files: one file per recording, named by its local start time
// (<program dir>/db/yyyy_MM_dd_hh_mm_ss.db; a recording of other objects in the same second gets the
// suffix _1, _2, ...), written by the DBSavePlot thread every 3 s.
//
// startRecord, stopRecord and the signal run on the GUI thread; appendSample and isRecording on the
// sampling thread.
class QDateTime;

class ICurveRecord : public IManager {
    Q_OBJECT
public:
    explicit ICurveRecord(QObject* parent = nullptr);
    ~ICurveRecord() override;

    // Starts a recording of these objects (the table's columns, in this order). Ignored while recording.
    void startRecord(const QList<DictIndex>& keys);
    // Ends the recording; the rows queued so far are written into its file before the writer ends.
    void stopRecord();
    // One sampling pass; kept only while recording.
    void appendSample(const QMap<DictIndex, double>& values, double time);
    bool isRecording() const { return m_writer.isRecording(); }
    // Rows the current (or latest) recording has taken; all of them end up in its file.
    quint64 rowsTaken() const { return m_writer.rowsTaken(); }
    // The file of the current or latest recording (empty before the first).
    QString recordFile() const { return m_writer.filePath(); }
    // While recording: tells the operator (error signal) which of these objects the running recording
    // has no column for, each object once per recording. Its values are not recorded.
    void reportUnrecorded(const QList<DictIndex>& keys);

    // The folder of the recordings: <program dir>/db.
    static QString recordDir();

public slots:
    bool init() override;
    void deinit() override;

signals:
    void stateChanged(bool isRun);

private:
    friend class DBSavePlot;
    // The file of a recording of these objects started at start: named by the second, with a suffix
    // (_1, _2, ...) when that name holds a recording of other objects.
    QString fileFor(const QDateTime& start, const QList<DictIndex>& keys) const;

    DBSavePlot m_writer;
    QSet<DictIndex> m_unrecorded;  // objects reported in this recording (GUI thread)
};
