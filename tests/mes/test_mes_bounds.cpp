// tk_mes against a raw peer on the gateway's port: answers a gateway never sends end the exchange at a
// bound, as no answer (an overlong head) or as a bad one (an overlong body), long before an endless one
// is through; the console and the hooks see nothing of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mesclient.h"
#include "scripted_server.h"
#include "tk_log/LOG_Helper.h"

namespace {

using namespace std::chrono_literals;
using ParamMap = std::map<std::string, std::string>;

std::mutex hookLock;  // guards hookCalls
int hookCalls = 0;

void countingHook(const std::string&) {
    std::lock_guard<std::mutex> guard(hookLock);
    ++hookCalls;
}

int takeHookCalls() {
    std::lock_guard<std::mutex> guard(hookLock);
    const int calls = hookCalls;
    hookCalls = 0;
    return calls;
}

std::string head(const std::string& length, const std::string& more = std::string()) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + more + "Content-Length: " + length +
           "\r\nConnection: close\r\n\r\n";
}

struct Case {
    const char* name;
    std::vector<Piece> script;
    int result;
    const char* log;  // in a level-4 "mes" record, or null for none
    bool endless;     // 64 MiB: far more than the library takes in, loopback buffers included
};

TEST(MesBounds, OverlongAnswersEndTheExchangeAtABound) {
    // The library reads the gateway's address once, on the first exchange of the process.
    ScriptedServer server;
    ::setenv("TK_MES_GATEWAY", ("127.0.0.1:" + std::to_string(server.port())).c_str(), 1);
    const std::string reply = R"({"code":1,"msg":"ok"})";
    const std::string zipped = ScriptedServer::gzipOfZeros(size_t(64) << 20);
    const std::string filler = "X-Filler: " + std::string(1000, 'v') + "\r\n";
    const std::vector<Case> cases = {
        {"an ordinary answer", {{0ms, head(std::to_string(reply.size())) + reply}}, 0, nullptr, false},
        {"a status line of 32 KiB",
         {{0ms, "HTTP/1.1 200 " + std::string(32 * 1024, 'r') + "\r\n" + head("0")}},
         1,
         "Request failed\nstatus line longer than 512 bytes",
         false},
        {"header lines without end",
         {{0ms, "HTTP/1.1 200 OK\r\n"}, {0ms, filler, 64 * 1024}},
         1,
         "Request failed\nanswer head longer than 16384 bytes",
         true},
        {"a gigabyte of body",
         {{0ms, head("1073741824")}, {0ms, std::string(64 * 1024, ' '), 1024}},
         1,
         "JSON parse error:answer longer than 1048576 bytes",
         true},
        {"a small body that unpacks to 64 MiB",
         {{0ms, head(std::to_string(zipped.size()), "Content-Encoding: gzip\r\n") + zipped}},
         1,
         "JSON parse error:answer longer than 1048576 bytes",
         false},
    };
    mes_setSendCallback(countingHook);
    mes_setReceiveCallback(countingHook);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(c.script);
        tk_log::Capture cap;
        testing::internal::CaptureStdout();
        EXPECT_EQ(mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"a", "1"}}, Mes_TestStatus_Ok), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        const bool whole = server.wholeScriptSent();
        if (c.log) {
            EXPECT_TRUE(cap.contains("mes", 4, c.log));
            EXPECT_EQ(out, "");
            EXPECT_EQ(takeHookCalls(), 0);
        } else {
            EXPECT_FALSE(cap.contains("mes", 4, ""));
            EXPECT_NE(out.find(reply), std::string::npos);
            EXPECT_EQ(takeHookCalls(), 2);
        }
        if (c.endless) {
            EXPECT_FALSE(whole);
            EXPECT_LT(server.bytesSent(), size_t(32) << 20);
        }
    }
    mes_setSendCallback(nullptr);
    mes_setReceiveCallback(nullptr);
}

}  // namespace
