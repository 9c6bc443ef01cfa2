#include "ui/debug/debugwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegExp>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include "device/idevice.h"
#include "device/isdoreadwrite.h"
#include "manager/apppaths.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "motor/src/imotordebug.h"
#include "motor/src/imotormanager.h"
#include "motor/src/nodeid.h"
#include "ui/debug/comboxitemdelegate.h"
#include "ui/debug/hexitemdelegrate.h"
#include "ui/debug/modelforerror.h"
#include "ui/debug/modelforlogging.h"
#include "ui/debug/modelforsdodebug.h"
#include "ui/debug/sdometatypes.h"
#include "ui/export/exportdialog.h"
#include "ui/style/stylesheets.h"
#include "veltrona/veltrona.h"

const QString DebugWidget::PdoHiddenFilter = QStringLiteral("0x[05-9]..");

namespace {

QMap<veltrona_DataType, QString> typeTexts() {
    QMap<veltrona_DataType, QString> texts;
    for (auto it = DataTypes::Names.cbegin(); it != DataTypes::Names.cend(); ++it)
        texts.insert(static_cast<veltrona_DataType>(it.key()), it.value());
    return texts;
}

}  // namespace

DebugWidget::DebugWidget(QWidget* parent) : QWidget(parent) {
    SdoMetaTypes::registerAll();
    m_modeTexts = {{SDOData::Read, tr("Read")}, {SDOData::Write, tr("Write")}};
    setupForm();

    // 1. The log through its filter.
    m_errorModel = new ModelForError(this);
    m_logModel = new ModelForLogging(this);
    m_logProxy = new QSortFilterProxyModel(this);
    m_logProxy->setSourceModel(m_logModel);
    m_logProxy->setFilterKeyColumn(4);
    tbLog->setModel(m_logProxy);
    setupTable(tbLog, {80, 105, 32, 32, 70, 40});
    tbLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_logModel->startUpdate();
    m_logProxy->setFilterRegExp(QRegExp(QString(), Qt::CaseSensitive, QRegExp::RegExp));
    connect(m_logModel, &IModelForDebug::updateShowData, tbLog, &QTableView::scrollToBottom,
            Qt::UniqueConnection);

    // 2. The SDO aborts.
    tbError->setModel(m_errorModel);
    setupTable(tbError, {80, 105, 32, 32, 70, 40});
    tbError->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // 3. The command list.
    tbSDO->setModel(&ModelForSDODebug::instance());
    setupTable(tbSDO, {50, 80, 80, 80, 80});
    tbSDO->setItemDelegateForColumn(0, new ComboxItemDelegate<SDOData::SDOMode>(m_modeTexts, tbSDO));
    tbSDO->setItemDelegateForColumn(1, new ComboxItemDelegate<veltrona_DataType>(typeTexts(), tbSDO));
    tbSDO->setItemDelegateForColumn(2, new HexItemDelegrate(tbSDO));
    tbSDO->setItemDelegateForColumn(3, new HexItemDelegrate(tbSDO));
    tbSDO->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // 4. The console's selectors (slots are connected only afterwards, so set their start state here).
    for (auto it = m_modeTexts.cbegin(); it != m_modeTexts.cend(); ++it)
        cbxReadWrite->addItem(it.value(), QVariant::fromValue<SDOData::SDOMode>(it.key()));
    const auto types = typeTexts();
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        cbxType->addItem(it.value(), QVariant::fromValue<veltrona_DataType>(it.key()));
    cbxReadWrite->setCurrentIndex(0);
    cbxType->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(this);
    on_cbxReadWrite_currentIndexChanged(cbxReadWrite->currentIndex());
    on_cbxType_currentIndexChanged(cbxType->currentIndex());

    // 5. Proportions; the error list polls for good.
    m_hSplitter->setStretchFactor(0, 200);
    m_hSplitter->setStretchFactor(1, 100);
    m_vSplitter->setStretchFactor(0, 5);
    m_vSplitter->setStretchFactor(1, 1);
    m_errorModel->startUpdate();
}

