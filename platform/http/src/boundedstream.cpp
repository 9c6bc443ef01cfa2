#include "tk_http/boundedstream.h"

namespace tk_http {

namespace {

// "HTTP/1.x 100" and the byte after it: an interim answer, another head follows its blank line.
constexpr size_t kStatusCodeEnd = 12;

bool isInterim(const std::string& statusStart) {
    if (statusStart.size() <= kStatusCodeEnd) return false;
    const char after = statusStart[kStatusCodeEnd];
    return (statusStart.compare(0, kStatusCodeEnd, "HTTP/1.1 100") == 0 ||
            statusStart.compare(0, kStatusCodeEnd, "HTTP/1.0 100") == 0) &&
           (after == ' ' || after == '\r' || after == '\n');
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
    if (m_lineOfHead == 0) {
        if (m_lineBytes > m_limits.statusLine) {
            m_overrun = Overrun::StatusLine;
            return false;
        }
        if (m_statusStart.size() <= kStatusCodeEnd) m_statusStart += c;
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
    const bool blank = m_lineBytes == 1 || (m_lineBytes == 2 && m_lineStartsCr);
    m_lineBytes = 0;
    if (m_lineOfHead == 0 || !blank) {
        ++m_lineOfHead;
        return;
    }
    // The blank line that ends a head: an interim answer's is followed by the next status line.
    if (isInterim(m_statusStart)) {
        m_lineOfHead = 0;
        m_statusStart.clear();
    } else {
        m_inHead = false;
    }
}

}  // namespace tk_http
