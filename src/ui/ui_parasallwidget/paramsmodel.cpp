#include "ui/ui_parasallwidget/paramsmodel.h"

#include <QBrush>
#include <QColor>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "device/idevice.h"
#include "device/valuetext.h"
#include "eds/eds.h"
#include "manager/apppaths.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "manager/plaininifile.h"
#include "motor/src/imotormanager.h"
#include "motor/src/nodeid.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "resources/resources.h"
#include "tk_log/LOG_Helper.h"
#include "ui/export/exportdialog.h"
#include "ui/export/freshinifile.h"
#include "ui/ui_parasallwidget/customparalistreader.h"
#include "ui/ui_parasallwidget/paramsaccessors.h"
#include "veltrona/veltrona.h"

namespace {

constexpr int EdsBufferSize = 100000;

const QVariant& unreadable() {
    static const QVariant text(QStringLiteral("--"));
    return text;
}

// Both values as the object of the data type holds them (ValueText::convert); false when either does
// not convert.
bool asHeld(int dataType, const QVariant& a, const QVariant& b, QVariant& heldA, QVariant& heldB) {
    return ValueText::convert(dataType, a, heldA) == ValueText::Refusal::None &&
           ValueText::convert(dataType, b, heldB) == ValueText::Refusal::None;
}

// Whether the value to write differs from the current one as the object holds them (16777217 typed for
// a REAL32 object holding 16777216 is the same float); REAL32 values within 0.001 count as equal. A
// value that does not convert ("--", one out of range) is compared as it is.
bool differs(int dataType, const QVariant& current, const QVariant& wanted) {
    QVariant held, toWrite;
    if (asHeld(dataType, current, wanted, held, toWrite)) {
        if (held.userType() == QMetaType::Float)
            return !(std::fabs(double(held.toFloat()) - double(toWrite.toFloat())) < 0.001);
        return held.toLongLong() != toWrite.toLongLong();
    }
    if (current.userType() == QMetaType::Double)
        return !(std::fabs(current.toDouble() - wanted.toDouble()) < 0.001);
    return !(current == wanted);
}

// Whether the object holds exactly what was written, as its type holds values: the float nearest to a
// typed REAL32 number, the whole number of an integer type.
bool holds(int dataType, const QVariant& readBack, const QVariant& written) {
    QVariant held, sent;
    if (!asHeld(dataType, readBack, written, held, sent)) return false;
    if (held.userType() == QMetaType::Float) return held.toFloat() == sent.toFloat();
    return held.toLongLong() == sent.toLongLong();
}

void setRowLook(QStandardItemModel* model, int row, const QColor& color) {
    for (int c = 0; c <= IParamsModel::ColNewValue; ++c)
        if (QStandardItem* it = model->item(row, c)) it->setForeground(QBrush(color));
}

}  // namespace

ParamsModel::ParamsModel() {
    loadDictionary();
    buildRows();
    customFile = AppPaths::programDir() + QStringLiteral("/config/custom_paras.ini");
    loadCustomParas(customFile);
    readAll();
    if (IMotorManager* motors = ControlManager::instance().motorManager())
        connect(motors, &IMotorManager::currentIdChanged, this, &ParamsModel::updateParas);
    connect(this, &QStandardItemModel::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br) { onDataChanged(tl, br); });
}

ParamsModel::~ParamsModel() = default;

void ParamsModel::loadDictionary() {
    QByteArray fileName;
    if (IProductManager* products = ControlManager::instance().productManager())
        if (IProduct* product = products->product()) fileName = product->edsFileName().toUtf8();

    std::vector<char> buffer(EdsBufferSize);
    int32_t length = -1;  // the loader's default capacity, the size of this buffer
    if (resources_loadResource(fileName.constData(), buffer.data(), &length) != 0) {
        { LOG_Helper("veltrona", 4, __FILE__, __LINE__).getSS() << "Failed to load eds file!"; }
        std::exit(-1);
    }
    if (loadEntries(buffer.data(), length) != 0) {
        { LOG_Helper("veltrona", 4, __FILE__, __LINE__).getSS() << "Failed to load eds file!"; }
        QMessageBox::warning(nullptr, tr("提示"), tr("eds文件加载失败!"), QMessageBox::Yes,
                             QMessageBox::NoButton);
        eds_freeDLL();
        std::exit(-1);
    }
}