DebugWidget::~DebugWidget() = default;

void DebugWidget::setupTable(QTableView* view, const QList<int>& widths) {
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->verticalHeader()->setVisible(false);
    view->verticalHeader()->setDefaultSectionSize(25);
    view->verticalHeader()->setMinimumSectionSize(25);
    view->horizontalHeader()->setMinimumSectionSize(25);
    for (int c = 0; c < widths.size(); ++c) view->setColumnWidth(c, widths.at(c));
    view->horizontalHeader()->setStretchLastSection(true);
}

void DebugWidget::setupForm() {
    setWindowTitle(QStringLiteral("Form"));
    resize(1367, 659);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    m_hSplitter = new QSplitter(Qt::Horizontal, this);
    m_hSplitter->setHandleWidth(3);
    outer->addWidget(m_hSplitter);
    m_vSplitter = new QSplitter(Qt::Vertical, m_hSplitter);
    m_vSplitter->setHandleWidth(3);
    m_hSplitter->addWidget(m_vSplitter);

    // Log.
    auto* logPart = new QWidget(m_vSplitter);
    auto* logLayout = new QVBoxLayout(logPart);
    logLayout->setContentsMargins(0, 0, 0, 0);
    tabWidget = named(new QTabWidget(logPart), "tabWidget");
    tabWidget->setStyleSheet(StyleSheets::darkTabs());
    tbLog = named(new QTableView(), "tbLog");
    tabWidget->addTab(tbLog, tr("日志"));
    logLayout->addWidget(tabWidget);
    auto* logRow = new QHBoxLayout();
    logRow->setSpacing(8);
    btnExport = named(new QPushButton(tr("导出"), logPart), "btnExport");
    btnClearLog = named(new QPushButton(tr("清除日志"), logPart), "btnClearLog");
    cbxUpdate = named(new QCheckBox(tr("实时刷新"), logPart), "cbxUpdate");
    cbxPdo = named(new QCheckBox(tr("显示PDO"), logPart), "cbxPdo");
    cbxScroll = named(new QCheckBox(tr("滚动到底"), logPart), "cbxScroll");
    for (QCheckBox* box : {cbxUpdate, cbxPdo, cbxScroll}) box->setChecked(true);
    btnClearError = named(new QPushButton(tr("清除错误"), logPart), "btnClearError");
    // Two rows, so the log side fits a narrow page: the buttons, then the view's check boxes.
    logRow->addWidget(btnExport);
    logRow->addWidget(btnClearLog);
    logRow->addStretch();
    logRow->addWidget(btnClearError);
    logLayout->addLayout(logRow);
    auto* viewRow = new QHBoxLayout();
    viewRow->setSpacing(8);
    viewRow->addWidget(cbxUpdate);
    viewRow->addWidget(cbxPdo);
    viewRow->addWidget(cbxScroll);
    viewRow->addStretch();
    logLayout->addLayout(viewRow);
    m_vSplitter->addWidget(logPart);

    // SDO aborts.
    tabWidget_2 = named(new QTabWidget(m_vSplitter), "tabWidget_2");
    tabWidget_2->setStyleSheet(
        StyleSheets::darkTabs(QStringLiteral("rgb(255,0,0)"), QStringLiteral("rgb(255,255,255)")));
    tbError = named(new QTableView(), "tbError");
    tbError->setStyleSheet(QStringLiteral("QTableView{\n\tcolor:rgb(255,0,0);\n}"));
    tabWidget_2->addTab(tbError, tr("错误"));
    m_vSplitter->addWidget(tabWidget_2);

    // Console and command list.
    sdoDebugWidget = named(new QWidget(m_hSplitter), "sdoDebugWidget");
    sdoDebugWidget->setStyleSheet(StyleSheets::darkTabs());
    m_hSplitter->addWidget(sdoDebugWidget);
    auto* right = new QVBoxLayout(sdoDebugWidget);
    right->setContentsMargins(0, 0, 0, 0);

    tabWidget11 = named(new QTabWidget(sdoDebugWidget), "tabWidget11");
    auto* console = new QWidget();
    auto* consoleLayout = new QVBoxLayout(console);
    auto* grid = new QGridLayout();
    const QStringList labels = {tr("读/写SDO"), tr("数据类型"), tr("索引(Hex)"), tr("子索引(Hex)"),
                                tr("写入值")};
    // Three columns, each label above its editor, in two bands, so the console fits a narrow page.
    for (int c = 0; c < labels.size(); ++c)
        grid->addWidget(new QLabel(labels.at(c), console), 2 * (c / 3), c % 3);
    lbStatus = named(new QLabel(console), "lbStatus");
    QFont small = lbStatus->font();
    small.setPointSize(8);
    lbStatus->setFont(small);
    grid->addWidget(lbStatus, 2, 2);
    QFont big;
    big.setPointSize(12);
    cbxReadWrite = named(new QComboBox(console), "cbxReadWrite");
    cbxType = named(new QComboBox(console), "cbxType");
    txtIndex = named(new QSpinBox(console), "txtIndex");
    txtIndex->setRange(1, 0xBFFF);
    txtSubIndex = named(new QSpinBox(console), "txtSubIndex");
    txtSubIndex->setRange(0, 0xBFFF);
    txtSubIndex->setValue(0);
    for (QWidget* w : std::initializer_list<QWidget*>{cbxReadWrite, cbxType, txtIndex, txtSubIndex}) {
        w->setFixedSize(100, 25);
        w->setFont(big);
    }
    txtIndex->setDisplayIntegerBase(16);
    txtSubIndex->setDisplayIntegerBase(16);
    grid->addWidget(cbxReadWrite, 1, 0);
    grid->addWidget(cbxType, 1, 1);
    grid->addWidget(txtIndex, 1, 2);
    grid->addWidget(txtSubIndex, 3, 0);
    auto* valueGroup = new QGroupBox(console);
    auto* valueLayout = new QHBoxLayout(valueGroup);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    cbxIsHex = named(new QCheckBox(QStringLiteral("Hex"), valueGroup), "cbxIsHex");
    txtWriteValue = named(new QLineEdit(valueGroup), "txtWriteValue");
    txtWriteValue->setFixedWidth(100);
    valueLayout->addWidget(cbxIsHex);
    valueLayout->addWidget(txtWriteValue);
    grid->addWidget(valueGroup, 3, 1, 1, 2);
    consoleLayout->addLayout(grid);
    consoleLayout->addWidget(new QLabel(tr("备注"), console));
    txtRemark = named(new QTextEdit(console), "txtRemark");
    txtRemark->setMaximumHeight(30);
    consoleLayout->addWidget(txtRemark);
    auto* sendRow = new QHBoxLayout();
    sendRow->addStretch();
    btnSend = named(new QPushButton(tr("立即发送"), console), "btnSend");
    btnAdd = named(new QPushButton(tr("添加到列表"), console), "btnAdd");
    btnUpdate = named(new QPushButton(tr("更新列表项"), console), "btnUpdate");
    sendRow->addWidget(btnSend);
    sendRow->addWidget(btnAdd);
    sendRow->addWidget(btnUpdate);
    consoleLayout->addLayout(sendRow);
    consoleLayout->addStretch();
    tabWidget11->addTab(console, tr("读写SDO"));
    right->addWidget(tabWidget11);

    tabWidget_21 = named(new QTabWidget(sdoDebugWidget), "tabWidget_21");
    auto* listPage = new QWidget();
    auto* listLayout = new QVBoxLayout(listPage);
    tbSDO = named(new QTableView(listPage), "tbSDO");
    listLayout->addWidget(tbSDO);
    auto* listRow = new QHBoxLayout();
    listRow->setSpacing(7);
    btnImportSDO = named(new QPushButton(tr("导入"), listPage), "btnImportSDO");
    btnExportSDO = named(new QPushButton(tr("导出"), listPage), "btnExportSDO");
    btnRemoveSDO = named(new QPushButton(tr("删除"), listPage), "btnRemoveSDO");
    btnUpMoveSDO = named(new QPushButton(tr("上移"), listPage), "btnUpMoveSDO");
    btnDownMoveSDO = named(new QPushButton(tr("下移"), listPage), "btnDownMoveSDO");
    btnSendSDO = named(new QPushButton(tr("全部发送"), listPage), "btnSendSDO");
    btnReset = named(new QPushButton(tr("参数恢复出厂设置"), listPage), "btnReset");
    btnSave = named(new QPushButton(tr("保存参数"), listPage), "btnSave");
    // Two rows: the list's own buttons, then sending the list and the drive's service buttons.
    for (QPushButton* b : {btnImportSDO, btnExportSDO, btnRemoveSDO, btnUpMoveSDO, btnDownMoveSDO})
        listRow->addWidget(b);
    listRow->addStretch();
    listLayout->addLayout(listRow);
    auto* serviceRow = new QHBoxLayout();
    serviceRow->setSpacing(7);
    serviceRow->addWidget(btnSendSDO);
    serviceRow->addStretch();
    serviceRow->addWidget(btnReset);
    serviceRow->addWidget(btnSave);
    listLayout->addLayout(serviceRow);
    tabWidget_21->addTab(listPage, tr("SDO调试"));
    right->addWidget(tabWidget_21);
}

