#include "ui/window/controlwordwidget.h"

#include "device/idevice.h"
#include "device/ishowitemmanager.h"
#include "manager/controlmanager.h"
#include "motor/src/imotormanager.h"
#include "ui/style/stylesheets.h"
#include "ui_controlwordwidget.h"
#include "veltrona/veltrona.h"

ControlWordWidget::ControlWordWidget(QWidget* parent)
    : QWidget(parent),
      IShowItemInterface(0x6041, 0, ControlManager::instance().productManager()),
      ui(new Ui::ControlWordWidget) {
    ui->setupUi(this);
    m_bits = {ui->cbx0, ui->cbx1, ui->cbx2,  ui->cbx3,  ui->cbx4,  ui->cbx5,  ui->cbx6,  ui->cbx7,
              ui->cbx8, ui->cbx9, ui->cbx10, ui->cbx11, ui->cbx12, ui->cbx13, ui->cbx14, ui->cbx15};
    if (IShowItemManager* manager = ControlManager::instance().showItemManager()) manager->addItem(this);
}

ControlWordWidget::~ControlWordWidget() {
    if (IShowItemManager* manager = ControlManager::instance().showItemManager()) manager->removeItem(this);
    delete ui;
}

void ControlWordWidget::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    StyleSheets::paintBackground(this);
}

QCheckBox* ControlWordWidget::bitBox(int bit) const {
    return m_bits.value(bit);
}

QString ControlWordWidget::statusWordText() const {
    return ui->lbStatusWord->text();
}

void ControlWordWidget::showStatusWord(uint16_t word) {
    ui->lbStatusWord->setText(QString("0x%1").arg(QString::number(word, 16)));
    for (int bit = 0; bit < 16; ++bit) m_bits[bit]->setChecked((word >> bit) & 1u);
}

void ControlWordWidget::refresh() {
    uint16_t word = 0;
    veltrona_getLocalStatusWord(&word);
    showStatusWord(word);
}

void ControlWordWidget::reset() {
    ui->lbStatusWord->setText("----");
    for (QCheckBox* box : m_bits) box->setChecked(false);
}

void ControlWordWidget::sendControlword(uint16_t word) {
    ControlManager& core = ControlManager::instance();
    const int d = core.device() ? core.device()->deviceParams().deviceIndex : 0;
    const int node = core.motorManager() ? core.motorManager()->currentId() : -1;
    veltrona_setControlword(static_cast<uint8_t>(d), static_cast<uint8_t>(node), word, 100);
}

void ControlWordWidget::on_btnShutDown_clicked() {
    sendControlword(0x0006);
}
void ControlWordWidget::on_btnSwitchOn_clicked() {
    sendControlword(0x0007);
}
void ControlWordWidget::on_btnEnableOperation_clicked() {
    sendControlword(0x000F);
}
void ControlWordWidget::on_btnDisableVoltage_clicked() {
    sendControlword(0x0000);
}
void ControlWordWidget::on_btnHalt_clicked() {
    sendControlword(0x010F);
}
void ControlWordWidget::on_btnFaultReset_clicked() {
    sendControlword(0x0080);
}
void ControlWordWidget::on_btnQuickStop_clicked() {
    sendControlword(0x0002);
}
