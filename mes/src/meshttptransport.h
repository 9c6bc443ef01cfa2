#pragma once
// The library's transport: cpp-httplib's client bound to the MES gateway, created on the first post.
// The client reads bounded answers only (tk_http::BoundedClient): a head longer than a gateway would
// ever send counts as no answer, a body longer than kMaxAnswerBytes as an answer far too long.
//
// Gateway address: "127.0.0.1", TCP port 8854, plain HTTP, or TK_MES_GATEWAY ("host:port" or "host", an
// optional "http://" in front), read when the client is created. A value that does not parse is logged
// and the default is used.

#include <cstddef>
#include <memory>
#include <mutex>

#include "mestransport.h"

namespace tk_http {
class BoundedClient;
}

class MesHttpTransport : public MesTransport {
public:
    // A gateway's reply is a code, a message and a unit's parameters: a few kilobytes.
    static constexpr size_t kMaxAnswerBytes = 1024 * 1024;

    MesHttpTransport();
    ~MesHttpTransport() override;
    MesHttpTransport(const MesHttpTransport&) = delete;
    MesHttpTransport& operator=(const MesHttpTransport&) = delete;

    MesPost post(const std::string& path, const std::string& body, const std::string& contentType,
                 MesExchange& exchange, std::string& error) override;

private:
    tk_http::BoundedClient& client();

    std::mutex m_clientLock;                           // guards the creation of m_client
    std::unique_ptr<tk_http::BoundedClient> m_client;  // set once, on the first post; then read only
};
