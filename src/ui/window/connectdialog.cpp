#include "ui/window/connectdialog.h"

#include <QButtonGroup>
#include <QLayout>
#include <QMessageBox>

#include "device/idevice.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "motor/src/imotormanager.h"
#include "motor/src/iscanner.h"
#include "ui/ui_parasallwidget/wholenumberspinbox.h"
#include "ui_connectdialog.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace {

// Puts a spin box that reads whole numbers as every other whole-number field does (decimal, or
// hexadecimal after 0x: "0x20" is 32, not 20 with the x dropped) in place of the form's spin box, keeping
// its name, range, value, size limits and place in the layout.
QSpinBox* replaceByWholeNumberBox(QSpinBox* old) {
    auto* box = new WholeNumberSpinBox(VELTRONA_INTEGER32, old->parentWidget());
    box->setFrame(old->hasFrame());
    box->setObjectName(old->objectName());
    box->setRange(old->minimum(), old->maximum());
    box->setValue(old->value());
    box->setSizePolicy(old->sizePolicy());
    box->setMinimumSize(old->minimumSize());
    box->setMaximumSize(old->maximumSize());
    box->setAlignment(old->alignment());
    box->setSuffix(old->suffix());
    if (QLayout* layout = old->parentWidget()->layout()) {
        if (QLayoutItem* item = layout->replaceWidget(old, box, Qt::FindChildrenRecursively)) delete item;
    }
    QWidget::setTabOrder(old, box);
    delete old;
    return box;
}

}  // namespace

ConnectDialog::ConnectDialog(QWidget* parent) : QDialog(parent), ui(new Ui::ConnectDialog) {
    ui->setupUi(this);
    ui->spxPDOFlush = replaceByWholeNumberBox(ui->spxPDOFlush);
    ui->spxPlotFlush = replaceByWholeNumberBox(ui->spxPlotFlush);
    ui->spxPlotSave = replaceByWholeNumberBox(ui->spxPlotSave);

    m_modeGroup = new QButtonGroup(this);
    m_modeGroup->addButton(ui->rbtnCommon, IWorkingMode::Master);
    m_modeGroup->addButton(ui->rbtnMaster, IWorkingMode::Custom);
    m_modeGroup->addButton(ui->rbtnListen, IWorkingMode::Listen);
    connect(m_modeGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &ConnectDialog::updateCheckboxState);

    m_trigerGroup = new QButtonGroup(this);
    m_trigerGroup->addButton(ui->rbtnTime, 0);
    m_trigerGroup->addButton(ui->rbtnSync, 1);

    ui->cbxDevType->addItem("PCAN", 3);
    ui->cbxDevType->addItem("USBCAN-2E-U", 4);
    ui->cbxDevType->addItem("Canable_CandelLight", 11);
    ui->cbxDevType->addItem("ZCAN_USBCANFD_100U", 42);
    for (int rate : {10, 20, 50, 100, 250, 500, 800, 1000})
        ui->cbxBaundrate->addItem(QString::number(rate), rate);

    loadSettings();
}

ConnectDialog::~ConnectDialog() {
    delete ui;
}

void ConnectDialog::loadSettings() {
    ControlManager& core = ControlManager::instance();
    const QSharedPointer<IWorkingMode> mode =
        core.workingModeManager() ? core.workingModeManager()->currentMode() : QSharedPointer<IWorkingMode>();
    const int type = mode ? mode->type() : IWorkingMode::Master;

    if (QAbstractButton* btn = m_modeGroup->button(type == IWorkingMode::Mit ? IWorkingMode::Master : type))
        btn->setChecked(true);
    if (mode) {
        if (QAbstractButton* btn = m_trigerGroup->button(mode->trigerWay())) btn->setChecked(true);
    }

    const DeviceParams params = core.device() ? core.device()->deviceParams() : DeviceParams();
    ui->cbxDevType->setCurrentIndex(ui->cbxDevType->findData(params.deviceType));
    ui->cbxBaundrate->setCurrentIndex(ui->cbxBaundrate->findData(params.baudRate));

    if (type == IWorkingMode::Master || type == IWorkingMode::Mit) {
        ui->cbxIsReadParas->setChecked(true);
    } else if (type == IWorkingMode::Listen) {
        ui->cbxIsReadParas->setEnabled(false);
    }

    if (mode) ui->spxPDOFlush->setValue(mode->samplingPeriod());
    if (IConfig* cfg = core.config()) {
        ui->spxPlotFlush->setValue(cfg->value(ConfigKey::PlotFlushInterval).toInt());
        ui->spxPlotSave->setValue(cfg->value(ConfigKey::PlotRetentionTime).toInt());
    }
}

void ConnectDialog::updateCheckboxState(QAbstractButton* btn) {
    const int id = m_modeGroup->id(btn);
    if (id == IWorkingMode::Master || id == IWorkingMode::Mit) ui->cbxIsReadParas->setChecked(true);
    if (id == IWorkingMode::Listen) {
        ui->cbxIsReadParas->setChecked(false);
        ui->cbxIsReadParas->setEnabled(false);
    } else {
        ui->cbxIsReadParas->setEnabled(true);
    }
}

DeviceParams ConnectDialog::deviceParams() const {
    DeviceParams params;
    params.deviceIndex = 0;
    params.deviceType = ui->cbxDevType->currentData().toInt();
    params.baudRate = ui->cbxBaundrate->currentData().toInt();
    return params;
}

void ConnectDialog::on_btnSubmit_clicked() {
    ControlManager& core = ControlManager::instance();
    if (IConfig* cfg = core.config()) {
        cfg->setValue(ConfigKey::SdoParasIsReadDict, ui->cbxIsReadParas->isChecked());
        cfg->setValue(ConfigKey::PlotFlushInterval, ui->spxPlotFlush->value());
        cfg->setValue(ConfigKey::PlotRetentionTime, ui->spxPlotSave->value());
        cfg->setValue(ConfigKey::PdoSamplingPeriod, ui->spxPDOFlush->value());
        cfg->setValue(ConfigKey::PdoTrigerWay, m_trigerGroup->checkedId());
    }

    IWorkingModeManager* wm = core.workingModeManager();
    int mode = m_modeGroup->checkedId();
    if (mode == IWorkingMode::Master && wm && wm->currentMode() &&
        wm->currentMode()->type() == IWorkingMode::Mit)
        mode = IWorkingMode::Mit;
    if (wm) wm->setWorkingMode(mode);

    IDevice* device = core.device();
    if (device && device->open(deviceParams())) {
        close();
        if (core.motorManager() && core.motorManager()->scanner())
            core.motorManager()->scanner()->startScan();
    } else {
        QMessageBox::information(nullptr, tr("提示"), tr("CAN口打开失败!"), QMessageBox::Ok);
    }
}

void ConnectDialog::on_btnCancel_clicked() {
    close();
}
