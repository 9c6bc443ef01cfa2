// tk_mes against a real cpp-httplib server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_gateway.h"
#include "mesclient.h"
#include "tk_log/LOG_Helper.h"

namespace {

using ParamMap = std::map<std::string, std::string>;

// One gateway for the whole process: the library reads its address once, on the first exchange.
std::unique_ptr<FakeGateway>& gatewaySlot() {
    static std::unique_ptr<FakeGateway> slot;
    return slot;
}

int& gatewayPort() {
    static int port = 0;
    return port;
}

FakeGateway& gateway() {
    auto& slot = gatewaySlot();
    if (!slot) {
        slot = std::make_unique<FakeGateway>(gatewayPort());
        if (gatewayPort() == 0 && slot->running()) {
            gatewayPort() = slot->port();
            const std::string address = "127.0.0.1:" + std::to_string(gatewayPort());
#if defined(_WIN32)
            ::_putenv_s("TK_MES_GATEWAY", address.c_str());
#else
            ::setenv("TK_MES_GATEWAY", address.c_str(), 1);
#endif
        }
    }
    return *slot;
}

// What the hooks saw, in call order ("send:" or "recv:" in front of the text).
std::mutex hookLock;  // guards hookCalls
std::vector<std::string> hookCalls;

void sendHook(const std::string& text) {
    std::lock_guard<std::mutex> guard(hookLock);
    hookCalls.push_back("send:" + text);
}

void receiveHook(const std::string& text) {
    std::lock_guard<std::mutex> guard(hookLock);
    hookCalls.push_back("recv:" + text);
}

std::vector<std::string> takeHookCalls() {
    std::lock_guard<std::mutex> guard(hookLock);
    std::vector<std::string> out;
    out.swap(hookCalls);
    return out;
}

class Mes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway().running());
        gateway().setSilent(false);
        gateway().setReply(200, R"({"code":1,"msg":"ok"})");
        gateway().clearReceived();
        mes_setSendCallback(nullptr);
        mes_setReceiveCallback(nullptr);
        takeHookCalls();
    }
    void TearDown() override {
        mes_setSendCallback(nullptr);
        mes_setReceiveCallback(nullptr);
    }

    std::string onlyBody() {
        auto got = gateway().received();
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? std::string() : got[0].body;
    }
};

// --- request bodies ----------------------------------------------------------------------------------

struct BodyCase {
    const char* name;
    std::function<int()> call;
    const char* body;
};

