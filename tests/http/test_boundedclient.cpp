// The bounded client against a peer that answers what the table says: every answer either comes through
// whole or ends the exchange at a bound, long before the peer has sent all of an endless one.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "scripted_server.h"
#include "tk_http/boundedclient.h"

namespace {

using namespace std::chrono_literals;
using Overrun = tk_http::BoundedClient::Overrun;

constexpr size_t kBodyLimit = 4096;
// What an endless answer would send: far more than any bound lets through, little enough that a client
// without bounds survives the test and fails it.
constexpr size_t kEndlessBytes = size_t(64) << 20;
// The client's bounds plus what the loopback connection's buffers take in.
constexpr size_t kTakenAtMost = size_t(32) << 20;

std::string head(const std::string& length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + length +
           "\r\nConnection: close\r\n\r\n";
}

std::string answer(const std::string& body) {
    return head(std::to_string(body.size())) + body;
}

// An answer whose head is exactly `size` bytes: filler header lines before the blank line.
std::string answerWithHead(size_t size, const std::string& body) {
    std::string start = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    const std::string fillerName = "X-Filler: ";
    const size_t rest = size - start.size() - 2;  // the blank line
    std::string lines;
    while (lines.size() < rest) {
        const size_t line = std::min<size_t>(1000, rest - lines.size());
        // The shortest line carries a name, one value byte and its line end.
        const size_t value = line >= fillerName.size() + 3 ? line - fillerName.size() - 2 : 1;
        lines += fillerName + std::string(value, 'v') + "\r\n";
    }
    return start + lines + "\r\n" + body;
}

// A status line of exactly `size` bytes, line end included.
std::string statusLine(size_t size) {
    const std::string start = "HTTP/1.1 200 ";
    return start + std::string(size - start.size() - 2, 'r') + "\r\n";
}

struct Outcome {
    httplib::Result result{nullptr, httplib::Error::Unknown};
    Overrun overrun = Overrun::None;
    std::string body;
    bool whole = false;  // the peer sent all of its script
    size_t sent = 0;     // bytes of the script the client took
};

// One exchange of a fresh client with a peer that answers with `script`.
Outcome exchange(ScriptedServer& server, const std::vector<Piece>& script) {
    server.serve(script);
    tk_http::BoundedClient client("127.0.0.1", server.port(), kBodyLimit);
    httplib::Request request;
    request.method = "POST";
    request.path = "/api/record";
    request.body = "{}";
    Outcome out;
    out.body = "stale";
    out.result = client.exchange(request, out.body, out.overrun);
    EXPECT_EQ(client.describe(out.overrun).empty(), out.overrun == Overrun::None);
    if (!out.result) {
        EXPECT_EQ(out.body, "");
    }
    out.whole = server.wholeScriptSent();
    out.sent = server.bytesSent();
    return out;
}

size_t scriptBytes(const std::vector<Piece>& script) {
    size_t bytes = 0;
    for (const Piece& p : script) bytes += p.bytes.size() * p.repeat;
    return bytes;
}

// An endless answer ends long before the peer is through.
void expectCutShort(const std::vector<Piece>& script, const Outcome& out) {
    if (scriptBytes(script) <= kTakenAtMost) return;
    EXPECT_FALSE(out.whole);
    EXPECT_LT(out.sent, kTakenAtMost);
}

struct Case {
    const char* name;
    std::vector<Piece> script;
    Overrun overrun;
    std::string body;  // as taken, when the answer came through
};

TEST(BoundedClient, AnswersComeThroughWholeOrEndAtABound) {
    const std::string verdict = R"({"success":true})";
    const size_t maxLine = tk_http::BoundedClient::kMaxStatusLineBytes;
    const size_t maxHead = tk_http::BoundedClient::kMaxHeadBytes;
    const std::string bodyAtLimit(kBodyLimit, 'b');
    const std::string zipped = ScriptedServer::gzipOfZeros(size_t(1) << 20);
    const std::string endlessChunk(64 * 1024, 'f');
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string oneByteChunks, paddedChunks;
    for (size_t i = 0; i < kBodyLimit; ++i) {
        oneByteChunks += "1\r\nb\r\n";
        paddedChunks += "0000000000000001\r\nb\r\n";
    }
    const std::vector<Case> cases = {
        {"an ordinary answer", {{0ms, answer(verdict)}}, Overrun::None, verdict},
        {"a status line at its bound",
         {{0ms, statusLine(maxLine) + "Content-Length: 2\r\n\r\n{}"}},
         Overrun::None,
         "{}"},
        {"a status line one byte over", {{0ms, statusLine(maxLine + 1) + "\r\n"}}, Overrun::StatusLine, ""},
        {"a status line of 32 KiB", {{0ms, statusLine(32 * 1024) + "\r\n"}}, Overrun::StatusLine, ""},
        {"a status line without end",
         {{0ms, "HTTP/1.1 200 "}, {0ms, std::string(64 * 1024, 'r'), kEndlessBytes / (64 * 1024)}},
         Overrun::StatusLine,
         ""},
        {"a head at its bound", {{0ms, answerWithHead(maxHead, verdict)}}, Overrun::None, verdict},
        {"a head one byte over", {{0ms, answerWithHead(maxHead + 1, verdict)}}, Overrun::Head, ""},
        {"header lines without end",
         {{0ms, "HTTP/1.1 200 OK\r\n"},
          {0ms, "X-Filler: " + std::string(1000, 'v') + "\r\n", kEndlessBytes / 1012}},
         Overrun::Head,
         ""},
        {"an interim answer before the answer",
         {{0ms, "HTTP/1.1 100 Continue\r\n\r\n" + answer(verdict)}},
         Overrun::None,
         verdict},
        {"interim answers without end",
         {{0ms, std::string("HTTP/1.1 100 Continue\r\n\r\n"), kEndlessBytes / 25}},
         Overrun::Head,
         ""},
        {"a body at its bound", {{0ms, answer(bodyAtLimit)}}, Overrun::None, bodyAtLimit},
        {"a body one byte over", {{0ms, answer(bodyAtLimit + "b")}}, Overrun::Body, ""},
        {"a body without end and without a length",
         {{0ms, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"}, {0ms, std::string(64 * 1024, 'b'), 1024}},
         Overrun::Body,
         ""},
        {"a body far longer than its length says",
         {{0ms, head("1073741824")}, {0ms, std::string(64 * 1024, 'b'), 1024}},
         Overrun::Body,
         ""},
        // Chunk framing takes more on the wire than the body: six bytes for each byte here.
        {"a chunked body at its bound in chunks of one byte",
         {{0ms, chunkedHead + oneByteChunks + "0\r\n\r\n"}},
         Overrun::None,
         bodyAtLimit},
        {"a chunked body within its bound whose framing passes the wire bound",
         {{0ms, chunkedHead + paddedChunks + "0\r\n\r\n"}},
         Overrun::Body,
         ""},
        {"a chunk size line without end", {{0ms, chunkedHead}, {0ms, endlessChunk, 1024}}, Overrun::Body, ""},
        {"a compressed body that unpacks beyond the bound",
         {{0ms, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                    std::to_string(zipped.size()) + "\r\n\r\n" + zipped}},
         Overrun::Body,
         ""},
    };
    ScriptedServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = exchange(server, c.script);
        EXPECT_EQ(out.overrun, c.overrun);
        EXPECT_EQ(bool(out.result), c.overrun == Overrun::None);
        if (out.result) {
            EXPECT_EQ(out.result->status, 200);
            EXPECT_EQ(out.body, c.body);
        }
        expectCutShort(c.script, out);
    }
}

// Heads as the client reads them: after an interim "100" status line it takes exactly one more line,
// whatever it holds, and reads the next as a status line; header lines end at LF, and only "\r\n" ends
// the head (a line without its CR is passed over). Every status line it matches is within its bound, and
// the whole head, interim answers included, is within the head's bound.
struct HeadCase {
    const char* name;
    std::vector<Piece> script;
    Overrun overrun;
    const char* body;  // as taken, or null when no answer came through
};

TEST(BoundedClient, AnswerHeadsAreHeldToTheirBoundsAsTheClientReadsThem) {
    const char* verdict = R"({"success":true})";
    const size_t maxLine = tk_http::BoundedClient::kMaxStatusLineBytes;
    const size_t maxHead = tk_http::BoundedClient::kMaxHeadBytes;
    const std::string interim = "HTTP/1.1 100 Continue\r\nX-Note: early\r\n";
    const std::string rest = "Content-Length: 2\r\n\r\n{}";
    const std::string filler = "X-Filler: " + std::string(1000, 'v') + "\r\n";
    std::string fillers;  // 20 KiB of header lines
    while (fillers.size() < 20 * 1024) fillers += filler;
    // A head of `size` bytes with three bare-LF lines after its Content-Length line.
    const auto withBareLines = [&](size_t size) {
        std::string text = answerWithHead(size - 3, verdict);
        return text.insert(text.find("\r\n", text.find("Content-Length")) + 2, "\n\n\n");
    };
    const std::vector<HeadCase> cases = {
        // Interim answers: each status line the client matches is bounded, the final one included.
        {"an interim answer and one line, then an answer",
         {{0ms, interim + answer(verdict)}},
         Overrun::None,
         verdict},
        {"an interim answer and one line, then a final status line at its bound",
         {{0ms, interim + statusLine(maxLine) + rest}},
         Overrun::None,
         "{}"},
        {"an interim answer and one line, then a final status line one byte over",
         {{0ms, interim + statusLine(maxLine + 1) + rest}},
         Overrun::StatusLine,
         nullptr},
        {"an interim answer with bare LF ends, then a final status line one byte over",
         {{0ms, "HTTP/1.0 100\n\n" + statusLine(maxLine + 1) + rest}},
         Overrun::StatusLine,
         nullptr},
        {"two interim answers, then a final status line one byte over",
         {{0ms, "HTTP/1.1 100 Continue\r\n\r\n" + interim + statusLine(maxLine + 1) + rest}},
         Overrun::StatusLine,
         nullptr},
        {"an interim answer with two header lines: the second is taken for the status line",
         {{0ms, interim + "X-Late: " + std::string(600, 'v') + "\r\n\r\n" + answer(verdict)}},
         Overrun::StatusLine,
         nullptr},
        {"an interim answer with two short header lines: the second, taken for the status line, is none",
         {{0ms, interim + "X-Late: 1\r\n\r\n" + answer(verdict)}},
         Overrun::None,
         nullptr},
        // Line ends: a bare LF is a line of its own but never the end of the head; a CR alone ends nothing.
        {"a bare LF after the status line, then 20 KiB of header lines",
         {{0ms, "HTTP/1.1 200 OK\r\n\n" + fillers + rest}},
         Overrun::Head,
         nullptr},
        {"bare LF lines without end",
         {{0ms, "HTTP/1.1 200 OK\nContent-Length: 2\n"}, {0ms, std::string(64 * 1024, '\n'), 1024}},
         Overrun::Head,
         nullptr},
        {"a bare LF amid CRLF lines, then 20 KiB of header lines",
         {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-A: 1\n\n" + fillers + "\r\n{}"}},
         Overrun::Head,
         nullptr},
        {"a head at its bound, bare LF lines included",
         {{0ms, withBareLines(maxHead)}},
         Overrun::None,
         verdict},
        {"a head one byte over, bare LF lines included",
         {{0ms, withBareLines(maxHead + 1)}},
         Overrun::Head,
         nullptr},
        {"mixed line ends, the head ended by CRLF",
         {{0ms, "HTTP/1.1 200 OK\nContent-Length: 2\r\nX-Passed-Over: 1\n\n\r\n{}"}},
         Overrun::None,
         "{}"},
        {"a CR without LF before the blank line",
         {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\r\n\r\n{}"}},
         Overrun::None,
         "{}"},
        {"CRs without LF without end",
         {{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"}, {0ms, std::string(64 * 1024, '\r'), 1024}},
         Overrun::Head,
         nullptr},
        {"bare LF line ends throughout, then the connection ends",
         {{0ms, "HTTP/1.1 200 OK\nContent-Length: 2\n\n{}"}},
         Overrun::None,
         nullptr},
    };
    ScriptedServer server;
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = exchange(server, c.script);
        EXPECT_EQ(out.overrun, c.overrun);
        EXPECT_EQ(bool(out.result), c.body != nullptr);
        if (out.result && c.body != nullptr) {
            EXPECT_EQ(out.result->status, 200);
            EXPECT_EQ(out.body, c.body);
        }
        expectCutShort(c.script, out);
    }
}

// The client matches a status line with a regular expression that takes one to a few hundred bytes of
// stack for each byte of the line. Windows gives a thread 1 MiB of stack: on such a thread a status line at
// the bound is read, and a longer one, final after an interim answer or not, is refused before it is matched.
TEST(BoundedClient, ReadsStatusLinesOnAThreadOfOneMebibyteOfStack) {
    const size_t maxLine = tk_http::BoundedClient::kMaxStatusLineBytes;
    const std::string interim = "HTTP/1.1 100 Continue\r\nX-Note: early\r\n";
    const std::string rest = "Content-Length: 2\r\n\r\n{}";
    const std::vector<HeadCase> cases = {
        {"a status line at its bound", {{0ms, statusLine(maxLine) + rest}}, Overrun::None, "{}"},
        {"a final status line at its bound",
         {{0ms, interim + statusLine(maxLine) + rest}},
         Overrun::None,
         "{}"},
        {"a final status line of 4,000 bytes",
         {{0ms, interim + statusLine(4000) + rest}},
         Overrun::StatusLine,
         nullptr},
        {"a final status line of 16,015 bytes",
         {{0ms, interim + statusLine(16015) + rest}},
         Overrun::StatusLine,
         nullptr},
    };
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size_t(1) << 20), 0);
    pthread_t thread;
    const auto body = [](void* argument) -> void* {
        ScriptedServer server;
        for (const HeadCase& c : *static_cast<const std::vector<HeadCase>*>(argument)) {
            SCOPED_TRACE(c.name);
            const Outcome out = exchange(server, c.script);
            EXPECT_EQ(out.overrun, c.overrun);
            EXPECT_EQ(bool(out.result), c.body != nullptr);
            if (out.result && c.body != nullptr) {
                EXPECT_EQ(out.body, c.body);
            }
        }
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::vector<HeadCase>*>(&cases)), 0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

}  // namespace
