// The record upload against a local server that answers byte by byte as a script says: an answer spread
// over longer than the upload's bound, answers longer than any verdict, and heads no server would send.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "scripted_server.h"
#include "ui/admin/recordupload.h"

namespace {

using namespace std::chrono_literals;

std::string head(size_t contentLength) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(contentLength) + "\r\nConnection: close\r\n\r\n";
}

// A verdict of exactly `size` bytes: {"success":true,"pad":"xxx..."}.
std::string paddedVerdict(size_t size) {
    const std::string frame = R"({"success":true,"pad":""})";
    return R"({"success":true,"pad":")" + std::string(size - frame.size(), 'x') + R"("})";
}

TEST(RecordUpload, ATrickledAnswerIsCutOffAtTheBound) {
    // Each script would take 40 s or more and end in a verdict that registers the code.
    const std::string verdict = R"({"success":true})";
    struct Case {
        const char* name;
        std::vector<Piece> script;
    };
    std::vector<Piece> slowHead = ScriptedServer::trickled(head(verdict.size()), 2s);
    slowHead.push_back({0ms, verdict});
    std::vector<Piece> slowBody{{0ms, head(verdict.size() + 4)}};
    for (const Piece& p : ScriptedServer::trickled(verdict + "    ", 2s)) slowBody.push_back(p);
    const std::vector<Case> cases = {{"head", slowHead}, {"body", slowBody}};
    ScriptedServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(c.script);
        EXPECT_EQ(RecordUpload("127.0.0.1", server.port()).post("1261215000042"), RecordUpload::NoResponse);
        EXPECT_FALSE(server.wholeScriptSent());
    }
}

TEST(RecordUpload, AnAnswerLongerThanAnyVerdictIsRefusedUnread) {
    const size_t limit = RecordUpload::kMaxAnswerBytes;
    struct Case {
        const char* name;
        std::vector<Piece> script;
        RecordUpload::Outcome outcome;
    };
    const std::string atLimit = paddedVerdict(limit);
    const std::string overLimit = paddedVerdict(limit + 1);
    // Without a length, in chunks, and far longer.
    std::string chunked =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string big = paddedVerdict(1 << 20);
    for (size_t at = 0; at < big.size(); at += 4096) {
        const std::string part = big.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        chunked += size + part + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const std::vector<Case> cases = {
        {"at the limit", {{0ms, head(atLimit.size()) + atLimit}}, RecordUpload::Registered},
        {"one byte over", {{0ms, head(overLimit.size()) + overLimit}}, RecordUpload::NotJson},
        {"a megabyte in chunks", {{0ms, chunked}}, RecordUpload::NotJson},
        {"a length far beyond", {{0ms, head(size_t(1) << 32) + big}}, RecordUpload::NotJson},
    };
    ScriptedServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(c.script);
        EXPECT_EQ(RecordUpload("127.0.0.1", server.port()).post("1261215000042"), c.outcome);
        server.wholeScriptSent();
    }
    EXPECT_EQ(RecordUpload::message(RecordUpload::NotJson, 200), "记录服务器的应答不是JSON!");
}

// A status line or header lines far longer than any server sends end the upload as no answer would,
// long before an endless one is through.
TEST(RecordUpload, AnOverlongHeadIsNoAnswer) {
    const std::string filler = "X-Filler: " + std::string(1000, 'v') + "\r\n";
    struct Case {
        const char* name;
        std::vector<Piece> script;
        bool endless;  // 64 MiB: far more than the upload takes in, loopback buffers included
    };
    const std::vector<Case> cases = {
        {"a status line of 32 KiB",
         {{0ms, "HTTP/1.1 200 " + std::string(32 * 1024, 'r') + "\r\n" + head(0)}},
         false},
        {"a status line without end",
         {{0ms, "HTTP/1.1 200 "}, {0ms, std::string(64 * 1024, 'r'), 1024}},
         true},
        {"header lines without end", {{0ms, "HTTP/1.1 200 OK\r\n"}, {0ms, filler, 64 * 1024}}, true},
    };
    ScriptedServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(c.script);
        EXPECT_EQ(RecordUpload("127.0.0.1", server.port()).post("1261215000042"), RecordUpload::NoResponse);
        const bool whole = server.wholeScriptSent();
        if (c.endless) {
            EXPECT_FALSE(whole);
            EXPECT_LT(server.bytesSent(), size_t(32) << 20);
        }
    }
}

}  // namespace
