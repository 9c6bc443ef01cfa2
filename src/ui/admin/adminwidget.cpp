#include "ui/admin/adminwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>

#include "device/drivestate.h"
#include "device/idevice.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "motor/src/imotordebug.h"
#include "motor/src/imotormanager.h"
#include "motor/src/nodeid.h"
#include "ui/admin/chkparas.h"
#include "ui/admin/recordupload.h"
#include "ui/window/runguard.h"
#include "ui_adminwidget.h"
#include "veltrona/veltrona.h"

namespace {

constexpr uint32_t kTimeoutMs = 100;

template <typename T>
bool readObject(uint8_t d, uint8_t n, uint16_t index, int type, T& value) {
    return veltrona_readDirectory(d, n, index, 0, type, &value, kTimeoutMs, sizeof value) == 0;
}

template <typename T>
bool writeObject(uint8_t d, uint8_t n, uint16_t index, int type, T value) {
    return veltrona_writeDirectory(d, n, index, 0, type, &value, kTimeoutMs) == 0;
}

// A whole decimal number of 32 bits in a field; false for "--", an empty field or anything else.
bool fieldNumber(const QString& text, int32_t& value) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    value = int32_t(v);
    return true;
}

// Waits for `task` while the GUI thread keeps processing events; `each` runs after every round.
template <typename T>
T waitProcessingEvents(std::future<T>& task, const std::function<void()>& each = {}) {
    while (task.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        QCoreApplication::processEvents();
        if (each) each();
    }
    return task.get();
}

}  // namespace

AdminWidget::AdminWidget(QWidget* parent) : QWidget(parent), ui(new Ui::AdminWidget) {
    ui->setupUi(this);
    ui->txtCurDate->setText(dateCode(QDate::currentDate()));
    ui->txtCurDate->setReadOnly(true);
}

AdminWidget::~AdminWidget() {
    delete ui;
}

QString AdminWidget::dateCode(const QDate& date) {
    return QStringLiteral("1") + date.toString(QStringLiteral("yyMMdd"));
}

uint32_t AdminWidget::encoderOffset(int32_t first, int32_t second) {
    const uint32_t f = uint32_t(first) & 0xFFFF;
    const uint32_t s = uint32_t(second) & 0xFFFF;
    return (s + (f % 65535) * 37 / 36) % 65535;
}

QString AdminWidget::recordCode(uint32_t dateCode, uint32_t serial) {
    const uint32_t d = dateCode % 10000000;
    const uint32_t s = serial % 10000000;
    const QString sn = QStringLiteral("%1").arg(s, 7, 10, QLatin1Char('0'));
    if (d == 0) return sn;
    return QStringLiteral("%1").arg(d, 7, 10, QLatin1Char('0')) + sn;
}

unsigned AdminWidget::calibrationThreshold(int polePairs, double angle) {
    const double n = polePairs;
    return unsigned(angle * n / 360 * 65536 / n * 2);
}

bool AdminWidget::currentNode(uint8_t& device, uint8_t& node) {
    // Refused while a control mode runs, which owns the drive: an alignment, a calibration or a write here
    // would disable or move it under the mode, and the control page would go on showing it as running.
    if (RunGuard::refuse(this)) return false;
    ControlManager& core = ControlManager::instance();
    const int id = core.motorManager() ? core.motorManager()->currentId() : -1;
    if (!NodeId::isValid(id) || !core.device()) {
        warning(tr("请先选择电机!"));
        return false;
    }
    device = uint8_t(core.device()->deviceParams().deviceIndex);
    node = uint8_t(id);
    return true;
}

void AdminWidget::warning(const QString& text) {
    QMessageBox::warning(this, tr("提示"), text, QMessageBox::Yes, QMessageBox::NoButton);
}

void AdminWidget::information(const QString& text) {
    QMessageBox::information(this, tr("提示"), text, QMessageBox::Yes, QMessageBox::NoButton);
}

