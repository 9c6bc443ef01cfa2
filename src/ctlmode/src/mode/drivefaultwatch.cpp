#include "ctlmode/src/mode/drivefaultwatch.h"

#include "device/idevice.h"
#include "manager/applog.h"
#include "veltrona/veltrona.h"

DriveFaultWatch::DriveFaultWatch(QObject* parent) : QObject(parent) {
    m_clock.start();
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &DriveFaultWatch::poll);
    m_reader = std::thread([this] { readerLoop(); });
    IDevice::setEmcyHandler(this);
}

DriveFaultWatch::~DriveFaultWatch() {
    IDevice::removeEmcyHandler(this);
    {
        std::lock_guard<std::mutex> lock(m_requestLock);
        m_quit = true;
    }
    m_requestWake.notify_all();
    // A check under way ends after its read in progress; its result, posted to this object, is dropped
    // with the object.
    m_reader.join();
}

void DriveFaultWatch::arm(int device, int node) {
    ++m_generation;
    m_device = device;
    m_node.store(node > 0 && node <= 127 ? node : 0);
    m_clearCount = m_faultCount.load(std::memory_order_acquire);
    m_checking = false;
    m_armedAt = m_clock.elapsed();
    m_pdoMark = m_armedAt;
    m_timer.start();
}

void DriveFaultWatch::disarm() {
    ++m_generation;
    m_checking = false;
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
    std::lock_guard<std::mutex> lock(m_codesLock);
    const uint32_t n = m_faultCount.load(std::memory_order_relaxed);
    m_ring[n % RingSize] = code;
    m_faultCount.store(n + 1, std::memory_order_release);
}

void DriveFaultWatch::poll() {
    const int node = m_node.load();
    if (node == 0 || m_checking) return;
    const uint32_t faults = m_faultCount.load(std::memory_order_acquire);
    if (faults != m_clearCount) {
        startCheck(Emcy, faults);
        return;
    }
    // The local statusword counts only when a PDO of this node carried it since the arming (and since the
    // node last answered without the fault): an older value (another working mode's mapping, a fault
    // reset since) says nothing about this run.
    const qint64 age = IDevice::msSincePdo(uint8_t(node), 0x6041, 0);
    if (age < 0 || age > m_clock.elapsed() - m_pdoMark) return;
    uint16_t statusword = 0;
    if (veltrona_getLocalStatusWord(&statusword) != 0 || !(statusword & 0x08)) return;
    startCheck(Statusword, faults);
}

void DriveFaultWatch::startCheck(Source source, uint32_t faults) {
    m_checking = true;
    m_checkSource = source;
    m_checkCount = faults;
    m_checkMark = m_clock.elapsed();
    {
        std::lock_guard<std::mutex> lock(m_requestLock);
        m_request = Request{m_generation, m_device, m_node.load()};
        m_hasRequest = true;
    }
    m_requestWake.notify_all();
}

void DriveFaultWatch::readerLoop() {
    for (;;) {
        Request r{0, 0, 0};
        {
            std::unique_lock<std::mutex> lock(m_requestLock);
            m_requestWake.wait(lock, [this] { return m_quit || m_hasRequest; });
            if (m_quit) return;
            r = m_request;
            m_hasRequest = false;
        }
        uint16_t code = 0;
        bool codeRead = false;
        int error = 0;
        const Outcome outcome = check(r, code, codeRead, error);
        QMetaObject::invokeMethod(
            this,
            [this, r, outcome, code, codeRead, error] {
                checkDone(r.generation, outcome, code, codeRead, error);
            },
            Qt::QueuedConnection);
    }
}

bool DriveFaultWatch::tryAgain(const QElapsedTimer& since, qint64 tryStart) {
    if (since.elapsed() >= AnswerBoundMs) return false;
    // A read that failed at once (an abort, an answer that did not fit) is not repeated at once.
    const qint64 rest = TryIntervalMs - (since.elapsed() - tryStart);
    std::unique_lock<std::mutex> lock(m_requestLock);
    if (rest > 0) m_requestWake.wait_for(lock, std::chrono::milliseconds(rest), [this] { return m_quit; });
    return !m_quit;
}

DriveFaultWatch::Outcome DriveFaultWatch::check(const Request& r, uint16_t& code, bool& codeRead,
                                                int& error) {
    QElapsedTimer since;
    since.start();
    // A busy bus (a flood of warning EMCYs) may hold an answer back past one read's time-out: read again
    // until the bound, so that only a node that stays silent is told as not answering.
    uint16_t statusword = 0;
    for (;;) {
        const qint64 tryStart = since.elapsed();
        error = veltrona_getStatusWord(uint8_t(r.device), uint8_t(r.node), &statusword, ReadTimeoutMs);
        if (error == 0) break;
        if (!tryAgain(since, tryStart)) return Outcome::NoAnswer;
    }
    if (!(statusword & 0x08)) return Outcome::Clear;
    // The node's own record of the fault: EMCYs after it (a follow-on, warnings) do not change it.
    for (;;) {
        const qint64 tryStart = since.elapsed();
        const int codeError = veltrona_readDirectory(uint8_t(r.device), uint8_t(r.node), 0x603F, 0,
                                                     VELTRONA_UNSIGNED16, &code, ReadTimeoutMs);
        codeRead = codeError == 0;
        if (codeRead || codeError == VELTRONA_ERR_SDO_ABORT || !tryAgain(since, tryStart)) break;
    }
    return Outcome::Fault;
}

void DriveFaultWatch::checkDone(quint64 generation, Outcome outcome, quint16 code, bool codeRead, int error) {
    if (generation != m_generation) return;  // of an earlier arming
    m_checking = false;
    const int node = m_node.load();
    switch (outcome) {
        case Outcome::Clear:
            // What came before the check began was no fault; what came since is looked at anew.
            m_clearCount = m_checkCount;
            m_pdoMark = m_checkMark;
            return;
        case Outcome::Fault:
            if (!codeRead) {
                code = fallbackCode(node);
                APP_LOG(3) << "node " << node << ": error code 0x603F not read; told 0x" << std::hex << code
                           << std::dec << " from what the node sent";
            }
            disarm();
            emit driveFault(code, m_checkSource);
            return;
        case Outcome::NoAnswer:
            disarm();
            emit noAnswer(m_checkSource, error);
            return;
    }
}

uint16_t DriveFaultWatch::fallbackCode(int node) const {
    uint16_t code = 0;
    const qint64 age = IDevice::msSincePdo(uint8_t(node), 0x603F, 0);
    if (age >= 0 && age <= m_clock.elapsed() - m_armedAt && veltrona_getLocalServoErrorCode(&code) == 0 &&
        code != 0)
        return code;
    // The first EMCY since the node last answered without the fault, while the ring still holds it.
    const uint32_t first = m_clearCount;
    std::lock_guard<std::mutex> lock(m_codesLock);
    const uint32_t count = m_faultCount.load(std::memory_order_relaxed);
    return count != first && count - first <= RingSize ? m_ring[first % RingSize] : 0;
}
