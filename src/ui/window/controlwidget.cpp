#include "ui/window/controlwidget.h"

#include <QButtonGroup>
#include <QMessageBox>
#include <QRegularExpression>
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
// as 16-bit integers. Values go into the map as doubles, which hold every whole number of these ranges.
// Those are whole numbers: a fraction is refused, never truncated. A plan's velocity, acceleration,
// deceleration, slope and amplitude only shape its set-points and keep their fractions.
constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;
constexpr double kUInt32Max = 4294967295.0;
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
QString fmt(double v, int decimals) {
    if (!std::isfinite(v)) return QString::number(v, 'f', decimals);
    for (int shown = decimals; shown < 10; ++shown) {
        const QString text = QString::number(v, 'f', shown);
        if (text.toDouble() == v) return text;
    }
    return QString::number(v, 'g', 17);
}
// Six significant digits, or as many more as the stored value needs.
QString fmtG(double v) {
    for (int digits = 6; digits < 17; ++digits) {
        const QString text = QString::number(v, 'g', digits);
        if (text.toDouble() == v) return text;
    }
    return QString::number(v, 'g', 17);
}

// A stored number as the operator typed it. Numbers are stored as doubles; earlier versions stored floats
// (binary float values in the file, or texts such as "1e+06"). A float is taken as the shortest decimal
// that gives it back, so 2.6f comes back as 2.6, not 2.5999999046.
double storedNumber(const QVariant& value) {
    if (value.userType() != QMetaType::Float) return value.toDouble();
    return ValueText::realText(value.toFloat()).toDouble();
}

IConfig* config() {
    return ControlManager::instance().config();
}

// Whether a number text as QString::toDouble reads it (sign, digits, point, exponent) names a whole
// number, decided on its digits: the double it reads as may have rounded a fraction away
// (2147483646.9999999 reads as 2147483647). Texts of another form go by the double.
bool namesWholeNumber(const QString& text, double value) {
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]*)(?:\\.([0-9]*))?(?:[eE]([+-]?[0-9]+))?$"));
    const QRegularExpressionMatch m = number.match(text.trimmed());
    bool exponentOk = true;
    const qlonglong exponent = m.captured(3).isEmpty() ? 0 : m.captured(3).toLongLong(&exponentOk);
    if (!m.hasMatch() || !exponentOk) return std::trunc(value) == value;
    // Every digit from the point on, where the exponent puts it, must be 0.
    const QString digits = m.captured(1) + m.captured(2);
    const qlonglong point = qBound<qlonglong>(0, m.captured(1).size() + exponent, digits.size());
    for (int i = int(point); i < digits.size(); ++i)
        if (digits.at(i) != QLatin1Char('0')) return false;
    return true;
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
    buildTables();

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

