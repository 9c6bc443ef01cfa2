/*
 * Runs CiA 301 SDO transfers as a client, one at a time per node. upload and download each build a
 * Transfer, which holds the node's channel for its whole length and sets a deadline from the
 * number of exchanges the transfer may take. Each request goes through exchange, which sends it
 * and waits on the channel's queue; onAnswer fills that queue from the receive thread under
 * m_lock. initiate and exchangeSegment differ only in which answers they take as their own and
 * what they check afterwards. Failures found in waits or answers go through fail, protocolError or
 * abortedByNode, which log them and, except on close, keep an abort code for lastAbort.
 */
#include "SdoClient.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Log.h"
#include "canbus/Sdo.h"
#include "veltrona/veltrona.h"

namespace veltrona {

using namespace canbus::sdo;

namespace {

// The data bytes of a full segment.
constexpr size_t kSegmentBytes = 7;

// The segments a download of `bytes` takes: all full but the last.
size_t segmentsToSend(size_t bytes) {
    // bytes / 7 + 1 is never fewer than the segments download sends. For example, 20 bytes gives 3
    // (7, 7 and 6), and 0 bytes gives 1, the single empty last segment.
    return bytes / kSegmentBytes + 1;
}

// The most segments an upload of at most `bytes` may take: a server may put as few bytes in a segment as it
// likes, but every segment but the last brings at least one (the last may be empty).
size_t segmentsToReceive(size_t bytes) {
    // A limit of 10 bytes allows 11 segments: ten with one byte each and an empty last one.
    return bytes + 1;
}

// Initiate answers that arrive while segments are exchanged are late answers to earlier requests (a
// download's own initiate answer is exactly the bare command specifier).
bool isLateInitiateAnswer(uint8_t command, bool upload) {
    return commandOf(command) == kInitiateUploadAnswer ||
           (upload ? commandOf(command) == kInitiateDownloadAnswer : command == kInitiateDownloadAnswer);
}

}  // namespace

// m_turn is declared after channel, so it locks the channel's transfer mutex before the
// constructor body takes m_lock. It is released only after the destructor body has run, so a
// second transfer on the same node waits for this one to end entirely.
class SdoClient::Transfer {
public:
    // `exchanges`: the most request/answer pairs the transfer may take; with the time-out once for each,
    // they bound the transfer's time.
    Transfer(SdoClient& client, uint8_t node, uint16_t index, uint8_t sub, uint32_t timeoutMs, bool upload,
             size_t exchanges)
        : node(node),
          index(index),
          sub(sub),
          upload(upload),
          what(upload ? "read" : "write"),
          timeout(timeoutMs),
          channel(client.m_channels[node]),
          m_lock(client.m_lock),
          m_turn(channel.transfer) {
        std::lock_guard<std::mutex> g(m_lock);
        // From here on, onAnswer queues this node's frames for the transfer.
        channel.active = true;
        channel.answers.clear();
        // With a 500 ms time-out and 4 exchanges, the whole transfer ends at most 2 s after this
        // line, however many late answers arrive.
        deadline = std::chrono::steady_clock::now() + timeout * static_cast<long>(exchanges);
    }
    ~Transfer() {
        std::lock_guard<std::mutex> g(m_lock);
        // After this, the node's frames are dropped until the next transfer marks the channel
        // active again.
        channel.active = false;
        channel.answers.clear();
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // True for an abort that names this transfer's object (an abort naming another is a late answer).
    bool isOwnAbort(const Answer& a) const { return a[0] == kAbortCommandByte && names(a); }
    // An answer of fewer than four bytes cannot carry index and sub, so it names no object.
    bool names(const Answer& a) const {
        return a.length >= 4 && objectIndex(a.bytes.data()) == index && a[3] == sub;
    }

    const uint8_t node;
    const uint16_t index;
    const uint8_t sub;
    const bool upload;
    const char* const what;
    const std::chrono::milliseconds timeout;
    std::chrono::steady_clock::time_point deadline;  // the end of the transfer's time, whatever happens
    Channel& channel;

private:
    std::mutex& m_lock;
    std::lock_guard<std::mutex> m_turn;
};

SdoClient::SdoClient(std::string name, Sender send) : m_name(std::move(name)), m_send(std::move(send)) {}

void SdoClient::onAnswer(uint8_t node, const canbus::Frame& frame) {
    Answer answer;
    // A DLC above 8 is clamped so the copy stays inside the eight-byte array; length keeps the
    // real count for holds().
    answer.length = std::min<uint8_t>(frame.dlc, 8);
    std::memcpy(answer.bytes.data(), frame.data, answer.length);
    std::lock_guard<std::mutex> g(m_lock);
    Channel& ch = m_channels[node];
    // Frames that arrive outside a transfer are dropped. At most 64 frames wait in the queue, and
    // any further frames are lost, so a chattering node cannot make it grow without bound.
    if (ch.active && ch.answers.size() < 64) {
        ch.answers.push_back(answer);
        ch.cv.notify_one();
    }
}

void SdoClient::close() {
    // m_closing is set before m_lock is taken, and the notify happens under m_lock. So a waiter
    // that found m_closing false is already inside wait_until when it is woken.
    m_closing = true;
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& ch : m_channels) ch.cv.notify_all();
}

uint32_t SdoClient::lastAbort(uint8_t node) const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_channels[node].lastAbort;
}