SDOData DebugWidget::sdoDataFromUi() const {
    SDOData command;
    command.mode = SdoMetaTypes::fromVariant<SDOData::SDOMode>(cbxReadWrite->currentData());
    command.index = static_cast<uint32_t>(txtIndex->value());
    command.subIndex = static_cast<uint32_t>(txtSubIndex->value());
    command.type = SdoMetaTypes::fromVariant<veltrona_DataType>(cbxType->currentData());
    command.isHex = cbxIsHex->isChecked();
    command.writeValue = txtWriteValue->text();
    command.remark = txtRemark->toPlainText();
    return command;
}

void DebugWidget::setStatus(const QString& text, bool good) {
    lbStatus->setText(text);
    lbStatus->setStyleSheet(good ? QStringLiteral("QLabel{color:green}")
                                 : QStringLiteral("QLabel{color:red}"));
}

void DebugWidget::on_btnExport_clicked() {
    IModelForDebug::exportCsv(tbLog->model());
}

void DebugWidget::on_btnClearLog_clicked() {
    m_logModel->clearData();
}

void DebugWidget::on_btnClearError_clicked() {
    m_errorModel->clearData();
}

void DebugWidget::on_btnImportSDO_clicked() {
    QString start = AppPaths::programDir() + QStringLiteral("/SDOConfig");
    if (IConfig* config = ControlManager::instance().config())
        start = config->value(ConfigKey::ConfigLastOpenParamsCheckPath, start).toString();
    const QString fileName =
        QFileDialog::getOpenFileName(this, tr("导入"), start, QStringLiteral("ini File(*.ini)"));
    QString error;
    if (!fileName.isEmpty() && !ModelForSDODebug::instance().importCommands(fileName, &error))
        QMessageBox::warning(this, tr("提示"), error, QMessageBox::Yes, QMessageBox::NoButton);
}