void ControlWidget::buildTables() {
    const QString second = tr("(第二点)");
    constexpr unsigned trapezoid = 1u << 0;  // plan id 0 on the IP, CSP and MIT pages
    constexpr unsigned sine = 1u << 1;       // plan id 1 on the IP and CSP pages
    auto add = [this](int page, QLineEdit* edit, const QString& key, const QString& loopKey,
                      const QString& label, Kind kind, double def, int decimals, unsigned plans = AllPlans) {
        m_editors.append(Editor{page, edit, key, loopKey, label, kind, def, decimals, plans});
    };
    const QString none;

    // Page 0: the first point as a plain move or the loop's first end, then the loop's second end.
    add(PagePP, ui->txtPP_pos, ConfigKey::PpTargetPos, ConfigKey::LppTargetPos, tr("目标位置"),
        Kind::Signed32, 1000000, 0);
    add(PagePP, ui->txtPP_vel, ConfigKey::PpVel, ConfigKey::LppVel, tr("速度"), Kind::Positive32, 100000, 0);
    add(PagePP, ui->txtPP_accVel, ConfigKey::PpAcc, ConfigKey::LppAcc, tr("加速度"), Kind::Positive32, 100000,
        0);
    add(PagePP, ui->txtPP_decVel, ConfigKey::PpDec, ConfigKey::LppDec, tr("减速度"), Kind::Positive32, 100000,
        0);
    add(PagePP, ui->txtPP_pos_2, none, ConfigKey::LppTargetPos2, tr("目标位置") + second, Kind::Signed32,
        2000000, 0);
    add(PagePP, ui->txtPP_accVel_2, none, ConfigKey::LppAcc2, tr("加速度") + second, Kind::Positive32, 100000,
        0);
    add(PagePP, ui->txtPP_decVel_2, none, ConfigKey::LppDec2, tr("减速度") + second, Kind::Positive32, 100000,
        0);
    add(PagePP, ui->txtPP_vel_2, none, ConfigKey::LppVel2, tr("速度") + second, Kind::Positive32, 100000, 0);

    // Page 1.
    add(PagePV, ui->txtPV_vel, ConfigKey::PvTargetVel, ConfigKey::LpvTargetVel, tr("目标速度"),
        Kind::Signed32, 100000, 0);
    add(PagePV, ui->txtPV_acc, ConfigKey::PvAcc, ConfigKey::LpvAcc, tr("加速度"), Kind::Positive32, 100000,
        0);
    add(PagePV, ui->txtPV_dec, ConfigKey::PvDec, ConfigKey::LpvDec, tr("减速度"), Kind::Positive32, 100000,
        0);
    add(PagePV, ui->txtPV_vel_2, none, ConfigKey::LpvTargetVel2, tr("目标速度") + second, Kind::Signed32,
        200000, 0);
    add(PagePV, ui->txtPV_acc_2, none, ConfigKey::LpvAcc2, tr("加速度") + second, Kind::Positive32, 100000,
        0);
    add(PagePV, ui->txtPV_dec_2, none, ConfigKey::LpvDec2, tr("减速度") + second, Kind::Positive32, 100000,
        0);
    add(PagePV, ui->txtPV_WaitTime, none, ConfigKey::LpvDelay, tr("等待时间"), Kind::Delay, 5, 2);

    // Page 2.
    add(PagePT, ui->txtPT_torque, ConfigKey::PtTargetTor, none, tr("目标力矩"), Kind::Torque, 200, 0);
    add(PagePT, ui->txtPT_slope, ConfigKey::PtSlope, none, tr("力矩斜率"), Kind::Positive32, 50, 0);

    // Pages 3 and 4 alike: the trapezoidal plan uses the target and profile, the sine plan its
    // frequency and amplitude.
    const struct {
        int page;
        QLineEdit *pos, *ipv, *vel, *acc, *dec, *hz, *fz;
        QString posKey, ipvKey, velKey, accKey, decKey, hzKey, fzKey;
    } planned[] = {
        {PageIP, ui->txtIP_pos, ui->txtIP_ipv, ui->txtIP_vel, ui->txtIP_accVel, ui->txtIP_decVel,
         ui->txtIP_hz, ui->txtIP_fz, ConfigKey::IpTargetPos, ConfigKey::IpItpv, ConfigKey::IpVel,
         ConfigKey::IpAcc, ConfigKey::IpDec, ConfigKey::IpHZ, ConfigKey::IpFZ},
        {PageCSP, ui->txtSPP_pos, ui->txtSPP_ipv, ui->txtSPP_vel, ui->txtSPP_accVel, ui->txtSPP_decVel,
         ui->txtSPP_hz, ui->txtSPP_fz, ConfigKey::CspTargetPos, ConfigKey::CspItpv, ConfigKey::CspVel,
         ConfigKey::CspAcc, ConfigKey::CspDec, ConfigKey::CspHZ, ConfigKey::CspFZ},
    };
    for (const auto& p : planned) {
        add(p.page, p.pos, p.posKey, none, tr("目标位置"), Kind::Signed32, 1000000, 0, trapezoid);
        add(p.page, p.ipv, p.ipvKey, none, tr("插补时间段值"), Kind::Period, 1, 0);
        add(p.page, p.vel, p.velKey, none, tr("速度"), Kind::PlanRate, 100000, 0, trapezoid);
        add(p.page, p.acc, p.accKey, none, tr("加速度"), Kind::PlanRate, 100000, 0, trapezoid);
        add(p.page, p.dec, p.decKey, none, tr("减速度"), Kind::PlanRate, 100000, 0, trapezoid);
        add(p.page, p.hz, p.hzKey, none, tr("频率"), Kind::Frequency, 1, GeneralFormat, sine);
        add(p.page, p.fz, p.fzKey, none, tr("幅值"), Kind::PlanSigned, 65536, GeneralFormat, sine);
    }

    // Page 5.
    add(PageCSV, ui->txtSPV_vel, ConfigKey::CsvTargetVel, none, tr("目标速度"), Kind::Signed32, 100000, 0);
    add(PageCSV, ui->txtSPV_ipv, ConfigKey::CsvItpv, none, tr("插补时间段值"), Kind::Period, 1, 0);
    add(PageCSV, ui->txtSPV_accVel, ConfigKey::CsvAcc, none, tr("加速度"), Kind::PlanRate, 100000, 0);
    add(PageCSV, ui->txtSPV_decVel, ConfigKey::CsvDec, none, tr("减速度"), Kind::PlanRate, 100000, 0);

    // Page 6.
    add(PageCST, ui->txtSPT_torque, ConfigKey::CstTargetTor, none, tr("目标力矩"), Kind::Torque, 200, 0);
    add(PageCST, ui->txtSPT_itpv, ConfigKey::CstItpv, none, tr("插补时间段值"), Kind::Period, 1, 0);
    add(PageCST, ui->txtSPT_slope, ConfigKey::CstSlope, none, tr("力矩斜率"), Kind::PlanRate, 50, 0);

    // Page 7: physical set-points; only the trapezoidal plan uses the acceleration and deceleration.
    add(PageMIT, ui->txtTP_LoopTime, none, ConfigKey::LmitDelay, tr("等待时间"), Kind::Delay, 5, 0);
    add(PageMIT, ui->txtTP_ipv, ConfigKey::MitItpv, ConfigKey::LmitItpv, tr("插补时间段值"), Kind::Period, 1,
        0);
    add(PageMIT, ui->txtTP_pos, ConfigKey::MitTargetPos, ConfigKey::LmitTargetPos, tr("目标位置"), Kind::Mit,
        3.141, 3);
    add(PageMIT, ui->txtTP_vel, ConfigKey::MitVel, ConfigKey::LmitVel, tr("速度"), Kind::MitVelocity, 3.141,
        3);
    add(PageMIT, ui->txtTP_acc, ConfigKey::MitAcc, ConfigKey::LmitAcc, tr("加速度"), Kind::MitPositive, 3.141,
        3, trapezoid);
    add(PageMIT, ui->txtTP_Dec, ConfigKey::MitDec, ConfigKey::LmitDec, tr("减速度"), Kind::MitPositive, 3.141,
        3, trapezoid);
    add(PageMIT, ui->txtTP_cur, ConfigKey::MitTor, ConfigKey::LmitTor, tr("前馈力矩"), Kind::Mit, 0, 3);
    add(PageMIT, ui->txtTP_kp, ConfigKey::MitKP, ConfigKey::LmitKP, tr("Kp"), Kind::MitGain, 0, 0);
    add(PageMIT, ui->txtTP_kd, ConfigKey::MitKD, ConfigKey::LmitKD, tr("Kd"), Kind::MitGain, 0, 0);
    add(PageMIT, ui->txtTP_pos_2, none, ConfigKey::LmitTargetPos2, tr("目标位置") + second, Kind::Mit, 3.141,
        3);
    add(PageMIT, ui->txtTP_vel_2, none, ConfigKey::LmitVel2, tr("速度") + second, Kind::MitVelocity, 3.141,
        3);
    add(PageMIT, ui->txtTP_acc_2, none, ConfigKey::LmitAcc2, tr("加速度") + second, Kind::MitPositive, 3.141,
        3, trapezoid);
    add(PageMIT, ui->txtTP_Dec_2, none, ConfigKey::LmitDec2, tr("减速度") + second, Kind::MitPositive, 3.141,
        3, trapezoid);
    add(PageMIT, ui->txtTP_cur_2, none, ConfigKey::LmitTor2, tr("前馈力矩") + second, Kind::Mit, 0, 3);
    add(PageMIT, ui->txtTP_kp_2, none, ConfigKey::LmitKP2, tr("Kp") + second, Kind::MitGain, 0, 0);
    add(PageMIT, ui->txtTP_kd_2, none, ConfigKey::LmitKD2, tr("Kd") + second, Kind::MitGain, 0, 0);

    m_boxes = {
        {PagePP, ui->cbxIsRelativePos, ConfigKey::PpIsRelative, ConfigKey::LppIsRelative, false},
        {PagePP, ui->cbxIsImmediately, ConfigKey::PpIdImediately, ConfigKey::LppIdImediately, true},
        {PageIP, ui->cbxIP_sync, ConfigKey::IpIsSync, none, false},
        {PageCSP, ui->cbxSPP_sync, ConfigKey::CspIsSync, none, false},
        {PageCSV, ui->cbxSPV_sync, ConfigKey::CsvIsSync, none, false},
        {PageCST, ui->cbxSPT_sync, ConfigKey::CstIsSync, none, false},
    };
}

