#include "ui/debug/imodelfordebug.h"

#include <QAbstractProxyModel>
#include <QBrush>
#include <QColor>
#include <QDir>
#include <algorithm>

#include "ui/export/exportdialog.h"

namespace {

const QColor kReceivedBackground(19, 57, 44);

}  // namespace

IModelForDebug::IModelForDebug(FrameSource takeFrames, bool colourReceived, QObject* parent, int capacity)
    : QAbstractTableModel(parent),
      m_takeFrames(takeFrames),
      m_rows(capacity),
      m_colourReceived(colourReceived) {}

void IModelForDebug::poll() {
    QList<CanFrame> frames;
    m_takeFrames(frames);
    appendFrames(frames);
}

void IModelForDebug::timerEvent(QTimerEvent* /*event*/) {
    poll();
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

void IModelForDebug::clearData() {
    beginResetModel();
    m_rows.clear();
    m_rowNumber = 0;
    endResetModel();
}

int IModelForDebug::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.size();
}

int IModelForDebug::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant IModelForDebug::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount) return {};
    const LoggedFrame& row = m_rows.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return cellText(row.frame, row.number, index.column());
        case Qt::BackgroundRole:
            if (m_colourReceived && !row.frame.transmit) return QBrush(kReceivedBackground);
            return {};
        default:
            return {};
    }
}

QString IModelForDebug::headerText(int column) {
    static const QStringList headers = {QStringLiteral("No."), QStringLiteral("Time"),  QStringLiteral("TR"),
                                        QStringLiteral("rtr"), QStringLiteral("cobid"), QStringLiteral("len"),
                                        QStringLiteral("data")};
    return headers.value(column);
}

QVariant IModelForDebug::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole) && section >= 0 &&
        section < ColumnCount)
        return headerText(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags IModelForDebug::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString IModelForDebug::cellText(const CanFrame& frame, int number, int column) {
    switch (column) {
        case 0:
            return QString::number(number);
        case 1:
            return frame.time.toString(QStringLiteral("HH:mm:ss:zzz"));
        case 2:
            return QString::number(frame.transmit ? 1 : 0);
        case 3:
            return QString::number(frame.rtr ? 1 : 0);
        case 4:
            return QStringLiteral("0x") + QString::number(frame.id, 16);
        case 5:
            return QString::number(frame.data.size());
        case 6: {
            static const char digits[] = "0123456789abcdef";
            QString text;
            text.reserve(frame.data.size() * 3);
            for (int i = 0; i < frame.data.size(); ++i) {
                const auto b = uint8_t(frame.data.at(i));
                if (i > 0) text += QLatin1Char(' ');
                text += QLatin1Char(digits[b >> 4]);
                text += QLatin1Char(digits[b & 0xF]);
            }
            return text;
        }
        default:
            return {};
    }
}

QStringList IModelForDebug::rowTexts(const CanFrame& frame, int number) {
    QStringList texts;
    for (int c = 0; c < ColumnCount; ++c) texts << cellText(frame, number, c);
    return texts;
}

void IModelForDebug::appendFrames(QList<CanFrame>& frames) {
    if (frames.isEmpty()) return;
    const int incoming = frames.size();
    const int keep = std::min(incoming, m_rows.capacity());
    // Frames older than the newest `keep` would be pushed out by this very poll: they only take numbers.
    const int skipped = incoming - keep;
    m_rowNumber += skipped;

    // The oldest rows go first, in one step, so the table never holds more than its capacity.
    const int drop = std::max(0, m_rows.size() + keep - m_rows.capacity());
    if (drop > 0) {
        beginRemoveRows(QModelIndex(), 0, drop - 1);
        m_rows.dropFront(drop);
        endRemoveRows();
    }

    const int first = m_rows.size();
    beginInsertRows(QModelIndex(), first, first + keep - 1);
    for (int i = skipped; i < incoming; ++i) m_rows.append(LoggedFrame{std::move(frames[i]), m_rowNumber++});
    endInsertRows();
    frames.clear();
    emit updateShowData();
}

bool IModelForDebug::shownFrames(const QAbstractItemModel* view, QVector<LoggedFrame>& frames) {
    frames.clear();
    if (const auto* table = qobject_cast<const IModelForDebug*>(view)) {
        frames.reserve(table->m_rows.size());
        for (int r = 0; r < table->m_rows.size(); ++r) frames.append(table->m_rows.at(r));
        return true;
    }
    const auto* proxy = qobject_cast<const QAbstractProxyModel*>(view);
    const auto* table = proxy ? qobject_cast<const IModelForDebug*>(proxy->sourceModel()) : nullptr;
    if (!table) return false;
    const int rows = proxy->rowCount();
    frames.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        const int source = proxy->mapToSource(proxy->index(r, 0)).row();
        if (source >= 0 && source < table->m_rows.size()) frames.append(table->m_rows.at(source));
    }
    return true;
}

CsvTable IModelForDebug::tableOf(const QVector<LoggedFrame>& frames) {
    QStringList header;
    for (int c = 0; c < ColumnCount; ++c) header << headerText(c);
    QVector<QStringList> rows;
    rows.reserve(frames.size());
    for (const LoggedFrame& f : frames) rows.append(rowTexts(f.frame, f.number));
    return CsvTable(header, rows);
}

void IModelForDebug::exportCsv(QAbstractItemModel* model) {
    if (!model) return;
    // The rows shown now: polling goes on while the dialog is open and would push them out of the ring
    // (or out of the filter's view) before the file is written. A view of a frame table copies its
    // frames (cheap whatever the rows hold); their texts are made once a file was chosen.
    QVector<LoggedFrame> frames;
    const bool framesTaken = shownFrames(model, frames);
    const CsvTable otherRows = framesTaken ? CsvTable() : CsvTable::of(*model);
    const QString fileName = ExportDialog::saveFileName(nullptr, tr("保存表格"),
                                                        QDir::currentPath() + QStringLiteral("/DebugConfig"),
                                                        QStringLiteral("csv File(*.csv)"));
    if (fileName.isEmpty()) return;
    (framesTaken ? tableOf(frames) : otherRows).write(fileName);
}

bool IModelForDebug::writeCsv(QAbstractItemModel* model, const QString& fileName) {
    if (!model) return false;
    QVector<LoggedFrame> frames;
    return (shownFrames(model, frames) ? tableOf(frames) : CsvTable::of(*model)).write(fileName);
}
