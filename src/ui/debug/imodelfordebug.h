#pragma once

#include <QList>
#include <QStandardItemModel>

#include "device/canframe.h"

class QAbstractItemModel;

// A table of logged CAN frames, filled by polling one of the device's frame queues every 300 ms on the
// GUI thread. Columns: No., Time, TR, rtr, cobid, len, data.
class IModelForDebug : public QStandardItemModel {
    Q_OBJECT
public:
    explicit IModelForDebug(QObject* parent = nullptr);

    void startUpdate();
    void stopUpdate();
    bool isUpdating() const { return m_timerId != 0; }
    virtual void clearData() = 0;

    // Asks for a file and writes the model to it as comma-separated text (nothing is reported).
    static void exportCsv(QAbstractItemModel* model);
    // Writes the model to fileName (header line, then one line per row; every cell followed by ",").
    // False when the file cannot be opened.
    static bool writeCsv(QAbstractItemModel* model, const QString& fileName);

    // The seven cell texts of one frame.
    static QStringList rowTexts(const CanFrame& frame, int number);

signals:
    void updateShowData();

protected:
    // Appends one row per frame (texts in the given role); received frames get the background colour
    // when colourReceived. Emits updateShowData when at least one row was appended.
    void appendFrames(const QList<CanFrame>& frames, int role, bool colourReceived);

    int m_timerId = 0;
    int m_rowNumber = 1;
};