int ControlWidget::planOf(int page) const {
    switch (page) {
        case PageIP:
            return ipPlanGroup->checkedId();
        case PageCSP:
            return cspPlanGroup->checkedId();
        case PageMIT:
            return mitPlanGroup->checkedId();
        default:
            return -1;
    }
}

bool ControlWidget::usedBy(const Editor& editor, int plan) {
    return plan < 0 || plan >= 32 || (editor.plans & (1u << plan)) != 0;
}

ControlWidget::Range ControlWidget::rangeOf(Kind kind, int plan) {
    switch (kind) {
        case Kind::Signed32:
            return {false, kInt32Min, kInt32Max, false, true};
        case Kind::Positive32:
            return {false, 1, kUInt32Max, false, true};
        case Kind::Torque:
            return {false, kInt16Min, kInt16Max, false, true};
        case Kind::PlanSigned:
            return {false, kInt32Min, kInt32Max, false, false};
        case Kind::PlanRate:
            return {false, 1, kUInt32Max, false, false};
        case Kind::Period:
            return {true, kItpvMin, kItpvMax, false, true};
        case Kind::Delay:
            return {false, 0, kDelayMax, true, false};
        case Kind::Frequency:
            return {false, 0, kHzMax, true, false};
        case Kind::Mit:
            return {false, -kMitLimit, kMitLimit, false, false};
        case Kind::MitGain:
            return {false, 0, kMitLimit, false, false};
        case Kind::MitPositive:
            return {false, 0, kMitLimit, true, false};
        case Kind::MitVelocity:
            // The trapezoidal plan divides by the velocity: it must be positive there.
            return plan == 0 ? Range{false, 0, kMitLimit, true, false}
                             : Range{false, -kMitLimit, kMitLimit, false, false};
    }
    return {false, 0, 0, false, false};
}

