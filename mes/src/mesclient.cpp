#include "mesclient.h"

#include <exception>
#include <iostream>
#include <sstream>

#include "mesanswer.h"
#include "mesclient_p.h"
#include "meshttptransport.h"
#include "tk_log/LOG_Helper.h"

namespace {

using json = nlohmann::json;
using ParamMap = MesClient::ParamMap;

constexpr const char* kTag = "mes";
constexpr int kFailure = 4;
constexpr int kNote = 3;

// Process code of each test type the gateway accepts for writes.
const std::map<Mes_TestType, std::string> mesProcessCodes = {
    {Mes_TestType_LHCS, "LHCS"},
    {Mes_TestType_WZJDDWCS, "WZJDDWCS"},
};

// One parameter set as sent: an object of string members, or null for an empty set.
json paramsElement(const ParamMap& params) {
    if (params.empty()) return json(nullptr);
    json obj = json::object();
    for (const auto& kv : params) obj[kv.first] = kv.second;
    return obj;
}

// Members sorted by key bytes (json objects keep std::map order), 4-space indent, UTF-8 unescaped.
// False (logged) when the body holds text that is not valid UTF-8.
bool serialise(const json& body, std::string& text) {
    try {
        text = body.dump(4, ' ', false, json::error_handler_t::strict);
        return true;
    } catch (const json::type_error& e) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "Invalid UTF-8 text:" << e.what();
        return false;
    }
}

// Hands one message to an observer hook; a hook that throws is logged and never takes the exchange down.
void callHook(Mes_MessageCallback hook, const std::string& text, const char* which) {
    if (!hook) return;
    try {
        hook(text);
    } catch (const std::exception& e) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << which << " hook threw: " << e.what();
    } catch (...) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << which << " hook threw";
    }
}

// Write bodies share every member but "params" and "type".
bool writeBody(const std::string& sn, Mes_TestType type, Mes_TestStatus status, json& body) {
    auto code = mesProcessCodes.find(type);
    if (code == mesProcessCodes.end()) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "Unsupported test type";
        return false;
    }
    body = json::object();
    body["cmd"] = 1;
    body["processCode"] = code->second;
    body["sn"] = sn;
    body["status"] = status == Mes_TestStatus_Ok ? "ok" : "ng";
    return true;
}

}  // namespace

MesClient::MesClient(std::unique_ptr<MesTransport> transport) : transport(std::move(transport)) {}

void MesClient::logExchange(const std::string& requestBody, const MesExchange& exchange) {
    std::ostringstream out;
    out << "=== Request ===\n" << exchange.method << " " << exchange.path << "\n";
    for (const auto& h : exchange.requestHeaders) out << h.first << ": " << h.second << "\n";
    out << requestBody << "\n";
    std::cout << out.str() << std::flush;
    callHook(sendCallback.load(), requestBody, "send");
    out.str("");
    out << "\n=== Response ===\nStatus: " << exchange.status << "\n";
    for (const auto& h : exchange.responseHeaders) out << h.first << ": " << h.second << "\n";
    out << exchange.responseBody << "\n";
    std::cout << out.str() << std::flush;
    callHook(receiveCallback.load(), exchange.responseBody, "receive");
}

bool MesClient::exchange(const std::string& text, json& answer) {
    MesExchange ex;
    std::string error;
    switch (transport->post("/data", text, "application/json", ex, error)) {
        case MesPost::Answered:
            break;
        case MesPost::NoAnswer:
            LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "Request failed\n" << error;
            return false;
        case MesPost::TooLong:
            // Refused before it is parsed, as an answer nesting too deep is.
            LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "JSON parse error:" << error;
            return false;
    }
    logExchange(text, ex);
    if (ex.status != 200) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "Request failed, status code:" << ex.status;
        return false;
    }
    switch (mesanswer::checkAnswer(ex.responseBody, answer, error)) {
        case mesanswer::Verdict::Success:
            return true;
        case mesanswer::Verdict::Refused:
            return false;
        case mesanswer::Verdict::Malformed:
            break;
    }
    LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "JSON parse error:" << error;
    return false;
}

int MesClient::readParas(const std::string& sn, Mes_TestType type, ParamMap& params) {
    json body = json::object();
    body["cmd"] = 0;
    body["sn"] = sn;
    body["type"] = static_cast<int>(type);
    std::string text;
    if (!serialise(body, text)) return 1;
    json answer;
    if (!exchange(text, answer)) return 1;
    // The gateway said yes: the call succeeds whatever "params" holds; the map is filled only from a
    // "params" of a known form.
    std::string error;
    if (!mesanswer::paramsFromAnswer(answer, params, error) && !error.empty())
        LOG_Helper(kTag, kNote, __FILE__, __LINE__).getSS()
            << "Answer kept without its parameters: " << error;
    return 0;
}

int MesClient::writeParas(const std::string& sn, Mes_TestType type, const ParamMap& params,
                          Mes_TestStatus status) {
    json body;
    if (!writeBody(sn, type, status, body)) return 1;
    body["params"] = json::array({paramsElement(params)});
    body["type"] = 0;
    std::string text;
    if (!serialise(body, text)) return 1;
    json answer;
    return exchange(text, answer) ? 0 : 1;
}

int MesClient::writeParas(const std::string& sn, Mes_TestType type, const std::vector<ParamMap>& params,
                          Mes_TestStatus status) {
    json body;
    if (!writeBody(sn, type, status, body)) return 1;
    if (!params.empty()) {
        json list = json::array();
        for (const auto& set : params) list.push_back(paramsElement(set));
        body["params"] = std::move(list);
    }
    body["type"] = static_cast<int>(type);
    std::string text;
    if (!serialise(body, text)) return 1;
    json answer;
    return exchange(text, answer) ? 0 : 1;
}

namespace {

// The one MES client of the process.
MesClient mesClient(std::make_unique<MesHttpTransport>());

// Keeps every exception inside the library: anything unexpected is logged and reported as failure.
template <typename F>
int guarded(const char* what, F&& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << what << " failed: " << e.what();
    } catch (...) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << what << " failed";
    }
    return 1;
}

}  // namespace

int mes_readParas(const std::string& sn, Mes_TestType type, std::map<std::string, std::string>& params) {
    return guarded("mes_readParas", [&] { return mesClient.readParas(sn, type, params); });
}

int mes_writeParas(const std::string& sn, Mes_TestType type, const std::map<std::string, std::string>& params,
                   Mes_TestStatus status) {
    return guarded("mes_writeParas", [&] { return mesClient.writeParas(sn, type, params, status); });
}

int mes_writeParas(const std::string& sn, Mes_TestType type,
                   const std::vector<std::map<std::string, std::string>>& params, Mes_TestStatus status) {
    return guarded("mes_writeParas", [&] { return mesClient.writeParas(sn, type, params, status); });
}

int mes_setSendCallback(Mes_MessageCallback hook) {
    mesClient.setSendCallback(hook);
    return 0;
}

int mes_setReceiveCallback(Mes_MessageCallback hook) {
    mesClient.setReceiveCallback(hook);
    return 0;
}
