#pragma once
// A stand-in MES gateway: a cpp-httplib server on 127.0.0.1 that records every POST to "/data" and
// answers with the reply the test sets, or stays silent until released.

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeGateway {
public:
    struct Received {
        std::string body;
        std::string contentType;
    };

    // Binds to `port` on 127.0.0.1 (0: any free port) and serves on a thread of its own.
    explicit FakeGateway(int port = 0);
    // Releases a silent handler and stops the server.
    ~FakeGateway();
    FakeGateway(const FakeGateway&) = delete;
    FakeGateway& operator=(const FakeGateway&) = delete;

    int port() const { return m_port; }
    bool running() const { return m_running; }

    void setReply(int status, std::string body);
    // While silent, requests are held without an answer until release() (or 20 s pass).
    void setSilent(bool silent);
    void release();
    std::vector<Received> received() const;
    void clearReceived();

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;
    bool m_running = false;
    mutable std::mutex m_lock;  // guards m_status, m_body, m_silent, m_released, m_received
    std::condition_variable m_releasedCv;
    int m_status = 200;
    std::string m_body = R"({"code":1,"msg":"ok"})";
    bool m_silent = false;
    bool m_released = false;
    std::vector<Received> m_received;
};