bool ControlWidget::readField(const Editor& editor, const QString& key, int plan, QVariantMap& params,
                              QString& error) {
    const Range range = rangeOf(editor.kind, plan);
    // Whole numbers as INTEGER32 (decimal, or hexadecimal after 0x); the others as decimal numbers in
    // double precision, which keeps every whole number of the 32-bit ranges exact.
    QVariant parsed;
    ValueText::Refusal refusal = ValueText::Refusal::None;
    double value = 0;
    if (range.isInt) {
        refusal =
            ValueText::parse(VELTRONA_INTEGER32, editor.edit->text(), ValueText::Base::DecimalOrHex, parsed);
        value = parsed.toDouble();
    } else {
        bool ok = false;
        value = editor.edit->text().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value)) refusal = ValueText::Refusal::Unparsable;
    }
    const auto insert = [&] {
        if (range.isInt)
            params.insert(key, QVariant(static_cast<int>(value)));
        else
            params.insert(key, QVariant(value));
    };
    if (!usedBy(editor, plan)) {
        // The plan does not read it: kept for the settings file when it is a number, never refused.
        if (refusal == ValueText::Refusal::None) insert();
        return true;
    }
    if (refusal == ValueText::Refusal::Unparsable) {
        error = tr("参数\"%1\"不是有效的数字!").arg(editor.label);
        return false;
    }
    const bool belowMin = range.minExclusive ? value <= range.min : value < range.min;
    // A value the drive gets as a whole number is never truncated: a fraction is refused.
    const bool fraction = range.whole && !range.isInt && !namesWholeNumber(editor.edit->text(), value);
    if (refusal != ValueText::Refusal::None || belowMin || value > range.max || fraction) {
        // The range's own bounds, every digit of them.
        const QString low = QString::number(range.min, 'g', 15);
        const QString high = QString::number(range.max, 'g', 15);
        if (fraction)
            error = tr("参数\"%1\"超出范围(%2 ~ %3)，只能输入整数!").arg(editor.label, low, high);
        else if (range.minExclusive)
            error = tr("参数\"%1\"超出范围(大于%2, 不大于%3)!").arg(editor.label, low, high);
        else
            error = tr("参数\"%1\"超出范围(%2 ~ %3)!").arg(editor.label, low, high);
        return false;
    }
    insert();
    return true;
}

bool ControlWidget::loopTicked(int page) const {
    switch (page) {
        case PagePP:
            return ui->cbxPPLoop->isChecked();
        case PagePV:
            return ui->cbxPVLoop->isChecked();
        case PageMIT:
            return ui->cbxTPFixLoop->isChecked();
        default:
            return false;
    }
}

