#pragma once
// The SDO client of one open device (CiA 301 expedited and segmented transfers): one transfer per node at
// a time, answers matched by object, late answers of earlier transfers skipped, and the last abort code
// kept per node for veltrona_getLastSdoAbort.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "canbus/Frame.h"

namespace veltrona {

// What the caller of an upload takes: at most `bytes`. A longer object is refused, or, when `cut`, read no
// further than `bytes` (the transfer is ended there and the call succeeds with the first `bytes`).
struct UploadLimit {
    size_t bytes = 0;
    bool cut = false;
    // What the caller takes from an expedited answer that does not say how many of its four bytes hold
    // data: the low `unsized` ones (its type's width).
    size_t unsized = 4;
};

class SdoClient {
public:
    using Sender = std::function<int(const canbus::Frame&)>;

    // `name` starts the log lines (the bus).
    SdoClient(std::string name, Sender send);

    // Upload: the object's bytes, as far as `limit` takes them. Every answer must hold what its command
    // byte claims and a segmented answer must bring the size it announced. A transfer is bounded by the
    // bytes it may move: every segment but the last must bring at least one byte, so it takes at most
    // bytes + 1 segments, and each exchange gets the time-out once.
    int upload(uint8_t node, uint16_t index, uint8_t sub, std::vector<uint8_t>& data, uint32_t timeoutMs,
               UploadLimit limit);
    // Download: expedited up to 4 bytes, segmented above.
    int download(uint8_t node, uint16_t index, uint8_t sub, const uint8_t* data, size_t size,
                 uint32_t timeoutMs);
    uint32_t lastAbort(uint8_t node) const;

    // A frame of node's SDO server (0x580 + node; receive thread).
    void onAnswer(uint8_t node, const canbus::Frame& frame);
    // Ends the transfers in progress; they and any later one answer VELTRONA_ERR_NOT_INITIALISED.
    void close();

private:
    using Message = std::array<uint8_t, 8>;
    // One frame of the node's server: its data bytes and how many of them the frame held.
    struct Answer {
        Message bytes{};
        uint8_t length = 0;
        uint8_t operator[](size_t i) const { return bytes[i]; }
    };
    struct Channel {
        std::mutex transfer;  // held for a whole transfer: one transfer per node at a time
        std::condition_variable cv;
        // guarded by SdoClient::m_lock:
        bool active = false;
        std::deque<Answer> answers;
        uint32_t lastAbort = 0;
    };
    // One transfer in progress; marks its channel busy for its length.
    class Transfer;
    enum class Wait { Answer, Timeout, Closed };

    int sendRequest(uint8_t node, const uint8_t* request);
    Wait waitAnswer(Channel& ch, std::chrono::steady_clock::time_point deadline, Answer& answer);
    // Sends `request` and waits for the first answer `expected` accepts (others are skipped); an abort
    // from the node ends the transfer.
    int exchange(Transfer& t, const uint8_t* request, const std::function<bool(const Answer&)>& expected,
                 Answer& answer);
    // Sends the initiate request and waits for the answer that names the object.
    int initiate(Transfer& t, const uint8_t* request, Answer& answer);
    // Sends one segment request and waits for its answer, checked: command `segmentAnswer` (upper three
    // bits), the toggle bit and the data bytes it claims.
    int exchangeSegment(Transfer& t, const uint8_t* request, uint8_t segmentAnswer, uint8_t toggle,
                        Answer& answer);
    // VELTRONA_OK when the answer holds `length` bytes, else the transfer fails as a protocol error.
    int holds(const Transfer& t, const Answer& answer, size_t length);
    // The segments of an upload whose initiate answer said `sized` (and `announced`), into `result`.
    int uploadSegments(Transfer& t, UploadLimit limit, bool sized, uint32_t announced,
                       std::vector<uint8_t>& result);
    // Ends an upload that brought all the caller takes before the node's last segment.
    void endEarly(const Transfer& t, size_t bytes);
    // The ends of a transfer that went wrong: logged, the abort code recorded, the node told when the
    // decision was ours.
    int fail(const Transfer& t, Wait w);
    int protocolError(const Transfer& t, uint32_t code, const std::string& what);
    int abortedByNode(const Transfer& t, uint32_t code);
    void recordAbort(uint8_t node, uint32_t code);

    const std::string m_name;
    const Sender m_send;
    std::atomic<bool> m_closing{false};
    mutable std::mutex m_lock;  // guards active, answers and lastAbort of every channel
    std::array<Channel, 128> m_channels;
};

}  // namespace veltrona
