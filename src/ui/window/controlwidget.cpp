#include "ui/window/controlwidget.h"

#include <QButtonGroup>
#include <QMessageBox>
#include <cmath>

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/valuetext.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "ui/style/stylesheets.h"
#include "ui_controlwidget.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/mit/imitprotocol.h"
#include "workingmode/src/mit/imitprotocolmgr.h"

namespace {

// Limits of the values the drive takes. Positions and velocities travel as 32-bit integers, profile
// velocities, accelerations, decelerations and slopes as unsigned 32-bit integers, torques in per mille
// as 16-bit integers; the bounds are the largest floats that still convert without overflow.
constexpr double kInt32Limit = 2147483520.0;
constexpr double kUInt32Limit = 4294967040.0;
constexpr double kInt16Min = -32768.0;
constexpr double kInt16Max = 32767.0;
// The interpolation period in ms is written to the drive as one byte and drives a timer: at least 1 ms.
constexpr double kItpvMin = 1.0;
constexpr double kItpvMax = 255.0;
// MIT set-points are physical values (rad, rad/s, N m, gains); they are scaled into the node's ranges.
constexpr double kMitLimit = 1.0e6;
// Wait times of the loops, seconds: a loop that does not wait would flip its end points every period.
constexpr double kDelayMax = 86400.0;
// Frequency of the sine plan, Hz (above half of the 1 kHz set-point rate it is meaningless).
constexpr double kHzMax = 500.0;

enum Page { PagePP = 0, PagePV, PagePT, PageIP, PageCSP, PageCSV, PageCST, PageMIT };

// The value with at least the given decimals, and as many more as the stored value needs: a start sends
// what the editor shows, so showing it rounded would send it rounded.
QString fmt(float v, int decimals) {
    const double d = static_cast<double>(v);
    if (!std::isfinite(d)) return QString::number(d, 'f', decimals);
    for (int shown = decimals; shown < 10; ++shown) {
        const QString text = QString::number(d, 'f', shown);
        if (text.toFloat() == v) return text;
    }
    return QString::number(d, 'g', 9);
}
QString fmtG(float v) {
    return QString::number(static_cast<double>(v), 'g', 6);
}

IConfig* config() {
    return ControlManager::instance().config();
}

}  // namespace

ControlWidget::ControlWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ControlWidget) {
    ui->setupUi(this);

    ipPlanGroup = new QButtonGroup(this);
    ipPlanGroup->addButton(ui->rbtnT, 0);
    ipPlanGroup->addButton(ui->rbtnSin, 1);
    ui->rbtnT->setChecked(true);
    cspPlanGroup = new QButtonGroup(this);
    cspPlanGroup->addButton(ui->rbtnSPP_T, 0);
    cspPlanGroup->addButton(ui->rbtnSPP_Sin, 1);
    ui->rbtnSPP_T->setChecked(true);
    mitPlanGroup = new QButtonGroup(this);
    mitPlanGroup->addButton(ui->rbtnMIT_Single, 2);
    mitPlanGroup->addButton(ui->rbtnMIT_Tra, 0);
    ui->rbtnMIT_Single->setChecked(true);

    ui->stackedWidget->setCurrentIndex(0);

    // Page 0 is not the MIT page: leave the MIT working mode.
    IWorkingModeManager* wm = ControlManager::instance().workingModeManager();
    if (wm && wm->currentMode() && wm->currentMode()->type() == IWorkingMode::Mit) {
        wm->setWorkingMode(IWorkingMode::Master);
        wm->applyPdoConfig();
    }

    loadSettings();

    on_cbxPPLoop_stateChanged(ui->cbxPPLoop->checkState());
    on_cbxPVLoop_stateChanged(ui->cbxPVLoop->checkState());
    on_cbxTPFixLoop_stateChanged(ui->cbxTPFixLoop->checkState());
    updateControlState();

    connect(ipPlanGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &ControlWidget::updateIPPlanEditState);
    connect(cspPlanGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &ControlWidget::updateCSPPlanEditState);
    connect(mitPlanGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &ControlWidget::updateMitEditState);
    if (IMotorControl* mc = ControlManager::instance().motorControl()) {
        connect(mc, &IMotorControl::motorCtlStateChanged, this, &ControlWidget::updateControlState);
    }

    updateIPPlanEditState(ipPlanGroup->checkedButton());
    updateCSPPlanEditState(cspPlanGroup->checkedButton());
    updateMitEditState(mitPlanGroup->checkedButton());
}