void DebugWidget::on_btnExportSDO_clicked() {
    const QString fileName =
        ExportDialog::saveFileName(this, tr("导出"), AppPaths::programDir() + QStringLiteral("/SDOConfig"),
                                   QStringLiteral("ini File(*.ini)"));
    if (!fileName.isEmpty()) ModelForSDODebug::instance().exportCommands(fileName);
}

void DebugWidget::on_btnRemoveSDO_clicked() {
    const QModelIndex current = tbSDO->currentIndex();
    if (current.isValid()) ModelForSDODebug::instance().removeCommand(current.row());
}

void DebugWidget::on_btnUpMoveSDO_clicked() {
    const int row = tbSDO->currentIndex().row();
    if (ModelForSDODebug::instance().moveUp(row)) tbSDO->selectRow(row - 1);
}

void DebugWidget::on_btnDownMoveSDO_clicked() {
    const int row = tbSDO->currentIndex().row();
    if (ModelForSDODebug::instance().moveDown(row)) tbSDO->selectRow(row + 1);
}

void DebugWidget::on_btnSendSDO_clicked() {
    if (QMessageBox::information(this, tr("提示"), tr("是否全部发送?"), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton) == QMessageBox::Yes)
        ModelForSDODebug::instance().sendAll();
}

void DebugWidget::on_btnSave_clicked() {
    IMotorManager* motors = ControlManager::instance().motorManager();
    if (motors && motors->motorDebug()) motors->motorDebug()->saveParameters();
}

