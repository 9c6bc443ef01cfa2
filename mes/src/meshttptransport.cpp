#include "meshttptransport.h"

#include <httplib.h>

#include <cstdlib>

#include "tk_http/boundedclient.h"
#include "tk_log/LOG_Helper.h"

namespace {

constexpr const char* kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 8854;
constexpr const char* kGatewayVariable = "TK_MES_GATEWAY";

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
        LOG_Helper("mes", 4, __FILE__, __LINE__).getSS()
            << kGatewayVariable << " not understood, using " << kDefaultHost << ":" << kDefaultPort << ": "
            << env;
        return;
    }
    host = h;
    port = p;
}

// The exchange the calling thread is posting: the client's logger runs on that thread, inside Post.
thread_local MesExchange* t_current = nullptr;

MesExchange::Headers copyHeaders(const httplib::Headers& headers) {
    return MesExchange::Headers(headers.begin(), headers.end());
}

}  // namespace

MesHttpTransport::MesHttpTransport() = default;
MesHttpTransport::~MesHttpTransport() = default;

tk_http::BoundedClient& MesHttpTransport::client() {
    std::lock_guard<std::mutex> guard(m_clientLock);
    if (!m_client) {
        std::string host;
        int port = 0;
        gatewayAddress(host, port);
        m_client = std::make_unique<tk_http::BoundedClient>(host, port, kMaxAnswerBytes);
        // The request as it went out, headers the client added included.
        m_client->set_logger([](const httplib::Request& req, const httplib::Response& res) {
            if (!t_current) return;
            t_current->method = req.method;
            t_current->path = req.path;
            t_current->requestHeaders = copyHeaders(req.headers);
            t_current->status = res.status;
            t_current->responseHeaders = copyHeaders(res.headers);
        });
    }
    return *m_client;
}

MesPost MesHttpTransport::post(const std::string& path, const std::string& body,
                               const std::string& contentType, MesExchange& exchange, std::string& error) {
    tk_http::BoundedClient& c = client();
    exchange = MesExchange{"POST", path, {}, 0, {}, {}};
    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.body = body;
    request.set_header("Content-Type", contentType);
    std::string answer;
    tk_http::BoundedClient::Overrun overrun = tk_http::BoundedClient::Overrun::None;
    t_current = &exchange;
    auto res = c.exchange(request, answer, overrun);
    t_current = nullptr;
    if (overrun == tk_http::BoundedClient::Overrun::Body) {
        error = c.describe(overrun);
        return MesPost::TooLong;
    }
    if (!res) {
        error = overrun != tk_http::BoundedClient::Overrun::None ? c.describe(overrun)
                                                                 : httplib::to_string(res.error());
        return MesPost::NoAnswer;
    }
    exchange.status = res->status;
    exchange.responseHeaders = copyHeaders(res->headers);
    exchange.responseBody = std::move(answer);
    return MesPost::Answered;
}
