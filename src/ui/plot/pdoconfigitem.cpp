#include "ui/plot/pdoconfigitem.h"

#include <QHeaderView>
#include <QMessageBox>

#include "device/itype.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "ui/debug/comboxitemdelegate.h"
#include "ui/plot/pdoconfigitemmodel.h"
#include "ui/plot/pdomappableobjects.h"
#include "ui_pdoconfigitem.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace {

constexpr unsigned int MaxSubIndex = 127;

}  // namespace

PDOConfigItem::PDOConfigItem(int pdoNumber, QWidget* parent)
    : QWidget(parent), m_ui(new Ui::PDOConfigItem), m_pdoNumber(pdoNumber) {
    m_ui->setupUi(this);
    m_ui->gpbName->setTitle(QStringLiteral("PDO%1").arg(pdoNumber));
    m_model = new PDOConfigItemModel(this);
    m_ui->tableView->setModel(m_model);
    m_ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_ui->tableView->verticalHeader()->setVisible(false);
    m_ui->tableView->verticalHeader()->setDefaultSectionSize(25);
    m_ui->tableView->setEditTriggers(QAbstractItemView::AllEditTriggers);

    QMap<unsigned int, QString> indices;
    for (unsigned int index : pdoMappableObjects())
        indices.insert(index, QStringLiteral("0x%1").arg(index, 0, 16));
    QMap<unsigned int, QString> subIndices;
    for (unsigned int sub = 0; sub <= MaxSubIndex; ++sub)
        subIndices.insert(sub, QStringLiteral("0x%1").arg(sub, 0, 16));
    QMap<veltrona_DataType, QString> types;
    for (auto it = DataTypes::Names.cbegin(); it != DataTypes::Names.cend(); ++it)
        types.insert(static_cast<veltrona_DataType>(it.key()), it.value());
    m_ui->tableView->setItemDelegateForColumn(PDOConfigItemModel::ColIndex,
                                              new ComboxItemDelegate<unsigned int>(indices, this));
    m_ui->tableView->setItemDelegateForColumn(PDOConfigItemModel::ColSubIndex,
                                              new ComboxItemDelegate<unsigned int>(subIndices, this));
    m_ui->tableView->setItemDelegateForColumn(PDOConfigItemModel::ColType,
                                              new ComboxItemDelegate<veltrona_DataType>(types, this));

    if (IWorkingModeManager* wm = ControlManager::instance().workingModeManager())
        connect(wm, &IWorkingModeManager::pdoInitialized, this, &PDOConfigItem::clearAll);
}

PDOConfigItem::~PDOConfigItem() {
    delete m_ui;
}

void PDOConfigItem::on_btnAdd_clicked() {
    if (m_ui->cbxEnable->isChecked()) {
        QMessageBox::information(this, tr("提示"), tr("请先取消pdo使能,再进行配置"), QMessageBox::Yes,
                                 QMessageBox::NoButton);
        return;
    }
    m_model->addRow();
}

void PDOConfigItem::on_btnRemove_clicked() {
    if (m_model->rowCount() > 0) m_model->removeRow(m_model->rowCount() - 1);
}

bool PDOConfigItem::buildConfig(PdoConfig& config, int& badRow) const {
    config = PdoConfig();
    config.pdoNumber = m_pdoNumber;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        bool okIndex = false, okSub = false;
        const unsigned int index = m_model->index(r, PDOConfigItemModel::ColIndex).data().toUInt(&okIndex);
        const unsigned int sub = m_model->index(r, PDOConfigItemModel::ColSubIndex).data().toUInt(&okSub);
        const int type = int(SdoMetaTypes::fromVariant<veltrona_DataType>(
            m_model->index(r, PDOConfigItemModel::ColType).data()));
        if (!okIndex || !okSub || !pdoMappableObjects().contains(index) || sub > MaxSubIndex ||
            !IType::fromDataType(type)) {
            badRow = r + 1;
            return false;
        }
        config.entries.append(PdoMapping(int(index), int(sub), type));
    }
    return true;
}

void PDOConfigItem::on_cbxEnable_toggled(bool checked) {
    IWorkingModeManager* wm = ControlManager::instance().workingModeManager();
    if (!checked) {
        if (wm) wm->disableTpdo(m_pdoNumber);
        return;
    }
    PdoConfig config;
    int badRow = 0;
    if (!buildConfig(config, badRow)) {
        // Nothing was applied, so nothing is withdrawn either.
        QMessageBox::warning(this, tr("提示"), tr("第%1行的映射无效,未发送到驱动器!").arg(badRow),
                             QMessageBox::Yes, QMessageBox::NoButton);
        const QSignalBlocker blocker(m_ui->cbxEnable);
        m_ui->cbxEnable->setChecked(false);
        return;
    }
    if (!wm || !wm->configurePdo(config)) {
        QMessageBox::warning(this, tr("提示"), tr("pdo配置失败，请确认映射字节总数不超过8字节!"),
                             QMessageBox::Yes, QMessageBox::NoButton);
        m_ui->cbxEnable->setChecked(false);  // signals active: the PDO is withdrawn
    }
}

void PDOConfigItem::clearAll() {
    const QSignalBlocker blocker(m_ui->cbxEnable);
    m_ui->cbxEnable->setChecked(false);
}
