#pragma once
// The seam between the MES client and the wire: one POST and what came back. The library's own
// transport is the HTTP client to the gateway (MesHttpTransport); anything that answers bodies (a test,
// a fuzzer) can stand in for it.

#include <string>
#include <utility>
#include <vector>

struct MesExchange {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    std::string method;  // as sent
    std::string path;
    Headers requestHeaders;
    int status = 0;  // of the answer
    Headers responseHeaders;
    std::string responseBody;
};

class MesTransport {
public:
    virtual ~MesTransport() = default;
    // Posts `body` to `path`. True when an answer arrived (any status) with `exchange` filled; false when
    // none did, with `error` saying why. May be called from several threads at once.
    virtual bool post(const std::string& path, const std::string& body, const std::string& contentType,
                      MesExchange& exchange, std::string& error) = 0;
};