bool AdminWidget::fieldNumberOrWarn(const QLineEdit* field, int32_t& value, const QString& failText) {
    if (fieldNumber(field->text(), value)) return true;
    warning(failText);
    return false;
}

template <typename T>
bool AdminWidget::readObjectOrTell(uint8_t d, uint8_t n, uint16_t index, int type, T& value,
                                   const QString& failText, void (AdminWidget::*tell)(const QString&)) {
    if (readObject(d, n, index, type, value)) return true;
    (this->*tell)(failText);
    return false;
}

template <typename T>
bool AdminWidget::writeObjectOrTell(uint8_t d, uint8_t n, uint16_t index, int type, T value,
                                    const QString& failText, void (AdminWidget::*tell)(const QString&)) {
    if (writeObject(d, n, index, type, value)) return true;
    (this->*tell)(failText);
    return false;
}

// ---- Encoder offset, older revisions ----

void AdminWidget::on_btnRead_clicked() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    ui->txtFirst->setText("--");
    ui->txtSecond->setText("--");
    ui->txtOffset->setText("--");
    int32_t first = 0, second = 0;
    if (!readObjectOrTell(d, n, 0x202A, VELTRONA_INTEGER32, first, tr("读取第一编码器值失败!请重试!")) ||
        !readObjectOrTell(d, n, 0x202B, VELTRONA_INTEGER32, second, tr("读取第二编码器值失败!请重试!")))
        return;
    ui->txtFirst->setText(QString::number(first));
    ui->txtSecond->setText(QString::number(second));
    ui->txtOffset->setText(QString::number(encoderOffset(first, second)));
}

void AdminWidget::on_btnWrite_clicked() {
    int32_t offset = 0;
    if (!fieldNumberOrWarn(ui->txtOffset, offset, tr("计算后的偏移值不是有效数字,未写入!"))) return;
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    if (writeObjectOrTell(d, n, 0x210D, VELTRONA_INTEGER32, offset, tr("写入偏移值(0x210d)失败!请重试!")))
        saveOrWarn();
}

void AdminWidget::on_btnReadOffset_clicked() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    ui->txtROffset->setText("--");
    int32_t offset = 0;
    if (readObjectOrTell(d, n, 0x210D, VELTRONA_INTEGER32, offset, tr("读取偏移值(0x210d)失败!请重试!")))
        ui->txtROffset->setText(QString::number(offset));
}

// ---- Position across a power cycle ----

void AdminWidget::on_btnRecord_clicked() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    ui->txtPrePos->setText("--");
    if (!switchDriveState(d, n, 6, DriveStateReadyToSwitchOn, 1000, 10)) {
        warning(tr("下使能失败!!请重试!"));
        return;
    }
    // The drive settles after the power stage went off.
    QThread::msleep(500);
    int32_t position = 0;  // the actual position
    if (!readObjectOrTell(d, n, 0x6064, VELTRONA_INTEGER32, position, tr("读取位置(0x6064)失败!请重试!")))
        return;
    ui->txtPrePos->setText(QString::number(position));
    information(tr("读取成功，请断电重启电机(不要移动电机!!!)"));
}

void AdminWidget::on_btnResetOriginalPoint_clicked() {
    int32_t recorded = 0;
    if (!fieldNumberOrWarn(ui->txtPrePos, recorded, tr("断电前位置不是有效数字,请先记录当前位置!"))) return;
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    int32_t home = 0, position = 0;  // the home offset and the actual position
    if (!readObjectOrTell(d, n, 0x607C, VELTRONA_INTEGER32, home, tr("读取偏移值(0x607c)失败,请重试!")) ||
        !readObjectOrTell(d, n, 0x6064, VELTRONA_INTEGER32, position, tr("读取位置(0x6064)失败!请重试!")))
        return;
    const int64_t value = int64_t(home) + recorded - position;
    ui->txtAfterPos->setText(QString::number(position));
    ui->txtCalcu->setText(QString::number(value));
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        warning(tr("计算后的写入值超出范围,未写入!"));
        return;
    }
    if (writeObjectOrTell(d, n, 0x607C, VELTRONA_INTEGER32, int32_t(value),
                          tr("写入偏移值(0x607c)失败!请重试!")))
        saveOrWarn();
}

