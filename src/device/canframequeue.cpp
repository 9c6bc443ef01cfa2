#include "device/canframequeue.h"

#include <QMutexLocker>

void CanFrameQueue::append(const CanFrame& frame) {
    QMutexLocker lock(&m_mutex);
    m_frames.append(frame);
    if (m_frames.size() > m_capacity) {
        m_frames.removeFirst();
        ++m_dropped;
    }
}

void CanFrameQueue::takeAll(QList<CanFrame>& out) {
    QList<CanFrame> taken;
    {
        QMutexLocker lock(&m_mutex);
        taken.swap(m_frames);
    }
    out.swap(taken);
}

int CanFrameQueue::size() const {
    QMutexLocker lock(&m_mutex);
    return m_frames.size();
}

quint64 CanFrameQueue::dropped() const {
    QMutexLocker lock(&m_mutex);
    return m_dropped;
}