ControlWidget::~ControlWidget() {
    delete ui;
}

void ControlWidget::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    StyleSheets::paintBackground(this);
}

// ---- page choice and working mode ----

void ControlWidget::on_cbxMode_currentIndexChanged(int index) {
    ui->stackedWidget->setCurrentIndex(index);
    IWorkingModeManager* wm = ControlManager::instance().workingModeManager();
    if (!wm || !wm->currentMode()) return;
    const int mode = wm->currentMode()->type();
    bool switched = false;
    if (index == PageMIT && mode == IWorkingMode::Master) {
        wm->setWorkingMode(IWorkingMode::Mit);
        switched = true;
    } else if (index != PageMIT && mode == IWorkingMode::Mit) {
        wm->setWorkingMode(IWorkingMode::Master);
        switched = true;
    }
    if (switched) wm->applyPdoConfig();
}

// ---- start, update, stop ----

void ControlWidget::on_btnSend_clicked() {
    if (!m_isRunning) {
        sendParams(false);
    } else if (IMotorControl* mc = ControlManager::instance().motorControl()) {
        mc->stopDrive();  // reaches the chosen node whatever the control state
    }
}

void ControlWidget::on_btnUpdate_clicked() {
    sendParams(true);
}

void ControlWidget::sendParams(bool update) {
    const int page = ui->stackedWidget->currentIndex();
    if (page < PagePP || page > PageMIT) return;

    QVariantMap params;
    int type = -1;
    QString error;
    if (!buildParams(params, type, error)) {
        showNotice(error);
        return;
    }
    if (update) {
        // An update carries the running mode's own set-points; switching the mode would replace the
        // running mode object under its workers.
        IMotorControl* mc = ControlManager::instance().motorControl();
        if (mc && m_isRunning && mc->ctlMode() && mc->ctlMode()->type() != type) {
            showNotice(tr("运行中不能切换控制模式，请先停止!"));
            return;
        }
    }
    storeLoopFlag(page);
    applyMode(type, params, update);
}

void ControlWidget::applyMode(int type, const QVariantMap& params, bool update) {
    IMotorControl* mc = ControlManager::instance().motorControl();
    if (!mc) return;
    mc->setMode(type);
    if (update) {
        mc->update(params);
    } else {
        mc->start(params);
    }
}

void ControlWidget::storeLoopFlag(int page) const {
    IConfig* cfg = config();
    if (!cfg) return;
    if (page == PagePP) cfg->setValue(ConfigKey::PpIsLoop, ui->cbxPPLoop->isChecked());
    if (page == PagePV) cfg->setValue(ConfigKey::PvIsLoop, ui->cbxPVLoop->isChecked());
    if (page == PageMIT) cfg->setValue(ConfigKey::MitIsLoop, ui->cbxTPFixLoop->isChecked());
}

void ControlWidget::showNotice(const QString& text) {
    QMessageBox::warning(this, tr("提示"), text, QMessageBox::Yes, QMessageBox::NoButton);
}