TEST_F(Mes, RequestBodiesAreExactText) {
    const std::vector<BodyCase> cases = {
        {"query",
         [] {
             ParamMap m;
             return mes_readParas("SN001", Mes_TestType_LHCS, m);
         },
         "{\n    \"cmd\": 0,\n    \"sn\": \"SN001\",\n    \"type\": 1\n}"},
        {"query with a type outside the table",
         [] {
             ParamMap m;
             return mes_readParas("SN001", static_cast<Mes_TestType>(3), m);
         },
         "{\n    \"cmd\": 0,\n    \"sn\": \"SN001\",\n    \"type\": 3\n}"},
        {"one map, keys in byte order, UTF-8 unescaped",
         [] {
             return mes_writeParas("SN-7", Mes_TestType_LHCS,
                                   ParamMap{{"温度", "25.5℃"}, {"b", "2"}, {"A", "1"}}, Mes_TestStatus_Ok);
         },
         R"({
    "cmd": 1,
    "params": [
        {
            "A": "1",
            "b": "2",
            "温度": "25.5℃"
        }
    ],
    "processCode": "LHCS",
    "sn": "SN-7",
    "status": "ok",
    "type": 0
})"},
        {"empty map, status 2",
         [] {
             return mes_writeParas("SN-8", Mes_TestType_WZJDDWCS, ParamMap{}, static_cast<Mes_TestStatus>(2));
         },
         R"({
    "cmd": 1,
    "params": [
        null
    ],
    "processCode": "WZJDDWCS",
    "sn": "SN-8",
    "status": "ng",
    "type": 0
})"},
        {"vector of an empty and a filled map",
         [] {
             return mes_writeParas("SN-9", Mes_TestType_WZJDDWCS, std::vector<ParamMap>{{}, {{"k", "v"}}},
                                   Mes_TestStatus_Ng);
         },
         R"({
    "cmd": 1,
    "params": [
        null,
        {
            "k": "v"
        }
    ],
    "processCode": "WZJDDWCS",
    "sn": "SN-9",
    "status": "ng",
    "type": 2
})"},
        {"empty vector has no params",
         [] {
             return mes_writeParas("SN-10", Mes_TestType_LHCS, std::vector<ParamMap>{}, Mes_TestStatus_Ok);
         },
         R"({
    "cmd": 1,
    "processCode": "LHCS",
    "sn": "SN-10",
    "status": "ok",
    "type": 1
})"},
        {"quotes, backslashes and control characters are escaped",
         [] {
             return mes_writeParas("S\"N", Mes_TestType_LHCS, ParamMap{{"p\\q", "a\nb\x01"}},
                                   Mes_TestStatus_Ok);
         },
         R"({
    "cmd": 1,
    "params": [
        {
            "p\\q": "a\nb\u0001"
        }
    ],
    "processCode": "LHCS",
    "sn": "S\"N",
    "status": "ok",
    "type": 0
})"},
    };
    gateway().setReply(200, R"({"code":1,"msg":"ok","params":{}})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway().clearReceived();
        EXPECT_EQ(c.call(), 0);
        auto got = gateway().received();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].body, c.body);
        EXPECT_EQ(got[0].contentType, "application/json");
    }
}

TEST_F(Mes, UnsupportedTypeSendsNothing) {
    tk_log::Capture cap;
    EXPECT_EQ(mes_writeParas("SN", static_cast<Mes_TestType>(3), ParamMap{{"a", "1"}}, Mes_TestStatus_Ok), 1);
    EXPECT_EQ(mes_writeParas("SN", static_cast<Mes_TestType>(0), std::vector<ParamMap>{{{"a", "1"}}},
                             Mes_TestStatus_Ok),
              1);
    EXPECT_TRUE(gateway().received().empty());
    int hits = 0;
    for (const auto& r : cap.records())
        if (r.tag == "mes" && r.level == 4 && r.message == "Unsupported test type") ++hits;
    EXPECT_EQ(hits, 2);
}

TEST_F(Mes, TextThatIsNotUtf8FailsWithoutSending) {
    const std::string bad = "ok\xFF";
    const std::string surrogate = "\xED\xA0\x80";
    const std::vector<std::pair<const char*, std::function<int()>>> cases = {
        {"serial number of a query",
         [&] {
             ParamMap m{{"keep", "me"}};
             int r = mes_readParas(bad, Mes_TestType_LHCS, m);
             EXPECT_EQ(m, (ParamMap{{"keep", "me"}}));
             return r;
         }},
        {"serial number of a write",
         [&] { return mes_writeParas(bad, Mes_TestType_LHCS, ParamMap{}, Mes_TestStatus_Ok); }},
        {"key",
         [&] {
             return mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{bad, "v"}}, Mes_TestStatus_Ok);
         }},
        {"value",
         [&] {
             return mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"k", surrogate}}, Mes_TestStatus_Ok);
         }},
        {"value in the second map of a vector",
         [&] {
             return mes_writeParas("SN", Mes_TestType_WZJDDWCS,
                                   std::vector<ParamMap>{{{"k", "v"}}, {{"k", bad}}}, Mes_TestStatus_Ok);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        tk_log::Capture cap;
        int result = -1;
        EXPECT_NO_THROW(result = c.second());
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(cap.contains("mes", 4, "Invalid UTF-8 text:"));
    }
    EXPECT_TRUE(gateway().received().empty());
}

// --- answers -------------------------------------------------------------------------------------------