int SdoClient::sendRequest(uint8_t node, const uint8_t* request) {
    // Requests go to the node's server on 0x600 + node, always as eight data bytes.
    return m_send(canbus::Frame::make(0x600u + node, request, 8));
}

SdoClient::Wait SdoClient::waitAnswer(Channel& ch, std::chrono::steady_clock::time_point deadline,
                                      Answer& answer) {
    std::unique_lock<std::mutex> g(m_lock);
    // wait_until returns false only when the deadline has passed and the predicate is still false.
    if (!ch.cv.wait_until(g, deadline, [&] { return !ch.answers.empty() || m_closing; }))
        return Wait::Timeout;
    // Queued answers are handed out even after close(); Closed is reported only once the queue is
    // empty.
    if (ch.answers.empty()) return Wait::Closed;
    answer = ch.answers.front();
    ch.answers.pop_front();
    return Wait::Answer;
}

int SdoClient::exchange(Transfer& t, const uint8_t* request,
                        const std::function<bool(const Answer&)>& expected, Answer& answer) {
    const int rc = sendRequest(t.node, request);
    if (rc != VELTRONA_OK) return rc;
    // Each exchange gets the full time-out, but never past the transfer's deadline. Skipping
    // unwanted answers does not restart the wait.
    const auto deadline = std::min(std::chrono::steady_clock::now() + t.timeout, t.deadline);
    do {
        const Wait w = waitAnswer(t.channel, deadline, answer);
        if (w != Wait::Answer) return fail(t, w);
    } while (!expected(answer));
    // An accepted abort must hold all eight bytes, because its code sits in bytes 4 to 7.
    if (answer[0] != kAbortCommandByte) return VELTRONA_OK;
    const int held = holds(t, answer, 8);
    return held != VELTRONA_OK ? held : abortedByNode(t, le32(&answer.bytes[4]));
}

int SdoClient::initiate(Transfer& t, const uint8_t* request, Answer& answer) {
    // Anything that does not name the object is a late answer to an earlier transfer.
    return exchange(
        t, request, [&](const Answer& a) { return t.names(a); }, answer);
}

int SdoClient::exchangeSegment(Transfer& t, const uint8_t* request, uint8_t segmentAnswer, uint8_t toggle,
                               Answer& answer) {
    const int rc = exchange(
        t, request,
        [&](const Answer& a) {
            // Segment answers name no object. So every answer that is not an abort and not a late
            // initiate answer is taken, and an abort only when it names this object.
            return a[0] == kAbortCommandByte ? t.isOwnAbort(a) : !isLateInitiateAnswer(a[0], t.upload);
        },
        answer);
    if (rc != VELTRONA_OK) return rc;
    // The command is checked first, then the toggle, then the length. An upload segment answer
    // claims 1 + its data bytes; a download segment answer claims only its command byte.
    if (commandOf(answer[0]) != segmentAnswer) return protocolError(t, kAbortCommand, "unexpected segment");
    if (toggleOf(answer[0]) != toggle) return protocolError(t, kAbortToggle, "toggle bit wrong");
    return holds(t, answer, segmentAnswer == kUploadSegmentAnswer ? 1 + segmentBytes(answer[0]) : 1);
}

int SdoClient::holds(const Transfer& t, const Answer& answer, size_t length) {
    if (answer.length >= length) return VELTRONA_OK;
    return protocolError(t, kAbortCommand,
                         "an answer of " + std::to_string(answer.length) + " bytes, short of the " +
                             std::to_string(length) + " its command byte claims");
}

void SdoClient::recordAbort(uint8_t node, uint32_t code) {
    std::lock_guard<std::mutex> g(m_lock);
    m_channels[node].lastAbort = code;
}