QList<ControlWidget::Field> ControlWidget::fieldsOf(int page, bool loop) const {
    // The kinds of editors, by the range the drive takes.
    auto signed32 = [](const QLineEdit* edit, const QString& key, const QString& label) {
        return Field{edit, key, label, false, -kInt32Limit, kInt32Limit, false};
    };
    auto positive32 = [](const QLineEdit* edit, const QString& key, const QString& label) {
        return Field{edit, key, label, false, 1, kUInt32Limit, false};
    };
    auto torque = [](const QLineEdit* edit, const QString& key, const QString& label) {
        return Field{edit, key, label, false, kInt16Min, kInt16Max, false};
    };
    auto period = [](const QLineEdit* edit, const QString& key, const QString& label) {
        return Field{edit, key, label, true, kItpvMin, kItpvMax, false};
    };
    auto aboveZero = [](const QLineEdit* edit, const QString& key, const QString& label, double max) {
        return Field{edit, key, label, false, 0, max, true};
    };
    // The first point of a page with a loop branch is stored under the loop's keys when it loops.
    auto key = [loop](const QString& single, const QString& looped) { return loop ? looped : single; };
    const QString second = tr("(第二点)");
    QList<Field> f;
    switch (page) {
        case PagePP:
            f << signed32(ui->txtPP_pos, key(ConfigKey::PpTargetPos, ConfigKey::LppTargetPos), tr("目标位置"))
              << positive32(ui->txtPP_vel, key(ConfigKey::PpVel, ConfigKey::LppVel), tr("速度"))
              << positive32(ui->txtPP_accVel, key(ConfigKey::PpAcc, ConfigKey::LppAcc), tr("加速度"))
              << positive32(ui->txtPP_decVel, key(ConfigKey::PpDec, ConfigKey::LppDec), tr("减速度"));
            if (loop)
                f << signed32(ui->txtPP_pos_2, ConfigKey::LppTargetPos2, tr("目标位置") + second)
                  << positive32(ui->txtPP_accVel_2, ConfigKey::LppAcc2, tr("加速度") + second)
                  << positive32(ui->txtPP_decVel_2, ConfigKey::LppDec2, tr("减速度") + second)
                  << positive32(ui->txtPP_vel_2, ConfigKey::LppVel2, tr("速度") + second);
            break;
        case PagePV:
            f << signed32(ui->txtPV_vel, key(ConfigKey::PvTargetVel, ConfigKey::LpvTargetVel), tr("目标速度"))
              << positive32(ui->txtPV_acc, key(ConfigKey::PvAcc, ConfigKey::LpvAcc), tr("加速度"))
              << positive32(ui->txtPV_dec, key(ConfigKey::PvDec, ConfigKey::LpvDec), tr("减速度"));
            if (loop)
                f << signed32(ui->txtPV_vel_2, ConfigKey::LpvTargetVel2, tr("目标速度") + second)
                  << positive32(ui->txtPV_acc_2, ConfigKey::LpvAcc2, tr("加速度") + second)
                  << positive32(ui->txtPV_dec_2, ConfigKey::LpvDec2, tr("减速度") + second)
                  << aboveZero(ui->txtPV_WaitTime, ConfigKey::LpvDelay, tr("等待时间"), kDelayMax);
            break;
        case PagePT:
            f << torque(ui->txtPT_torque, ConfigKey::PtTargetTor, tr("目标力矩"))
              << positive32(ui->txtPT_slope, ConfigKey::PtSlope, tr("力矩斜率"));
            break;
        case PageIP:
            f << signed32(ui->txtIP_pos, ConfigKey::IpTargetPos, tr("目标位置"))
              << period(ui->txtIP_ipv, ConfigKey::IpItpv, tr("插补时间段值"))
              << positive32(ui->txtIP_vel, ConfigKey::IpVel, tr("速度"))
              << positive32(ui->txtIP_accVel, ConfigKey::IpAcc, tr("加速度"))
              << positive32(ui->txtIP_decVel, ConfigKey::IpDec, tr("减速度"))
              << aboveZero(ui->txtIP_hz, ConfigKey::IpHZ, tr("频率"), kHzMax)
              << signed32(ui->txtIP_fz, ConfigKey::IpFZ, tr("幅值"));
            break;
        case PageCSP:
            f << signed32(ui->txtSPP_pos, ConfigKey::CspTargetPos, tr("目标位置"))
              << period(ui->txtSPP_ipv, ConfigKey::CspItpv, tr("插补时间段值"))
              << positive32(ui->txtSPP_vel, ConfigKey::CspVel, tr("速度"))
              << positive32(ui->txtSPP_accVel, ConfigKey::CspAcc, tr("加速度"))
              << positive32(ui->txtSPP_decVel, ConfigKey::CspDec, tr("减速度"))
              << aboveZero(ui->txtSPP_hz, ConfigKey::CspHZ, tr("频率"), kHzMax)
              << signed32(ui->txtSPP_fz, ConfigKey::CspFZ, tr("幅值"));
            break;
        case PageCSV:
            f << signed32(ui->txtSPV_vel, ConfigKey::CsvTargetVel, tr("目标速度"))
              << period(ui->txtSPV_ipv, ConfigKey::CsvItpv, tr("插补时间段值"))
              << positive32(ui->txtSPV_accVel, ConfigKey::CsvAcc, tr("加速度"))
              << positive32(ui->txtSPV_decVel, ConfigKey::CsvDec, tr("减速度"));
            break;
        case PageCST:
            f << torque(ui->txtSPT_torque, ConfigKey::CstTargetTor, tr("目标力矩"))
              << period(ui->txtSPT_itpv, ConfigKey::CstItpv, tr("插补时间段值"))
              << positive32(ui->txtSPT_slope, ConfigKey::CstSlope, tr("力矩斜率"));
            break;
        case PageMIT: {
            // MIT set-points are physical values, signed unless said otherwise.
            auto mit = [](const QLineEdit* edit, const QString& key, const QString& label,
                          double min = -kMitLimit, bool minExclusive = false) {
                return Field{edit, key, label, false, min, kMitLimit, minExclusive};
            };
            // The trapezoidal plan divides by the velocity: it must be positive there.
            const bool trapezoid = mitPlanGroup->checkedId() == 0;
            const double velMin = trapezoid ? 0 : -kMitLimit;
            if (loop) f << aboveZero(ui->txtTP_LoopTime, ConfigKey::LmitDelay, tr("等待时间"), kDelayMax);
            f << period(ui->txtTP_ipv, key(ConfigKey::MitItpv, ConfigKey::LmitItpv), tr("插补时间段值"))
              << mit(ui->txtTP_pos, key(ConfigKey::MitTargetPos, ConfigKey::LmitTargetPos), tr("目标位置"))
              << mit(ui->txtTP_vel, key(ConfigKey::MitVel, ConfigKey::LmitVel), tr("速度"), velMin, trapezoid)
              << aboveZero(ui->txtTP_acc, key(ConfigKey::MitAcc, ConfigKey::LmitAcc), tr("加速度"), kMitLimit)
              << aboveZero(ui->txtTP_Dec, key(ConfigKey::MitDec, ConfigKey::LmitDec), tr("减速度"), kMitLimit)
              << mit(ui->txtTP_cur, key(ConfigKey::MitTor, ConfigKey::LmitTor), tr("前馈力矩"))
              << mit(ui->txtTP_kp, key(ConfigKey::MitKP, ConfigKey::LmitKP), tr("Kp"), 0)
              << mit(ui->txtTP_kd, key(ConfigKey::MitKD, ConfigKey::LmitKD), tr("Kd"), 0);
            if (loop)
                f << mit(ui->txtTP_pos_2, ConfigKey::LmitTargetPos2, tr("目标位置") + second)
                  << mit(ui->txtTP_vel_2, ConfigKey::LmitVel2, tr("速度") + second, velMin, trapezoid)
                  << aboveZero(ui->txtTP_acc_2, ConfigKey::LmitAcc2, tr("加速度") + second, kMitLimit)
                  << aboveZero(ui->txtTP_Dec_2, ConfigKey::LmitDec2, tr("减速度") + second, kMitLimit)
                  << mit(ui->txtTP_cur_2, ConfigKey::LmitTor2, tr("前馈力矩") + second)
                  << mit(ui->txtTP_kp_2, ConfigKey::LmitKP2, tr("Kp") + second, 0)
                  << mit(ui->txtTP_kd_2, ConfigKey::LmitKD2, tr("Kd") + second, 0);
            break;
        }
        default:
            break;
    }
    return f;
}

