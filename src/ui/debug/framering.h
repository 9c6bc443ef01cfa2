#pragma once

#include <QtGlobal>
#include <utility>
#include <vector>

#include "device/canframe.h"

// One row of a frame table: the frame and the running number it was given.
struct LoggedFrame {
    CanFrame frame;
    int number = 0;
};

// The rows of a frame table in a ring of fixed capacity: appending at the back and dropping any number of
// rows from the front cost the same however many rows are held. Slots are allocated as the ring first
// fills and reused after that. GUI thread only (the tables are).
class FrameRing {
public:
    explicit FrameRing(int capacity) : m_capacity(qMax(1, capacity)) {}

    int capacity() const { return m_capacity; }
    int size() const { return m_size; }
    bool isFull() const { return m_size == m_capacity; }

    // Row 0 is the oldest. row must be below size().
    const LoggedFrame& at(int row) const { return m_slots[slot(row)]; }

    // Appends one row; the ring must not be full (drop first).
    void append(LoggedFrame&& row) {
        Q_ASSERT(m_size < m_capacity);
        const int s = slot(m_size);
        if (s == int(m_slots.size()))
            m_slots.push_back(std::move(row));
        else
            m_slots[std::size_t(s)] = std::move(row);
        ++m_size;
        ++m_operations;
    }

    // Forgets the n oldest rows in one step; their slots are overwritten by later appends.
    void dropFront(int n) {
        n = qBound(0, n, m_size);
        if (n == 0) return;
        m_first = (m_first + n) % m_capacity;
        m_size -= n;
        ++m_operations;
    }

    void clear() {
        m_slots.clear();  // keeps the allocation for the next rows
        m_first = 0;
        m_size = 0;
        ++m_operations;
    }

    // Rows written plus drop and clear steps since construction: what the ring's work is measured in.
    quint64 operations() const { return m_operations; }

private:
    int slot(int row) const { return (m_first + row) % m_capacity; }

    // While the ring has not wrapped yet, the held rows are the slots [m_first, m_slots.size()), so the
    // next row's slot is one past the end and is pushed; after that every slot exists and is reused.
    std::vector<LoggedFrame> m_slots;
    int m_capacity;
    int m_first = 0;
    int m_size = 0;
    quint64 m_operations = 0;
};