void AdminWidget::on_btnRead607c_clicked() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    ui->txt6Offset->setText("--");
    int32_t home = 0;  // the home offset
    if (readObjectOrTell(d, n, 0x607C, VELTRONA_INTEGER32, home, tr("读取失败,请重试!")))
        ui->txt6Offset->setText(QString::number(home));
}

// ---- Encoder alignment, newer revisions ----

void AdminWidget::on_btnAlign_clicked() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    const auto answer = QMessageBox::information(this, tr("提示"), tr("此操作会改变电机零点,是否继续?"),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) return;
    writeObjectOrTell(d, n, 0x210D, VELTRONA_UNSIGNED32, AlignCommand, tr("写入失败!"),
                      &AdminWidget::information);
}

void AdminWidget::on_btnReadAlignRes_clicked() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    uint32_t result = 0;
    if (readObjectOrTell(d, n, 0x210D, VELTRONA_UNSIGNED32, result, tr("读取失败!"),
                         &AdminWidget::information))
        ui->txtReadAlignRes->setText(QStringLiteral("0x") + QString::number(result, 16));
}

void AdminWidget::on_btnClear_clicked() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    writeObjectOrTell(d, n, 0x210D, VELTRONA_UNSIGNED32, AlignClearCommand, tr("清空失败!"),
                      &AdminWidget::information);
}

void AdminWidget::saveOrWarn() {
    if (!ControlManager::instance().motorManager()->motorDebug()->saveParameters())
        warning(tr("保存数据失败!请重试!"));
}

void AdminWidget::saveAndTell() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    if (ControlManager::instance().motorManager()->motorDebug()->saveParameters())
        information(tr("保存成功!"));
    else
        information(tr("保存失败!"));
}

void AdminWidget::on_btnSave_clicked() {
    saveAndTell();
}

void AdminWidget::on_btnSave_2_clicked() {
    saveAndTell();
}

// ---- Production date and serial number ----

void AdminWidget::on_btnReadDate_clicked() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    uint32_t date = 0;  // the field is not cleared first
    if (readObjectOrTell(d, n, 0x2000, VELTRONA_UNSIGNED32, date, tr("读取失败,请重试!")))
        ui->txtReadDate->setText(QString::number(date));
}

void AdminWidget::on_btnWriteDate_clicked() {
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    IConfig* config = ControlManager::instance().config();
    const QString host =
        config->value(ConfigKey::RecordHost, QStringLiteral("127.0.0.1")).toString().trimmed();
    bool portOk = false;
    const int port =
        config->value(ConfigKey::RecordPort, RecordUpload::kDefaultPort).toString().toInt(&portOk);
    if (host.isEmpty() || !portOk || port < 1 || port > 65535) {
        warning(tr("记录服务器的地址或端口设置无效(Record/Host, Record/Port)!"));
        return;
    }

    ui->txtCurDate->setText(dateCode(QDate::currentDate()));
    const uint32_t date = ui->txtCurDate->text().toUInt() % 10000000;
    uint32_t serial = 0;
    if (veltrona_getSerialNumber(d, n, &serial, kTimeoutMs) != 0) {
        warning(tr("写入失败,读取sn失败!"));
        return;
    }
    const QString code = recordCode(date, serial);

    // A code registered earlier whose drive writes failed is not registered again (the server would
    // refuse it as existing): the retry goes to the drive only.
    if (!RecordUpload::awaitsDrive(code)) {
        // The server may take up to its time-outs: the page waits without blocking the rest of the window.
        setEnabled(false);
        std::future<std::pair<RecordUpload::Outcome, int>> task =
            std::async(std::launch::async, [host, port, code] {
                int status = 0;
                const RecordUpload::Outcome outcome = RecordUpload(host, port).post(code, &status);
                return std::make_pair(outcome, status);
            });
        const auto [outcome, status] = waitProcessingEvents(task);
        setEnabled(true);
        if (outcome != RecordUpload::Registered) {
            warning(RecordUpload::message(outcome, status));
            return;
        }
        RecordUpload::noteAwaitingDrive(code);
    }
    // The drive takes one date write after the write-enable and keeps it for good: it is opened only
    // for a registered code, right before the write, so that no failure leaves it open.
    if (!writeObjectOrTell(d, n, 0x210C, VELTRONA_UNSIGNED32, WriteEnableValue, tr("开启权限失败,请重试!")))
        return;
    if (writeObjectOrTell(d, n, 0x2000, VELTRONA_UNSIGNED32, date, tr("电机写入失败,请重试!"))) {
        RecordUpload::noteDriveWritten(code);
        information(tr("写入成功!"));
    }
}