bool ControlWidget::readField(const Field& field, QVariantMap& params, QString& error) {
    // Whole numbers as INTEGER32 (decimal, or hexadecimal after 0x), the others as REAL32.
    QVariant parsed;
    const ValueText::Refusal refusal =
        ValueText::parse(field.isInt ? VELTRONA_INTEGER32 : VELTRONA_REAL32, field.edit->text(),
                         ValueText::Base::DecimalOrHex, parsed);
    const double value = parsed.toDouble();
    if (refusal == ValueText::Refusal::Unparsable) {
        error = tr("参数\"%1\"不是有效的数字!").arg(field.label);
        return false;
    }
    const bool belowMin = field.minExclusive ? value <= field.min : value < field.min;
    if (refusal != ValueText::Refusal::None || belowMin || value > field.max) {
        const QString low = QString::number(field.min, 'g', 10);
        const QString high = QString::number(field.max, 'g', 10);
        error = field.minExclusive ? tr("参数\"%1\"超出范围(大于%2, 不大于%3)!").arg(field.label, low, high)
                                   : tr("参数\"%1\"超出范围(%2 ~ %3)!").arg(field.label, low, high);
        return false;
    }
    if (field.isInt) {
        params.insert(field.key, QVariant(static_cast<int>(value)));
    } else {
        params.insert(field.key, QVariant(static_cast<float>(value)));
    }
    return true;
}