struct AnswerCase {
    int status;
    const char* body;
    int result;
    const char* log;  // expected failure log text, or null for none
};

TEST_F(Mes, AnswerTable) {
    const std::vector<AnswerCase> cases = {
        {200, R"({"code":1,"msg":"ok"})", 0, nullptr},
        {200, R"({"msg":"ok","code":1,"extra":[1,2]})", 0, nullptr},
        {200, R"({"code":0,"msg":"refused"})", 1, nullptr},
        {200, R"({"code":2,"msg":"ok"})", 1, nullptr},
        // "code" is taken as an int.
        {200, R"({"code":1.0,"msg":"ok"})", 0, nullptr},
        {200, R"({"code":1.5,"msg":"ok"})", 0, nullptr},
        {200, R"({"code":true,"msg":"ok"})", 0, nullptr},
        {200, R"({"code":false,"msg":"ok"})", 1, nullptr},
        {200, R"({"code":0.99,"msg":"ok"})", 1, nullptr},
        {200, R"({"code":2.0,"msg":"ok"})", 1, nullptr},
        {200, R"({"code":-1,"msg":"ok"})", 1, nullptr},
        {200, R"({"code":4294967297,"msg":"ok"})", 1, nullptr},
        {200, R"({"code":18446744073709551617,"msg":"ok"})", 1, nullptr},
        {200, R"({"code":1e300,"msg":"ok"})", 1, nullptr},
        {200, R"({"code":1})", 1, "JSON parse error:"},
        {200, R"({"code":1,"msg":5})", 1, "JSON parse error:"},
        {200, R"({"code":"1","msg":"ok"})", 1, "JSON parse error:"},
        {200, R"({"code":null,"msg":"ok"})", 1, "JSON parse error:"},
        {200, R"({"msg":"ok"})", 1, "JSON parse error:"},
        {200, R"([1,"ok"])", 1, "JSON parse error:"},
        {200, "not json", 1, "JSON parse error:"},
        {200, "", 1, "JSON parse error:"},
        {404, R"({"code":1,"msg":"ok"})", 1, "Request failed, status code:404"},
        {500, "oops", 1, "Request failed, status code:500"},
    };
    mes_setSendCallback(sendHook);
    mes_setReceiveCallback(receiveHook);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        gateway().setReply(c.status, c.body);
        tk_log::Capture cap;
        EXPECT_EQ(mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"a", "1"}}, Mes_TestStatus_Ok), c.result);
        if (c.log) {
            EXPECT_TRUE(cap.contains("mes", 4, c.log));
        } else {
            EXPECT_FALSE(cap.containsText("JSON parse error:"));
            EXPECT_FALSE(cap.containsText("Request failed"));
        }
        // An answer arrived, so both hooks ran: the request first, then the response.
        auto calls = takeHookCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].rfind("send:{", 0), 0u);
        EXPECT_EQ(calls[1], std::string("recv:") + c.body);
    }
}

struct ReadCase {
    const char* name;
    const char* body;
    int result;
    ParamMap expected;  // the caller's map afterwards
};