bool ParamsModel::nodeReachable() const {
    ControlManager& core = ControlManager::instance();
    if (!core.device() || !core.motorManager()) return false;
    veltrona_NodeState state = VELTRONA_NODE_UNKNOWN;
    const int node = core.motorManager()->currentId();
    if (NodeId::isValid(node))
        veltrona_getNodeState(static_cast<uint8_t>(core.device()->deviceParams().deviceIndex),
                              static_cast<uint8_t>(node), &state, 100);
    return core.device()->stateId() == IDeviceState::Connected && state != VELTRONA_NODE_UNKNOWN;
}

void ParamsModel::fillUnreadable() {
    for (int row = 0; row < rowCount(); ++row) {
        auto it = entries.find(keyAt(row));
        if (it != entries.end()) it->value = unreadable();
        item(row, ColValue)->setData(unreadable(), Qt::EditRole);
        item(row, ColNewValue)->setData(unreadable(), Qt::EditRole);
    }
}

void ParamsModel::readAll() {
    if (!nodeReachable()) {
        fillUnreadable();
        return;
    }
    const int rows = rowCount();
    QProgressDialog dialog(nullptr);
    dialog.setWindowTitle(tr("正在读取控制器数据，请稍后。。。"));
    dialog.setMinimumWidth(300);
    dialog.setRange(0, rows);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(20);
    dialog.setValue(0);
    dialog.show();
    bool cancelled = false;
    for (int row = 0; row < rows; ++row) {
        if (dialog.wasCanceled()) {
            cancelled = true;
            break;
        }
        dialog.setValue(row + 1);
        auto it = entries.find(keyAt(row));
        if (it == entries.end()) continue;
        ParamsEntry& entry = it.value();
        const bool ok = entry.read && entry.read(entry.value);
        if (ok) {
            item(row, ColValue)->setData(entry.value, Qt::EditRole);
            item(row, ColNewValue)->setData(entry.value, Qt::EditRole);
            setRowLook(this, row, QColor(255, 255, 255));
            if (entry.write) item(row, ColNewValue)->setEditable(true);
        } else {
            item(row, ColValue)->setData(unreadable(), Qt::EditRole);
            item(row, ColNewValue)->setData(unreadable(), Qt::EditRole);
            setRowLook(this, row, QColor(90, 90, 90));
            item(row, ColNewValue)->setEditable(false);
        }
        if (m_readStepHook) m_readStepHook(dialog, row);
    }
    if (!cancelled) dialog.setValue(rows);
}

void ParamsModel::updateParas(int id) {
    if (id == -1) return;
    IConfig* config = ControlManager::instance().config();
    if (config && config->value(ConfigKey::SdoParasIsReadDict).toBool()) {
        readAll();
        return;
    }
    fillUnreadable();
}

QList<int> ParamsModel::changedRows() const {
    QList<int> changed;
    for (int row = 0; row < rowCount(); ++row) {
        const auto it = entries.constFind(keyAt(row));
        // Rows without a writer always show the same value in both columns; never write them.
        if (it == entries.cend() || !it->write) continue;
        if (differs(it->dataType, item(row, ColValue)->data(Qt::EditRole),
                    item(row, ColNewValue)->data(Qt::EditRole)))
            changed.append(row);
    }
    return changed;
}

