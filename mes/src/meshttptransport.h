#pragma once
// The library's transport: cpp-httplib's client bound to the MES gateway, created on the first post.
//
// Gateway address: "127.0.0.1", TCP port 8854, plain HTTP, or TK_MES_GATEWAY ("host:port" or "host", an
// optional "http://" in front), read when the client is created. A value that does not parse is logged
// and the default is used.

#include <memory>
#include <mutex>

#include "mestransport.h"

namespace httplib {
class Client;
}

class MesHttpTransport : public MesTransport {
public:
    MesHttpTransport();
    ~MesHttpTransport() override;
    MesHttpTransport(const MesHttpTransport&) = delete;
    MesHttpTransport& operator=(const MesHttpTransport&) = delete;

    bool post(const std::string& path, const std::string& body, const std::string& contentType,
              MesExchange& exchange, std::string& error) override;

private:
    httplib::Client& client();

    std::mutex m_clientLock;                    // guards the creation of m_client
    std::unique_ptr<httplib::Client> m_client;  // set once, on the first post; then read only
};