bool ControlWidget::buildParams(QVariantMap& params, int& type, QString& error) const {
    params.clear();
    type = -1;
    const int page = ui->stackedWidget->currentIndex();
    bool loop = false;
    switch (page) {
        case PagePP:
            loop = ui->cbxPPLoop->isChecked();
            type = loop ? ICtlMode::LoopPP : ICtlMode::PP;
            if (loop) {
                params.insert(ConfigKey::LppLoopCnt, QVariant(0));
                params.insert(ConfigKey::LppIsRelative, ui->cbxIsRelativePos->isChecked());
                params.insert(ConfigKey::LppIdImediately, ui->cbxIsImmediately->isChecked());
            } else {
                params.insert(ConfigKey::PpIsRelative, ui->cbxIsRelativePos->isChecked());
                params.insert(ConfigKey::PpIdImediately, ui->cbxIsImmediately->isChecked());
            }
            break;
        case PagePV:
            loop = ui->cbxPVLoop->isChecked();
            type = loop ? ICtlMode::LoopPV : ICtlMode::PV;
            break;
        case PagePT:
            type = ICtlMode::PT;
            break;
        case PageIP:
            type = ICtlMode::IP;
            params.insert(ConfigKey::IpStragety, QVariant(ipPlanGroup->checkedId()));
            params.insert(ConfigKey::IpIsSync, ui->cbxIP_sync->isChecked());
            break;
        case PageCSP:
            type = ICtlMode::CSP;
            params.insert(ConfigKey::CspStragety, QVariant(cspPlanGroup->checkedId()));
            params.insert(ConfigKey::CspIsSync, ui->cbxSPP_sync->isChecked());
            break;
        case PageCSV:
            type = ICtlMode::CSV;
            params.insert(ConfigKey::CsvIsSync, ui->cbxSPV_sync->isChecked());
            break;
        case PageCST:
            type = ICtlMode::CST;
            params.insert(ConfigKey::CstIsSync, ui->cbxSPT_sync->isChecked());
            break;
        case PageMIT:
            loop = ui->cbxTPFixLoop->isChecked();
            type = loop ? ICtlMode::LoopMIT : ICtlMode::MIT;
            params.insert(loop ? ConfigKey::LmitStragety : ConfigKey::MitStragety,
                          QVariant(mitPlanGroup->checkedId()));
            break;
        default:
            error = tr("未知的控制模式!");
            return false;
    }
    for (const Field& field : fieldsOf(page, loop)) {
        if (!readField(field, params, error)) return false;
    }
    return true;
}

// ---- control state ----

void ControlWidget::updateControlState() {
    IMotorControl* mc = ControlManager::instance().motorControl();
    if (!mc || !mc->ctlState()) return;
    switch (mc->ctlState()->state()) {
        case ICtlState::Run: {
            ui->cbxMode->setEnabled(false);
            m_isRunning = true;
            ui->btnSend->setText(tr("停止"));
            const int type = mc->ctlMode() ? mc->ctlMode()->type() : -1;
            if (type != ICtlMode::LoopPP && type != ICtlMode::LoopPV) ui->btnUpdate->setEnabled(true);
            break;
        }
        case ICtlState::Stop:
            ui->cbxMode->setEnabled(true);
            m_isRunning = false;
            ui->btnSend->setText(tr("开始"));
            ui->btnUpdate->setEnabled(false);
            break;
        case ICtlState::Update:
            break;
    }
    // The protocol of a running MIT exchange must not change under it.
    ui->cbxMitExpand->setEnabled(!m_isRunning);
}

// ---- enabling rules ----

void ControlWidget::on_cbxPPLoop_stateChanged(int state) {
    const bool on = state != Qt::Unchecked;
    for (QWidget* w : {static_cast<QWidget*>(ui->txtPP_pos_2), static_cast<QWidget*>(ui->txtPP_vel_2),
                       static_cast<QWidget*>(ui->txtPP_accVel_2), static_cast<QWidget*>(ui->txtPP_decVel_2)})
        w->setEnabled(on);
}

