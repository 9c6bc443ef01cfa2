#include "ui/plot/plotwidget.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimerEvent>
#include <algorithm>
#include <limits>
#include <type_traits>

#include "curve/src/icurverecord.h"
#include "device/idevice.h"
#include "device/ishowitemmanager.h"
#include "device/itype.h"
#include "device/typecode.h"
#include "device/valuetext.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "motor/src/imotormanager.h"
#include "motor/src/nodeid.h"
#include "ui/plot/icustomplot.h"
#include "ui/plot/iplotitem.h"
#include "ui/plot/pdoconfigdialog.h"
#include "ui/window/runguard.h"
#include "ui_plotwidget.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace {

constexpr uint32_t NmtTimeoutMs = 100;

QString plotKey(const DictIndex& key) {
    return ConfigKey::PlotItemPattern.arg(key.index).arg(key.subIndex);
}

// The width of the widest text a live value of the data type can show in these metrics.
int widestValueWidth(const QFontMetrics& metrics, int dataType) {
    return withElementType<int>(dataType, [&metrics](auto tag) {
        using T = typename decltype(tag)::type;
        QList<T> widest{std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()};
        // Six significant digits: a small negative float is as long as the largest one.
        if constexpr (std::is_floating_point_v<T>) widest << T(-0.000888888);
        int width = 0;
        for (T value : widest) width = std::max(width, metrics.horizontalAdvance(ValueText::format(value)));
        return width;
    });
}

}  // namespace

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui::PlotWidget) {
    m_ui->setupUi(this);
    m_plot = new ICustomPlot(this);
    m_ui->hPlotLayout->insertWidget(0, m_plot);
    auto* gridHost = new QHBoxLayout;
    m_itemGrid = new QGridLayout;
    gridHost->addLayout(m_itemGrid);
    m_ui->dataListLayout->insertLayout(0, gridHost);
    // The side panel scrolls when the page is shorter than its rows and controls; its width follows the
    // rows only (fitSidePanel), never the page.
    m_ui->sidePanelScroll->verticalScrollBar()->ensurePolished();
    fitSidePanel();

    ControlManager& core = ControlManager::instance();
    if (IDevice* device = core.device()) {
        connect(device, &IDevice::stateChanged, this, &PlotWidget::updateDeviceState);
        // A page made while the adapter is already open starts its flush timer now, not at the next change.
        if (device->stateId() != IDeviceState::Close) updateDeviceState(device->stateId());
    }
    if (IWorkingModeManager* wm = core.workingModeManager()) {
        connect(wm, &IWorkingModeManager::pdoConfigUpdated, this, &PlotWidget::updatePlot);
        connect(wm, &IWorkingModeManager::currentModeChanged, this, [this] { updateWorkingMode(); });
    }
    if (ICurveRecord* recorder = core.curveRecord()) {
        connect(recorder, &ICurveRecord::stateChanged, this, &PlotWidget::updatePickState);
        updatePickState(recorder->isRecording());
    }

    IDevice::setPdoMsgHandler(this);

    updatePauseText();
    updateWorkingMode();

    if (IConfig* config = core.config())
        m_ui->cbxCursor->setChecked(config->value(ConfigKey::PlotCursor, true).toBool());
}

PlotWidget::~PlotWidget() {
    // No PDO notification may reach the page once it starts going away.
    IDevice::setPdoMsgHandler(nullptr);
    m_thread.stopSampling();
    clearItems();
    delete m_pdoDialog;
    delete m_ui;
}

void PlotWidget::handlePDOMsg(uint16_t index, uint8_t subIndex, veltrona_DataType) {
    m_thread.markReceived(DictIndex(index, subIndex));
}

void PlotWidget::updatePauseText() {
    m_ui->btnPause->setText(m_paused ? tr("继续") : tr("暂停"));
}

