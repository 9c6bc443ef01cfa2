#include "device/canframequeue.h"

#include <mutex>

void CanFrameQueue::append(const CanFrame& frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.append(frame);
    if (m_frames.size() > m_capacity) {
        m_frames.removeFirst();
        ++m_dropped;
    }
}

void CanFrameQueue::takeAll(QList<CanFrame>& out) {
    QList<CanFrame> taken;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        taken.swap(m_frames);
    }
    out.swap(taken);
}

int CanFrameQueue::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}

quint64 CanFrameQueue::dropped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}
