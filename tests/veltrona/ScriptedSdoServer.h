#pragma once
// A scripted SDO server for corner cases the simulated drive cannot produce (its texts are short, it never
// breaks the protocol and it sizes every expedited answer exactly). It turns one request frame into the
// frames it answers with, so a test can put it on the simulated bus or behind a serial line.
//
// Uploads get a long text, segmented with its size indicated (none for an upload without end) in full
// segments or in as few bytes a segment as scripted, or a scripted expedited answer; segmented downloads
// are kept. Like a CiA 301 server it checks the toggle bit of every segment request and aborts with
// 0x05030000 when it does not alternate. The script can break the protocol on purpose: a wrong toggle, a
// size announced wrongly, a segment cut short, an upload that never ends, segments without data, an answer
// held back until later requests came.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "canbus/Frame.h"
#include "canbus/Sdo.h"

namespace vt {

class ScriptedSdoServer {
public:
    enum class Segments {
        Text,     // the text, then the last segment
        Endless,  // the text over and over, never a last segment
        Empty,    // no data and never a last segment
    };

    ScriptedSdoServer(uint8_t node, std::string text) : m_node(node), m_text(std::move(text)) {}

    // The frames that answer one frame on the bus (none: silence).
    std::vector<canbus::Frame> answer(const canbus::Frame& f) {
        using namespace canbus::sdo;
        std::vector<canbus::Frame> out;
        if (f.id != 0x600u + m_node || f.dlc != 8) return out;
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(f);
        if (m_held.dlc && f.data[0] != kAbortCommandByte && --m_heldFor == 0) {
            out.push_back(m_held);
            m_held = canbus::Frame();
        }
        canbus::Frame a = respond(f);
        if (a.dlc == 0) return out;
        const uint32_t object = objectOf(f);
        if (commandOf(f.data[0]) != kUploadSegmentRequest && f.data[0] != kAbortCommandByte &&
            m_late.count(object)) {
            m_held = a;
            m_heldFor = m_late[object];
            m_late.erase(object);
            return out;
        }
        out.push_back(a);
        return out;
    }

    // Script.
    void breakToggleAfter(int segments) { set(m_breakAfter, segments); }
    void setSegments(Segments s) { set(m_segments, s); }
    // What uploads get, and how many bytes (1..7) each of its segments carries.
    void setText(std::string text, size_t perSegment = 7) {
        set(m_text, std::move(text));
        set(m_perSegment, perSegment);
    }
    // The size the initiate answer announces, in place of the text's.
    void announce(uint32_t size) {
        set(m_announced, size);
        set(m_announce, true);
    }
    // Upload segment `segment` (0 first) is sent with only `dlc` bytes.
    void cutSegment(int segment, uint8_t dlc) {
        set(m_cutSegment, segment);
        set(m_cutDlc, dlc);
    }
    // Uploads of this object get this answer: the command byte, the object, then `tail` (dlc 4 + its size).
    void answerWith(uint16_t index, uint8_t sub, uint8_t command, std::vector<uint8_t> tail) {
        uint8_t d[8] = {command, 0, 0, 0, 0, 0, 0, 0};
        canbus::sdo::putObject(index, sub, d);
        std::copy(tail.begin(), tail.end(), d + 4);
        std::lock_guard<std::mutex> g(m_lock);
        m_answers[uint32_t(index) << 8 | sub] =
            canbus::Frame::make(0x580u + m_node, d, static_cast<uint8_t>(4 + tail.size()));
    }
    // The answer to the next request for this object is held back and sent just before the answer to the
    // `requests`-th request after it.
    void answerLate(uint16_t index, uint8_t sub, int requests) {
        std::lock_guard<std::mutex> g(m_lock);
        m_late[uint32_t(index) << 8 | sub] = requests;
    }

    // What happened.
    std::string written() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_written;
    }
    int segmentRequests() {
        std::lock_guard<std::mutex> g(m_lock);
        return static_cast<int>(
            std::count_if(m_requests.begin(), m_requests.end(), [](const canbus::Frame& f) {
                return canbus::sdo::commandOf(f.data[0]) == canbus::sdo::kUploadSegmentRequest;
            }));
    }
    // The codes of the aborts the client sent.
    std::vector<uint32_t> abortsReceived() {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<uint32_t> codes;
        for (const auto& f : m_requests)
            if (f.data[0] == canbus::sdo::kAbortCommandByte) codes.push_back(canbus::sdo::le32(f.data + 4));
        return codes;
    }

