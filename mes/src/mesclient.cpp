#include "mesclient.h"

#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tk_log/LOG_Helper.h"

namespace {

using json = nlohmann::json;
using ParamMap = std::map<std::string, std::string>;

constexpr const char* kTag = "mes";
constexpr int kFailure = 4;
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 8854;
constexpr const char* kGatewayVariable = "TK_MES_GATEWAY";

// Process code of each test type the gateway accepts for writes.
const std::map<Mes_TestType, std::string> mesProcessCodes = {
    {Mes_TestType_LHCS, "LHCS"},
    {Mes_TestType_WZJDDWCS, "WZJDDWCS"},
};

// Thrown inside the library only; turned into a logged failure before the export returns.
struct AnswerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Host and port of the gateway: the default, or TK_MES_GATEWAY when it parses.
void gatewayAddress(std::string& host, int& port) {
    host = kDefaultHost;
    port = kDefaultPort;
    const char* env = std::getenv(kGatewayVariable);
    if (!env || !*env) return;
    std::string text(env);
    const std::string scheme = "http://";
    if (text.compare(0, scheme.size(), scheme) == 0) text.erase(0, scheme.size());
    if (!text.empty() && text.back() == '/') text.pop_back();
    std::string h = text;
    int p = kDefaultPort;
    auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        h = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        bool ok = !digits.empty() && digits.size() <= 5 &&
                  digits.find_first_not_of("0123456789") == std::string::npos;
        p = ok ? std::stoi(digits) : 0;
    }
    if (h.empty() || h.find_first_of("/?#@ ") != std::string::npos || p < 1 || p > 65535) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS()
            << kGatewayVariable << " not understood, using " << kDefaultHost << ":" << kDefaultPort << ": "
            << env;
        return;
    }
    host = h;
    port = p;
}

// One parameter set as sent: an object of string members, or null for an empty set.
json paramsElement(const ParamMap& params) {
    if (params.empty()) return json(nullptr);
    json obj = json::object();
    for (const auto& kv : params) obj[kv.first] = kv.second;
    return obj;
}

// Members sorted by key bytes (json objects keep std::map order), 4-space indent, UTF-8 unescaped.
// Throws json::type_error 316 on invalid UTF-8.
std::string writeBody(const json& body) {
    return body.dump(4, ' ', false, json::error_handler_t::strict);
}

// Adds the members of one answer object to `out` (string members as they stand, others as JSON text).
void addAnswerObject(const json& obj, ParamMap& out) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        out[it.key()] = it.value().is_string()
                            ? it.value().get<std::string>()
                            : it.value().dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

ParamMap paramsFromAnswer(const json& answer) {
    auto it = answer.find("params");
    if (it == answer.end()) throw AnswerError("member 'params' missing");
    ParamMap out;
    const json& p = *it;
    if (p.is_null()) return out;
    if (p.is_object()) {
        addAnswerObject(p, out);
        return out;
    }
    if (p.is_array()) {
        for (const json& element : p) {
            if (element.is_null()) continue;
            if (!element.is_object())
                throw AnswerError("member 'params' holds an element that is not an object");
            addAnswerObject(element, out);
        }
        return out;
    }
    throw AnswerError("member 'params' is neither an object, an array nor null");
}

}  // namespace

// The one MES client of the process.
class MesClient {
public:
    MesClient() = default;
    MesClient(const MesClient&) = delete;
    MesClient& operator=(const MesClient&) = delete;

    int readParas(const std::string& sn, Mes_TestType type, ParamMap& params);
    int writeParas(const std::string& sn, Mes_TestType type, const ParamMap& params, Mes_TestStatus status);
    int writeParas(const std::string& sn, Mes_TestType type, const std::vector<ParamMap>& params,
                   Mes_TestStatus status);

    void setSendCallback(Mes_MessageCallback hook) { sendCallback.store(hook); }
    void setReceiveCallback(Mes_MessageCallback hook) { receiveCallback.store(hook); }

private:
    // Serialises `body`; false (logged) when it holds text that is not valid UTF-8.
    static bool serialise(const json& body, std::string& text);
    // Posts `text`; true when the gateway answered status 200 with "code" exactly 1. The parsed
    // answer is handed back through `answer`.
    bool exchange(const std::string& text, json& answer);
    httplib::Client& client();
    void logExchange(const httplib::Request& req, const httplib::Response& res);

