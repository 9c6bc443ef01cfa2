#include "ui/ui_parasallwidget/iparamsmodel.h"

#include <QAbstractProxyModel>
#include <QMessageBox>
#include <memory>

#include "eds/eds.h"
#include "ui/ui_parasallwidget/paramsaccessors.h"
#include "veltrona/veltrona.h"

IParamsModel::IParamsModel() : QStandardItemModel(nullptr) {
    static const int registered = qRegisterMetaType<DictIndex>("DictIndex");
    Q_UNUSED(registered);
    setColumnCount(ColumnCount);
    setHorizontalHeaderLabels({tr("参数索引"), tr("参数子索引"), tr("参数名称"), tr("当前值"), tr("修改值"),
                               tr("参数描述"), tr("默认参数1"), tr("默认参数2")});
}

DictIndex IParamsModel::keyAt(int row) const {
    const QStandardItem* it = item(row, ColIndex);
    if (!it) return DictIndex(0, 0);
    const QVariant data = it->data(Qt::UserRole);
    if (!data.canConvert<DictIndex>()) return DictIndex(0, 0);
    return data.value<DictIndex>();
}

int IParamsModel::dataTypeAt(const QModelIndex& index) {
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    const auto* params = qobject_cast<const IParamsModel*>(source.model());
    return params ? params->entries.value(params->keyAt(source.row())).dataType : 0;
}

int IParamsModel::rowOf(const DictIndex& key) const {
    for (int row = 0; row < rowCount(); ++row)
        if (keyAt(row) == key) return row;
    return -1;
}

int IParamsModel::loadEntries(const char* buffer, int32_t length) {
    // Only this loader uses tk_eds; a dictionary left loaded would make the library refuse the text.
    eds_freeDLL();
    const int result = eds_initDLLFromBuffer(buffer, length);
    if (result != 0) return result;

    uint32_t count = 0;
    eds_objectIndexSize(&count);
    // The record is large (256 sub-entries); keep it off the stack.
    auto record = std::make_unique<EdsObject>();
    for (uint32_t i = 0; i < count; ++i) {
        if (eds_object(i, record.get()) != 0) {
            QMessageBox::warning(nullptr, tr("提示"), tr("对象获取失败!"), QMessageBox::Yes,
                                 QMessageBox::NoButton);
            continue;
        }
        const uint32_t subCount = qMin<uint32_t>(record->subCount, EDS_MAX_SUB_ENTRIES);
        for (uint32_t j = 0; j < subCount; ++j) {
            const EdsSubEntry& sub = record->sub[j];
            if (!sub.present) continue;  // a subindex the file leaves out
            const DictIndex key(record->index, j);
            const int code = sub.dataType;
            if (code < VELTRONA_INTEGER8 || code > VELTRONA_VISIBLE_STRING) {
                QMessageBox::warning(nullptr, tr("提示"),
                                     tr("不支持的类型,0x%1-0x%2")
                                         .arg(QString::number(record->index, 16), QString::number(j, 16)),
                                     QMessageBox::Ok, QMessageBox::NoButton);
                continue;
            }
            ParamsEntry entry;
            entry.index = key.index;
            entry.subIndex = key.subIndex;
            entry.dataType = code;
            // A write-only object answers every read with an abort: it is never read.
            if (sub.access & EDS_ACCESS_READ)
                entry.read = ParamsAccessors::makeRead(key.index, key.subIndex, code);
            const bool writable = (sub.access & 0x0A) == 0x0A;
            if (writable && code != VELTRONA_VISIBLE_STRING)
                entry.write = ParamsAccessors::makeWrite(key.index, key.subIndex, code);
            entry.zeroValue = ParamsAccessors::zeroValueOf(code);
            entry.default1 = entry.zeroValue;
            entry.default2 = entry.zeroValue;
            entry.name = QString::fromUtf8(sub.name ? sub.name : "");
            entries[key] = entry;
        }
    }
    eds_freeDLL();
    return 0;
}

void IParamsModel::buildRows() {
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const ParamsEntry& entry = it.value();
        QList<QStandardItem*> items;
        for (int c = 0; c < ColumnCount; ++c) items.append(new QStandardItem());
        items[ColIndex]->setData(hexText(entry.index), Qt::EditRole);
        items[ColIndex]->setData(QVariant::fromValue(it.key()), Qt::UserRole);
        items[ColSubIndex]->setData(hexText(entry.subIndex), Qt::EditRole);
        items[ColName]->setData(entry.name, Qt::EditRole);
        for (int c : {int(ColIndex), int(ColSubIndex), int(ColName), int(ColValue), int(ColDescription)})
            items[c]->setEditable(false);
        if (!entry.write) items[ColNewValue]->setEditable(false);
        appendRow(items);
    }
}