int SdoClient::fail(const Transfer& t, Wait w) {
    // A close ends the transfer without telling the node and without recording a code.
    if (w == Wait::Closed) {
        VLOG(4) << m_name << ": SDO " << t.what << " of " << hexObject(t.index, t.sub) << " on node "
                << int(t.node) << " ended: the device was closed";
        return VELTRONA_ERR_NOT_INITIALISED;
    }
    // On a time-out the node gets an abort, the send's result is ignored, and the code is kept for
    // lastAbort.
    uint8_t abort[8];
    abortMessage(t.index, t.sub, kAbortTimeout, abort);
    sendRequest(t.node, abort);
    recordAbort(t.node, kAbortTimeout);
    VLOG(4) << m_name << ": SDO " << t.what << " of " << hexObject(t.index, t.sub) << " on node "
            << int(t.node) << ": no answer (time-out)";
    return VELTRONA_ERR_TIMEOUT;
}

int SdoClient::abortedByNode(const Transfer& t, uint32_t code) {
    // The node's own code is kept, and no abort is sent back to it.
    recordAbort(t.node, code);
    VLOG(4) << m_name << ": SDO " << t.what << " of " << hexObject(t.index, t.sub) << " on node "
            << int(t.node) << " aborted by the node with " << hex32(code);
    return VELTRONA_ERR_SDO_ABORT;
}

int SdoClient::protocolError(const Transfer& t, uint32_t code, const std::string& what) {
    uint8_t abort[8];
    abortMessage(t.index, t.sub, code, abort);
    sendRequest(t.node, abort);
    recordAbort(t.node, code);
    VLOG(4) << m_name << ": SDO transfer of " << hexObject(t.index, t.sub) << " on node " << int(t.node)
            << " aborted with " << hex32(code) << ": " << what;
    return VELTRONA_ERR_PROTOCOL;
}

void SdoClient::endEarly(const Transfer& t, size_t bytes) {
    // The node is told, so that its server is free again; the call itself succeeded.
    uint8_t abort[8];
    // The abort goes out with kAbortMemory, but lastAbort is left as it was.
    abortMessage(t.index, t.sub, kAbortMemory, abort);
    sendRequest(t.node, abort);
    VLOG(1) << m_name << ": SDO read of " << hexObject(t.index, t.sub) << " on node " << int(t.node)
            << " ended after the " << bytes << " bytes the caller takes";
}

int SdoClient::uploadSegments(Transfer& t, UploadLimit limit, bool sized, uint32_t announced,
                              std::vector<uint8_t>& result) {
    Answer r;
    // The toggle starts at 0 and flips after each segment; exchangeSegment refuses an answer whose
    // toggle differs.
    for (uint8_t toggle = 0;; toggle ^= 1) {
        // With a cut limit of 10 and full segments, two segments bring 14 bytes. The check then
        // trims the result to 10 and aborts the transfer before a third request is sent.
        if (limit.cut && result.size() >= limit.bytes) {
            result.resize(limit.bytes);
            endEarly(t, limit.bytes);
            return VELTRONA_OK;
        }
        const uint8_t seg[8] = {
            segmentCommand(kUploadSegmentRequest, toggle, kSegmentBytes, false), 0, 0, 0, 0, 0, 0, 0};
        const int rc = exchangeSegment(t, seg, kUploadSegmentAnswer, toggle, r);
        if (rc != VELTRONA_OK) return rc;
        const size_t n = segmentBytes(r[0]);
        // A segment without data that is not the last would let the node keep the transfer going for
        // ever; with it refused, no upload takes more than segmentsToReceive segments.
        if (n == 0 && !(r[0] & kLastSegment))
            return protocolError(t, kAbortGeneral,
                                 "a segment without data after " + std::to_string(result.size()) + " bytes");
        result.insert(result.end(), r.bytes.begin() + 1, r.bytes.begin() + 1 + static_cast<long>(n));
        // The announced size is checked before the limit, so a node that overruns its own
        // announcement gets kAbortTooLong, not kAbortMemory.
        if (sized && result.size() > announced)
            return protocolError(
                t, kAbortTooLong,
                "the node sent more than the " + std::to_string(announced) + " bytes it announced");
        // Only reached without cut. With cut, the excess is trimmed at the top of the loop or on
        // the last segment below.
        if (!limit.cut && result.size() > limit.bytes)
            return protocolError(t, kAbortMemory, "the object is longer than accepted");
        if (r[0] & kLastSegment) {
            if (sized && result.size() < announced)
                return protocolError(t, kAbortTooShort,
                                     "the node sent " + std::to_string(result.size()) + " of the " +
                                         std::to_string(announced) + " bytes it announced");
            // Only a cut limit reaches this line with more bytes than it takes: the last segment
            // overshot. The transfer has already ended normally, so no abort is sent.
            if (result.size() > limit.bytes) result.resize(limit.bytes);
            return VELTRONA_OK;
        }
    }
}