void DebugWidget::on_tbSDO_clicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    const SDOData command = ModelForSDODebug::instance().commandAt(index.row());
    // The boxes would clamp a target outside their ranges into another object: the console keeps its
    // own target then.
    if (command.index < uint32_t(txtIndex->minimum()) || command.index > uint32_t(txtIndex->maximum()) ||
        command.subIndex > uint32_t(txtSubIndex->maximum())) {
        setStatus(tr("[%1的索引或子索引超出范围，未复制!]").arg(ModelForSDODebug::rowName(index.row())),
                  false);
        return;
    }
    cbxReadWrite->setCurrentIndex(
        cbxReadWrite->findData(QVariant::fromValue<SDOData::SDOMode>(command.mode)));
    cbxType->setCurrentIndex(cbxType->findData(QVariant::fromValue<veltrona_DataType>(command.type)));
    txtIndex->setValue(static_cast<int>(command.index));
    txtSubIndex->setValue(static_cast<int>(command.subIndex));
    cbxIsHex->setChecked(command.isHex);
    txtWriteValue->setText(command.writeValue);
    txtRemark->setPlainText(command.remark);
}

void DebugWidget::on_tbSDO_doubleClicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    on_tbSDO_clicked(index);
    ModelForSDODebug::instance().sendCommand(index.row());
}

void DebugWidget::on_btnSend_clicked() {
    const SDOData command = sdoDataFromUi();
    const int base = command.isHex ? 16 : 10;
    ISDOReadWrite* sdo = ControlManager::instance().sdoReadWrite();
    const int index = static_cast<int>(command.index);
    const int subIndex = static_cast<int>(command.subIndex);

    // A target that does not fit the protocol's widths would reach another object: never sent.
    QString targetError;
    if (!ISDOReadWrite::checkTarget(command.index, command.subIndex, targetError)) {
        setStatus(command.mode == SDOData::Read ? tr("[读取失败!]") : tr("[写入失败!]"), false);
        QMessageBox::warning(this, tr("提示"), targetError, QMessageBox::Yes, QMessageBox::NoButton);
        return;
    }

    if (command.mode == SDOData::Read) {
        txtWriteValue->clear();
        QVariant value;
        if (!sdo || !sdo->read(index, subIndex, command.type, value)) {
            setStatus(tr("[读取失败!]"), false);
            return;
        }
        QString text;
        switch (command.type) {
            case VELTRONA_INTEGER8:
            case VELTRONA_INTEGER16:
            case VELTRONA_INTEGER32: {
                // A minus sign before the digits in every base (QString::number would print the
                // two's complement in base 16).
                const qlonglong n = value.toLongLong();
                text = n < 0 ? QStringLiteral("-") + QString::number(qulonglong(-n), base)
                             : QString::number(n, base);
                break;
            }
            case VELTRONA_UNSIGNED8:
            case VELTRONA_UNSIGNED16:
            case VELTRONA_UNSIGNED32:
                text = QString::number(value.toULongLong(), base);
                break;
            case VELTRONA_REAL32:
                text = QString::number(value.toDouble(), 'f', 3);
                break;
            default:
                break;
        }
        setStatus(tr("[读取成功!]"), true);
        txtWriteValue->setText(text);
        return;
    }

    // A value that does not parse or does not fit the type is never sent (not even as 0).
    QVariant value;
    QString error;
    if (!ISDOReadWrite::parseWriteValue(command, value, error)) {
        setStatus(tr("[写入失败!]"), false);
        QMessageBox::warning(this, tr("提示"), error, QMessageBox::Yes, QMessageBox::NoButton);
        return;
    }
    if (sdo && sdo->write(index, subIndex, command.type, value))
        setStatus(tr("[写入成功!]"), true);
    else
        setStatus(tr("[写入失败!]"), false);
}

