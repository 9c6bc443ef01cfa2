#pragma once

#include <QList>
#include <mutex>

#include "device/canframe.h"

// A queue of logged frames, safe from any thread, holding at most `capacity` frames: an append to a
// full queue drops the oldest frame.
class CanFrameQueue {
public:
    explicit CanFrameQueue(int capacity) : m_capacity(capacity) {}

    void append(const CanFrame& frame);
    // Hands the whole queue to `out` (replacing its content) and leaves the queue empty.
    void takeAll(QList<CanFrame>& out);
    int size() const;
    // Frames dropped because the queue was full, since construction.
    quint64 dropped() const;

private:
    const int m_capacity;
    mutable std::mutex m_mutex;  // guards m_frames, m_dropped
    QList<CanFrame> m_frames;
    quint64 m_dropped = 0;
};
