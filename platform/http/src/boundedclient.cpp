/*
 * Runs each exchange of the bounded client. exchange() takes the request lock, installs a content
 * receiver that caps the decoded body, and calls send(). The overridden process_socket() puts a
 * BoundedStream between the socket and the client's own reading, so the head and the raw bytes on
 * the wire are capped too. The stream's overrun is copied into m_overrun after the callback
 * returns, and exchange() reads it once send() is done. A body overrun found by the receiver is
 * reported ahead of the stream's, and any overrun turns the result into a read error with an empty
 * body.
 */
#include "tk_http/boundedclient.h"

#include <mutex>

namespace tk_http {

BoundedClient::BoundedClient(const std::string& host, int port, size_t maxBodyBytes)
    : httplib::ClientImpl(host, port), m_maxBodyBytes(maxBodyBytes) {}

httplib::Result BoundedClient::exchange(httplib::Request& request, std::string& body, Overrun& overrun) {
    // The client's own request lock, taken again by send(): the overrun read below is this exchange's.
    std::lock_guard<std::recursive_mutex> guard(request_mutex_);
    // Reset so that an overrun left by an earlier exchange is not reported when this one never
    // reaches the socket.
    m_overrun = Overrun::None;
    body.clear();
    bool tooLong = false;
    request.content_receiver = [this, &body, &tooLong](const char* data, size_t length, uint64_t, uint64_t) {
        // Written as a subtraction so a large length cannot overflow a sum; body.size() never
        // passes m_maxBodyBytes, so the difference does not wrap. E.g. with a limit of 1000 and
        // 900 bytes held, a chunk of 101 is refused.
        if (length > m_maxBodyBytes - body.size()) {
            tooLong = true;
            // Returning false makes the client stop reading the body.
            return false;
        }
        body.append(data, length);
        return true;
    };
    httplib::Result result = send(request);
    // Cleared because the receiver refers to this call's body and the local tooLong.
    request.content_receiver = nullptr;
    overrun = tooLong ? Overrun::Body : m_overrun;
    if (overrun == Overrun::None) return result;
    body.clear();
    // On any overrun no response is returned, with Error::Read, as when the connection breaks.
    return httplib::Result(nullptr, httplib::Error::Read);
}

std::string BoundedClient::describe(Overrun overrun) const {
    switch (overrun) {
        case Overrun::None:
            break;
        case Overrun::StatusLine:
            return "status line longer than " + std::to_string(kMaxStatusLineBytes) + " bytes";
        case Overrun::Head:
            return "answer head longer than " + std::to_string(kMaxHeadBytes) + " bytes";
        case Overrun::Body:
            return "answer longer than " + std::to_string(m_maxBodyBytes) + " bytes";
    }
    return std::string();
}

bool BoundedClient::process_socket(const Socket& socket, std::function<bool(httplib::Stream&)> callback) {
    // What the client itself does, with the connection's stream behind the bounds.
    const BoundedStream::Limits limits{kMaxStatusLineBytes, kMaxHeadBytes, kWireFactor * m_maxBodyBytes};
    return httplib::detail::process_client_socket(socket.sock, read_timeout_sec_, read_timeout_usec_,
                                                  write_timeout_sec_, write_timeout_usec_,
                                                  [this, &callback, &limits](httplib::Stream& connection) {
                                                      // A fresh stream for each call, so its counters and
                                                      // line state start over.
                                                      BoundedStream bounded(connection, limits);
                                                      const bool done = callback(bounded);
                                                      // Copied whether the callback succeeded or not, for
                                                      // exchange() to read after send().
                                                      m_overrun = bounded.overrun();
                                                      return done;
                                                  });
}

}  // namespace tk_http
