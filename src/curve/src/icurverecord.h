#pragma once

#include <QList>
#include <QMap>

#include "curve/src/dbsaveplot.h"
#include "device/dictindex.h"
#include "manager/imanager.h"

// Records sampled values into SQLite files: one file per recording, named by its local start time
// (<program dir>/db/yyyy_MM_dd_hh_mm_ss.db), written by the DBSavePlot thread every 3 s.
//
// startRecord, stopRecord and the signal run on the GUI thread; appendSample and isRecording on the
// sampling thread.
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

    // The folder of the recordings: <program dir>/db.
    static QString recordDir();

public slots:
    bool init() override;
    void deinit() override;

signals:
    void stateChanged(bool isRun);

private:
    friend class DBSavePlot;
    DBSavePlot m_writer;
};
