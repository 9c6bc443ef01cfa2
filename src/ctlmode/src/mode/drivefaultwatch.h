#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "device/imsghandle.h"

// Watches the node a mode runs on for a drive fault: an emergency frame (EMCY) with an error code, or a
// statusword with the fault bit (bit 3) that a PDO of the node brought after the watch was armed. Either
// is only a hint: the node's own statusword, read then, decides. A hint that the node answers without the
// fault bit (a warning EMCY, a frame from before the run delivered late) lets the run go on; one that it
// answers with the fault bit is reported with the node's error code (0x603F) read with it; a node that
// does not answer within AnswerBoundMs is reported as not answering.
//
// It is told of EMCY frames on the drive library's receive thread, where it only records them (no signal;
// the codes under m_codesLock, which nothing holds for longer than a copy). A timer on the thread the watch
// lives on (the GUI thread) looks at what was recorded and at the statusword every PollMs while armed; the
// reads of a check run on a reader thread of the watch, so that the GUI thread never waits for the node (and
// the stop button reaches it). The result comes back to the watch's thread, which emits driveFault or
// noAnswer there, once per arming.
class DriveFaultWatch : public QObject, private IMsgHandle {
    Q_OBJECT
public:
    static constexpr int PollMs = 10;
    // One read of a check waits this long for the node's answer; the reads are repeated until the node
    // answers or AnswerBoundMs has passed since the check began.
    static constexpr int ReadTimeoutMs = 100;
    static constexpr int AnswerBoundMs = 400;
    // Two tries of a check begin at least this far apart.
    static constexpr int TryIntervalMs = 20;

    // What hinted at the fault.
    enum Source { Emcy, Statusword };
    Q_ENUM(Source)

    // Registers with IDevice for the EMCY frames; unregisters when destroyed.
    explicit DriveFaultWatch(QObject* parent = nullptr);
    ~DriveFaultWatch() override;
    DriveFaultWatch(const DriveFaultWatch&) = delete;
    DriveFaultWatch& operator=(const DriveFaultWatch&) = delete;

    // From now on a fault of `node` (1..127) on device `device` is reported once; an earlier one is not.
    // Re-arming starts afresh; the result of a check of an earlier arming is dropped.
    void arm(int device, int node);
    void disarm();
    bool isArmed() const { return m_timer.isActive(); }

    // The error code of the last EMCY `node` sent (0 also after an EMCY "no error"), armed or not; 0 before
    // any or for a node outside 1..127. Any thread.
    uint16_t lastEmcyCode(int node) const;

signals:
    // Emitted on the watch's thread: the node's statusword shows the fault. `code` is the node's error
    // code 0x603F read with that statusword; when the node did not answer that read, the code a PDO of the
    // node brought since the arming, else the first EMCY's code since the node last answered without the
    // fault (0 when none).
    void driveFault(quint16 code, DriveFaultWatch::Source source);
    // Emitted on the watch's thread: something hinted at a fault and the node did not answer the
    // statusword read within AnswerBoundMs. `error` is the drive library's result of the last read.
    void noAnswer(DriveFaultWatch::Source source, int error);

private slots:
    void poll();

private:
    enum class Outcome { Clear, Fault, NoAnswer };
    struct Request {
        quint64 generation;
        int device;
        int node;
    };

    // The library's receive thread, with IDevice's handler lock held: records the frame only.
    void handle(const CanFrame& frame) override;
    // Hands a check of the node to the reader thread (watch thread).
    void startCheck(Source source, uint32_t faults);
    // The reader thread: runs the checks it is handed until the watch goes.
    void readerLoop();
    // The reads of one check (reader thread); `code`/`codeRead` only for Fault.
    Outcome check(const Request& r, uint16_t& code, bool& codeRead, int& error);
    // After a failed try that began at `tryStart` (ms of `since`): false when the check's bound has passed
    // or the watch goes; else waits out the rest of TryIntervalMs and returns true (reader thread).
    bool tryAgain(const QElapsedTimer& since, qint64 tryStart);
    // The result of a check, on the watch thread.
    void checkDone(quint64 generation, Outcome outcome, quint16 code, bool codeRead, int error);
    // The code to report when 0x603F could not be read (watch thread).
    uint16_t fallbackCode(int node) const;

    // Watch thread only.
    QTimer m_timer;             // runs while armed
    QElapsedTimer m_clock;      // since construction
    qint64 m_armedAt = 0;       // m_clock at arming
    qint64 m_pdoMark = 0;       // m_clock: a statusword PDO counts when it came after this
    uint32_t m_clearCount = 0;  // m_faultCount up to which the EMCYs are known not to be a fault
    bool m_checking = false;    // a check of this arming is with the reader
    Source m_checkSource = Emcy;
    uint32_t m_checkCount = 0;  // m_faultCount when the check began
    qint64 m_checkMark = 0;     // m_clock when the check began
    quint64 m_generation = 0;   // counts the armings and disarmings
    int m_device = 0;

    std::atomic<int> m_node{0};  // the watched node; 0: none (written on the watch thread)
    // The last EMCY codes of every node (written by the receive thread).
    std::atomic<uint16_t> m_lastCode[128] = {};  // by node
    // The EMCY frames of the watched node with a code other than 0: their count (written under m_codesLock,
    // read without it by the poll) and the codes of the last RingSize of them by their count.
    static constexpr uint32_t RingSize = 64;
    mutable std::mutex m_codesLock;  // guards m_ring and the writes of m_faultCount
    uint16_t m_ring[RingSize] = {};
    std::atomic<uint32_t> m_faultCount{0};

    // The reader thread and what it is handed; m_requestLock guards m_request, m_hasRequest and m_quit.
    std::mutex m_requestLock;
    std::condition_variable m_requestWake;
    Request m_request{0, 0, 0};
    bool m_hasRequest = false;
    bool m_quit = false;
    std::thread m_reader;  // last: started when everything above is in place
};
