// The record upload against a local server that answers byte by byte as a script says: an answer spread
// over longer than the upload's bound, and answers longer than any verdict.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/admin/recordupload.h"

namespace {

using namespace std::chrono_literals;

// One piece of an answer, sent after a pause.
struct Piece {
    std::chrono::milliseconds pause;
    std::string bytes;
};

// Serves one connection at a time on 127.0.0.1: reads the request head and body, then sends the pieces
// of its script. Stops sending when the client has gone or the server ends.
class ScriptedServer {
public:
    ScriptedServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        m_port = ntohs(address.sin_port);
    }
    ~ScriptedServer() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_ending = true;
        }
        m_wake.notify_all();
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }

    // Serves the next connection with `script`.
    void serve(std::vector<Piece> script) {
        if (m_thread.joinable()) m_thread.join();
        m_whole = false;
        m_thread = std::thread([this, script = std::move(script)] { run(script); });
    }
    // Waits for the connection served last to end; true when its whole script went out.
    bool wholeScriptSent() {
        if (m_thread.joinable()) m_thread.join();
        return m_whole;
    }

private:
    void run(const std::vector<Piece>& script) {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0) return;
        readRequest(connection);
        bool whole = true;
        for (const Piece& piece : script) {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_wake.wait_for(lock, piece.pause, [this] { return m_ending; })) {
                whole = false;
                break;
            }
            lock.unlock();
            size_t done = 0;
            while (done < piece.bytes.size()) {
                const ssize_t n =
                    ::send(connection, piece.bytes.data() + done, piece.bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += size_t(n);
            }
            if (done < piece.bytes.size()) {
                whole = false;
                break;
            }
        }
        m_whole = whole;
        ::close(connection);
    }

    // The head up to its blank line, then as many body bytes as its Content-Length says.
    static void readRequest(int connection) {
        std::string text;
        char buffer[4096];
        size_t headEnd = std::string::npos;
        size_t expected = 0;
        while (true) {
            if (headEnd == std::string::npos) {
                headEnd = text.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    const size_t at = text.find("Content-Length: ");
                    if (at != std::string::npos && at < headEnd) expected = std::stoul(text.substr(at + 16));
                }
            }
            if (headEnd != std::string::npos && text.size() >= headEnd + 4 + expected) return;
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            text.append(buffer, size_t(n));
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::mutex m_lock;  // guards m_ending
    std::condition_variable m_wake;
    bool m_ending = false;
    std::atomic<bool> m_whole{false};
    std::thread m_thread;
};

std::string head(size_t contentLength) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(contentLength) + "\r\nConnection: close\r\n\r\n";
}

// A verdict of exactly `size` bytes: {"success":true,"pad":"xxx..."}.
std::string paddedVerdict(size_t size) {
    const std::string frame = R"({"success":true,"pad":""})";
    return R"({"success":true,"pad":")" + std::string(size - frame.size(), 'x') + R"("})";
}

// The script of `text` sent one byte at a time, each after `pause`.
std::vector<Piece> trickled(const std::string& text, std::chrono::milliseconds pause) {
    std::vector<Piece> script;
    for (char c : text) script.push_back({pause, std::string(1, c)});
    return script;
}

TEST(RecordUpload, ATrickledAnswerIsCutOffAtTheBound) {
    // Each script would take 40 s or more and end in a verdict that registers the code.
    const std::string verdict = R"({"success":true})";
    struct Case {
        const char* name;
        std::vector<Piece> script;
    };
    std::vector<Piece> slowHead = trickled(head(verdict.size()), 2s);
    slowHead.push_back({0ms, verdict});
    std::vector<Piece> slowBody{{0ms, head(verdict.size() + 4)}};
    for (const Piece& p : trickled(verdict + "    ", 2s)) slowBody.push_back(p);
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

}  // namespace
