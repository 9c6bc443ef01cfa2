// The MES client's answer handling: every answer body a gateway could send, through the client's
// transport seam, for a query and for both write forms.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "mesclient_p.h"

namespace {

// Answers every post with status 200 and the body it holds.
class BodyTransport : public MesTransport {
public:
    std::string body;
    MesPost post(const std::string& path, const std::string&, const std::string&, MesExchange& exchange,
                 std::string&) override {
        exchange = MesExchange{"POST", path, {}, 200, {{"Content-Type", "application/json"}}, body};
        return MesPost::Answered;
    }
};

// Swallows what the client prints for every exchange.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

BodyTransport* transport = nullptr;
MesClient* client = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static NullBuffer null;
    std::cout.rdbuf(&null);
    auto owned = std::make_unique<BodyTransport>();
    transport = owned.get();
    client = new MesClient(std::move(owned));  // lives for the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    transport->body.assign(reinterpret_cast<const char*>(data), size);
    const std::map<std::string, std::string> before{{"kept", "unless the answer fills the map"}};
    std::map<std::string, std::string> params = before;
    const int read = client->readParas("SN", Mes_TestType_LHCS, params);
    if (read != 0 && params != before) __builtin_trap();  // a failure leaves the map as passed
    // The answer alone decides: a query and a write given the same answer end alike.
    if (client->writeParas("SN", Mes_TestType_LHCS, MesClient::ParamMap{{"a", "1"}}, Mes_TestStatus_Ok) !=
        read)
        __builtin_trap();
    client->writeParas("SN", Mes_TestType_WZJDDWCS,
                       std::vector<std::map<std::string, std::string>>{{}, {{"k", "v"}}}, Mes_TestStatus_Ng);
    return 0;
}