void ControlWidget::on_cbxPVLoop_stateChanged(int state) {
    const bool on = state != Qt::Unchecked;
    ui->txtPV_vel_2->setEnabled(on);
    ui->txtPV_acc_2->setEnabled(on);
    ui->txtPV_dec_2->setEnabled(on);
    ui->txtPV_WaitTime->setEnabled(true);
}

void ControlWidget::on_cbxTPFixLoop_stateChanged(int state) {
    const bool on = state != Qt::Unchecked;
    for (QWidget* w : {static_cast<QWidget*>(ui->txtTP_LoopTime), static_cast<QWidget*>(ui->txtTP_pos_2),
                       static_cast<QWidget*>(ui->txtTP_vel_2), static_cast<QWidget*>(ui->txtTP_cur_2),
                       static_cast<QWidget*>(ui->txtTP_kp_2), static_cast<QWidget*>(ui->txtTP_kd_2)})
        w->setEnabled(on);
    if (!on) {
        ui->txtTP_acc_2->setEnabled(false);
        ui->txtTP_Dec_2->setEnabled(false);
    } else if (mitPlanGroup->checkedId() == 0) {
        ui->txtTP_acc_2->setEnabled(true);
        ui->txtTP_Dec_2->setEnabled(true);
    }
}

void ControlWidget::updateIPPlanEditState(QAbstractButton* btn) {
    const bool trapezoid = ipPlanGroup->id(btn) == 0;
    ui->txtIP_pos->setEnabled(trapezoid);
    ui->txtIP_vel->setEnabled(trapezoid);
    ui->txtIP_accVel->setEnabled(trapezoid);
    ui->txtIP_decVel->setEnabled(trapezoid);
    ui->txtIP_hz->setEnabled(!trapezoid);
    ui->txtIP_fz->setEnabled(!trapezoid);
}

void ControlWidget::updateCSPPlanEditState(QAbstractButton* btn) {
    const bool trapezoid = cspPlanGroup->id(btn) == 0;
    ui->txtSPP_pos->setEnabled(trapezoid);
    ui->txtSPP_vel->setEnabled(trapezoid);
    ui->txtSPP_accVel->setEnabled(trapezoid);
    ui->txtSPP_decVel->setEnabled(trapezoid);
    ui->txtSPP_hz->setEnabled(!trapezoid);
    ui->txtSPP_fz->setEnabled(!trapezoid);
}

void ControlWidget::updateMitEditState(QAbstractButton* btn) {
    const bool trapezoid = mitPlanGroup->id(btn) == 0;
    ui->txtTP_acc->setEnabled(trapezoid);
    ui->txtTP_Dec->setEnabled(trapezoid);
    const bool second = trapezoid && ui->cbxTPFixLoop->isChecked();
    ui->txtTP_acc_2->setEnabled(second);
    ui->txtTP_Dec_2->setEnabled(second);
}

// ---- MIT protocol ----

void ControlWidget::on_cbxMitExpand_stateChanged(int state) {
    IWorkingModeManager* wm = ControlManager::instance().workingModeManager();
    if (!wm || !wm->mitProtocolMgr()) return;
    if (m_isRunning) {
        // Switching the protocol reconfigures the node's PDOs under the running mode: refused.
        const QSignalBlocker blocker(ui->cbxMitExpand);
        const auto current = wm->mitProtocolMgr()->protocol();
        ui->cbxMitExpand->setChecked(current && current->type() == 1);
        showNotice(tr("电机运行中，不能切换协议，请先停止!"));
        return;
    }
    wm->mitProtocolMgr()->setProtocol(state != Qt::Unchecked ? 1 : 0);
}

// ---- settings ----

