#include "SdoServer.h"

#include <algorithm>
#include <cstring>

#include "canbus/Sdo.h"

namespace simdrive {

using namespace canbus::sdo;

namespace {
// The most a segmented download may carry.
constexpr size_t kMaxDownloadBytes = 1024;

// The initiate answer: the command and the object of the request.
void answerInitiate(uint8_t command, const uint8_t* req, uint8_t resp[8]) {
    resp[0] = command;
    std::memcpy(resp + 1, req + 1, 3);
}
}  // namespace

void SdoServer::makeAbort(uint16_t index, uint8_t sub, uint32_t code, uint8_t resp[8]) {
    abortMessage(index, sub, code, resp);
}

void SdoServer::reset() {
    m_mode = Mode::Idle;
    m_buffer.clear();
}

bool SdoServer::onTick(uint64_t nowUs, uint8_t resp[8]) {
    if (m_mode == Mode::Idle || nowUs - m_lastUs < kTimeoutUs) return false;
    return abortTransfer(m_index, m_sub, kAbortTimeout, resp);
}

bool SdoServer::abortTransfer(uint16_t index, uint8_t sub, uint32_t code, uint8_t resp[8]) {
    makeAbort(index, sub, code, resp);
    reset();
    return true;
}

void SdoServer::begin(Mode mode, uint16_t index, uint8_t sub) {
    m_mode = mode;
    m_index = index;
    m_sub = sub;
    m_toggle = 0;
}

bool SdoServer::segmentFits(Mode mode, const uint8_t* req, uint8_t resp[8]) {
    if (m_mode != mode) {
        abortTransfer(0, 0, kAbortCommand, resp);
        return false;
    }
    if (((req[0] >> 4) & 1) != m_toggle) {
        abortTransfer(m_index, m_sub, kAbortToggle, resp);
        return false;
    }
    return true;
}

bool SdoServer::onRequest(const uint8_t* req, uint8_t dlc, uint64_t nowUs, Handler& h, uint8_t resp[8]) {
    std::memset(resp, 0, 8);
    if (dlc < 8) {
        // CiA 301 requires eight bytes; a short request cannot be answered meaningfully except by an abort.
        return abortTransfer(dlc >= 3 ? objectIndex(req) : 0, dlc >= 4 ? req[3] : 0, kAbortCommand, resp);
    }
    m_lastUs = nowUs;
    switch (req[0] >> 5) {
        case 4:  // abort from the client
            reset();
            return false;
        case 1:
            return initiateDownload(req, h, resp);
        case 0:
            return downloadSegment(req, h, resp);
        case 2:
            return initiateUpload(req, h, resp);
        case 3:
            return uploadSegment(req, resp);
        default:  // block transfers and unknown commands
            return abortTransfer(objectIndex(req), req[3], kAbortCommand, resp);
    }
}

bool SdoServer::initiateDownload(const uint8_t* req, Handler& h, uint8_t resp[8]) {
    reset();
    const uint16_t index = objectIndex(req);
    const uint8_t sub = req[3];
    const bool expedited = req[0] & 0x02;
    const bool sized = req[0] & 0x01;
    if (expedited) {
        size_t n = sized ? 4 - ((req[0] >> 2) & 0x03) : 4;
        if (!sized) {
            // Size not indicated: take as many bytes as the entry holds.
            std::vector<uint8_t> cur;
            if (h.sdoRead(index, sub, cur) == 0 && !cur.empty() && cur.size() < 4) n = cur.size();
        }
        uint32_t code = h.sdoCheckSize(index, sub, n, true);
        if (!code) code = h.sdoWrite(index, sub, req + 4, n);
        if (code) {
            makeAbort(index, sub, code, resp);
            return true;
        }
        answerInitiate(0x60, req, resp);
        return true;
    }
    const size_t total = sized ? le32(req + 4) : 0;
    const uint32_t code = h.sdoCheckSize(index, sub, total, true);
    if (code) {
        makeAbort(index, sub, code, resp);
        return true;
    }
    begin(Mode::Download, index, sub);
    m_total = total;
    m_buffer.clear();
    answerInitiate(0x60, req, resp);
    return true;
}

bool SdoServer::downloadSegment(const uint8_t* req, Handler& h, uint8_t resp[8]) {
    if (!segmentFits(Mode::Download, req, resp)) return true;
    const size_t n = 7 - ((req[0] >> 1) & 0x07);
    const bool last = req[0] & 0x01;
    m_buffer.insert(m_buffer.end(), req + 1, req + 1 + n);
    // More data than the initiate announced.
    if (m_total && m_buffer.size() > m_total)
        return abortTransfer(m_index, m_sub, kAbortLengthMismatch, resp);
    if (m_buffer.size() > kMaxDownloadBytes) return abortTransfer(m_index, m_sub, kAbortTooLong, resp);
    resp[0] = uint8_t(0x20 | (m_toggle << 4));
    m_toggle ^= 1;
    if (last) {
        uint32_t code = 0;
        if (m_total && m_buffer.size() < m_total) code = kAbortLengthMismatch;
        if (!code) code = h.sdoCheckSize(m_index, m_sub, m_buffer.size(), true);
        if (!code) code = h.sdoWrite(m_index, m_sub, m_buffer.data(), m_buffer.size());
        if (code) makeAbort(m_index, m_sub, code, resp);
        reset();
    }
    return true;
}

bool SdoServer::initiateUpload(const uint8_t* req, Handler& h, uint8_t resp[8]) {
    reset();
    const uint16_t index = objectIndex(req);
    const uint8_t sub = req[3];
    std::vector<uint8_t> value;
    const uint32_t code = h.sdoRead(index, sub, value);
    if (code) {
        makeAbort(index, sub, code, resp);
        return true;
    }
    if (!value.empty() && value.size() <= 4) {
        answerInitiate(uint8_t(0x43 | ((4 - value.size()) << 2)), req, resp);
        std::memcpy(resp + 4, value.data(), value.size());
        return true;
    }
    answerInitiate(0x41, req, resp);
    putLe32(uint32_t(value.size()), resp + 4);
    begin(Mode::Upload, index, sub);
    m_offset = 0;
    m_buffer = std::move(value);
    return true;
}

bool SdoServer::uploadSegment(const uint8_t* req, uint8_t resp[8]) {
    if (!segmentFits(Mode::Upload, req, resp)) return true;
    const size_t n = std::min<size_t>(7, m_buffer.size() - m_offset);
    const bool last = m_offset + n >= m_buffer.size();
    resp[0] = uint8_t((m_toggle << 4) | ((7 - n) << 1) | (last ? 1 : 0));
    std::memcpy(resp + 1, m_buffer.data() + m_offset, n);
    m_offset += n;
    m_toggle ^= 1;
    if (last) reset();
    return true;
}

}  // namespace simdrive
