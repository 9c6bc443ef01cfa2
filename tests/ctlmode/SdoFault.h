#pragma once
// Fails a drive's SDO answers from a chosen moment on, through the simulated drive's abort hook: once the
// master has written the trigger object `nth` times (with `value`, or any value when it is negative), the
// next `count` accesses to the fault object are answered with an abort (count 0: every later access).
// The bus tap runs before the frame reaches the drive, so the fault begins exactly after the trigger.

#include <atomic>
#include <memory>
#include <mutex>

#include "canbus/SimBus.h"
#include "simdrive/SimDrive.h"

class SdoFault {
public:
    SdoFault(std::shared_ptr<canbus::SimBus> bus, simdrive::SimDrive& drive, uint16_t triggerIndex,
             int64_t triggerValue, int nth, uint16_t faultIndex, int count)
        : m_bus(std::move(bus)),
          m_drive(drive),
          m_triggerIndex(triggerIndex),
          m_triggerValue(triggerValue),
          m_nth(nth),
          m_faultIndex(faultIndex),
          m_remaining(count),
          m_forever(count == 0) {
        m_tap = m_bus->addTap([this](const std::string&, const canbus::Frame& f) { onFrame(f); });
    }
    ~SdoFault() {
        m_bus->removeTap(m_tap);
        m_drive.clearAbort(m_faultIndex, 0xFF);
    }

    bool fired() const { return m_fired.load(); }

private:
    void onFrame(const canbus::Frame& f) {
        std::lock_guard<std::mutex> lock(m_lock);
        const uint8_t node = m_drive.nodeId();
        if (f.dlc < 4) return;
        const uint16_t index = uint16_t(f.data[1] | f.data[2] << 8);
        if (f.id == 0x600u + node) {
            if (m_armed && index == m_faultIndex && (m_forever || m_remaining > 0)) {
                m_drive.injectAbort(m_faultIndex, 0xFF, 0x08000000);
                m_fired = true;
                if (!m_forever) --m_remaining;
                m_clearOnAnswer = !m_forever && m_remaining == 0;
                return;
            }
            const bool write = (f.data[0] & 0xE0) == 0x20;
            if (!m_armed && write && index == m_triggerIndex) {
                const int64_t v =
                    int64_t(f.data[4] | f.data[5] << 8 | f.data[6] << 16 | uint32_t(f.data[7]) << 24);
                if (m_triggerValue < 0 || (v & 0xFFFF) == m_triggerValue) m_armed = ++m_seen >= m_nth;
            }
        } else if (f.id == 0x580u + node && m_clearOnAnswer && f.data[0] == 0x80 && index == m_faultIndex) {
            m_drive.clearAbort(m_faultIndex, 0xFF);
            m_clearOnAnswer = false;
        }
    }

    std::shared_ptr<canbus::SimBus> m_bus;
    simdrive::SimDrive& m_drive;
    const uint16_t m_triggerIndex;
    const int64_t m_triggerValue;
    const int m_nth;
    const uint16_t m_faultIndex;
    std::mutex m_lock;  // guards the fields below (the tap runs on the bus's dispatcher thread)
    int m_remaining;
    const bool m_forever;
    int m_seen = 0;
    bool m_armed = false;
    bool m_clearOnAnswer = false;
    std::atomic<bool> m_fired{false};
    canbus::SimBus::PortId m_tap = 0;
};