void ParamsModel::writeChanged() {
    if (!nodeReachable()) {
        QMessageBox::warning(nullptr, tr("提示"), tr("写入失败，请确认联机状态!"), QMessageBox::Yes,
                             QMessageBox::NoButton);
        return;
    }
    const QList<int> changed = changedRows();
    if (changed.isEmpty()) return;

    // A value that does not parse or does not fit its object's type is never sent, not even as 0.
    QString invalid;
    for (int row : changed) {
        const ParamsEntry& entry = entries[keyAt(row)];
        QString reason;
        if (!ParamsAccessors::checkValue(entry.dataType, item(row, ColNewValue)->data(Qt::EditRole), reason))
            invalid +=
                tr("索引:0x%1 子索引:0x%2 %3;\n")
                    .arg(QString::number(entry.index, 16), QString::number(entry.subIndex, 16), reason);
    }
    if (!invalid.isEmpty()) {
        QMessageBox::warning(nullptr, tr("提示"), tr("写入值无效，未写入任何参数!\n") + invalid,
                             QMessageBox::Yes, QMessageBox::NoButton);
        return;
    }

    QString lines;
    for (int row : changed) {
        const ParamsEntry& entry = entries[keyAt(row)];
        lines +=
            tr("索引:0x%1 子索引:0x%2 当前值:%3 写入值:%4;\n")
                .arg(QString::number(entry.index, 16), QString::number(entry.subIndex, 16),
                     ParamsAccessors::valueText(entry.dataType, entry.value),
                     ParamsAccessors::valueText(entry.dataType, item(row, ColNewValue)->data(Qt::EditRole)));
    }
    if (QMessageBox::information(nullptr, tr("提示"), lines, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton) != QMessageBox::Yes)
        return;

    QString failures;
    for (int row : changed) {
        ParamsEntry& entry = entries[keyAt(row)];
        const QVariant wanted = item(row, ColNewValue)->data(Qt::EditRole);
        const bool written = entry.write(wanted);
        QVariant readBack;
        if (!entry.read || !entry.read(readBack)) readBack = unreadable();
        item(row, ColValue)->setData(readBack, Qt::EditRole);
        entry.value = readBack;
        if (written && holds(entry.dataType, readBack, wanted)) {
            // The value to write becomes what the object took, so it is not offered again.
            item(row, ColNewValue)->setData(readBack, Qt::EditRole);
        } else {
            failures += tr("索引:0x%1 子索引:0x%2 写入失败;\n")
                            .arg(QString::number(entry.index, 16), QString::number(entry.subIndex, 16));
        }
    }
    if (!failures.isEmpty())
        QMessageBox::warning(nullptr, tr("提示"), failures, QMessageBox::Yes, QMessageBox::NoButton);
}

// ---- custom list ----

bool ParamsModel::loadCustomParas(const QString& fileName, QString* error) {
    QList<CustomParaRecord> paras;
    QString refusal;
    if (!CustomParaListReader::read(fileName, paras, refusal)) {
        // The list stays as it was, and nothing is written back.
        LOG_Helper("veltrona", 3, __FILE__, __LINE__).getSS()
            << "custom parameter list " << fileName.toStdString() << " not loaded: " << refusal.toStdString();
        if (error) *error = refusal;
        return false;
    }
    customList.clear();
    for (const CustomParaRecord& para : paras) {
        if (!entries.contains(para.key)) {
            ParamsEntry empty;
            empty.index = para.key.index;
            empty.subIndex = para.key.subIndex;
            entries.insert(para.key, empty);
        }
        ParamsEntry& entry = entries[para.key];
        entry.default1 = QVariant(para.default1);
        entry.default2 = QVariant(para.default2);
        customList.append(para.key);
    }

    const bool blocked = blockSignals(true);
    for (const DictIndex& key : customList) {
        const int row = rowOf(key);
        if (row < 0) continue;
        const ParamsEntry& entry = entries[key];
        if (entry.write) {
            item(row, ColDefault1)->setData(entry.default1, Qt::EditRole);
            item(row, ColDefault2)->setData(entry.default2, Qt::EditRole);
        } else {
            for (int c : {int(ColDefault1), int(ColDefault2)}) {
                item(row, c)->setData(unreadable(), Qt::EditRole);
                item(row, c)->setEditable(false);
            }
        }
    }
    blockSignals(blocked);

    saveCustomParas(customFile);
    emit customParaUpdate();
    return true;
}

void ParamsModel::saveCustomParas(const QString& fileName) {
    if (fileName.isEmpty()) return;
    // The list goes over what the file holds (groups of a longer list stay), and the file is written
    // anew: read through the settings store, its typed values would be decoded. A file holding one, or
    // one refused unread (no regular file, too large), was refused when loaded, and is not written over.
    QString failure;
    try {
        const PlainIniFile old(fileName);
        if (old.refused()) {
            failure = QStringLiteral(": ") + old.refusal();
        } else if (old.holdsTypedValue()) {
            failure = QStringLiteral(" holds a value that cannot be read");
        } else if (!FreshIniFile::write(fileName, [&](QSettings& out) {
                       for (const QString& key : old.readableKeys()) out.setValue(key, old.value(key));
                       writeCustomList(out);
                   })) {
            failure = QStringLiteral(" cannot be written");
        }
    } catch (const std::bad_alloc&) {
        failure = QStringLiteral(" is too large to be read");
    }
    if (!failure.isEmpty())
        LOG_Helper("veltrona", 3, __FILE__, __LINE__).getSS()
            << "custom parameter list not saved: " << fileName.toStdString() << failure.toStdString();
}

