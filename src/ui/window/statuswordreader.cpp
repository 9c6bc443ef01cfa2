#include "ui/window/statuswordreader.h"

#include "veltrona/veltrona.h"

StatusWordReader::StatusWordReader(QObject* parent) : QObject(parent) {
    m_worker = std::thread([this] { run(); });
}

StatusWordReader::~StatusWordReader() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
    // An answer posted but not yet handed back goes with this object's posted events.
}

bool StatusWordReader::request(uint8_t deviceIndex, uint8_t node) {
    if (m_pending) return false;
    m_pending = true;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_request = Request{deviceIndex, node};
        m_hasRequest = true;
    }
    m_wake.notify_one();
    return true;
}

void StatusWordReader::run() {
    for (;;) {
        Request r;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_hasRequest || m_stop; });
            if (m_stop) return;
            r = m_request;
            m_hasRequest = false;
        }
        uint16_t word = 0;
        const bool ok = veltrona_getStatusWord(r.deviceIndex, r.node, &word, TimeoutMs) == VELTRONA_OK;
        if (!ok) word = 0;
        const int node = r.node;
        // Handed back on the reader's thread; no lock held here.
        QMetaObject::invokeMethod(
            this,
            [this, node, ok, word] {
                m_pending = false;
                emit answered(node, ok, word);
            },
            Qt::QueuedConnection);
    }
}
