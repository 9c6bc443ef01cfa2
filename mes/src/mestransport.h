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

enum class MesPost {
    Answered,  // an answer arrived (any status), `exchange` filled
    NoAnswer,  // none did, or one whose head could not be read
    TooLong,   // the answer is far longer than any gateway reply; it was not read on
};

class MesTransport {
public:
    virtual ~MesTransport() = default;
    // Posts `body` to `path`; unless the result is Answered, `error` says why. May be called from several
    // threads at once.
    virtual MesPost post(const std::string& path, const std::string& body, const std::string& contentType,
                         MesExchange& exchange, std::string& error) = 0;
};