TEST_F(Mes, QueryFillsTheMapFromParams) {
    const ParamMap before{{"stale", "x"}};
    const std::vector<ReadCase> cases = {
        {"object",
         R"({"code":1,"msg":"ok","params":{"a":"1","b":2,"c":true,"d":null,"e":1.5,"温":"度"}})",
         0,
         {{"a", "1"}, {"b", "2"}, {"c", "true"}, {"d", "null"}, {"e", "1.5"}, {"温", "度"}}},
        {"nested value as JSON text",
         R"({"code":1,"msg":"ok","params":{"n":{"x":[1,"y"]}}})",
         0,
         {{"n", R"({"x":[1,"y"]})"}}},
        {"array merged in order",
         R"({"code":1,"msg":"ok","params":[{"a":"1","b":"x"},null,{"a":"2"}]})",
         0,
         {{"a", "2"}, {"b", "x"}}},
        {"null gives an empty map", R"({"code":1,"msg":"ok","params":null})", 0, {}},
        {"empty object", R"({"code":1,"msg":"ok","params":{}})", 0, {}},
        // A successful answer without usable parameters succeeds and leaves the map as passed.
        {"no params", R"({"code":1,"msg":"ok"})", 0, before},
        {"no params, code 1.0", R"({"code":1.0,"msg":"ok"})", 0, before},
        {"params a string", R"({"code":1,"msg":"ok","params":"a=1"})", 0, before},
        {"array with a number", R"({"code":1,"msg":"ok","params":[{"a":"1"},7]})", 0, before},
        {"refused", R"({"code":0,"msg":"unknown unit","params":{"a":"1"}})", 1, before},
        {"bad answer", R"({"code":1,"params":{"a":"1"}})", 1, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway().setReply(200, c.body);
        tk_log::Capture cap;
        ParamMap params = before;
        EXPECT_EQ(mes_readParas("SN", Mes_TestType_LHCS, params), c.result);
        EXPECT_EQ(params, c.expected);
        const bool malformed = std::string(c.name) == "bad answer";
        EXPECT_EQ(cap.contains("mes", 4, "JSON parse error:"), malformed);
        if (c.result == 0) {
            EXPECT_FALSE(cap.contains("mes", 4, ""));
        }
    }
}

// Answers nesting arrays and objects too deep are refused before anything walks them; the bound counts
// the answer object itself, and brackets inside strings do not count.
TEST_F(Mes, DeeplyNestedAnswersAreRefused) {
    auto nested = [](int levels) {  // a value of `levels` nested arrays
        return std::string(levels, '[') + std::string(levels, ']');
    };
    struct DepthCase {
        const char* name;
        std::string body;
        int result;
    };
    const std::string inString = "\"" + std::string(2000, '[') + "\"";
    const std::vector<DepthCase> cases = {
        {"512 levels", R"({"code":1,"msg":"ok","params":{"a":)" + nested(510) + "}}", 0},
        {"513 levels", R"({"code":1,"msg":"ok","params":{"a":)" + nested(511) + "}}", 1},
        {"100000 levels", R"({"code":1,"msg":"ok","params":{"a":)" + nested(100000) + "}}", 1},
        {"unclosed", R"({"code":1,"msg":"ok","params":)" + std::string(100000, '{'), 1},
        {"brackets in strings", R"({"code":1,"msg":)" + inString + R"(,"params":{"a":)" + inString + "}}", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gateway().setReply(200, c.body);
        tk_log::Capture cap;
        ParamMap params{{"keep", "me"}};
        EXPECT_EQ(mes_readParas("SN", Mes_TestType_LHCS, params), c.result);
        EXPECT_EQ(mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"a", "1"}}, Mes_TestStatus_Ok), c.result);
        if (c.result == 0) {
            ASSERT_EQ(params.count("a"), 1u);
            EXPECT_EQ(params["a"].size(), c.name == std::string("512 levels") ? 1020u : 2000u);
        } else {
            EXPECT_EQ(params, (ParamMap{{"keep", "me"}}));
            EXPECT_TRUE(cap.contains("mes", 4, "JSON parse error:"));
        }
    }
}

// --- gateway down or silent -------------------------------------------------------------------------

TEST_F(Mes, GatewayDownFailsQuietly) {
    mes_setSendCallback(sendHook);
    mes_setReceiveCallback(receiveHook);
    gatewaySlot().reset();  // nothing listens on the port any more
    tk_log::Capture cap;
    testing::internal::CaptureStdout();
    ParamMap params{{"keep", "me"}};
    EXPECT_EQ(mes_readParas("SN", Mes_TestType_LHCS, params), 1);
    EXPECT_EQ(mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"a", "1"}}, Mes_TestStatus_Ok), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(takeHookCalls().empty());
    EXPECT_EQ(params, (ParamMap{{"keep", "me"}}));
    // "Request failed", the client's reason on a line of its own.
    const auto records = cap.records();
    ASSERT_EQ(records.size(), 2u);
    for (const tk_log::Record& r : records) {
        EXPECT_EQ(r.tag, "mes");
        EXPECT_EQ(r.level, 4);
        EXPECT_EQ(r.message.substr(0, r.message.find('\n')), "Request failed") << r.message;
    }
    EXPECT_FALSE(cap.containsText("status code"));
    ASSERT_TRUE(gateway().running());  // back on the same port for the tests after this one
}