void DebugWidget::on_btnAdd_clicked() {
    ModelForSDODebug::instance().addCommand(sdoDataFromUi());
}

void DebugWidget::on_btnUpdate_clicked() {
    const QModelIndex current = tbSDO->currentIndex();
    if (!current.isValid()) return;
    ModelForSDODebug::instance().updateCommand(current.row(), sdoDataFromUi());
}

void DebugWidget::on_cbxReadWrite_currentIndexChanged(int /*index*/) {
    if (SdoMetaTypes::fromVariant<SDOData::SDOMode>(cbxReadWrite->currentData()) == SDOData::Read) {
        txtWriteValue->clear();
        txtWriteValue->setReadOnly(true);
    } else {
        txtWriteValue->setReadOnly(false);
    }
}

void DebugWidget::on_cbxType_currentIndexChanged(int /*index*/) {
    const QVariant data = cbxType->currentData();
    if (data.isValid() && SdoMetaTypes::fromVariant<veltrona_DataType>(data) == VELTRONA_REAL32) {
        cbxIsHex->setChecked(false);
        cbxIsHex->setEnabled(false);
    } else {
        cbxIsHex->setEnabled(true);
    }
}

void DebugWidget::on_cbxUpdate_stateChanged(int /*state*/) {
    if (cbxUpdate->isChecked())
        m_logModel->startUpdate();
    else
        m_logModel->stopUpdate();
}

void DebugWidget::on_cbxPdo_stateChanged(int /*state*/) {
    const QString pattern = cbxPdo->isChecked() ? QString() : PdoHiddenFilter;
    m_logProxy->setFilterRegExp(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp));
}

void DebugWidget::on_cbxScroll_stateChanged(int /*state*/) {
    if (cbxScroll->isChecked())
        connect(m_logModel, &IModelForDebug::updateShowData, tbLog, &QTableView::scrollToBottom,
                Qt::UniqueConnection);
    else
        disconnect(m_logModel, &IModelForDebug::updateShowData, tbLog, &QTableView::scrollToBottom);
}

void DebugWidget::on_btnReset_clicked() {
    if (QMessageBox::information(this, tr("提示"), tr("是否确定恢复出厂设置?恢复出厂设置后,电机会自动重启!"),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    ControlManager& core = ControlManager::instance();
    const int node = core.motorManager() ? core.motorManager()->currentId() : -1;
    // Without a chosen node there is nobody to reset: nothing is sent, and that is a failure too.
    const bool restored =
        core.device() && NodeId::isValid(node) &&
        veltrona_setRestoreDefaultParameters(static_cast<uint8_t>(core.device()->deviceParams().deviceIndex),
                                             static_cast<uint8_t>(node), VELTRONA_SIGNATURE_LOAD, 100) == 0;
    setStatus(restored ? tr("[恢复出厂设置成功!]") : tr("[恢复出厂设置失败!]"), restored);
}
