/*
 * Encodes and decodes slcan frame lines, maps S codes to bit rates, splits a byte stream into line
 * events, and plays the adapter end. Parser::feed classifies each CR-terminated line and decodes
 * frame lines with decodeFrame; SlcanAdapter::handle takes those lines' text, keeps the open,
 * listen-only and bit-rate state, and returns the reply bytes plus any frame to put on the bus.
 */
#include "canbus/Slcan.h"

namespace canbus {
namespace slcan {

namespace {

const char kHex[] = "0123456789ABCDEF";
// Position is the S code: S4 is 125 kbit/s, S8 is 1000.
const uint32_t kRates[] = {10, 20, 50, 100, 125, 250, 500, 800, 1000};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads exactly `digits` hex digits, most significant first; out is written only on success, e.g.
// "7FF" gives 0x7FF.
bool parseHex(const std::string& s, size_t pos, size_t digits, uint32_t& out) {
    if (pos + digits > s.size()) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < digits; ++i) {
        int h = hexValue(s[pos + i]);
        if (h < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(h);
    }
    out = v;
    return true;
}

}  // namespace

std::string encode(const Frame& frame) {
    std::string s;
    s.reserve(32);
    // Capping keeps kHex[dlc] and the data loop inside the 8 data bytes.
    const uint8_t dlc = frame.dlc > 8 ? 8 : frame.dlc;
    if (frame.extended) {
        s += frame.rtr ? 'R' : 'T';
        for (int shift = 28; shift >= 0; shift -= 4) s += kHex[(frame.id >> shift) & 0xF];
    } else {
        s += frame.rtr ? 'r' : 't';
        // Three digits from bit 8 down: id 0x123 gives "123"; bits above bit 11 are not written.
        for (int shift = 8; shift >= 0; shift -= 4) s += kHex[(frame.id >> shift) & 0xF];
    }
    s += kHex[dlc];
    if (!frame.rtr) {
        for (uint8_t i = 0; i < dlc; ++i) {
            s += kHex[frame.data[i] >> 4];
            s += kHex[frame.data[i] & 0xF];
        }
    }
    s += '\r';
    return s;
}

bool decodeFrame(const std::string& line, Frame& out) {
    if (line.empty()) return false;
    const char c = line[0];
    const bool extended = c == 'T' || c == 'R';
    const bool rtr = c == 'r' || c == 'R';
    if (c != 't' && c != 'T' && c != 'r' && c != 'R') return false;
    const size_t idDigits = extended ? 8 : 3;
    uint32_t id = 0, dlc = 0;
    if (!parseHex(line, 1, idDigits, id)) return false;
    // Identifiers wider than 11 or 29 bits are refused.
    if (extended ? id > 0x1FFFFFFFu : id > 0x7FFu) return false;
    if (!parseHex(line, 1 + idDigits, 1, dlc) || dlc > 8) return false;
    const size_t dataStart = 2 + idDigits;
    const size_t dataDigits = rtr ? 0 : 2 * dlc;
    const size_t base = dataStart + dataDigits;
    // Length must match exactly: "t1232AABB" has base 9 and may be 9 or 13 characters long; the
    // time stamp is checked as hex and then dropped.
    if (line.size() != base && line.size() != base + 4) return false;  // optional time stamp
    if (line.size() == base + 4) {
        uint32_t ts = 0;
        if (!parseHex(line, base, 4, ts)) return false;
    }
    // Built in a local so out stays untouched when a data byte fails to parse.
    Frame f;
    f.id = id;
    f.extended = extended;
    f.rtr = rtr;
    f.dlc = static_cast<uint8_t>(dlc);
    for (uint32_t i = 0; i < dataDigits / 2; ++i) {
        uint32_t b = 0;
        if (!parseHex(line, dataStart + 2 * i, 2, b)) return false;
        f.data[i] = static_cast<uint8_t>(b);
    }
    out = f;
    return true;
}

int bitrateCode(uint32_t kbps) {
    for (int i = 0; i < 9; ++i)
        if (kRates[i] == kbps) return i;
    return -1;
}

uint32_t bitrateFromCode(int code) {
    return code >= 0 && code < 9 ? kRates[code] : 0;
}

std::string bitrateCommand(uint32_t kbps) {
    const int code = bitrateCode(kbps);
    if (code < 0) return std::string();
    return std::string("S") + static_cast<char>('0' + code) + "\r";
}

void Parser::feed(const char* data, size_t size, std::vector<Event>& out) {
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') continue;
        // BEL is an answer by itself with no CR, so it becomes an Error event at once and the
        // partial line is kept.
        if (c == '\a') {
            Event e;
            e.kind = Event::Error;
            out.push_back(e);
            continue;
        }
        if (c != '\r') {
            // Bytes past kMaxLine are dropped, and the whole line is reported Invalid at its CR.
            if (m_line.size() >= kMaxLine) {
                m_overflow = true;
                continue;
            }
            m_line += c;
            continue;
        }
        Event e;
        e.text = m_line;
        if (m_overflow) {
            e.kind = Event::Invalid;
        } else if (m_line.empty() || m_line == "z" || m_line == "Z") {
            e.kind = Event::Ok;
        } else if (m_line[0] == 't' || m_line[0] == 'T' || m_line[0] == 'r' || m_line[0] == 'R') {
            e.kind = decodeFrame(m_line, e.frame) ? Event::FrameLine : Event::Invalid;
        } else {
            e.kind = Event::Text;
        }
        out.push_back(std::move(e));
        m_line.clear();
        m_overflow = false;
    }
}

SlcanAdapter::Answer SlcanAdapter::handle(const std::string& line) {
    Answer a;
    const std::string bel(1, '\a');
    if (line.empty()) {
        a.reply = "\r";
        return a;
    }
    const char c = line[0];
    if (c == 't' || c == 'T' || c == 'r' || c == 'R') {
        Frame f;
        // Frames are refused with BEL while the channel is closed or listen-only, or when the line
        // does not decode.
        if (!m_open || m_listenOnly || !decodeFrame(line, f)) {
            a.reply = bel;
            return a;
        }
        a.transmit = true;
        a.frame = f;
        a.reply = f.extended ? "Z\r" : "z\r";
        return a;
    }
    switch (c) {
        case 'S':
            // The rate can change only while closed, and only through a single digit 0..8.
            if (m_open || line.size() != 2 || line[1] < '0' || line[1] > '8') {
                a.reply = bel;
            } else {
                m_bitrateCode = line[1] - '0';
                a.reply = "\r";
            }
            break;
        case 'O':
        case 'L':
            if (m_open || line.size() != 1) {
                a.reply = bel;
            } else {
                m_open = true;
                m_listenOnly = c == 'L';
                a.reply = "\r";
            }
            break;
        case 'C':
            // Close always succeeds, even on a closed channel, and clears listen-only.
            m_open = false;
            m_listenOnly = false;
            a.reply = "\r";
            break;
        case 'V':
            a.reply = "V1013\r";
            break;
        case 'N':
            a.reply = "NSIM1\r";
            break;
        case 'F':
            a.reply = "F00\r";
            break;
        case 'Z':
            // Time-stamp mode is accepted but not stored; encode never appends a time stamp.
            a.reply = (line == "Z0" || line == "Z1") ? "\r" : bel;
            break;
        default:
            a.reply = bel;
            break;
    }
    return a;
}

}  // namespace slcan
}  // namespace canbus