bool ControlWidget::buildParams(QVariantMap& params, int& type, QString& error) const {
    params.clear();
    type = -1;
    const int page = ui->stackedWidget->currentIndex();
    const bool loop = loopTicked(page);
    const int plan = planOf(page);
    switch (page) {
        case PagePP:
            type = loop ? ICtlMode::LoopPP : ICtlMode::PP;
            if (loop) params.insert(ConfigKey::LppLoopCnt, QVariant(0));
            break;
        case PagePV:
            type = loop ? ICtlMode::LoopPV : ICtlMode::PV;
            break;
        case PagePT:
            type = ICtlMode::PT;
            break;
        case PageIP:
            type = ICtlMode::IP;
            params.insert(ConfigKey::IpStragety, QVariant(plan));
            break;
        case PageCSP:
            type = ICtlMode::CSP;
            params.insert(ConfigKey::CspStragety, QVariant(plan));
            break;
        case PageCSV:
            type = ICtlMode::CSV;
            break;
        case PageCST:
            type = ICtlMode::CST;
            break;
        case PageMIT:
            type = loop ? ICtlMode::LoopMIT : ICtlMode::MIT;
            params.insert(loop ? ConfigKey::LmitStragety : ConfigKey::MitStragety, QVariant(plan));
            break;
        default:
            error = tr("未知的控制模式!");
            return false;
    }
    for (const Box& box : m_boxes) {
        const QString& key = loop ? box.loopKey : box.key;
        if (box.page == page && !key.isEmpty()) params.insert(key, box.box->isChecked());
    }
    for (const Editor& editor : m_editors) {
        const QString& key = loop ? editor.loopKey : editor.key;
        if (editor.page != page || key.isEmpty()) continue;
        if (!readField(editor, key, plan, params, error)) return false;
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
    updatePlanEditState(PageIP, ipPlanGroup->id(btn));
}

void ControlWidget::updateCSPPlanEditState(QAbstractButton* btn) {
    updatePlanEditState(PageCSP, cspPlanGroup->id(btn));
}

void ControlWidget::updateMitEditState(QAbstractButton* btn) {
    updatePlanEditState(PageMIT, mitPlanGroup->id(btn));
}

void ControlWidget::updatePlanEditState(int page, int plan) {
    const bool loop = loopTicked(page);
    for (const Editor& editor : m_editors) {
        if (editor.page != page || editor.plans == AllPlans) continue;
        const bool loopOnly = editor.key.isEmpty();
        editor.edit->setEnabled(usedBy(editor, plan) && (!loopOnly || loop));
    }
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
    ui->cbxPPLoop->setChecked(cfg->value(ConfigKey::PpIsLoop).toBool());
    ui->cbxPVLoop->setChecked(cfg->value(ConfigKey::PvIsLoop).toBool());
    ui->cbxTPFixLoop->setChecked(cfg->value(ConfigKey::MitIsLoop).toBool());
    {
        IWorkingModeManager* wm = ControlManager::instance().workingModeManager();
        const QSharedPointer<IMitProtocol> protocol =
            wm && wm->mitProtocolMgr() ? wm->mitProtocolMgr()->protocol() : QSharedPointer<IMitProtocol>();
        const QSignalBlocker blocker(ui->cbxMitExpand);
        ui->cbxMitExpand->setChecked(protocol && protocol->type() == 1);
    }

    // The first column comes from the loop's keys while the page loops; an editor of the loop only
    // shows its stored value whatever the flag.
    auto loadKey = [this](int page, const QString& key, const QString& loopKey) {
        return key.isEmpty() || (loopTicked(page) && !loopKey.isEmpty()) ? loopKey : key;
    };
    for (const Box& box : m_boxes)
        box.box->setChecked(cfg->value(loadKey(box.page, box.key, box.loopKey), box.defaultValue).toBool());
    for (const Editor& editor : m_editors) {
        const QVariant value =
            cfg->value(loadKey(editor.page, editor.key, editor.loopKey), editor.defaultValue);
        // Numbers are read as doubles: a whole count of a 32-bit range comes back as it was stored, and
        // texts of earlier versions ("1e+06") read as they always did.
        if (editor.kind == Kind::Period)
            editor.edit->setText(QString::number(value.toInt()));
        else if (editor.decimals == GeneralFormat)
            editor.edit->setText(fmtG(storedNumber(value)));
        else
            editor.edit->setText(fmt(storedNumber(value), editor.decimals));
    }
}
