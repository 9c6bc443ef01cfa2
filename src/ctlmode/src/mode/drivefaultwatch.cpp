#include "ctlmode/src/mode/drivefaultwatch.h"

#include "device/idevice.h"
#include "veltrona/veltrona.h"

DriveFaultWatch::DriveFaultWatch(QObject* parent) : QObject(parent) {
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &DriveFaultWatch::poll);
    IDevice::setEmcyHandler(this);
}

DriveFaultWatch::~DriveFaultWatch() {
    IDevice::removeEmcyHandler(this);
}

void DriveFaultWatch::arm(int device, int node) {
    m_device = device;
    m_node.store(node > 0 && node <= 127 ? node : 0);
    m_armedCount = m_faultCount.load(std::memory_order_acquire);
    m_since.start();
    m_timer.start();
}

void DriveFaultWatch::disarm() {
    m_timer.stop();
}

uint16_t DriveFaultWatch::lastEmcyCode(int node) const {
    return node > 0 && node <= 127 ? m_lastCode[node].load(std::memory_order_relaxed) : 0;
}

void DriveFaultWatch::handle(const CanFrame& frame) {
    const int from = int(frame.id - 0x80u);  // IDevice passes EMCY frames only: 1..127
    const uint16_t code =
        uint16_t(uint8_t(frame.data.at(0))) | uint16_t(uint16_t(uint8_t(frame.data.at(1))) << 8);
    if (from > 0 && from <= 127) m_lastCode[from].store(code, std::memory_order_relaxed);
    if (from != m_node.load(std::memory_order_relaxed)) return;
    if (code == 0) return;  // "error reset or no error"
    m_faultCode.store(code, std::memory_order_relaxed);
    m_faultCount.fetch_add(1, std::memory_order_release);
}

bool DriveFaultWatch::confirmed(int node) const {
    uint16_t statusword = 0;
    if (veltrona_getStatusWord(uint8_t(m_device), uint8_t(node), &statusword, 100) != 0) return true;
    return (statusword & 0x08) != 0;
}

void DriveFaultWatch::poll() {
    const int node = m_node.load();
    if (node == 0) return;
    const uint32_t faults = m_faultCount.load(std::memory_order_acquire);
    if (faults != m_armedCount) {
        if (!confirmed(node)) {
            m_armedCount = faults;  // sent before this run
            return;
        }
        disarm();
        emit driveFault(m_faultCode.load(std::memory_order_relaxed), Emcy);
        return;
    }
    // The local statusword counts only when a PDO of this node carried it since the arming: an older value
    // (another working mode's mapping, a fault reset since) says nothing about this run.
    const qint64 age = IDevice::msSincePdo(uint8_t(node), 0x6041, 0);
    if (age < 0 || age > m_since.elapsed()) return;
    uint16_t statusword = 0;
    if (veltrona_getLocalStatusWord(&statusword) != 0 || !(statusword & 0x08)) return;
    if (!confirmed(node)) {
        m_since.start();  // only PDOs that come from now on count
        return;
    }
    uint16_t code = 0;
    const qint64 codeAge = IDevice::msSincePdo(uint8_t(node), 0x603F, 0);
    if (codeAge >= 0) veltrona_getLocalServoErrorCode(&code);
    disarm();
    emit driveFault(code, Statusword);
}