TEST_F(Mes, SilentGatewayTimesOutWithoutHooks) {
    mes_setSendCallback(sendHook);
    mes_setReceiveCallback(receiveHook);
    gateway().setSilent(true);
    tk_log::Capture cap;
    testing::internal::CaptureStdout();
    // Fails after the HTTP client's read time-out (5 s by default).
    EXPECT_EQ(mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"a", "1"}}, Mes_TestStatus_Ok), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    gateway().release();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(takeHookCalls().empty());
    EXPECT_TRUE(cap.contains("mes", 4, "Request failed"));
    EXPECT_EQ(gateway().received().size(), 1u);
}

// --- hooks and console --------------------------------------------------------------------------------

TEST_F(Mes, ExchangeIsPrintedAndHandedToTheHooks) {
    mes_setSendCallback(sendHook);
    mes_setReceiveCallback(receiveHook);
    gateway().setReply(200, R"({"code":1,"msg":"fine"})");
    testing::internal::CaptureStdout();
    ASSERT_EQ(mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"a", "1"}}, Mes_TestStatus_Ok), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string sent = onlyBody();

    auto calls = takeHookCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "send:" + sent);
    EXPECT_EQ(calls[1], R"(recv:{"code":1,"msg":"fine"})");

    EXPECT_EQ(out.rfind("=== Request ===\nPOST /data\n", 0), 0u) << out;
    EXPECT_NE(out.find("Content-Type: application/json\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n" + sent + "\n\n=== Response ===\nStatus: 200\n"), std::string::npos) << out;
    EXPECT_EQ(out.size() - out.rfind("\n{\"code\":1,\"msg\":\"fine\"}\n"),
              std::string("\n{\"code\":1,\"msg\":\"fine\"}\n").size());

    // Null removes a hook; the other one stays.
    mes_setSendCallback(nullptr);
    ASSERT_EQ(mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"a", "1"}}, Mes_TestStatus_Ok), 0);
    calls = takeHookCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("recv:", 0), 0u);
}

void otherSendHook(const std::string&) {}
void throwingHook(const std::string&) {
    throw std::runtime_error("hook failed");
}

TEST_F(Mes, ThrowingHookDoesNotLeaveTheLibrary) {
    mes_setSendCallback(throwingHook);
    mes_setReceiveCallback(throwingHook);
    tk_log::Capture cap;
    int result = -1;
    EXPECT_NO_THROW(result =
                        mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"a", "1"}}, Mes_TestStatus_Ok));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(cap.contains("mes", 4, "hook failed"));
}

TEST_F(Mes, HooksChangeWhileExchangesRunOnOtherThreads) {
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; i < 20000 && !done; ++i) {
            mes_setSendCallback(i % 3 == 0 ? nullptr : (i % 3 == 1 ? sendHook : otherSendHook));
            mes_setReceiveCallback(i % 2 ? receiveHook : nullptr);
        }
    });
    std::vector<std::thread> callers;
    std::atomic<int> ok{0};
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (mes_writeParas("SN", Mes_TestType_LHCS, ParamMap{{"a", "1"}}, Mes_TestStatus_Ok) == 0)
                    ++ok;
        });
    for (auto& c : callers) c.join();
    done = true;
    setter.join();
    EXPECT_EQ(ok.load(), 30);
    EXPECT_EQ(gateway().received().size(), 30u);
    EXPECT_LE(takeHookCalls().size(), 60u);
}

}  // namespace