// ---- Parameter verification ----

void AdminWidget::on_btnOpenConfig_clicked() {
    IConfig* config = ControlManager::instance().config();
    const QString start =
        config->value(ConfigKey::ConfigLastOpenParamsCheckPath, QDir::currentPath()).toString();
    const QString file = QFileDialog::getOpenFileName(this, tr("打开配置文件"), start, QStringLiteral("*"));
    if (!file.isEmpty()) config->setValue(ConfigKey::ConfigLastOpenParamsCheckPath, file);
    ui->txtFileName->setText(file);
}

void AdminWidget::on_btnVertifyParam_clicked() {
    const QString file = ui->txtFileName->text();
    if (file.isEmpty()) {
        warning(tr("请选择配置文件"));
        return;
    }
    uint8_t d, n;
    if (!currentNode(d, n)) return;
    Chkparas chk;
    QList<ChkEntry> entries;
    if (!chk.readEntries(file, entries)) {
        warning(QStringLiteral("[验证失败]配置文件有误!"));
        return;
    }
    QString report;
    if (chk.verify(d, n, entries, report))
        information(report);
    else
        warning(report);
}

// ---- Initial angle learning ----

void AdminWidget::on_btnCalibrate_clicked() {
    IMotorDebug* motorDebug = ControlManager::instance().motorManager()->motorDebug();
    if (m_progress || motorDebug->calibrating()) return;
    uint8_t d, n;
    if (!currentNode(d, n)) return;

    CalibrationRun run;
    run.deviceIndex = d;
    run.nodeId = n;
    run.polePairs = unsigned(ui->spxJds->value());
    run.threshold = calibrationThreshold(ui->spxJds->value(), ui->spxYuzhi->value());

    QProgressDialog progress(tr("正在校准，请稍后。。。"), tr("取消"), 0, 0, this);
    progress.setWindowTitle(tr("提示"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    progress.setMinimumDuration(0);

    // The cancel button, Escape and a closing window all ask the run to stop.
    auto cancel = std::make_shared<std::promise<int>>();
    run.cancel = cancel->get_future().share();
    bool cancelled = false;
    auto askToStop = [cancel, &cancelled] {
        if (cancelled) return;
        cancelled = true;
        cancel->set_value(1);
    };
    connect(&progress, &QProgressDialog::canceled, this, askToStop);
    connect(&progress, &QDialog::rejected, this, askToStop);

    m_progress = &progress;
    ui->btnCalibrate->setEnabled(false);
    progress.show();
    QString log;
    std::future<bool> task =
        std::async(std::launch::async, [motorDebug, run, &log] { return motorDebug->calibrate(run, &log); });
    const bool windowShown = window()->isVisible();
    const bool ok = waitProcessingEvents<bool>(task, [&] {
        if (windowShown && !window()->isVisible()) askToStop();
    });
    progress.close();
    m_progress = nullptr;
    ui->btnCalibrate->setEnabled(true);
    // The window was closed meanwhile: the run has stopped safely, nobody is left to read its report.
    if (windowShown && !window()->isVisible()) return;
    if (ok)
        information(log);
    else
        warning(log);
}