void ControlWidget::loadSettings() {
    IConfig* cfg = config();
    if (!cfg) return;
    auto f = [cfg](const QString& key, float def) { return cfg->value(key, def).toFloat(); };
    auto i = [cfg](const QString& key, int def) { return cfg->value(key, def).toInt(); };
    auto b = [cfg](const QString& key, bool def) { return cfg->value(key, def).toBool(); };

    // Page 0.
    const bool ppLoop = cfg->value(ConfigKey::PpIsLoop).toBool();
    ui->cbxPPLoop->setChecked(ppLoop);
    ui->txtPP_pos->setText(fmt(f(ppLoop ? ConfigKey::LppTargetPos : ConfigKey::PpTargetPos, 1000000), 0));
    ui->txtPP_vel->setText(fmt(f(ppLoop ? ConfigKey::LppVel : ConfigKey::PpVel, 100000), 0));
    ui->txtPP_accVel->setText(fmt(f(ppLoop ? ConfigKey::LppAcc : ConfigKey::PpAcc, 100000), 0));
    ui->txtPP_decVel->setText(fmt(f(ppLoop ? ConfigKey::LppDec : ConfigKey::PpDec, 100000), 0));
    ui->cbxIsRelativePos->setChecked(b(ppLoop ? ConfigKey::LppIsRelative : ConfigKey::PpIsRelative, false));
    ui->cbxIsImmediately->setChecked(
        b(ppLoop ? ConfigKey::LppIdImediately : ConfigKey::PpIdImediately, true));
    ui->txtPP_pos_2->setText(fmt(f(ConfigKey::LppTargetPos2, 2000000), 0));
    ui->txtPP_vel_2->setText(fmt(f(ConfigKey::LppVel2, 100000), 0));
    ui->txtPP_accVel_2->setText(fmt(f(ConfigKey::LppAcc2, 100000), 0));
    ui->txtPP_decVel_2->setText(fmt(f(ConfigKey::LppDec2, 100000), 0));

    // Page 1.
    const bool pvLoop = cfg->value(ConfigKey::PvIsLoop).toBool();
    ui->cbxPVLoop->setChecked(pvLoop);
    ui->txtPV_vel->setText(fmt(f(pvLoop ? ConfigKey::LpvTargetVel : ConfigKey::PvTargetVel, 100000), 0));
    ui->txtPV_acc->setText(fmt(f(pvLoop ? ConfigKey::LpvAcc : ConfigKey::PvAcc, 100000), 0));
    ui->txtPV_dec->setText(fmt(f(pvLoop ? ConfigKey::LpvDec : ConfigKey::PvDec, 100000), 0));
    ui->txtPV_WaitTime->setText(fmt(f(ConfigKey::LpvDelay, 5), 2));
    ui->txtPV_vel_2->setText(fmt(f(ConfigKey::LpvTargetVel2, 200000), 0));
    ui->txtPV_acc_2->setText(fmt(f(ConfigKey::LpvAcc2, 100000), 0));
    ui->txtPV_dec_2->setText(fmt(f(ConfigKey::LpvDec2, 100000), 0));

    // Page 2.
    ui->txtPT_torque->setText(fmt(f(ConfigKey::PtTargetTor, 200), 0));
    ui->txtPT_slope->setText(fmt(f(ConfigKey::PtSlope, 50), 0));

    // Pages 3 and 4.
    ui->txtIP_pos->setText(fmt(f(ConfigKey::IpTargetPos, 1000000), 0));
    ui->txtIP_ipv->setText(QString::number(i(ConfigKey::IpItpv, 1)));
    ui->txtIP_vel->setText(fmt(f(ConfigKey::IpVel, 100000), 0));
    ui->txtIP_accVel->setText(fmt(f(ConfigKey::IpAcc, 100000), 0));
    ui->txtIP_decVel->setText(fmt(f(ConfigKey::IpDec, 100000), 0));
    ui->cbxIP_sync->setChecked(cfg->value(ConfigKey::IpIsSync, 0).toBool());
    ui->txtIP_hz->setText(fmtG(f(ConfigKey::IpHZ, 1)));
    ui->txtIP_fz->setText(fmtG(f(ConfigKey::IpFZ, 65536)));
    ui->txtSPP_pos->setText(fmt(f(ConfigKey::CspTargetPos, 1000000), 0));
    ui->txtSPP_ipv->setText(QString::number(i(ConfigKey::CspItpv, 1)));
    ui->txtSPP_vel->setText(fmt(f(ConfigKey::CspVel, 100000), 0));
    ui->txtSPP_accVel->setText(fmt(f(ConfigKey::CspAcc, 100000), 0));
    ui->txtSPP_decVel->setText(fmt(f(ConfigKey::CspDec, 100000), 0));
    ui->cbxSPP_sync->setChecked(cfg->value(ConfigKey::CspIsSync, 0).toBool());
    ui->txtSPP_hz->setText(fmtG(f(ConfigKey::CspHZ, 1)));
    ui->txtSPP_fz->setText(fmtG(f(ConfigKey::CspFZ, 65536)));

    // Page 5.
    ui->txtSPV_vel->setText(fmt(f(ConfigKey::CsvTargetVel, 100000), 0));
    ui->txtSPV_ipv->setText(QString::number(i(ConfigKey::CsvItpv, 1)));
    ui->txtSPV_accVel->setText(fmt(f(ConfigKey::CsvAcc, 100000), 0));
    ui->txtSPV_decVel->setText(fmt(f(ConfigKey::CsvDec, 100000), 0));
    ui->cbxSPV_sync->setChecked(cfg->value(ConfigKey::CsvIsSync, 0).toBool());

    // Page 6.
    ui->txtSPT_torque->setText(fmt(f(ConfigKey::CstTargetTor, 200), 0));
    ui->txtSPT_itpv->setText(QString::number(i(ConfigKey::CstItpv, 1)));
    ui->txtSPT_slope->setText(fmt(f(ConfigKey::CstSlope, 50), 0));
    ui->cbxSPT_sync->setChecked(cfg->value(ConfigKey::CstIsSync, 0).toBool());

    // Page 7.
    const bool mitLoop = cfg->value(ConfigKey::MitIsLoop).toBool();
    ui->cbxTPFixLoop->setChecked(mitLoop);
    {
        IWorkingModeManager* wm = ControlManager::instance().workingModeManager();
        const QSharedPointer<IMitProtocol> protocol =
            wm && wm->mitProtocolMgr() ? wm->mitProtocolMgr()->protocol() : QSharedPointer<IMitProtocol>();
        const QSignalBlocker blocker(ui->cbxMitExpand);
        ui->cbxMitExpand->setChecked(protocol && protocol->type() == 1);
    }
    ui->txtTP_ipv->setText(QString::number(i(mitLoop ? ConfigKey::LmitItpv : ConfigKey::MitItpv, 1)));
    ui->txtTP_pos->setText(fmt(f(mitLoop ? ConfigKey::LmitTargetPos : ConfigKey::MitTargetPos, 3.141f), 3));
    ui->txtTP_vel->setText(fmt(f(mitLoop ? ConfigKey::LmitVel : ConfigKey::MitVel, 3.141f), 3));
    ui->txtTP_acc->setText(fmt(f(mitLoop ? ConfigKey::LmitAcc : ConfigKey::MitAcc, 3.141f), 3));
    ui->txtTP_Dec->setText(fmt(f(mitLoop ? ConfigKey::LmitDec : ConfigKey::MitDec, 3.141f), 3));
    ui->txtTP_cur->setText(fmt(f(mitLoop ? ConfigKey::LmitTor : ConfigKey::MitTor, 0), 3));
    ui->txtTP_kp->setText(fmt(f(mitLoop ? ConfigKey::LmitKP : ConfigKey::MitKP, 0), 0));
    ui->txtTP_kd->setText(fmt(f(mitLoop ? ConfigKey::LmitKD : ConfigKey::MitKD, 0), 0));
    // Shown as a whole number unless a fraction was stored.
    ui->txtTP_LoopTime->setText(fmt(f(ConfigKey::LmitDelay, 5), 0));
    ui->txtTP_pos_2->setText(fmt(f(ConfigKey::LmitTargetPos2, 3.141f), 3));
    ui->txtTP_vel_2->setText(fmt(f(ConfigKey::LmitVel2, 3.141f), 3));
    ui->txtTP_acc_2->setText(fmt(f(ConfigKey::LmitAcc2, 3.141f), 3));
    ui->txtTP_Dec_2->setText(fmt(f(ConfigKey::LmitDec2, 3.141f), 3));
    ui->txtTP_cur_2->setText(fmt(f(ConfigKey::LmitTor2, 0), 3));
    ui->txtTP_kp_2->setText(fmt(f(ConfigKey::LmitKP2, 0), 0));
    ui->txtTP_kd_2->setText(fmt(f(ConfigKey::LmitKD2, 0), 0));
}
