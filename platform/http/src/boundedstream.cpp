#include "tk_http/boundedstream.h"

// The client reads a bare LF as the end of a line, never as the end of a head, unless it is built with
// this; the head is followed the same way below.
#ifdef CPPHTTPLIB_ALLOW_LF_AS_LINE_TERMINATOR
#error "BoundedStream follows cpp-httplib built without CPPHTTPLIB_ALLOW_LF_AS_LINE_TERMINATOR"
#endif

namespace tk_http {

namespace {

// Whether the client takes `line` (up to and with its LF) for an interim answer: its regular expression
// "(HTTP/1\.[01]) (\d{3})(?: (.*?))?\r?\n", where '.' is no CR or LF, matches the line as a C string
// (up to a NUL byte, so a line holding one never matches), with the code 100.
bool isInterim(const std::string& line) {
    const size_t codeEnd = 12;  // "HTTP/1.x 100"
    if (line.size() <= codeEnd || line.back() != '\n' || line.find('\0') != std::string::npos) return false;
    if ((line.compare(0, 9, "HTTP/1.0 ") != 0 && line.compare(0, 9, "HTTP/1.1 ") != 0) ||
        line.compare(9, 3, "100") != 0)
        return false;
    // After the code: the line end (CR LF or LF alone), or a space and a reason without a CR.
    size_t end = line.size() - 1;
    if (end > codeEnd && line[end - 1] == '\r') --end;
    return end == codeEnd || (line[codeEnd] == ' ' && line.find('\r', codeEnd) >= end);
}

}  // namespace

BoundedStream::BoundedStream(httplib::Stream& connection, Limits limits)
    : m_connection(connection), m_limits(limits) {}

ssize_t BoundedStream::read(char* ptr, size_t size) {
    if (m_overrun != Overrun::None) return -1;
    const ssize_t n = m_connection.read(ptr, size);
    if (n <= 0) return n;
    size_t at = 0;
    while (m_inHead && at < size_t(n))
        if (!takeHeadByte(ptr[at++])) return -1;
    m_afterHead += size_t(n) - at;
    if (m_afterHead > m_limits.afterHead) {
        m_overrun = Overrun::Body;
        return -1;
    }
    return n;
}

bool BoundedStream::takeHeadByte(char c) {
    ++m_headBytes;
    ++m_lineBytes;
    if (m_line == Line::Status) {
        if (m_lineBytes > m_limits.statusLine) {
            m_overrun = Overrun::StatusLine;
            return false;
        }
        m_statusLine += c;
    }
    if (m_headBytes > m_limits.head) {
        m_overrun = Overrun::Head;
        return false;
    }
    if (m_lineBytes == 1) m_lineStartsCr = c == '\r';
    if (c == '\n') endHeadLine();
    return true;
}

void BoundedStream::endHeadLine() {
    switch (m_line) {
        case Line::Status:
            m_line = isInterim(m_statusLine) ? Line::AfterInterim : Line::Header;
            m_statusLine.clear();
            break;
        case Line::AfterInterim:
            // Taken whatever it holds (the client expects the interim head's blank line here); the line
            // after it is the next status line.
            m_line = Line::Status;
            break;
        case Line::Header:
            // Only CR LF ends the head; the client passes over a line that ends in a bare LF.
            if (m_lineBytes == 2 && m_lineStartsCr) m_inHead = false;
            break;
    }
    m_lineBytes = 0;
}

}  // namespace tk_http
