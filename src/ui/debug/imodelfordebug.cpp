#include "ui/debug/imodelfordebug.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTextStream>

IModelForDebug::IModelForDebug(QObject* parent) : QStandardItemModel(parent) {
    setColumnCount(7);
    const QStringList headers = {QStringLiteral("No."), QStringLiteral("Time"),  QStringLiteral("TR"),
                                 QStringLiteral("rtr"), QStringLiteral("cobid"), QStringLiteral("len"),
                                 QStringLiteral("data")};
    for (int c = 0; c < headers.size(); ++c) setHorizontalHeaderItem(c, new QStandardItem(headers.at(c)));
}

void IModelForDebug::startUpdate() {
    if (m_timerId != 0) return;
    m_timerId = startTimer(300, Qt::CoarseTimer);
}

void IModelForDebug::stopUpdate() {
    if (m_timerId == 0) return;
    killTimer(m_timerId);
    m_timerId = 0;
}

QStringList IModelForDebug::rowTexts(const CanFrame& frame, int number) {
    QStringList bytes;
    bytes.reserve(frame.data.size());
    for (char b : frame.data)
        bytes.append(QStringLiteral("%1").arg(uint(uint8_t(b)), 2, 16, QLatin1Char('0')));
    return {QString::number(number),
            frame.time.toString(QStringLiteral("HH:mm:ss:zzz")),
            QString::number(frame.transmit ? 1 : 0),
            QString::number(frame.rtr ? 1 : 0),
            QStringLiteral("0x") + QString::number(frame.id, 16),
            QString::number(frame.data.size()),
            bytes.join(QLatin1Char(' '))};
}

void IModelForDebug::appendFrames(const QList<CanFrame>& frames, int role, bool colourReceived) {
    if (frames.isEmpty()) return;
    const int first = rowCount();
    setRowCount(first + frames.size());
    // Filling cell by cell with signals on would make every attached view and filter proxy re-examine the
    // table once per cell; with thousands of frames a poll that is quadratic and the GUI thread falls
    // behind the bus. The cells are filled quietly and announced once.
    const QBrush received(QColor(19, 57, 44));
    const bool wasBlocked = blockSignals(true);
    int row = first;
    for (const CanFrame& frame : frames) {
        const QStringList texts = rowTexts(frame, m_rowNumber++);
        for (int c = 0; c < texts.size(); ++c) {
            auto* it = new QStandardItem();
            it->setData(texts.at(c), role);
            if (colourReceived && !frame.transmit) it->setBackground(received);
            setItem(row, c, it);
        }
        ++row;
    }
    blockSignals(wasBlocked);
    emit dataChanged(index(first, 0), index(row - 1, columnCount() - 1));
}

void IModelForDebug::exportCsv(QAbstractItemModel* model) {
    const QString fileName = QFileDialog::getSaveFileName(
        nullptr, tr("保存表格"), QDir::currentPath() + QStringLiteral("/DebugConfig"),
        QStringLiteral("csv File(*.csv)"));
    if (fileName.isEmpty()) return;
    writeCsv(model, fileName);
}

bool IModelForDebug::writeCsv(QAbstractItemModel* model, const QString& fileName) {
    if (!model) return false;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate)) return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    const int columns = model->columnCount();
    for (int c = 0; c < columns; ++c)
        out << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() << ",";
    out << "\n";
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < columns; ++c)
            out << model->data(model->index(r, c), Qt::DisplayRole).toString() << ",";
        out << "\n";
    }
    out.flush();
    file.close();
    return file.error() == QFile::NoError;
}