void PlotWidget::clearItems() {
    IShowItemManager* showItems = ControlManager::instance().showItemManager();
    for (IPlotItem* item : m_items) {
        // Unregistered first: the 300 ms refresh must never reach a deleted row.
        if (showItems) showItems->removeItem(item);
        delete item->checkBox();
        delete item->label();
        delete item;
    }
    m_items.clear();
}

void PlotWidget::updatePlot() {
    m_thread.requestStop();

    for (int i = 0; i < m_curves.size(); ++i) m_plot->removeGraph(0);
    m_curves.clear();
    clearItems();

    ControlManager& core = ControlManager::instance();
    IWorkingModeManager* wm = core.workingModeManager();
    const QSharedPointer<IWorkingMode> mode = wm ? wm->currentMode() : QSharedPointer<IWorkingMode>();
    if (mode) {
        const PdoMap map = mode->pdoMap();
        for (auto pdo = map.cbegin(); pdo != map.cend(); ++pdo) {
            for (const PdoMapping& m : pdo.value()) {
                // An object of a type without a row (not INTEGER8 .. REAL32) is not plotted.
                if (!IType::fromDataType(m.dataType)) continue;
                PlotCurve curve;
                curve.pending.reset(new QCPGraphDataContainer);
                curve.data.reset(new QCPGraphDataContainer);
                curve.dataType = m.dataType;
                m_curves[DictIndex(uint32_t(m.index), uint32_t(m.subIndex))] = curve;
            }
        }
    }

    const QMap<DictIndex, QString> names = wm ? wm->monitoredObjects() : QMap<DictIndex, QString>();
    IConfig* config = core.config();
    IShowItemManager* showItems = core.showItemManager();
    int row = 0;
    for (auto it = m_curves.cbegin(); it != m_curves.cend(); ++it, ++row) {
        const DictIndex& key = it.key();
        IPlotItem* item = createPlotItem(IType::fromDataType(it->dataType), key);
        if (showItems) showItems->addItem(item);
        item->checkBox()->setChecked(config ? config->value(plotKey(key), true).toBool() : true);
        item->checkBox()->setProperty("id", row);
        m_items.append(item);
        m_itemGrid->addWidget(item->checkBox(), row, 0);
        m_itemGrid->addWidget(item->label(), row, 1);

        QCPGraph* graph = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis);
        graph->setName(names.contains(key)
                           ? QStringLiteral("[%1]").arg(names.value(key))
                           : QStringLiteral("[%1:%2]").arg(QString::number(key.index, 16),
                                                           QString::number(key.subIndex, 16)));
        graph->setPen(QPen(item->color(), 1.0, Qt::SolidLine));
        graph->setData(it->data);
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssStar, 3.0));
        graph->setVisible(item->checkBox()->isChecked());
        connect(item->checkBox(), &QCheckBox::stateChanged, this, &PlotWidget::on_cbxStateChanged);
    }

    fitSidePanel();

    m_thread.wait();
    QMap<DictIndex, int> types;
    for (auto it = m_curves.cbegin(); it != m_curves.cend(); ++it) types.insert(it.key(), it->dataType);
    m_thread.resetBuffers(types);
    m_thread.startSampling();
    m_plot->refreshCursors();

    // A running recording keeps its columns: objects that came in meanwhile are not recorded, and the
    // operator is told so.
    if (ICurveRecord* recorder = core.curveRecord()) recorder->reportUnrecorded(m_curves.keys());
}

