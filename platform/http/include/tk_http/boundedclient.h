#pragma once
// cpp-httplib's plain-HTTP client that reads a bounded answer only.
//
// The client as it comes reads an answer of any size, and it matches each status line with a recursive
// regular expression that takes one to a few hundred bytes of stack per byte of the line: a peer sending
// a long status line crashes the process, and endless header lines or an endless body take all memory.
// Every exchange of this client reads through a BoundedStream: every status line the client matches
// (those of interim "100" answers and the final one after them) is at most kMaxStatusLineBytes, all lines
// of the head together (interim answers included, up to the "\r\n" that ends it; a bare LF does not)
// at most kMaxHeadBytes, and the body at most the limit the client is built with. Past a bound of the
// head the exchange ends as if the connection had broken; past the body's bound it ends with
// Overrun::Body, so the caller can tell an answer far too long from none.

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>

#include "tk_http/boundedstream.h"

namespace tk_http {

class BoundedClient : public httplib::ClientImpl {
public:
    using Overrun = BoundedStream::Overrun;

    // Ample for any reason phrase; the regular expression then needs about 128 KiB of stack.
    static constexpr size_t kMaxStatusLineBytes = 512;
    static constexpr size_t kMaxHeadBytes = 16 * 1024;
    // Chunk framing may take more on the wire than the body it carries; this many times the body's
    // bound is allowed after the head before the connection is given up.
    static constexpr size_t kWireFactor = 8;

    BoundedClient(const std::string& host, int port, size_t maxBodyBytes);

    // Sends `request` (its content receiver is replaced) and collects the answer's body, decoded, into
    // `body`. No response when none arrived or when the answer passed a bound; `overrun` then says
    // which bound, or Overrun::None. Exchanges of several threads run one after the other.
    httplib::Result exchange(httplib::Request& request, std::string& body, Overrun& overrun);

    // The bound that was passed, for a log line: e.g. "answer head longer than 16384 bytes"; empty for None.
    std::string describe(Overrun overrun) const;

    size_t maxBodyBytes() const { return m_maxBodyBytes; }

private:
    bool process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback) override;

    const size_t m_maxBodyBytes;
    Overrun m_overrun = Overrun::None;  // of the exchange under way; guarded by request_mutex_
};

}  // namespace tk_http
