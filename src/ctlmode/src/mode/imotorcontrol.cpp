#include "ctlmode/src/mode/imotorcontrol.h"

#include "ctlmode/src/mode/ictlmode.h"
#include "device/idevice.h"
#include "manager/applog.h"
#include "motor/src/imotormanager.h"
#include "veltrona/veltrona.h"

IMotorControl::IMotorControl(IConfig* config, IDevice* device, IProductManager* productManager,
                             IMotorManager* motorManager, IWorkingModeManager* workingModeManager,
                             QObject* parent)
    : IManager(parent),
      m_config(config),
      m_device(device),
      m_productManager(productManager),
      m_motorManager(motorManager),
      m_workingModeManager(workingModeManager),
      m_faultWatch(new DriveFaultWatch(this)) {
    qRegisterMetaType<ICtlState::State>("ICtlState::State");
    connect(m_faultWatch, &DriveFaultWatch::driveFault, this, &IMotorControl::onDriveFault);
    connect(m_faultWatch, &DriveFaultWatch::noAnswer, this, &IMotorControl::onNoAnswer);
}

IMotorControl::~IMotorControl() {
    delete m_ctlMode;  // the mode goes first: its workers end in its destructor
    m_ctlMode = nullptr;
    delete m_ctlState;
    m_ctlState = nullptr;
}

bool IMotorControl::init() {
    if (!m_ctlMode) m_ctlMode = ICtlMode::create(this, ICtlMode::PP);
    if (!m_ctlState) m_ctlState = ICtlState::create(ICtlState::Stop);
    return m_ctlMode && m_ctlState;
}

void IMotorControl::deinit() {
    stop();
}

bool IMotorControl::setMode(int type) {
    if (m_ctlMode && m_ctlMode->type() == type) return true;
    if (type < ICtlMode::PP || type > ICtlMode::LoopMIT) {
        APP_LOG(4) << "unknown control mode " << type;
        return false;
    }
    if (m_ctlState && m_ctlState->state() != ICtlState::Stop) {
        // A running mode is never deleted under its workers: stop it first, through the state.
        if (!stop()) return false;
    }
    ICtlMode* mode = ICtlMode::create(this, type);
    if (!mode) return false;
    delete m_ctlMode;
    m_ctlMode = mode;
    return true;
}

bool IMotorControl::start(const QVariantMap& params) {
    if (!m_ctlMode || !m_ctlState) return false;
    m_ctlMode->saveParams(params);
    const bool wasStopped = m_ctlState->state() == ICtlState::Stop;
    if (wasStopped) {
        // A fault from the start's first controlword on ends the run; one from before does not count.
        m_endedOnFault = false;
        m_endedOnNoAnswer = false;
        m_faultCode = 0;
        m_faultWatch->arm(deviceIndex(), nodeId());
    }
    const bool r = m_ctlState->start(m_ctlMode, params);
    // A start that failed after enabling the drive and could not stop it either leaves the front in Run,
    // so that the page offers its stop button.
    if (r || (wasStopped && m_ctlMode->driveMayBeEnabled())) setState(ICtlState::Run);
    if (m_ctlState->state() == ICtlState::Stop) m_faultWatch->disarm();
    return r;
}

bool IMotorControl::update(const QVariantMap& params) {
    if (!m_ctlMode || !m_ctlState) return false;
    m_ctlMode->saveParams(params);
    const bool wasEnabled = m_ctlMode->driveMayBeEnabled();
    const bool r = m_ctlState->update(m_ctlMode, params);
    if (r) {
        setState(ICtlState::Update);
    } else if (wasEnabled && !m_ctlMode->driveMayBeEnabled()) {
        setState(ICtlState::Stop);  // the failed update ended with the mode's stop
    }
    return r;
}

bool IMotorControl::stop() {
    if (!m_ctlMode || !m_ctlState) return false;
    const bool r = m_ctlState->stop(m_ctlMode);
    if (r) setState(ICtlState::Stop);
    return r;
}

bool IMotorControl::stopDrive() {
    if (stop()) return true;
    const int n = nodeId();
    if (n <= 0) return false;
    // Refused by the state (Stop) or the mode's stop failed: the stop controlword goes out all the same.
    if (veltrona_setControlword(uint8_t(deviceIndex()), uint8_t(n), 7, 100) == 0) return true;
    APP_LOG(4) << "failed to veltrona_setControlword";
    return false;
}

void IMotorControl::setState(int state) {
    if (m_ctlState && m_ctlState->state() == state) return;
    ICtlState* next = ICtlState::create(state);
    if (!next) return;
    delete m_ctlState;
    m_ctlState = next;
    if (state == ICtlState::Stop) m_faultWatch->disarm();
    emit motorCtlStateChanged(next->state());
}

QString IMotorControl::driveFaultText() {
    return tr("运行因驱动器故障结束");
}

QString IMotorControl::noAnswerText() {
    return tr("运行因驱动器无应答结束");
}

void IMotorControl::onDriveFault(quint16 code, DriveFaultWatch::Source source) {
    if (!m_ctlState || m_ctlState->state() == ICtlState::Stop) return;
    m_endedOnFault = true;
    m_faultCode = code;
    APP_LOG(4) << driveFaultText().toStdString() << ": node " << nodeId() << ", error code 0x" << std::hex
               << code << std::dec << (source == DriveFaultWatch::Emcy ? " (EMCY)" : " (statusword)");
    endRunByWatch(driveFaultText());
}

void IMotorControl::onNoAnswer(DriveFaultWatch::Source source, int error) {
    if (!m_ctlState || m_ctlState->state() == ICtlState::Stop) return;
    m_endedOnNoAnswer = true;
    APP_LOG(4) << noAnswerText().toStdString() << ": node " << nodeId()
               << " did not answer the statusword read"
               << " within " << DriveFaultWatch::AnswerBoundMs << " ms after "
               << (source == DriveFaultWatch::Emcy ? "an EMCY" : "a statusword PDO with the fault bit")
               << " (error " << error << ")";
    endRunByWatch(noAnswerText());
}

void IMotorControl::endRunByWatch(const QString& why) {
    if (!stopDrive()) APP_LOG(4) << "the stop controlword did not reach the drive";
    // The mode's stop ended its workers before it wrote the controlword, whatever that write gave.
    setState(ICtlState::Stop);
    emit info(why);
}

int IMotorControl::deviceIndex() const {
    return m_device ? m_device->deviceParams().deviceIndex : 0;
}

int IMotorControl::nodeId() const {
    return m_motorManager ? m_motorManager->currentId() : -1;
}