int SdoClient::upload(uint8_t node, uint16_t index, uint8_t sub, std::vector<uint8_t>& data,
                      uint32_t timeoutMs, UploadLimit limit) {
    // Checked before the Transfer is built, so a closed client takes no lock.
    if (m_closing) return VELTRONA_ERR_NOT_INITIALISED;
    // A limit of 8 bytes gives 1 + 9 = 10 exchanges: the initiate exchange plus up to 9 segments.
    Transfer t(*this, node, index, sub, timeoutMs, true, 1 + segmentsToReceive(limit.bytes));
    Answer r;
    uint8_t init[8] = {kInitiateUploadRequest, 0, 0, 0, 0, 0, 0, 0};
    putObject(index, sub, init);
    int rc = initiate(t, init, r);
    if (rc != VELTRONA_OK) return rc;
    if (commandOf(r[0]) != kInitiateUploadAnswer) return protocolError(t, kAbortCommand, "unexpected answer");
    std::vector<uint8_t> result;
    if (r[0] & kExpedited) {
        // An expedited answer claims 4 + its data bytes, with the data starting at byte 4.
        rc = holds(t, r, 4 + expeditedBytes(r[0]));
        if (rc != VELTRONA_OK) return rc;
        // Without the size, the node leaves open how many of the four bytes hold data: the caller's.
        const size_t n = (r[0] & kSizeIndicated) ? expeditedBytes(r[0]) : std::min<size_t>(limit.unsized, 4);
        result.assign(r.bytes.begin() + 4, r.bytes.begin() + 4 + static_cast<long>(n));
        // data changes only on success; every failure leaves it as it was.
        data.swap(result);
        return VELTRONA_OK;
    }
    const bool sized = (r[0] & kSizeIndicated) != 0;
    // A sized answer must carry the four-byte size in bytes 4 to 7; an unsized one needs only the
    // command byte, index and sub.
    rc = holds(t, r, sized ? 8 : 4);
    if (rc != VELTRONA_OK) return rc;
    const uint32_t announced = sized ? le32(&r.bytes[4]) : 0;
    // With cut, a larger announced size is accepted, and uploadSegments ends the transfer once the
    // limit is reached.
    if (sized && announced > limit.bytes && !limit.cut)
        return protocolError(t, kAbortMemory,
                             "the object holds " + std::to_string(announced) + " bytes, too many");
    rc = uploadSegments(t, limit, sized, announced, result);
    if (rc != VELTRONA_OK) return rc;
    data.swap(result);
    return VELTRONA_OK;
}

int SdoClient::download(uint8_t node, uint16_t index, uint8_t sub, const uint8_t* data, size_t size,
                        uint32_t timeoutMs) {
    if (m_closing) return VELTRONA_ERR_NOT_INITIALISED;
    // Size 0 is not expedited. It goes as a segmented download announcing 0 bytes, followed by one
    // empty last segment.
    const bool expedited = size >= 1 && size <= 4;
    Transfer t(*this, node, index, sub, timeoutMs, false, 1 + (expedited ? 0 : segmentsToSend(size)));
    Answer r;
    uint8_t init[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    putObject(index, sub, init);
    if (expedited) {
        init[0] = expeditedCommand(kInitiateDownloadRequest, size);
        std::memcpy(init + 4, data, size);
    } else {
        init[0] = kInitiateDownloadRequest | kSizeIndicated;
        putLe32(static_cast<uint32_t>(size), init + 4);
    }
    int rc = initiate(t, init, r);
    if (rc != VELTRONA_OK) return rc;
    // The answer must be exactly the bare command byte; any other byte ends the transfer as a
    // protocol error.
    if (r[0] != kInitiateDownloadAnswer) return protocolError(t, kAbortCommand, "unexpected answer");
    if (expedited) return VELTRONA_OK;
    size_t offset = 0;
    // For 20 bytes, the segments carry 7, 7 and 6 bytes with toggles 0, 1 and 0, and only the
    // third is marked last.
    for (uint8_t toggle = 0;; toggle ^= 1) {
        const size_t len = std::min<size_t>(kSegmentBytes, size - offset);
        const bool last = offset + len == size;
        uint8_t seg[8] = {segmentCommand(kDownloadSegmentRequest, toggle, len, last), 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(seg + 1, data + offset, len);
        rc = exchangeSegment(t, seg, kDownloadSegmentAnswer, toggle, r);
        if (rc != VELTRONA_OK) return rc;
        offset += len;
        if (last) return VELTRONA_OK;
    }
}

}  // namespace veltrona