void ParamsModel::writeCustomList(QSettings& settings) const {
    settings.setValue(QStringLiteral("Info/ParasCount"), customList.size());
    for (int i = 0; i < customList.size(); ++i) {
        const DictIndex& key = customList.at(i);
        const ParamsEntry entry = entries.value(key);
        settings.beginGroup(QStringLiteral("Para%1").arg(i));
        settings.setValue(QStringLiteral("Index"), key.index);
        settings.setValue(QStringLiteral("SubIndex"), key.subIndex);
        settings.setValue(QStringLiteral("Default1"), entry.default1.toString());
        settings.setValue(QStringLiteral("Default2"), entry.default2.toString());
        settings.endGroup();
    }
}

void ParamsModel::addCustomPara(const DictIndex& key) {
    if (customList.contains(key) || !entries.contains(key)) return;
    const int row = rowOf(key);
    if (row < 0) return;
    ParamsEntry& entry = entries[key];
    const bool blocked = blockSignals(true);
    const QVariant shown = entry.value == unreadable() ? entry.zeroValue : entry.value;
    item(row, ColDefault1)->setData(shown, Qt::EditRole);
    item(row, ColDefault2)->setData(shown, Qt::EditRole);
    blockSignals(blocked);
    entry.default1 = item(row, ColValue)->data(Qt::EditRole);
    entry.default2 = entry.default1;
    customList.append(key);
    saveCustomParas(customFile);
    emit customParaUpdate();
}

void ParamsModel::removeCustomPara(const DictIndex& key) {
    if (!customList.removeOne(key)) return;
    saveCustomParas(customFile);
    emit customParaUpdate();
}

void ParamsModel::exportCustomParas() {
    const QString fileName =
        ExportDialog::saveFileName(nullptr, tr("导出"), QStringLiteral("./"), QStringLiteral("*.ini"));
    if (!fileName.isEmpty()) exportCustomParasTo(fileName);
}

void ParamsModel::importCustomParas() {
    const QString fileName =
        QFileDialog::getOpenFileName(nullptr, tr("导入"), QStringLiteral("./"), QStringLiteral("*.ini"));
    QString error;
    if (!fileName.isEmpty() && !importCustomParasFrom(fileName, &error))
        QMessageBox::warning(nullptr, tr("提示"), error, QMessageBox::Yes, QMessageBox::NoButton);
}

bool ParamsModel::exportCustomParasTo(const QString& fileName) {
    const bool written =
        FreshIniFile::write(fileName, [this](QSettings& settings) { writeCustomList(settings); });
    if (!written)
        LOG_Helper("veltrona", 3, __FILE__, __LINE__).getSS()
            << "custom parameter list not exported: " << fileName.toStdString() << " cannot be written";
    return written;
}

bool ParamsModel::importCustomParasFrom(const QString& fileName, QString* error) {
    return loadCustomParas(fileName, error);
}

void ParamsModel::applyDefault(int column) {
    for (int row = 0; row < rowCount(); ++row) {
        if (!customList.contains(keyAt(row))) continue;
        QStandardItem* target = item(row, ColNewValue);
        if (!target->isEditable()) continue;
        target->setData(item(row, column)->data(Qt::EditRole), Qt::EditRole);
    }
}

void ParamsModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& /*bottomRight*/) {
    const int column = topLeft.column();
    if (column != ColDefault1 && column != ColDefault2) return;
    const int row = topLeft.row();
    auto it = entries.find(keyAt(row));
    if (it == entries.end()) return;
    it->default1 = item(row, ColDefault1)->data(Qt::DisplayRole);
    it->default2 = item(row, ColDefault2)->data(Qt::DisplayRole);
    saveCustomParas(customFile);
}
