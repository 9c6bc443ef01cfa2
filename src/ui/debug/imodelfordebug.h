#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVector>

#include "device/canframe.h"
#include "ui/debug/framering.h"
#include "ui/export/csvtable.h"

class QAbstractItemModel;

// A table of logged CAN frames, filled by polling one of the device's frame queues every 300 ms on the
// GUI thread. Columns: No., Time, TR, rtr, cobid, len, data. The rows live in a ring of fixed capacity and
// their cell texts are made when a view asks for them, so a poll costs the same however many rows are
// held: the oldest rows beyond the capacity are dropped in one step and the new rows are announced once.
// The derived models choose the queue and whether received rows are coloured.
class IModelForDebug : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 7;
    // At most this many rows are held; a poll that would exceed it drops the oldest rows.
    static constexpr int MaxRows = 20000;

    // Moves every frame of one of the device's queues into the list (the queue is left empty).
    using FrameSource = void (*)(QList<CanFrame>& frames);

    // takeFrames: the queue a poll reads. colourReceived: received frames get the background colour.
    IModelForDebug(FrameSource takeFrames, bool colourReceived, QObject* parent = nullptr,
                   int capacity = MaxRows);

    // One poll of the queue (what the timer does).
    void poll();
    void startUpdate();
    void stopUpdate();
    bool isUpdating() const { return m_timerId != 0; }
    // Empties the table; the next row is numbered 0.
    virtual void clearData();

    int capacity() const { return m_rows.capacity(); }
    // The ring's work since construction (rows written, drop steps): a poll adds one per new row and at
    // most one for the drop, whatever the table held.
    quint64 ringOperations() const { return m_rows.operations(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Takes the rows the model shows now, then asks for a file and writes them to it as comma-separated
    // text (nothing is reported). Rows that arrive or leave while the dialog is open do not change the file.
    static void exportCsv(QAbstractItemModel* model);
    // Writes the model to fileName as CsvTable does (header line, then one line per row; every cell
    // followed by ","). False when the file cannot be opened.
    static bool writeCsv(QAbstractItemModel* model, const QString& fileName);

    // The rows a view shows as frames: every row of a frame table, or the rows a proxy over one passes,
    // in the view's order. False (and no frames) for any other model.
    static bool shownFrames(const QAbstractItemModel* view, QVector<LoggedFrame>& frames);
    // The export's table of frames: the header and the seven cell texts of each frame.
    static CsvTable tableOf(const QVector<LoggedFrame>& frames);

    // The header text of a column, the seven cell texts of one frame, and one of them.
    static QString headerText(int column);
    static QStringList rowTexts(const CanFrame& frame, int number);
    static QString cellText(const CanFrame& frame, int number, int column);

signals:
    void updateShowData();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Appends one row per frame in list order (the list is consumed) and emits updateShowData when at
    // least one frame was given. Frames that would be pushed out by the same poll still take their
    // numbers.
    void appendFrames(QList<CanFrame>& frames);

    FrameSource m_takeFrames;
    int m_timerId = 0;
    int m_rowNumber = 1;
    FrameRing m_rows;
    bool m_colourReceived;
};
