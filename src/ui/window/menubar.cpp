#include "ui/window/menubar.h"

#include <QMessageBox>

#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "device/ishowitemmanager.h"
#include "manager/applog.h"
#include "manager/controlmanager.h"
#include "motor/src/imotormanager.h"
#include "motor/src/iscanner.h"
#include "motor/src/nodeid.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "ui/style/stylesheets.h"
#include "ui/window/connectdialog.h"
#include "ui/window/runguard.h"
#include "ui/window/showitemforerr.h"
#include "ui_menubar.h"
#include "veltrona/veltrona.h"

MenuBar::MenuBar(QWidget* parent) : QMenuBar(parent), ui(new Ui::MenuBar) {
    ui->setupUi(this);

    m_errItem = new ShowItemForErr(this);
    ui->errLayout->addWidget(m_errItem);

    ControlManager& core = ControlManager::instance();
    IProduct* product = core.productManager() ? core.productManager()->product() : nullptr;
    if (product && product->id() == IProduct::QXW) {
        for (QWidget* w : {static_cast<QWidget*>(ui->btnOpenBrake), static_cast<QWidget*>(ui->btnCloseBrake),
                           static_cast<QWidget*>(ui->line), static_cast<QWidget*>(ui->line_2),
                           static_cast<QWidget*>(ui->line_3)})
            w->hide();
    }

    // The progress window is set up once; every scan only shows it.
    m_progress.setMaximum(127);
    m_progress.setModal(false);
    m_progress.setWindowModality(Qt::NonModal);
    m_progress.setWindowTitle(tr("正在扫描电机。。。"));
    m_progress.setMinimumWidth(310);
    m_progress.setCancelButton(nullptr);
    m_progress.setWindowFlags(m_progress.windowFlags() & ~Qt::WindowContextHelpButtonHint &
                              ~Qt::WindowCloseButtonHint);
    m_progress.reset();
    m_progress.close();

    if (IDevice* device = core.device())
        connect(device, &IDevice::stateChanged, this, &MenuBar::updateConnectState);
    if (IMotorManager* mm = core.motorManager()) {
        if (IScanner* scanner = mm->scanner()) {
            connect(scanner, &IScanner::scanningProgress, &m_progress, &QProgressDialog::setValue);
            connect(scanner, &IScanner::scanningFinished, this, &MenuBar::onScanFinished);
        }
        connect(mm, &IMotorManager::currentIdChanged, this, &MenuBar::updateIdList);
    }
    if (IMotorControl* mc = core.motorControl())
        connect(mc, &IMotorControl::motorCtlStateChanged, this, &MenuBar::updateConnectState);

    if (IShowItemManager* items = core.showItemManager()) items->addItem(m_errItem);

    updateConnectState();
    updateIdList();
}

MenuBar::~MenuBar() {
    // The error item unregisters itself when it is destroyed with the bar's children.
    delete ui;
}

void MenuBar::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    StyleSheets::paintBackground(this);
}

void MenuBar::notice(const QString& text) {
    QMessageBox::warning(this, tr("提示"), text, QMessageBox::Yes, QMessageBox::NoButton);
}

bool MenuBar::refuseWhileRunning() {
    if (!RunGuard::running()) return false;
    notice(tr("电机运行中，请先停止控制!"));
    return true;
}

void MenuBar::updateConnectState() {
    IDevice* device = ControlManager::instance().device();
    const int state = device && device->currentState() ? device->currentState()->id() : IDeviceState::Close;
    const bool open = state == IDeviceState::Open || state == IDeviceState::Connected;
    const bool running = RunGuard::running();
    ui->btnConnect->setEnabled(!open);
    ui->btnClose->setEnabled(open && !running);
    ui->btnScan->setEnabled(!running && !ui->btnScan->property("scanning").toBool());
    ui->cbxID->setEnabled(!running);
}

void MenuBar::updateIdList() {
    ui->cbxID->clear();
    IMotorManager* mm = ControlManager::instance().motorManager();
    if (!mm || !mm->scanner()) return;
    const QList<uint> nodes = mm->scanner()->nodes();
    if (nodes.isEmpty()) return;
    for (uint id : nodes) ui->cbxID->addItem(tr("电机ID:%1").arg(id), QVariant(id));
    ui->cbxID->setCurrentIndex(ui->cbxID->findData(QVariant(static_cast<uint>(mm->currentId()))));
    if (mm->currentId() < 0) ui->cbxID->setCurrentIndex(-1);
    m_progress.close();
}

void MenuBar::on_btnConnect_clicked() {
    ConnectDialog dialog(this);
    dialog.exec();
}

void MenuBar::on_btnClose_clicked() {
    if (refuseWhileRunning()) return;
    if (IDevice* device = ControlManager::instance().device()) device->close();
}

void MenuBar::on_btnScan_clicked() {
    IDevice* device = ControlManager::instance().device();
    if (!device || !device->currentState() || device->currentState()->id() == IDeviceState::Close) return;
    if (refuseWhileRunning()) return;
    IMotorManager* mm = ControlManager::instance().motorManager();
    if (!mm || !mm->scanner()) return;
    m_progress.setValue(0);
    m_progress.show();
    ui->btnScan->setProperty("scanning", true);
    ui->btnScan->setEnabled(false);
    mm->scanner()->startScan();
}

void MenuBar::onScanFinished() {
    ui->btnScan->setProperty("scanning", false);
    ui->btnScan->setEnabled(!RunGuard::running());
    // Whatever the scan found, the progress window goes.
    m_progress.reset();
    m_progress.close();
}

void MenuBar::on_cbxID_activated(int index) {
    if (index < 0) return;
    IMotorManager* mm = ControlManager::instance().motorManager();
    if (!mm) return;
    const int id = ui->cbxID->currentData().toInt();
    if (id != mm->currentId() && refuseWhileRunning()) {
        ui->cbxID->setCurrentIndex(ui->cbxID->findData(QVariant(static_cast<uint>(mm->currentId()))));
        return;
    }
    mm->setCurrentId(id);
}

void MenuBar::writeBrake(uint8_t value, const QString& failText) {
    ControlManager& core = ControlManager::instance();
    IMotorManager* mm = core.motorManager();
    const int node = mm ? mm->currentId() : -1;
    if (!NodeId::isValid(node)) {
        notice(tr("请先选择电机!"));
        return;
    }
    const int d = core.device() ? core.device()->deviceParams().deviceIndex : 0;
    const int rc = veltrona_writeDirectory(static_cast<uint8_t>(d), static_cast<uint8_t>(node), 0x2014, 1,
                                           VELTRONA_UNSIGNED8, &value, 100);
    if (rc != 0) {
        APP_LOG(4) << "failed to veltrona_writeDirectory";
        notice(failText);
    }
}

void MenuBar::on_btnOpenBrake_clicked() {
    writeBrake(1, tr("开启抱闸失败!"));
}

void MenuBar::on_btnCloseBrake_clicked() {
    writeBrake(0, tr("关闭抱闸失败!"));
}
