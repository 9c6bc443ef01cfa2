#include "scripted_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

ScriptedServer::ScriptedServer(int port) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "no listening socket";
    m_port = ntohs(address.sin_port);
}

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ending = true;
    }
    m_wake.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listener);
}

void ScriptedServer::serve(std::vector<Piece> script) {
    if (m_thread.joinable()) m_thread.join();
    m_whole = false;
    m_sent = 0;
    m_thread = std::thread([this, script = std::move(script)] { run(script); });
}

bool ScriptedServer::wholeScriptSent() {
    if (m_thread.joinable()) m_thread.join();
    return m_whole;
}

std::vector<Piece> ScriptedServer::trickled(const std::string& text, std::chrono::milliseconds pause) {
    std::vector<Piece> script;
    for (char c : text) script.push_back({pause, std::string(1, c)});
    return script;
}

std::string ScriptedServer::gzipOfZeros(size_t size) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(size, '\0');
    std::string out(deflateBound(&z, uLong(size)), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool ScriptedServer::ending() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ending;
}

void ScriptedServer::run(const std::vector<Piece>& script) {
    const int connection = ::accept(m_listener, nullptr, nullptr);
    if (connection < 0) return;
    // A client that neither reads nor goes cannot hold the server for ever.
    timeval limit{30, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    readRequest(connection);
    bool whole = true;
    for (const Piece& piece : script) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_wake.wait_for(lock, piece.pause, [this] { return m_ending; })) {
                whole = false;
                break;
            }
        }
        for (size_t i = 0; i < piece.repeat && whole; ++i) {
            if (i > 0 && ending()) whole = false;
            size_t done = 0;
            while (whole && done < piece.bytes.size()) {
                const ssize_t n =
                    ::send(connection, piece.bytes.data() + done, piece.bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += size_t(n);
                m_sent += size_t(n);
            }
            if (done < piece.bytes.size()) whole = false;
        }
        if (!whole) break;
    }
    m_whole = whole;
    ::close(connection);
}

void ScriptedServer::readRequest(int connection) {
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
