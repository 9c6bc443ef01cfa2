#pragma once
// The MES client behind the exports of mesclient.h. The library holds one, over the HTTP transport;
// a test or fuzzer can build its own over a transport that answers what it is given.

#include <atomic>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mesclient.h"
#include "mestransport.h"

class MesClient {
public:
    using ParamMap = std::map<std::string, std::string>;

    explicit MesClient(std::unique_ptr<MesTransport> transport);
    MesClient(const MesClient&) = delete;
    MesClient& operator=(const MesClient&) = delete;

    // 0 on success, 1 on failure (logged); as the exports of the same names.
    int readParas(const std::string& sn, Mes_TestType type, ParamMap& params);
    int writeParas(const std::string& sn, Mes_TestType type, const ParamMap& params, Mes_TestStatus status);
    int writeParas(const std::string& sn, Mes_TestType type, const std::vector<ParamMap>& params,
                   Mes_TestStatus status);

    void setSendCallback(Mes_MessageCallback hook) { sendCallback.store(hook); }
    void setReceiveCallback(Mes_MessageCallback hook) { receiveCallback.store(hook); }

private:
    // Posts `text`; true when the gateway answered status 200 with "code" 1 taken as an int. The parsed
    // answer is handed back through `answer`.
    bool exchange(const std::string& text, nlohmann::json& answer);
    // Prints the exchange to standard output and hands both bodies to the hooks.
    void logExchange(const std::string& requestBody, const MesExchange& exchange);

    std::unique_ptr<MesTransport> transport;
    std::atomic<Mes_MessageCallback> sendCallback{nullptr};
    std::atomic<Mes_MessageCallback> receiveCallback{nullptr};
};
