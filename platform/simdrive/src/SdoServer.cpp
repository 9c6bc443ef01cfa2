#include "SdoServer.h"

#include <algorithm>
#include <cstring>

namespace simdrive {

namespace {
constexpr uint32_t kAbortToggle = 0x05030000;
constexpr uint32_t kAbortTimeout = 0x05040000;
constexpr uint32_t kAbortCommand = 0x05040001;
constexpr uint32_t kAbortTooLong = 0x06070012;
constexpr uint32_t kAbortTooShort = 0x06070013;
constexpr uint32_t kAbortLengthMismatch = 0x06070010;
}  // namespace

void SdoServer::makeAbort(uint16_t index, uint8_t sub, uint32_t code, uint8_t resp[8]) {
    resp[0] = 0x80;
    resp[1] = uint8_t(index);
    resp[2] = uint8_t(index >> 8);
    resp[3] = sub;
    for (int i = 0; i < 4; ++i) resp[4 + i] = uint8_t(code >> (8 * i));
}

void SdoServer::reset() {
    m_mode = Mode::Idle;
    m_buffer.clear();
}

bool SdoServer::onTick(uint64_t nowUs, uint8_t resp[8]) {
    if (m_mode == Mode::Idle || nowUs - m_lastUs < kTimeoutUs) return false;
    makeAbort(m_index, m_sub, kAbortTimeout, resp);
    reset();
    return true;
}

bool SdoServer::onRequest(const uint8_t* req, uint8_t dlc, uint64_t nowUs, Handler& h, uint8_t resp[8]) {
    std::memset(resp, 0, 8);
    if (dlc < 8) {
        // CiA 301 requires eight bytes; a short request cannot be answered meaningfully except by an abort.
        uint16_t index = dlc >= 3 ? uint16_t(req[1] | (req[2] << 8)) : 0;
        makeAbort(index, dlc >= 4 ? req[3] : 0, kAbortCommand, resp);
        reset();
        return true;
    }
    const uint8_t ccs = req[0] >> 5;
    const uint16_t index = uint16_t(req[1] | (req[2] << 8));
    const uint8_t sub = req[3];
    m_lastUs = nowUs;

    switch (ccs) {
        case 4:  // abort from the client
            reset();
            return false;

        case 1: {  // initiate download
            reset();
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
                resp[0] = 0x60;
                std::memcpy(resp + 1, req + 1, 3);
                return true;
            }
            size_t total =
                sized ? size_t(req[4] | (req[5] << 8) | (req[6] << 16) | (uint32_t(req[7]) << 24)) : 0;
            uint32_t code = h.sdoCheckSize(index, sub, total, true);
            if (code) {
                makeAbort(index, sub, code, resp);
                return true;
            }
            m_mode = Mode::Download;
            m_index = index;
            m_sub = sub;
            m_toggle = 0;
            m_total = total;
            m_buffer.clear();
            resp[0] = 0x60;
            std::memcpy(resp + 1, req + 1, 3);
            return true;
        }

        case 0: {  // download segment
            if (m_mode != Mode::Download) {
                makeAbort(0, 0, kAbortCommand, resp);
                reset();
                return true;
            }
            const uint8_t t = (req[0] >> 4) & 1;
            if (t != m_toggle) {
                makeAbort(m_index, m_sub, kAbortToggle, resp);
                reset();
                return true;
            }
            const size_t n = 7 - ((req[0] >> 1) & 0x07);
            const bool last = req[0] & 0x01;
            m_buffer.insert(m_buffer.end(), req + 1, req + 1 + n);
            if (m_total && m_buffer.size() > m_total) {
                // More data than the initiate announced.
                makeAbort(m_index, m_sub, kAbortLengthMismatch, resp);
                reset();
                return true;
            }
            if (m_buffer.size() > 1024) {
                makeAbort(m_index, m_sub, kAbortTooLong, resp);
                reset();
                return true;
            }
            resp[0] = uint8_t(0x20 | (t << 4));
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

        case 2: {  // initiate upload
            reset();
            std::vector<uint8_t> value;
            uint32_t code = h.sdoRead(index, sub, value);
            if (code) {
                makeAbort(index, sub, code, resp);
                return true;
            }
            std::memcpy(resp + 1, req + 1, 3);
            if (!value.empty() && value.size() <= 4) {
                resp[0] = uint8_t(0x43 | ((4 - value.size()) << 2));
                std::memcpy(resp + 4, value.data(), value.size());
                return true;
            }
            resp[0] = 0x41;
            const uint32_t size = uint32_t(value.size());
            for (int i = 0; i < 4; ++i) resp[4 + i] = uint8_t(size >> (8 * i));
            m_mode = Mode::Upload;
            m_index = index;
            m_sub = sub;
            m_toggle = 0;
            m_offset = 0;
            m_buffer = std::move(value);
            return true;
        }

        case 3: {  // upload segment
            if (m_mode != Mode::Upload) {
                makeAbort(0, 0, kAbortCommand, resp);
                reset();
                return true;
            }
            const uint8_t t = (req[0] >> 4) & 1;
            if (t != m_toggle) {
                makeAbort(m_index, m_sub, kAbortToggle, resp);
                reset();
                return true;
            }
            const size_t n = std::min<size_t>(7, m_buffer.size() - m_offset);
            const bool last = m_offset + n >= m_buffer.size();
            resp[0] = uint8_t((t << 4) | ((7 - n) << 1) | (last ? 1 : 0));
            std::memcpy(resp + 1, m_buffer.data() + m_offset, n);
            m_offset += n;
            m_toggle ^= 1;
            if (last) reset();
            return true;
        }

        default:  // block transfers and unknown commands
            makeAbort(index, sub, kAbortCommand, resp);
            reset();
            return true;
    }
}

}  // namespace simdrive
