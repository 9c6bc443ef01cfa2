#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Reads the statusword (0x6041) of a node over SDO on a thread of its own, one read at a time, and hands
// the answer back on the thread the reader lives on (the GUI thread), which never waits for the bus.
//
// Threads: request, pending and the signal on the reader's own thread; the read on the reader's worker.
class StatusWordReader : public QObject {
    Q_OBJECT
public:
    explicit StatusWordReader(QObject* parent = nullptr);
    // Waits for the read in progress (at most its SDO time-out), then ends the worker.
    ~StatusWordReader() override;
    StatusWordReader(const StatusWordReader&) = delete;
    StatusWordReader& operator=(const StatusWordReader&) = delete;

    // SDO time-out of one read, in ms.
    static constexpr uint32_t TimeoutMs = 100;

    // Asks for one read of the node's statusword; false (nothing asked) while the previous answer has not
    // been handed back yet.
    bool request(uint8_t deviceIndex, uint8_t node);
    bool pending() const { return m_pending; }

signals:
    // One read's answer; ok false when the node did not answer (word 0 then).
    void answered(int node, bool ok, quint16 word);

private:
    struct Request {
        uint8_t deviceIndex = 0;
        uint8_t node = 0;
    };
    void run();

    bool m_pending = false;  // reader's thread only
    std::mutex m_lock;       // guards m_request, m_hasRequest, m_stop
    std::condition_variable m_wake;
    Request m_request;
    bool m_hasRequest = false;
    bool m_stop = false;
    std::thread m_worker;
};