    std::mutex clientLock;                        // guards the creation of httpClient
    std::unique_ptr<httplib::Client> httpClient;  // set once, on the first exchange; then read only
    std::atomic<Mes_MessageCallback> sendCallback{nullptr};
    std::atomic<Mes_MessageCallback> receiveCallback{nullptr};
};

namespace {
MesClient mesClient;
}

httplib::Client& MesClient::client() {
    std::lock_guard<std::mutex> guard(clientLock);
    if (!httpClient) {
        std::string host;
        int port = 0;
        gatewayAddress(host, port);
        httpClient = std::make_unique<httplib::Client>(host, port);
        httpClient->set_logger(
            [this](const httplib::Request& req, const httplib::Response& res) { logExchange(req, res); });
    }
    return *httpClient;
}

namespace {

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

}  // namespace

void MesClient::logExchange(const httplib::Request& req, const httplib::Response& res) {
    std::ostringstream out;
    out << "=== Request ===\n" << req.method << " " << req.path << "\n";
    for (const auto& h : req.headers) out << h.first << ": " << h.second << "\n";
    out << req.body << "\n";
    std::cout << out.str() << std::flush;
    callHook(sendCallback.load(), req.body, "send");
    out.str("");
    out << "\n=== Response ===\nStatus: " << res.status << "\n";
    for (const auto& h : res.headers) out << h.first << ": " << h.second << "\n";
    out << res.body << "\n";
    std::cout << out.str() << std::flush;
    callHook(receiveCallback.load(), res.body, "receive");
}

bool MesClient::serialise(const json& body, std::string& text) {
    try {
        text = writeBody(body);
        return true;
    } catch (const json::type_error& e) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "Invalid UTF-8 text:" << e.what();
        return false;
    }
}

bool MesClient::exchange(const std::string& text, json& answer) {
    auto res = client().Post("/data", text, "application/json");
    if (!res) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS()
            << "Request failed (" << httplib::to_string(res.error()) << ")";
        return false;
    }
    if (res->status != 200) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS()
            << "Request failed, status code:" << res->status;
        return false;
    }
    try {
        answer = json::parse(res->body);
        const json& code = answer.at("code");
        if (!code.is_number() && !code.is_boolean()) (void)code.get<int>();  // throws the parser's type error
        const std::string msg = answer.at("msg").get<std::string>();
        (void)msg;
        // Only the integer 1 means success: 1.0, true or 1.5 do not.
        return code.is_number_integer() && code == 1;
    } catch (const json::exception& e) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "JSON parse error:" << e.what();
        return false;
    }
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
    try {
        ParamMap filled = paramsFromAnswer(answer);
        params.swap(filled);
        return 0;
    } catch (const AnswerError& e) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "JSON parse error:" << e.what();
        return 1;
    }
}

int MesClient::writeParas(const std::string& sn, Mes_TestType type, const ParamMap& params,
                          Mes_TestStatus status) {
    auto code = mesProcessCodes.find(type);
    if (code == mesProcessCodes.end()) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "Unsupported test type";
        return 1;
    }
    json body = json::object();
    body["cmd"] = 1;
    body["params"] = json::array({paramsElement(params)});
    body["processCode"] = code->second;
    body["sn"] = sn;
    body["status"] = status == Mes_TestStatus_Ok ? "ok" : "ng";
    body["type"] = 0;
    std::string text;
    if (!serialise(body, text)) return 1;
    json answer;
    return exchange(text, answer) ? 0 : 1;
}

int MesClient::writeParas(const std::string& sn, Mes_TestType type, const std::vector<ParamMap>& params,
                          Mes_TestStatus status) {
    auto code = mesProcessCodes.find(type);
    if (code == mesProcessCodes.end()) {
        LOG_Helper(kTag, kFailure, __FILE__, __LINE__).getSS() << "Unsupported test type";
        return 1;
    }
    json body = json::object();
    body["cmd"] = 1;
    if (!params.empty()) {
        json list = json::array();
        for (const auto& set : params) list.push_back(paramsElement(set));
        body["params"] = std::move(list);
    }
    body["processCode"] = code->second;
    body["sn"] = sn;
    body["status"] = status == Mes_TestStatus_Ok ? "ok" : "ng";
    body["type"] = static_cast<int>(type);
    std::string text;
    if (!serialise(body, text)) return 1;
    json answer;
    return exchange(text, answer) ? 0 : 1;
}

namespace {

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
