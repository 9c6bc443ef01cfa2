#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>

#include "device/imsghandle.h"

// Watches the node a mode runs on for a drive fault: an emergency frame (EMCY) with an error code, or a
// statusword with the fault bit (bit 3) that a PDO of the node brought after the watch was armed. It is
// told of EMCY frames on the drive library's receive thread, where it only records them (atomics, no
// signal, no lock of its own); a timer on the thread the watch lives on (the GUI thread) looks at what was
// recorded and at the statusword every PollMs while armed and emits driveFault there, once per arming.
class DriveFaultWatch : public QObject, private IMsgHandle {
    Q_OBJECT
public:
    static constexpr int PollMs = 10;

    // Where the fault was seen.
    enum Source { Emcy, Statusword };
    Q_ENUM(Source)

    // Registers with IDevice for the EMCY frames; unregisters when destroyed.
    explicit DriveFaultWatch(QObject* parent = nullptr);
    ~DriveFaultWatch() override;
    DriveFaultWatch(const DriveFaultWatch&) = delete;
    DriveFaultWatch& operator=(const DriveFaultWatch&) = delete;

    // From now on a fault of `node` (1..127) on device `device` is reported once; an earlier one is not.
    // Re-arming starts afresh.
    void arm(int device, int node);
    void disarm();
    bool isArmed() const { return m_timer.isActive(); }

    // The error code of the last EMCY `node` sent (0 also after an EMCY "no error"), armed or not; 0 before
    // any or for a node outside 1..127. Any thread.
    uint16_t lastEmcyCode(int node) const;

signals:
    // Emitted on the watch's thread; the error code is 0 when the drive did not tell one.
    void driveFault(quint16 code, DriveFaultWatch::Source source);

private slots:
    void poll();

private:
    // Whether the node's own statusword, read now, agrees that it is in fault. The library delivers frames
    // to its callbacks on a thread of their own, so an EMCY or a PDO that the node sent before the arming
    // (a fault reset between two runs) may reach the watch after it; a node that answers without the fault
    // bit has no fault to end the run on. A node that does not answer counts as in fault.
    bool confirmed(int node) const;
    // The library's receive thread, with IDevice's handler lock held: records the frame only.
    void handle(const CanFrame& frame) override;

    QTimer m_timer;              // runs while armed
    QElapsedTimer m_since;       // since arming
    uint32_t m_armedCount = 0;   // m_faultCount at arming (watch thread)
    std::atomic<int> m_node{0};  // the watched node; 0: none
    int m_device = 0;            // its device index (watch thread)
    // Written by the receive thread: the code first, then the count (release), so a reader that sees a new
    // count sees its code. The last codes are kept for every node.
    std::atomic<uint16_t> m_lastCode[128] = {};  // by node
    std::atomic<uint16_t> m_faultCode{0};
    std::atomic<uint32_t> m_faultCount{0};  // EMCY frames of the watched node with a code other than 0
};
