#include "fake_gateway.h"

#include <chrono>

FakeGateway::FakeGateway(int port) {
    m_server.Post("/data", [this](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_received.push_back({req.body, req.get_header_value("Content-Type")});
        if (m_silent) m_releasedCv.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
        res.status = m_status;
        res.set_content(m_body, "application/json");
    });
    if (port == 0) {
        m_port = m_server.bind_to_any_port("127.0.0.1");
    } else if (m_server.bind_to_port("127.0.0.1", port)) {
        m_port = port;
    }
    if (m_port <= 0) return;
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_running = m_server.is_running();
}

FakeGateway::~FakeGateway() {
    release();
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
}

void FakeGateway::setReply(int status, std::string body) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_status = status;
    m_body = std::move(body);
}

void FakeGateway::setSilent(bool silent) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_silent = silent;
    m_released = false;
}

void FakeGateway::release() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
    }
    m_releasedCv.notify_all();
}

std::vector<FakeGateway::Received> FakeGateway::received() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

void FakeGateway::clearReceived() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.clear();
}