void PlotWidget::fitSidePanel() {
    int boxes = 0;
    int values = 0;
    for (IPlotItem* item : m_items) {
        item->checkBox()->ensurePolished();
        item->label()->ensurePolished();
        const int dataType = m_curves.value(item->key()).dataType;
        item->label()->setMinimumWidth(widestValueWidth(item->label()->fontMetrics(), dataType));
        boxes = std::max(boxes, item->checkBox()->sizeHint().width());
        values = std::max(values, item->label()->minimumWidth());
    }
    const QMargins margins = m_ui->dataListLayout->contentsMargins();
    const int spacing = std::max(0, m_itemGrid->horizontalSpacing());
    const int rows = m_items.isEmpty() ? 0 : margins.left() + boxes + spacing + values + margins.right();
    const int width = std::max(m_ui->widget3->minimumWidth(), rows);
    m_ui->widget3->setMaximumWidth(width);
    m_ui->sidePanelScroll->setFixedWidth(width +
                                         m_ui->sidePanelScroll->verticalScrollBar()->sizeHint().width());
}

void PlotWidget::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_flushTimerId) flush();
}

void PlotWidget::flush() {
    const double now = m_thread.currentTime();
    for (auto it = m_curves.begin(); it != m_curves.end(); ++it) {
        m_thread.takePoints(it.key(), m_scratch);
        QCPGraphDataContainer* target = m_paused ? it->pending.data() : it->data.data();
        if (!m_scratch.isEmpty()) target->add(m_scratch, false);
        target->removeBefore(now - m_retentionSeconds);
    }
    if (!m_paused) {
        const double d = m_plot->xAxis->range().size();
        m_plot->xAxis->setRange(std::max(now - d, 0.0), std::max(now, d));
        // Points move into the graphs at every tick; the picture follows at a bounded rate.
        m_plot->requestRefresh();
    }
}

void PlotWidget::updateDeviceState(IDeviceState::State state) {
    if (state == IDeviceState::Close) return;
    IConfig* config = ControlManager::instance().config();
    const int interval = config ? config->value(ConfigKey::PlotFlushInterval).toInt() : 0;
    const int retention = config ? config->value(ConfigKey::PlotRetentionTime).toInt() : 0;
    if (m_flushTimerId) killTimer(m_flushTimerId);
    m_flushTimerId = startTimer(interval, Qt::CoarseTimer);
    m_retentionSeconds = retention;
}

void PlotWidget::updateWorkingMode() {
    IWorkingModeManager* wm = ControlManager::instance().workingModeManager();
    const QSharedPointer<IWorkingMode> mode = wm ? wm->currentMode() : QSharedPointer<IWorkingMode>();
    const int id = mode ? mode->type() : IWorkingMode::Master;
    delete m_pdoDialog;
    if (id == IWorkingMode::Custom || id == IWorkingMode::Listen) m_pdoDialog = createPdoDialog();
    m_ui->btnPDOConfig->setVisible(!m_pdoDialog.isNull());
    m_ySpan = id == IWorkingMode::Mit ? 10.0 : 65536.0;
    m_xSpan = 30.0;
    m_plot->yAxis->setRange(-m_ySpan, m_ySpan);
    m_plot->xAxis->setRange(0, 30);
    m_plot->refreshCursors();
}

QDialog* PlotWidget::createPdoDialog() {
    return new PDOConfigDialog(this);
}

void PlotWidget::on_btnPDOConfig_clicked() {
    if (m_pdoDialog) m_pdoDialog->exec();
}

void PlotWidget::on_btnPause_clicked() {
    if (m_paused) {
        for (auto it = m_curves.begin(); it != m_curves.end(); ++it) {
            it->data->add(*it->pending);
            it->pending->clear();
        }
    }
    m_paused = !m_paused;
    updatePauseText();
}

void PlotWidget::on_sldHorical_sliderPressed() {
    m_xSpan = m_plot->xAxis->range().size();
}

void PlotWidget::on_sldVertical_sliderPressed() {
    m_ySpan = m_plot->yAxis->range().size();
}

void PlotWidget::on_sldHorical_valueChanged(int value) {
    if (value <= 0) return;
    const double c = m_plot->xAxis->range().center();
    m_plot->xAxis->setRange(c - m_xSpan / value, c + m_xSpan / value);
    m_plot->refreshCursors();
}

