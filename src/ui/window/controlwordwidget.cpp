#include "ui/window/controlwordwidget.h"

#include "device/idevice.h"
#include "device/ishowitemmanager.h"
#include "manager/controlmanager.h"
#include "motor/src/imotormanager.h"
#include "motor/src/nodeid.h"
#include "ui/style/stylesheets.h"
#include "ui/window/runguard.h"
#include "ui/window/statuswordreader.h"
#include "ui_controlwordwidget.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

ControlWordWidget::ControlWordWidget(QWidget* parent)
    : QWidget(parent),
      IShowItemInterface(0x6041, 0, ControlManager::instance().productManager()),
      ui(new Ui::ControlWordWidget),
      m_reader(new StatusWordReader(this)) {
    ui->setupUi(this);
    connect(m_reader, &StatusWordReader::answered, this, &ControlWordWidget::onStatusWordRead);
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
    ControlManager& core = ControlManager::instance();
    const int node = core.motorManager() ? core.motorManager()->currentId() : -1;
    if (node != m_shownNode) {
        // What is on show is the node chosen before's: gone before anything of this node is shown.
        reset();
        m_shownNode = node;
    }
    if (!core.device() || !NodeId::isValid(node)) {
        reset();
        return;
    }
    const qint64 age = IDevice::msSincePdo(static_cast<uint8_t>(node), 0x6041, 0);
    if (age >= 0 && age <= PdoFreshMs) {
        uint16_t word = 0;
        veltrona_getLocalStatusWord(&word);
        showStatusWord(word);
        return;
    }
    // No PDO of this node brings it (the MIT working mode maps it into none, or the PDOs stopped): the
    // node's own.
    IWorkingModeManager* wm = core.workingModeManager();
    const QSharedPointer<IWorkingMode> mode = wm ? wm->currentMode() : QSharedPointer<IWorkingMode>();
    if (mode && mode->type() == IWorkingMode::Listen) {
        reset();
        return;
    }
    // One read at a time: while one is out the panel keeps what it shows.
    if (m_reader->request(static_cast<uint8_t>(core.device()->deviceParams().deviceIndex),
                          static_cast<uint8_t>(node)))
        m_resetsAtRequest = m_resets;
}

void ControlWordWidget::onStatusWordRead(int node, bool ok, quint16 word) {
    ControlManager& core = ControlManager::instance();
    const bool stillCurrent = m_resetsAtRequest == m_resets && core.device() &&
                              core.device()->stateId() == IDeviceState::Connected && core.motorManager() &&
                              core.motorManager()->currentId() == node;
    if (!stillCurrent) return;
    if (ok)
        showStatusWord(word);
    else
        reset();
}

void ControlWordWidget::reset() {
    ++m_resets;
    ui->lbStatusWord->setText("----");
    for (QCheckBox* box : m_bits) box->setChecked(false);
}

void ControlWordWidget::sendControlword(uint16_t word) {
    ControlManager& core = ControlManager::instance();
    const int d = core.device() ? core.device()->deviceParams().deviceIndex : 0;
    const int node = core.motorManager() ? core.motorManager()->currentId() : -1;
    if (!NodeId::isValid(node)) return;  // no node chosen: nothing to address
    veltrona_setControlword(static_cast<uint8_t>(d), static_cast<uint8_t>(node), word, 100);
}

void ControlWordWidget::on_btnShutDown_clicked() {
    sendControlword(0x0006);
}
void ControlWordWidget::on_btnSwitchOn_clicked() {
    sendControlword(0x0007);
}
void ControlWordWidget::on_btnEnableOperation_clicked() {
    // Under a run the drive would follow the running mode's set-point at once (after a stop from this
    // panel, that may lie far from where the motor stands), and the word clears the running mode's own
    // bits (the interpolation's enable). The stopping words stay open whatever runs.
    if (RunGuard::refuse(this)) return;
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