    // Segments answered before the server gives up (a client that never stops is then met with silence).
    static constexpr int kMaxSegments = 20000;

private:
    template <typename V, typename W>
    void set(V& field, W value) {
        std::lock_guard<std::mutex> g(m_lock);
        field = value;
    }
    static uint32_t objectOf(const canbus::Frame& f) {
        return uint32_t(canbus::sdo::objectIndex(f.data)) << 8 | f.data[3];
    }
    canbus::Frame reply(const uint8_t (&d)[8], uint8_t dlc = 8) const {
        return canbus::Frame::make(0x580u + m_node, d, dlc);
    }
    canbus::Frame abort(uint32_t code) {
        uint8_t d[8];
        canbus::sdo::abortMessage(m_index, m_sub, code, d);
        m_toggle = -1;
        return reply(d);
    }
    // A segment request's toggle checked against the one expected; false: the transfer is aborted.
    bool toggleFits(uint8_t command) {
        if (m_toggle < 0 || canbus::sdo::toggleOf(command) != m_toggle) return false;
        m_toggle ^= 1;
        return true;
    }

    canbus::Frame respond(const canbus::Frame& f) {
        using namespace canbus::sdo;
        const uint8_t cmd = f.data[0];
        if (cmd == kAbortCommandByte) {
            m_toggle = -1;
            return canbus::Frame();
        }
        if (commandOf(cmd) == kInitiateUploadRequest || commandOf(cmd) == kInitiateDownloadRequest) {
            m_index = objectIndex(f.data);
            m_sub = f.data[3];
            m_toggle = 0;
            m_offset = 0;
            m_sent = 0;
        }
        if (cmd == kInitiateUploadRequest && m_answers.count(objectOf(f))) {
            m_toggle = -1;
            return m_answers[objectOf(f)];
        }
        if (cmd == kInitiateUploadRequest) {
            // An upload without end comes without size.
            const bool sized = m_announce || m_segments == Segments::Text;
            const uint32_t n = m_announce ? m_announced : static_cast<uint32_t>(m_text.size());
            uint8_t d[8] = {kInitiateUploadAnswer, f.data[1], f.data[2], f.data[3], 0, 0, 0, 0};
            if (sized) {
                d[0] |= kSizeIndicated;
                putLe32(n, d + 4);
            }
            return reply(d);
        }
        if (commandOf(cmd) == kUploadSegmentRequest) {
            if (m_sent >= kMaxSegments) return canbus::Frame();
            uint8_t toggle = toggleOf(cmd);
            if (!toggleFits(cmd)) return abort(kAbortToggle);
            if (m_breakAfter >= 0 && m_sent >= m_breakAfter) toggle ^= 1;
            size_t len = 0;
            bool last = false;
            uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            if (m_segments == Segments::Text) {
                len = std::min<size_t>(m_perSegment, m_text.size() - m_offset);
                last = m_offset + len == m_text.size();
                std::memcpy(d + 1, m_text.data() + m_offset, len);
            } else if (m_segments == Segments::Endless) {
                len = 7;
                for (size_t i = 0; i < len; ++i)
                    d[1 + i] = static_cast<uint8_t>(m_text[(m_offset + i) % m_text.size()]);
            }
            m_offset += len;
            d[0] = segmentCommand(kUploadSegmentAnswer, toggle, len, last);
            const uint8_t dlc = m_sent == m_cutSegment ? m_cutDlc : 8;
            ++m_sent;
            return reply(d, dlc);
        }
        if (cmd == (kInitiateDownloadRequest | kSizeIndicated)) {
            m_written.clear();
            const uint8_t d[8] = {kInitiateDownloadAnswer, f.data[1], f.data[2], f.data[3], 0, 0, 0, 0};
            return reply(d);
        }
        if (commandOf(cmd) == kDownloadSegmentRequest) {
            if (!toggleFits(cmd)) return abort(kAbortToggle);
            m_written.append(reinterpret_cast<const char*>(f.data + 1), segmentBytes(cmd));
            const uint8_t d[8] = {uint8_t(kDownloadSegmentAnswer | (cmd & kToggleBit)), 0, 0, 0, 0, 0, 0, 0};
            return reply(d);
        }
        return canbus::Frame();
    }

    const uint8_t m_node;
    std::mutex m_lock;  // guards everything below
    std::string m_text;
    size_t m_perSegment = 7;
    std::string m_written;
    std::vector<canbus::Frame> m_requests;
    uint16_t m_index = 0;  // the transfer in progress
    uint8_t m_sub = 0;
    int m_toggle = -1;  // the toggle the next segment request must carry; -1: no segmented transfer
    size_t m_offset = 0;
    int m_sent = 0;  // upload segments answered in this transfer
    int m_breakAfter = -1;
    Segments m_segments = Segments::Text;
    bool m_announce = false;
    uint32_t m_announced = 0;
    int m_cutSegment = -1;
    uint8_t m_cutDlc = 8;
    std::map<uint32_t, canbus::Frame> m_answers;
    std::map<uint32_t, int> m_late;
    canbus::Frame m_held;  // dlc 0: none
    int m_heldFor = 0;
};

}  // namespace vt