void PlotWidget::on_sldVertical_valueChanged(int value) {
    if (value <= 0) return;
    const double c = m_plot->yAxis->range().center();
    m_plot->yAxis->setRange(c - m_ySpan / value, c + m_ySpan / value);
    m_plot->refreshCursors();
}

void PlotWidget::on_btnReset_clicked() {
    m_plot->rescaleAxes(true);
    m_plot->refreshCursors();
}

void PlotWidget::on_cbxStateChanged(int state) {
    const int row = sender() ? sender()->property("id").toInt() : -1;
    if (row < 0 || row >= m_items.size() || row >= m_plot->graphCount()) return;
    IPlotItem* item = m_items.at(row);
    if (IConfig* config = ControlManager::instance().config())
        config->setValue(plotKey(item->key()), state != 0);
    m_plot->graph(row)->setVisible(state != 0);
    m_plot->refreshCursors();
}

void PlotWidget::on_cbxCheckAll_stateChanged(int state) {
    if (state == 0) return;
    for (IPlotItem* item : m_items) item->checkBox()->setChecked(true);
    m_ui->cbxUncheckAll->setChecked(false);
}

void PlotWidget::on_cbxUncheckAll_stateChanged(int state) {
    if (state == 0) return;
    for (IPlotItem* item : m_items) item->checkBox()->setChecked(false);
    m_ui->cbxCheckAll->setChecked(false);
}

void PlotWidget::on_cbxCursor_stateChanged(int state) {
    if (IConfig* config = ControlManager::instance().config())
        config->setValue(ConfigKey::PlotCursor, state != 0);
    m_plot->setCursorVisible(state != 0);
}

void PlotWidget::on_btnPick_clicked() {
    if (ICurveRecord* recorder = ControlManager::instance().curveRecord())
        recorder->startRecord(m_curves.keys());
}

void PlotWidget::on_btnStopPick_clicked() {
    if (ICurveRecord* recorder = ControlManager::instance().curveRecord()) recorder->stopRecord();
}

void PlotWidget::updatePickState(bool state) {
    m_ui->btnPick->setEnabled(!state);
    m_ui->btnStopPick->setEnabled(state);
}

void PlotWidget::sendNmt(int command) {
    ControlManager& core = ControlManager::instance();
    IDevice* device = core.device();
    IMotorManager* motors = core.motorManager();
    if (!device || !motors || device->stateId() == IDeviceState::Close) return;
    const int node = motors->currentId();
    if (!NodeId::isValid(node)) return;  // no current node: never a broadcast or a stray id
    const uint8_t d = static_cast<uint8_t>(device->deviceParams().deviceIndex);
    if (command == 0) {
        veltrona_NodeState state{};
        veltrona_getNodeState(d, static_cast<uint8_t>(node), &state, NmtTimeoutMs);
        return;
    }
    veltrona_setNodeState(d, static_cast<uint8_t>(node), static_cast<uint8_t>(command));
}

void PlotWidget::on_btnOperational_clicked() {
    sendNmt(VELTRONA_NMT_START);
}

void PlotWidget::on_btnStopped_clicked() {
    sendNmt(VELTRONA_NMT_STOP);
}

void PlotWidget::on_btnPreOperational_clicked() {
    sendNmt(VELTRONA_NMT_ENTER_PRE_OPERATIONAL);
}

// A reset under a run takes the drive from its worker: the node boots with its stored home offset and
// mode of operation, and its PDO set-up is gone.
void PlotWidget::on_btnResetNode_clicked() {
    if (RunGuard::refuse(this)) return;
    sendNmt(VELTRONA_NMT_RESET_NODE);
}

void PlotWidget::on_btnResetComm_clicked() {
    if (RunGuard::refuse(this)) return;
    sendNmt(VELTRONA_NMT_RESET_COMMUNICATION);
}

void PlotWidget::on_btnGetNmtState_clicked() {
    sendNmt(0);
}
